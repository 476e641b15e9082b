#include "tools/publish/client_scan.h"

#include "tools/publish/names.h"
#include "updater/engine/check/read_manifest.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace publish {
namespace {

// A task's size is a signed 32-bit count, and the client holds the whole file in memory.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 31;

} // namespace

bool Inside(const fs::path& path, const fs::path& folder) {
    const fs::path p = fs::weakly_canonical(path);
    const fs::path f = fs::weakly_canonical(folder);
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) {
            continue; // the trailing "/" of a folder path
        }
        if (pi == p.end() || *pi != *fi) {
            return false;
        }
    }
    return true;
}

ClientScan ScanClient(const fs::path& client_dir) {
    ClientScan scan;
    std::vector<std::string>& problems = scan.problems;
    const fs::path root = fs::canonical(client_dir);
    for (auto it = fs::recursive_directory_iterator(client_dir);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string name = path.lexically_relative(client_dir).generic_string();
        if (it->is_symlink()) {
            // What is served goes to every player: a link must not carry out a file that
            // was never put into the client folder, such as one of the operator's own.
            std::error_code dangling;
            const fs::path target = fs::canonical(path, dangling);
            if (!dangling && !Inside(target, root)) {
                problems.push_back(name + ": is a link to " + target.string() +
                                   ", outside the client folder");
                continue;
            }
        }
        if (it->is_symlink() && it->is_directory()) {
            problems.push_back(name + ": is a link to a folder; publish the folder itself");
            continue;
        }
        if (it->is_directory()) {
            scan.folders.insert(name);
            continue;
        }
        if (!it->is_regular_file()) {
            problems.push_back(name + ": is not a regular file");
            continue;
        }
        if (std::string why = CheckFileName(name); !why.empty()) {
            problems.push_back(name + ": " + why);
            continue;
        }
        const std::uint64_t size = it->file_size();
        if (size == 0) {
            problems.push_back(name + ": is empty; a size of 0 stops every client's check");
            continue;
        }
        if (size >= kTooLarge) {
            problems.push_back(name + ": is 2 GiB or larger; clients take files below 2 GiB");
            continue;
        }
        scan.files.push_back({name, path, size});
    }
    if (problems.empty() && scan.files.empty()) {
        problems.push_back(client_dir.string() + ": holds no files to publish");
    }
    // Every client would refuse the manifest, and with it every update.
    if (scan.files.size() > kManifestMaxEntries) {
        problems.push_back(client_dir.string() + ": holds " + std::to_string(scan.files.size()) +
                           " files; clients take a manifest of at most " +
                           std::to_string(kManifestMaxEntries));
    }
    std::sort(scan.files.begin(), scan.files.end(),
              [](const ClientFile& a, const ClientFile& b) { return a.name < b.name; });
    return scan;
}

} // namespace publish
