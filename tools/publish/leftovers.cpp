/*
 * Deletes temporary files whose writing process has ended. RemoveLeftovers walks the tree and asks
 * TempOwner about each name; a nonzero answer is the writer's process number, which signal 0 then
 * tests without disturbing that process.
 */
#include "tools/publish/leftovers.h"

#include "format/part_file.h"
#include "format/server.h"
#include "product/product.h"
#include "updater/engine/digest.h"

#include <cerrno>
#include <csignal>
#include <string_view>

namespace fs = std::filesystem;

namespace publish {

pid_t TempOwner(const std::string& filename) {
    std::string_view written;
    const std::uint32_t owner = PartOwner(filename, &written);
    // What every signature's file name ends with.
    const std::string signature = SignatureFileName("");
    if (owner == 0 ||
        (!written.ends_with(product::kPackageSuffix) &&
         !written.ends_with(product::kManifestSuffix) && !written.ends_with(signature) &&
         written != kPublishRecordName && !IsDigestText(written))) {
        return 0;
    }
    return static_cast<pid_t>(owner);
}

std::size_t RemoveLeftovers(const fs::path& tree) {
    std::size_t removed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        const pid_t owner = TempOwner(entry.path().filename().string());
        // Owner 0 must be skipped before the test: kill(0, 0) addresses the caller's own process
        // group.
        if (owner == 0 || entry.is_directory()) {
            continue;
        }
        // EPERM would mean a live process of another user.
        if (::kill(owner, 0) != 0 && errno == ESRCH) {
            // With an error code, a file that cannot be removed does not end the walk; it is just
            // not counted.
            std::error_code ignored;
            removed += fs::remove(entry.path(), ignored) ? 1 : 0;
        }
    }
    return removed;
}

} // namespace publish
