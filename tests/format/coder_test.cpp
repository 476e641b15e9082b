/*
 * Pins the numbers that the package and patch coders must agree on: the property bytes, the
 * dictionary sizes and the encoder settings. Packages use a fixed 16 MiB dictionary in their
 * properties, while the encoder may work with a smaller one fitted to the file. Patches size
 * theirs from the old and new versions together.
 */
#include "format/coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(PackageCoder, ThePropertyBytesAreThoseOfThePackageSettings) {
    EXPECT_EQ(PackageProperties(),
              pv::MakeLzmaProperties(kPackageLc, kPackageLp, kPackagePb, kPackageDictionary));
    // 0x5D is (2 * 5 + 0) * 9 + 3, for pb 2, lp 0 and lc 3. The dictionary size follows, lowest
    // byte first: 0x01000000, or 16 MiB.
    EXPECT_EQ(PackageProperties(), (pv::LzmaProperties{0x5D, 0x00, 0x00, 0x00, 0x01}));
}

TEST(PackageCoder, TheEncodersDictionaryIsTheSmallestPowerOfTwoThatHoldsTheFile) {
    // The size is held between 4096 and 16 MiB. For the 3 GiB file the next power of two would be
    // 2^32, which no longer fits the 32-bit field.
    struct Case {
        std::uint64_t file_size;
        std::uint32_t dictionary;
    } cases[] = {
        {1, 4096},
        {4096, 4096},
        {4097, 8192},
        {1u << 20, 1u << 20},
        {(1u << 20) + 1, 2u << 20},
        {16u << 20, 16u << 20},
        {(16u << 20) + 1, 16u << 20},
        {std::uint64_t{3} << 30, 16u << 20},
    };
    for (const Case& c : cases) {
        const pv::LzmaEncoderSettings settings = PackageEncoderSettings(c.file_size);
        EXPECT_EQ(settings.dictionary_size, c.dictionary) << c.file_size;
        EXPECT_EQ(settings.preset, 6u);
        EXPECT_EQ(settings.lc, kPackageLc);
        EXPECT_EQ(settings.lp, kPackageLp);
        EXPECT_EQ(settings.pb, kPackagePb);
        EXPECT_TRUE(settings.end_marker);
        EXPECT_TRUE(settings.window.empty());
    }
}

TEST(PackageCoder, APatchsDictionaryHoldsTheOldVersionAndTheRoomBehindIt) {
    // The dictionary is the old size plus the new size, the latter counted up to 4 MiB, and at
    // least 4096 in all. It is not rounded: 10000 and 2000 give 12000.
    struct Case {
        std::uint64_t old_size;
        std::uint32_t new_size;
        std::uint32_t dictionary;
    } cases[] = {
        {1, 1, 4096},
        {1000, 2000, 4096},
        {10000, 2000, 12000},
        {10000, 5u << 20, 10000 + (4u << 20)},
        {kPatchLargestOld, 4u << 20, (40u << 20) + (4u << 20)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PatchDictionary(c.old_size, c.new_size), c.dictionary) << c.old_size;
        EXPECT_EQ(PatchProperties(c.old_size, c.new_size),
                  pv::MakeLzmaProperties(3, 0, 2, c.dictionary));
        // The old version is counted a second time beside the dictionary: 12000 + 10000 makes
        // 22000.
        EXPECT_EQ(PatchMemory(c.old_size, c.new_size), c.dictionary + c.old_size);
    }
    const std::vector<std::uint8_t> old(10000, 7);
    const pv::LzmaEncoderSettings settings = PatchEncoderSettings(old, 5u << 20);
    EXPECT_EQ(settings.dictionary_size, 10000 + (4u << 20));
    // The window points at the caller's bytes and is no copy, so the old version must outlive the
    // settings.
    EXPECT_EQ(settings.window.data(), old.data());
    EXPECT_EQ(settings.window.size(), old.size());
    EXPECT_EQ(settings.lc, 3u);
    EXPECT_EQ(settings.preset, 6u);

    EXPECT_FALSE(PatchCanStartFrom(0));
    EXPECT_TRUE(PatchCanStartFrom(1));
    EXPECT_TRUE(PatchCanStartFrom(kPatchLargestOld));
    EXPECT_FALSE(PatchCanStartFrom(kPatchLargestOld + 1));
}

} // namespace
