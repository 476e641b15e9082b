#include "updater/engine/install/installation.h"

#include "platform/win32/kernel/files.h"
#include "product/texts.h"
#include "updater/engine/digest.h"
#include "updater/engine/install/move_into_place.h"
#include "updater/engine/names.h"
#include "updater/log/update_log.h"

#include <exception>

namespace {

// Whether the file at path has the digest; a file that cannot be read cannot be trusted either.
bool HasDigest(const std::string& path, const std::string& digest) {
    try {
        return GetFileMd5(path) == digest;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

InstallResult InstallFiles(const std::vector<std::unique_ptr<DownloadTask>>& tasks,
                           const std::string& temp_folder, const std::string& install_folder,
                           const std::string& own_name) {
    const std::size_t count = tasks.size();
    int verified = 0;
    int rejected = 0;
    int not_moved = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const DownloadTask& task = *tasks[i];
        const std::string source = TemporaryPath(temp_folder, task);
        if (_access(source.c_str(), 0) == 0) {
            if (!HasDigest(source, task.digest)) {
                Log(texts::Fill(texts::kLogDigestMismatch, {source}));
                // It can never pass, and a run that keeps it only fetches the file again.
                DeleteFileA(source.c_str());
                ++rejected;
                continue;
            }
            ++verified;
        }

        // A verified file that cannot be moved stays where it is: the next run installs it
        // without fetching it again.
        const Moved moved =
            MoveIntoPlace(source, LocalName(task.local_name), own_name, install_folder);
        if (moved.end == Moved::End::Refused)
            Log(texts::Fill(texts::kLogNotMoved, {moved.why}));
        else if (moved.end == Moved::End::Failed)
            Log(texts::Fill(texts::kLogNotMovedBecause, {source, moved.why}));
        if (moved.end != Moved::End::Moved)
            ++not_moved;
    }

    if (static_cast<int>(count) > verified)
        Log(texts::Fill(texts::kLogSomeDigestsFailed,
                        {std::to_string(count), std::to_string(verified)}));
    if (rejected + not_moved > 0)
        Log(texts::Fill(texts::kLogLeftOut, {std::to_string(rejected + not_moved),
                                             std::to_string(rejected), std::to_string(not_moved)}));
    InstallResult result;
    result.left_out = rejected + not_moved;
    result.installed = static_cast<int>(count) - result.left_out;
    return result;
}
