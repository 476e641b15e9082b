#include "updater/engine/downloader.h"

#include "platform/base/error_text.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "product/texts.h"
#include "updater/engine/lobby.h"
#include "updater/engine/names.h"
#include "updater/engine/plan/digest.h"
#include "updater/engine/plan/plan.h"
#include "updater/engine/update_sink.h"
#include "updater/log/executable.h"
#include "updater/log/update_log.h"

namespace {

// Moves a verified temporary file to where its local name says: the updater's own name
// beside the running executable as ".EX_", the lobby under its one local name, anything else
// below the install folder, with the folders along the way created. The install folder ends in
// its separator, as the plan joins names to it too: a "\" on Windows, where another "/" would
// make each path a character longer than the file's own, against the system's path limit.
// Throws pv::FileError naming the destination and the system's cause when the move failed.
void MoveIntoPlace(const std::string& source, const std::string& local, const std::string& own_name,
                   const std::string& install_folder) {
    std::string destination;
    bool self_copy = false;
    if (pv::EqualNoCase(local, own_name)) {
        // Named after the running executable rather than the task: on a file system that
        // tells letter cases apart, only that name is the one beside it.
        destination = install_folder + pv::FileStem(own_name) + product::kOwnCopyExtension;
        self_copy = true;
    } else {
        destination = InstalledPath(install_folder, local);
        CreateFolders(destination);
    }
    const bool program = self_copy || pv::EndsWithNoCase(local, ".exe");

    // The new file takes the place of the one it replaces, permissions included; a new
    // program, and the updater's own copy, must be runnable where running needs a
    // permission. What cannot be moved stays in the temporary folder for a later run.
    const int replaced_mode = pv::GetFileMode(destination.c_str());
    // Through to the disk: after a power cut the file is its old or its new version, whole.
    if (!MoveFileExA(source.c_str(), destination.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        throw pv::FileError(destination + " (" + pv::SystemErrorText(GetLastError()) + ")");
    }
    int mode = replaced_mode >= 0 ? replaced_mode : pv::GetFileMode(destination.c_str());
    if (mode >= 0 && (self_copy || (program && replaced_mode < 0)))
        mode |= (mode & 0444) >> 2;
    if (mode >= 0)
        pv::SetFileMode(destination.c_str(), mode);
}

} // namespace

void Downloader::Install() {
    NotifyUnstored(0, 0, NotifyInstallStart, texts::kInstallStarting);

    const std::string own_name = ExecutableName();

    const std::size_t count = tasks_.size();
    int verified = 0;
    int rejected = 0;
    int not_moved = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const DownloadTask& task = *tasks_[i];
        const std::string source = TemporaryPath(task);
        if (_access(source.c_str(), 0) == 0) {
            bool same = false;
            try {
                same = GetFileMd5(source) == task.digest;
            } catch (const std::exception&) {
                // A file that cannot be read cannot be trusted either.
                same = false;
            }
            if (!same) {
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
        try {
            MoveIntoPlace(source, LocalName(task.local_name), own_name, install_folder_);
        } catch (const pv::FileError& e) {
            Log(texts::Fill(texts::kLogNotMoved, {e.what()}));
            ++not_moved;
        } catch (const std::exception& e) {
            Log(texts::Fill(texts::kLogNotMovedBecause, {source, e.what()}));
            ++not_moved;
        }
    }

    if (static_cast<int>(count) > verified)
        Log(texts::Fill(texts::kLogSomeDigestsFailed,
                        {std::to_string(count), std::to_string(verified)}));
    if (rejected + not_moved > 0)
        Log(texts::Fill(texts::kLogLeftOut, {std::to_string(rejected + not_moved),
                                             std::to_string(rejected), std::to_string(not_moved)}));

    left_out_count_ = rejected + not_moved;
    installed_count_ = static_cast<int>(count) - left_out_count_;

    if (UpdateId != 0 && lobby_)
        lobby_->TellInstalled(UpdateId);

    NotifyUnstored(0, 0, NotifyInstallDone, nullptr);
}
