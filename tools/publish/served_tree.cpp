/*
 * Works out the served tree's paths from one server root and holds the file-system steps a publish
 * needs around them. Building a path never touches the disk. MakeFolders and WriteDurably stop
 * with PublishFailure on an error, while RemoveEmptyFolders passes over what it cannot read or
 * remove.
 */
#include "tools/publish/served_tree.h"

#include "format/server.h"
#include "product/product.h"
#include "tools/publish/failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace publish {

// The other paths are built from the field root, so root has to stay declared ahead of them:
// fields are initialised in the order of their declaration.
ServedTree::ServedTree(const fs::path& server_root)
    : root(server_root / product::kServerFolder), manifests(root / product::kManifestFolder),
      packages(root / product::kPackageFolder), content(root / product::kContentFolder),
      patches(root / product::kPatchFolder), history(root / product::kHistoryFolder),
      kept_manifests(root / kKeptManifestsFolder), record(root / kPublishRecordName),
      lock(root / kPublishLockName) {}

fs::path ServedTree::Manifest(const std::string& name) const {
    return root / ManifestPath(name);
}

fs::path ServedTree::Signature(const std::string& name) const {
    return manifests / SignatureFileName(name);
}

fs::path ServedTree::Package(const std::string& file) const {
    return root / PackagePath(file);
}

void MakeFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error) {
        return;
    }
    // Climbs until it meets the culprit: with a file at /srv/a, a call for /srv/a/b/c finds
    // nothing at c or b, then names /srv/a.
    for (fs::path above = folder; above.has_relative_path(); above = above.parent_path()) {
        std::error_code unknown;
        const fs::file_status status = fs::status(above, unknown);
        if (fs::exists(status) && !fs::is_directory(status)) {
            throw PublishFailure(kFailed, above.string() +
                                              ": is a file, where the server tree needs a "
                                              "folder; nothing was published");
        }
    }
    throw PublishFailure(kFailed,
                         "cannot create the folder " + folder.string() + ": " + error.message());
}

void RemoveEmptyFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error))
            folders.push_back(it->path());
    // Deepest first, so a folder emptied by its children goes too.
    std::sort(folders.begin(), folders.end(), std::greater<>());
    // If a/b holds only an empty c, c goes first and a/b is empty at its turn; root itself is not
    // in the list and stays.
    for (const fs::path& folder : folders)
        if (fs::is_empty(folder, error))
            fs::remove(folder, error);
}

void WriteDurably(const fs::path& path, const std::string& bytes) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed here so that a full disk shows in the check below; the destructor would drop the
        // error.
        out.flush();
        if (!out) {
            throw PublishFailure(kFailed, "cannot write " + path.string());
        }
    }
    // fsync acts on the file, so a fresh descriptor also covers what the closed stream wrote.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        throw PublishFailure(kFailed,
                             "cannot write " + path.string() + ": " + std::strerror(error));
    }
    ::close(fd);
}

} // namespace publish
