// pelluvar-publish pack (tools/publish/command_pack.cpp).
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;

// Checks pack and unpack against xz as an independent coder, in both directions and for several
// sizes. A raw stream has no header to name its settings, so xz is given the same filter settings
// here for decoding and for compressing.
const std::string kXzRaw = "--lzma1=lc=3,lp=0,pb=2,dict=16MiB";
using PackCommandTest = PublishTest;

// Each size goes through two separate trips, so an error that pack and unpack share cannot cancel
// itself out: xz reads what pack wrote, and unpack reads what xz wrote.
TEST_F(PackCommandTest, PackagesInteroperateWithXzBothWays) {
    for (const std::size_t size : {1u, 21u, 70000u}) {
        const std::string original = Bytes(size, static_cast<unsigned>(size));
        pvtest::WriteFile(dir / "in", original);

        // pack, then xz decodes it; padding after a short stream needs --single-stream.
        const auto packed = Publisher({"pack", (dir / "in").string(), (dir / "in.tl").string()});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        // Even the package of a single byte must be at least 22 bytes long.
        EXPECT_GE(fs::file_size(dir / "in.tl"), 22u);
        const auto xz = pvtest::RunProgram(
            {"xz", "-dc", "--format=raw", kXzRaw, "--single-stream", (dir / "in.tl").string()});
        EXPECT_EQ(xz.exit_code, 0) << xz.err;
        EXPECT_TRUE(xz.out == original) << size << " bytes";

        // xz compresses, then unpack decodes it.
        pvtest::RunProgram({"xz", "-c", "--format=raw", kXzRaw}, (dir / "in").string(),
                           (dir / "xz.tl").string());
        // SIZE is the exact length of the original, so this run covers a stream that ends just
        // where it is expected to.
        const auto unpacked = Publisher(
            {"unpack", (dir / "xz.tl").string(), std::to_string(size), (dir / "out").string()});
        EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
        EXPECT_TRUE(pvtest::ReadFile(dir / "out") == original) << size << " bytes";
    }
}

} // namespace
