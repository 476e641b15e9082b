#include "tools/publish/leftovers.h"

#include "product/product.h"
#include "tools/publish/served_tree.h"
#include "updater/engine/digest.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace publish {

std::string TempSuffix() {
    return kTempMark + std::to_string(::getpid());
}

pid_t TempOwner(const std::string& filename) {
    const std::size_t mark = filename.rfind(kTempMark);
    if (mark == std::string::npos) {
        return 0;
    }
    const std::string_view written(filename.data(), mark);
    if (!written.ends_with(product::kPackageSuffix) &&
        !written.ends_with(product::kManifestSuffix) && !written.ends_with(kSignatureName) &&
        written != ".publish.record" && !IsDigestText(written)) {
        return 0;
    }
    const char* first = filename.data() + mark + std::strlen(kTempMark);
    const char* last = filename.data() + filename.size();
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(first, last, pid);
    if (error != std::errc() || end != last || pid <= 0) {
        return 0;
    }
    return pid;
}

std::size_t RemoveLeftovers(const fs::path& tree) {
    std::size_t removed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        const pid_t owner = TempOwner(entry.path().filename().string());
        if (owner == 0 || entry.is_directory()) {
            continue;
        }
        // EPERM would mean a live process of another user.
        if (::kill(owner, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            removed += fs::remove(entry.path(), ignored) ? 1 : 0;
        }
    }
    return removed;
}

} // namespace publish
