#include "tools/publish/pack.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// What the publisher trusts a package to hold when it is not in its record: the file it is
// for, decoded as the updater decodes it, and nothing shorter, longer or other.
TEST(PackageHolds, OnlyTheFileThePackageWasMadeOf) {
    pvtest::TempDir dir;
    std::mt19937 random(3);
    std::string large(2 << 20, '\0');
    for (auto& b : large)
        b = static_cast<char>(random() % 8);
    pvtest::WriteFile(dir / "small.dat", "a file of a few bytes");
    pvtest::WriteFile(dir / "large.dat", large);
    const publish::PackedFile small = publish::PackFile(dir / "small.dat", dir / "small.tl");
    const publish::PackedFile big = publish::PackFile(dir / "large.dat", dir / "large.tl");
    ASSERT_GT(big.package_size, 256u * 1024) << "decoded in chunks on the stream's own thread";
    const std::string package = pvtest::ReadFile(dir / "large.tl");
    pvtest::WriteFile(dir / "cut.tl", package.substr(0, package.size() / 2));
    pvtest::WriteFile(dir / "short.tl", package.substr(0, 21));
    fs::create_directories(dir / "folder.tl");

    struct Case {
        const char* what;
        fs::path package;
        std::uint64_t size;
        std::string md5;
        bool holds;
    } cases[] = {
        {"a small file", dir / "small.tl", small.size, small.md5, true},
        {"a large file", dir / "large.tl", big.size, big.md5, true},
        {"another digest", dir / "large.tl", big.size, small.md5, false},
        {"a size one short", dir / "large.tl", big.size - 1, big.md5, false},
        {"a size one more", dir / "large.tl", big.size + 1, big.md5, false},
        {"a size beyond any task's", dir / "large.tl", std::uint64_t{1} << 32, big.md5, false},
        {"a package cut short", dir / "cut.tl", big.size, big.md5, false},
        {"a package shorter than any", dir / "short.tl", big.size, big.md5, false},
        {"a folder", dir / "folder.tl", big.size, big.md5, false},
        {"nothing", dir / "missing.tl", big.size, big.md5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publish::PackageHolds(c.package, c.size, c.md5), c.holds) << c.what;
}

// A patch is kept only while it stays within its limit: one that grows past it is given up,
// whether that happens in the first piece of the source, a later one or at its end, and leaves
// no file where it was being written.
TEST(MakePatch, APatchPastItsLimitLeavesNothingAndWithinItIsWhole) {
    pvtest::TempDir dir;
    std::mt19937 random(5);
    std::string old(3 << 20, '\0');
    for (auto& b : old)
        b = static_cast<char>(random());
    // The new version: the old one with a few bytes changed, then incompressible bytes.
    std::string changed = old;
    changed[1000] ^= 1;
    std::string tail(1 << 20, '\0');
    for (auto& b : tail)
        b = static_cast<char>(random());
    pvtest::WriteFile(dir / "new.dat", changed + tail);
    const std::span<const std::uint8_t> from{reinterpret_cast<const std::uint8_t*>(old.data()),
                                             old.size()};

    const std::uint64_t whole =
        publish::MakePatch(from, dir / "new.dat", dir / "whole.tl", 64u << 20);
    ASSERT_GT(whole, tail.size()) << "the tail cannot be had from the old version";
    EXPECT_EQ(fs::file_size(dir / "whole.tl"), whole);

    for (const std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{64} << 10, whole - 1}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(publish::MakePatch(from, dir / "new.dat", dir / "cut.tl", limit), 0u);
        EXPECT_FALSE(fs::exists(dir / "cut.tl"));
    }
    EXPECT_EQ(publish::MakePatch(from, dir / "new.dat", dir / "exact.tl", whole), whole);
    EXPECT_EQ(pvtest::ReadFile(dir / "exact.tl"), pvtest::ReadFile(dir / "whole.tl"));
}

} // namespace
