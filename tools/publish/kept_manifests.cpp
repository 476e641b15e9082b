#include "tools/publish/kept_manifests.h"

#include "format/server.h"
#include "tools/publish/pack.h"
#include "updater/engine/check/read_manifest.h"
#include "updater/engine/whole_file.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace publish {
namespace {

// The files a manifest names, each with its digest; none when it cannot be read.
std::set<std::pair<std::string, std::string>> FilesOf(const std::string& bytes) {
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
    return !ReadWholeFile(path.string(), bytes) || FilesOf(bytes) != FilesOf(replacement);
}

} // namespace

void KeepManifest(const fs::path& path, const std::string& replacement, const fs::path& folder,
                  const std::string& name, std::uint64_t serial, unsigned count) {
    std::error_code error;
    if (count > 0 && fs::is_regular_file(path, error) && NamesOtherFiles(path, replacement)) {
        fs::create_directories(folder, error);
        CopyInto(path, folder / KeptManifestFileName(name, serial));
    }
    // The copies of this name, newest (highest serial) first.
    std::vector<std::pair<std::uint64_t, fs::path>> copies;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (std::uint64_t copy_serial = 0;
            ReadKeptManifestFileName(entry.path().filename().string(), name, copy_serial))
            copies.push_back({copy_serial, entry.path()});
    }
    std::sort(copies.begin(), copies.end(), std::greater<>());
    for (std::size_t i = count; i < copies.size(); ++i)
        fs::remove(copies[i].second, error);
}

} // namespace publish
