/*
 * Keeps and prunes what earlier publishes left in the server tree: versions of files, patches,
 * packages and manifests. The folders are the only state between calls. A version's name is its
 * digest and its modification time is its rank, so the times KeepVersion sets are what VersionsIn
 * later sorts by; manifests rank by the serial in their names instead. The prune functions gather
 * paths before they delete and count only what really went. A folder that is missing reads as an
 * empty one, since the iterators take an error_code when they open it.
 */
#include "tools/publish/history.h"

#include "product/product.h"
#include "tools/publish/pack.h"
#include "updater/engine/check/manifest.h"
#include "updater/engine/plan/digest.h"
#include "updater/engine/whole_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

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
    // Newest first. Versions with equal times go by digest, so the order does not depend on how
    // the file system lists the folder.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.md5 < b.second.md5;
    });
    std::vector<KeptVersion> versions;
    for (auto& [time, version] : found)
        versions.push_back(std::move(version));
    return versions;
}

// The files a manifest names, each with its digest; none when it cannot be read.
std::set<std::pair<std::string, std::string>> FilesOf(const std::string& bytes) {
    // A set of name and digest alone: the order of the entries and their other fields, such as a
    // new version text, make no difference between two manifests.
    std::set<std::pair<std::string, std::string>> files;
    try {
        for (const ManifestEntry& entry : ReadManifest(bytes).entries)
            files.insert({entry.filename, entry.md5});
    } catch (const std::runtime_error&) {
    }
    return files;
}

// Whether the manifest at path names other files or contents than the one in replacement.
bool NamesOtherFiles(const fs::path& path, const std::string& replacement) {
    std::string bytes;
    // A manifest that cannot be read counts as different, so KeepManifest goes on to copy it. One
    // that is read but does not parse gives an empty set, which differs from that of a replacement
    // naming at least one file.
    return !ReadWholeFile(path.string(), bytes) || FilesOf(bytes) != FilesOf(replacement);
}

} // namespace

void RemoveEmptyFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    std::error_code error;
    // increment(error) instead of ++, which would throw on a folder that cannot be read; here that
    // ends the walk.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error))
            folders.push_back(it->path());
    // Deepest first, so a folder emptied by its children goes too.
    std::sort(folders.begin(), folders.end(), std::greater<>());
    // With a/b empty and nothing else in a, a/b goes first and a is then empty too. The root
    // itself is not in the list, which is why the callers that want it gone remove it themselves.
    for (const fs::path& folder : folders)
        if (fs::is_empty(folder, error))
            fs::remove(folder, error);
}

std::vector<KeptVersion> KeptVersions(const fs::path& history, const std::string& name,
                                      std::size_t count) {
    std::vector<KeptVersion> versions = VersionsIn(history / name);
    // Cut only when longer: resize on a shorter list would add versions with an empty digest and
    // path.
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
    // A copy under this digest already has the content, so only its time is renewed. A file that
    // went from A to B and back to A keeps its first copy of A, which the steps below move ahead
    // of B.
    if (!fs::is_regular_file(kept, error))
        CopyInto(source, kept);
    // Newest by its time: after every other version of the file, even within the clock's tick.
    fs::file_time_type newest = fs::file_time_type::clock::now();
    // If another version carries time t, at or after the clock's now, this one gets t plus a
    // microsecond. Without that, two versions kept within one tick would be ordered by digest.
    for (const KeptVersion& version : VersionsIn(folder))
        if (version.md5 != md5)
            newest = std::max(newest, fs::last_write_time(version.path, error) +
                                          std::chrono::microseconds(1));
    // The overload without an error_code, so a time that cannot be set throws: the order of the
    // versions rests on it.
    fs::last_write_time(kept, newest);
}

std::size_t PruneHistory(const fs::path& history, const std::set<std::string>& named,
                         std::size_t keep) {
    // Every folder that holds versions, by the name it stands for.
    std::map<std::string, fs::path> folders;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(history, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The key is the folder's path below history with "/" between its parts, so
        // data/a.txt/<md5> is filed under "data/a.txt", the form the names in named must have.
        // Further versions in the same folder meet the same key and add nothing.
        if (IsDigestText(it->path().filename().string()) && it->is_regular_file(error))
            folders.emplace(it->path().parent_path().lexically_relative(history).generic_string(),
                            it->path().parent_path());
    }
    std::size_t removed = 0;
    for (const auto& [name, folder] : folders) {
        const std::vector<KeptVersion> versions = VersionsIn(folder);
        // With keep 3 and five versions, a named file loses those at 3 and 4, the two oldest; a
        // file that is not named starts at 0 and loses all five.
        const std::size_t stays = named.contains(name) ? keep : 0;
        for (std::size_t i = stays; i < versions.size(); ++i)
            removed += fs::remove(versions[i].path, error) ? 1 : 0;
    }
    RemoveEmptyFolders(history);
    fs::remove(history, error); // only when empty
    return removed;
}

void PlaceByContent(const fs::path& package, const fs::path& folder, const std::string& md5) {
    const fs::path address = folder / (md5 + product::kPackageSuffix);
    std::error_code error;
    // Ends the call before the package is touched, so a repeated publish costs one look at the
    // folder here.
    if (fs::is_regular_file(address, error))
        return;
    fs::create_directories(folder, error);
    PlaceWhole(address, [&](const fs::path& temp) {
        // A hard link shares the package's data and takes no second copy of it on disk; the copy
        // below is for when linking fails.
        fs::create_hard_link(package, temp, error);
        if (error)
            CopyPackage(package, temp);
    });
}

std::size_t PruneContent(const fs::path& folder, const std::set<std::string>& named) {
    std::vector<fs::path> remove;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const fs::path& path = entry.path();
        // Both the suffix and a stem that is digest text are required, so files of other names
        // stay. With an empty named, every package that passes these tests goes.
        if (path.extension() == product::kPackageSuffix && entry.is_regular_file(error) &&
            IsDigestText(path.stem().string()) && !named.contains(path.stem().string()))
            remove.push_back(path);
    }
    std::size_t removed = 0;
    for (const fs::path& path : remove)
        removed += fs::remove(path, error) ? 1 : 0;
    return removed;
}

void KeepManifest(const fs::path& path, const std::string& replacement, const fs::path& folder,
                  const std::string& name, std::uint64_t serial, unsigned count) {
    std::error_code error;
    // A count of 0 copies nothing, and the loop at the end then removes every copy of the name.
    if (count > 0 && fs::is_regular_file(path, error) && NamesOtherFiles(path, replacement)) {
        fs::create_directories(folder, error);
        CopyInto(path, folder / (name + "." + std::to_string(serial) + product::kManifestSuffix));
    }
    // The copies of this name, newest (highest serial) first.
    std::vector<std::pair<std::uint64_t, fs::path>> copies;
    const std::string prefix = name + ".";
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with(prefix) || !file.ends_with(product::kManifestSuffix))
            continue;
        // For the name Quen, "Quen.12.xml" leaves "12". The live name "Quen.xml" also passes the
        // test above, though its prefix and suffix share the dot: the length wraps round to the
        // largest size_t, substr takes the rest, "xml", and the next test drops it.
        const std::string digits = file.substr(
            prefix.size(), file.size() - prefix.size() - std::strlen(product::kManifestSuffix));
        // A manifest's name may hold dots itself: a copy "Quen.b.7.xml" of the manifest Quen.b
        // leaves "b.7" here, which is not all digits, so pruning Quen does not touch it.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        copies.push_back({std::stoull(digits), entry.path()});
    }
    // Compared as numbers, 10 comes before 9, which sorting the file names would turn round.
    std::sort(copies.begin(), copies.end(), std::greater<>());
    for (std::size_t i = count; i < copies.size(); ++i)
        fs::remove(copies[i].second, error);
}

std::size_t PrunePatches(const fs::path& patches, const std::set<std::string>& listed) {
    std::vector<fs::path> remove;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(patches, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != product::kPackageSuffix || !it->is_regular_file(error))
            continue;
        // Brings the path to the "TO/FROM" form of listed: <to>/<from>.tl below patches becomes
        // "<to>/<from>", with "/" on every platform.
        const std::string patch =
            path.lexically_relative(patches).replace_extension().generic_string();
        if (!listed.contains(patch))
            remove.push_back(path);
    }
    std::size_t removed = 0;
    for (const fs::path& path : remove)
        removed += fs::remove(path, error) ? 1 : 0;
    // After the patches, since a <to> folder is empty only once its last patch has gone.
    RemoveEmptyFolders(patches);
    fs::remove(patches, error); // only when empty
    return removed;
}

} // namespace publish
