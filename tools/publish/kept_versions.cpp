#include "tools/publish/kept_versions.h"

#include "tools/publish/pack.h"
#include "tools/publish/served_tree.h"
#include "updater/engine/digest.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace publish {
namespace {

// A version's copy is named by its digest; anything else in the folder (the folders of files
// below a folder of the same name) is no version of this file.
std::vector<KeptVersion> VersionsIn(const fs::path& folder) {
    std::vector<std::pair<fs::file_time_type, KeptVersion>> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string md5 = entry.path().filename().string();
        if (IsDigestText(md5) && entry.is_regular_file(error))
            found.push_back({entry.last_write_time(error), {md5, entry.path()}});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.md5 < b.second.md5;
    });
    std::vector<KeptVersion> versions;
    for (auto& [time, version] : found)
        versions.push_back(std::move(version));
    return versions;
}

} // namespace

std::vector<KeptVersion> KeptVersions(const fs::path& history, const std::string& name,
                                      std::size_t count) {
    std::vector<KeptVersion> versions = VersionsIn(history / name);
    if (versions.size() > count)
        versions.resize(count);
    return versions;
}

void KeepVersion(const fs::path& history, const std::string& name, const std::string& md5,
                 const fs::path& source) {
    const fs::path folder = history / name;
    const fs::path kept = folder / md5;
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_regular_file(kept, error))
        CopyInto(source, kept);
    // Newest by its time: after every other version of the file, even within the clock's tick.
    fs::file_time_type newest = fs::file_time_type::clock::now();
    for (const KeptVersion& version : VersionsIn(folder))
        if (version.md5 != md5)
            newest = std::max(newest, fs::last_write_time(version.path, error) +
                                          std::chrono::microseconds(1));
    fs::last_write_time(kept, newest);
}

std::size_t PruneHistory(const fs::path& history, const std::set<std::string>& named,
                         std::size_t keep) {
    // Every folder that holds versions, by the name it stands for.
    std::map<std::string, fs::path> folders;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(history, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (IsDigestText(it->path().filename().string()) && it->is_regular_file(error))
            folders.emplace(it->path().parent_path().lexically_relative(history).generic_string(),
                            it->path().parent_path());
    }
    std::size_t removed = 0;
    for (const auto& [name, folder] : folders) {
        const std::vector<KeptVersion> versions = VersionsIn(folder);
        const std::size_t stays = named.contains(name) ? keep : 0;
        for (std::size_t i = stays; i < versions.size(); ++i)
            removed += fs::remove(versions[i].path, error) ? 1 : 0;
    }
    RemoveEmptyFolders(history);
    fs::remove(history, error); // only when empty
    return removed;
}

} // namespace publish
