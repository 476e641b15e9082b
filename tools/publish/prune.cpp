/*
 * Takes out of the served tree what its manifests no longer name, in passes that run one after
 * another. Packages by name go first, judged by the manifests in place alone; then those manifests
 * are read again together with the kept ones, and the digests, patches and names found there
 * decide what stays of the content addresses, the patches and the kept versions.
 */
#include "tools/publish/prune.h"

#include "format/server.h"
#include "platform/base/errors.h"
#include "product/product.h"
#include "tools/publish/content_addresses.h"
#include "tools/publish/failure.h"
#include "tools/publish/kept_versions.h"
#include "tools/publish/patches.h"
#include "tools/publish/served_manifests.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace publish {
namespace {

// Removes packages that no manifest in xml/ names. Any manifest counts, not only ours, since
// all of them share the one packages folder.
std::size_t PrunePackages(const fs::path& manifests, const fs::path& packages) {
    // All manifests are read before the first removal, so one that throws here leaves every
    // package in place.
    std::set<std::string> named;
    for (const auto& entry : fs::directory_iterator(manifests)) {
        if (entry.path().extension() == product::kManifestSuffix && entry.is_regular_file()) {
            try {
                named.merge(NamedPackages(entry.path()));
            } catch (const pv::TextError&) {
                throw PublishFailure(kFailed, "not pruned: " + entry.path().string() +
                                                  " names a file that code page 936 cannot "
                                                  "write; nothing was removed");
            }
        }
    }
    // Collected first and removed after the walk, as it is unspecified whether a directory
    // iterator notices files that go while it runs.
    std::vector<fs::path> remove;
    for (const auto& entry : fs::recursive_directory_iterator(packages)) {
        if (entry.is_directory()) {
            continue;
        }
        const std::string name = entry.path().lexically_relative(packages).generic_string();
        // A file that PackageFileOf does not take for a package stays, whatever its name.
        if (std::string_view file;
            PackageFileOf(name, file) && !named.contains(std::string(file))) {
            remove.push_back(entry.path());
        }
    }
    std::size_t pruned = 0;
    for (const auto& path : remove) {
        // False means the path was already gone, so it is not counted.
        if (fs::remove(path)) {
            ++pruned;
        }
    }
    RemoveEmptyFolders(packages);
    return pruned;
}

} // namespace

Pruned PruneTree(const ServedTree& tree, unsigned history) {
    Pruned pruned;
    pruned.packages = PrunePackages(tree.manifests, tree.packages);
    const Served served = ServedFiles(tree.manifests, tree.kept_manifests);
    pruned.packages += PruneContent(tree.content, served.digests);
    // A history of 3 keeps 4 versions, the current one and three older; 0 has to stay 0, as 0 + 1
    // would keep one.
    pruned.patches = PrunePatches(tree.patches, served.patches) +
                     PruneHistory(tree.history, served.names, history == 0 ? 0 : history + 1);
    return pruned;
}

} // namespace publish
