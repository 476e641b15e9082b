// pelluvar-publish md5 (tools/publish/command_md5.cpp).
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using Md5CommandTest = PublishTest;

// Runs md5 on several files at once and compares its output, byte for byte, with lines built from
// the digests of the fixture's Md5sum. One name holds Chinese characters and a blank, so paths
// have to be printed unchanged. Two further runs cover a missing file and a folder, which fail
// with exit code 1.
TEST_F(Md5CommandTest, Md5PrintsWhatMd5sumPrints) {
    const std::vector<std::string> names = {"Quenloft.exe", "tiny.txt", S(u8"音效/洗牌 1.wav")};
    std::vector<std::string> args = {"md5"};
    for (const auto& n : names) {
        args.push_back((client / n).string());
    }
    const auto run = Publisher(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string expected;
    for (const auto& n : names) {
        expected += Md5sum(client / n) + "  " + (client / n).string() + "\n";
    }
    EXPECT_EQ(run.out, expected);

    // The missing file comes first on purpose: tiny.txt can appear in the output only if the
    // command went on after the error.
    const auto missing =
        Publisher({"md5", (client / "none.bin").string(), (client / "tiny.txt").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find((client / "none.bin").string() + ": No such file"),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.out.find("tiny.txt"), std::string::npos) << "stopped at the first error";
    const auto folder = Publisher({"md5", (client / "data").string()});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_NE(folder.err.find("Is a directory"), std::string::npos) << folder.err;
}

} // namespace
