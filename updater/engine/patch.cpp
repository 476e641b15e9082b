#include "updater/engine/patch.h"

#include "product/product.h"

#include <algorithm>

namespace {

// The coders' smallest dictionary.
constexpr std::uint64_t kSmallestDictionary = 4096;

std::uint64_t Dictionary(std::uint64_t old_size, std::uint32_t new_size) {
    return std::max(kSmallestDictionary, old_size + std::min(new_size, kPatchRoom));
}

} // namespace

pv::LzmaProperties PatchProperties(std::uint64_t old_size, std::uint32_t new_size) {
    return pv::MakeLzmaProperties(3, 0, 2,
                                  static_cast<std::uint32_t>(Dictionary(old_size, new_size)));
}

std::uint64_t PatchMemory(std::uint64_t old_size, std::uint32_t new_size) {
    return Dictionary(old_size, new_size) + old_size;
}

std::string PatchPath(const std::string& to_md5, const std::string& from_md5) {
    return std::string(product::kPatchFolder) + "/" + to_md5 + "/" + from_md5 +
           product::kPackageSuffix;
}
