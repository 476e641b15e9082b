/*
 * Derives the LZMA settings for both coders: packages share fixed properties, while patch encoder
 * and decoder both size their dictionary through PatchDictionary and so agree on it.
 */
#include "format/coder.h"

#include <algorithm>

namespace {

// The coders' smallest dictionary.
constexpr std::uint32_t kSmallestDictionary = 4096;

} // namespace

pv::LzmaProperties PackageProperties() {
    return {kPackageProperties[0], kPackageProperties[1], kPackageProperties[2],
            kPackageProperties[3], kPackageProperties[4]};
}

pv::LzmaEncoderSettings PackageEncoderSettings(std::uint64_t file_size) {
    pv::LzmaEncoderSettings settings;
    settings.preset = 6;
    settings.lc = kPackageLc;
    settings.lp = kPackageLp;
    settings.pb = kPackagePb;
    std::uint32_t dictionary = kSmallestDictionary;
    // Doubles until the file fits or 16 MiB is reached: 5000 bytes gives 8192, an empty file 4096.
    while (dictionary < kPackageDictionary && dictionary < file_size)
        dictionary <<= 1;
    settings.dictionary_size = dictionary;
    return settings;
}

std::uint32_t PatchDictionary(std::uint64_t old_size, std::uint32_t new_size) {
    // The result must fit 32 bits, which old versions within kPatchLargestOld ensure; 10 MiB old
    // and 1 MiB new give 11 MiB.
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(kSmallestDictionary, old_size + std::min(new_size, kPatchRoom)));
}

pv::LzmaProperties PatchProperties(std::uint64_t old_size, std::uint32_t new_size) {
    return pv::MakeLzmaProperties(kPackageLc, kPackageLp, kPackagePb,
                                  PatchDictionary(old_size, new_size));
}

pv::LzmaEncoderSettings PatchEncoderSettings(std::span<const std::uint8_t> old,
                                             std::uint32_t new_size) {
    pv::LzmaEncoderSettings settings = PackageEncoderSettings(new_size);
    settings.dictionary_size = PatchDictionary(old.size(), new_size);
    settings.window = old;
    return settings;
}

std::uint64_t PatchMemory(std::uint64_t old_size, std::uint32_t new_size) {
    // Widened before adding: 40 MiB old and 4 MiB new take 44 + 40 = 84 MiB.
    return std::uint64_t{PatchDictionary(old_size, new_size)} + old_size;
}
