/*
 * Fills and clears a folder in which a package's name comes from a digest, so the name alone tells
 * whether one is there. PlaceByContent checks that name first and hands PlaceWhole a step that
 * links or copies; PruneContent goes by the same names and deletes those the caller does not list.
 */
#include "tools/publish/content_addresses.h"

#include "format/part_file.h"
#include "format/server.h"
#include "product/product.h"
#include "tools/publish/pack.h"
#include "updater/engine/digest.h"

#include <vector>

namespace fs = std::filesystem;

namespace publish {

void PlaceByContent(const fs::path& package, const fs::path& folder, const std::string& md5) {
    const fs::path address = folder / ContentFileName(md5);
    std::error_code error;
    if (fs::is_regular_file(address, error))
        return;
    fs::create_directories(folder, error);
    PlaceWhole(address, [&](const fs::path& temp) {
        fs::create_hard_link(package, temp, error);
        // A link that cannot be made, as between two file systems, leaves error set, and the
        // package is copied to the same temporary name instead.
        if (error)
            CopyPackage(package, temp);
    });
}

std::size_t PruneContent(const fs::path& folder, const std::set<std::string>& named) {
    // Gathered first and removed afterwards, so the folder does not change while it is being
    // iterated.
    std::vector<fs::path> remove;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const fs::path& path = entry.path();
        if (path.extension() == product::kPackageSuffix && entry.is_regular_file(error) &&
            IsDigestText(path.stem().string()) && !named.contains(path.stem().string()))
            remove.push_back(path);
    }
    std::size_t removed = 0;
    for (const fs::path& path : remove)
        removed += fs::remove(path, error) ? 1 : 0;
    return removed;
}

} // namespace publish
