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

} // namespace
