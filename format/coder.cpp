#include "updater/engine/patch.h"

#include "product/product.h"

#include <algorithm>

namespace {

// The coders' smallest dictionary.
constexpr std::uint64_t kSmallestDictionary = 4096;

} // namespace

std::uint32_t PatchDictionary(std::uint64_t old_size, std::uint32_t new_size) {
    return static_cast<std::uint32_t>(
        std::max(kSmallestDictionary, old_size + std::min(new_size, kPatchRoom)));
}

pv::LzmaProperties PatchProperties(std::uint64_t old_size, std::uint32_t new_size) {
    return pv::MakeLzmaProperties(3, 0, 2, PatchDictionary(old_size, new_size));
}

std::uint64_t PatchMemory(std::uint64_t old_size, std::uint32_t new_size) {
    return std::uint64_t{PatchDictionary(old_size, new_size)} + old_size;
}

std::string PatchPath(const std::string& to_md5, const std::string& from_md5) {
    return std::string(product::kPatchFolder) + "/" + to_md5 + "/" + from_md5 +
           product::kPackageSuffix;
}
