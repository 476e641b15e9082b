// pelluvar-publish unpack (tools/publish/command_unpack.cpp).
#include "tests/tools/publish_fixture.h"

#include <cstdio>

namespace {

using namespace publish_test;
using UnpackCommandTest = PublishTest;

// Makes packages that are too short, garbled, too long for SIZE or sound, unpacks them and checks
// the exit code, the message and the bytes left in OUT. The first test walks through the decoder's
// results with a SIZE of 1; the second moves SIZE along one large stream and, where strace works,
// also counts how often the package is opened.
TEST_F(UnpackCommandTest, UnpackExitsWithTheDecodeResult) {
    pvtest::WriteFile(dir / "short.tl", "abc");
    pvtest::WriteFile(dir / "garbage.tl", std::string(30, '\x5d'));
    // Three bytes packed, then unpacked with a SIZE of 1, make the case of a stream that goes on
    // past SIZE.
    pvtest::WriteFile(dir / "longer", "xyz");
    ASSERT_EQ(
        Publisher({"pack", (dir / "longer").string(), (dir / "longer.tl").string()}).exit_code, 0);
    ASSERT_EQ(
        Publisher({"pack", (client / "tiny.txt").string(), (dir / "tiny.tl").string()}).exit_code,
        0);
    struct Case {
        std::string package;
        std::string out;
        int exit_code;
        std::string message;
    };
    // Order matters, because four cases write to the same "out" and only its last content is
    // checked: the sound package has to come last. A stream that yields too little is reported but
    // still ends with 0, while one that yields too much ends with 7.
    const Case cases[] = {
        {"tiny.tl", "missing/out", 4, "cannot be opened for writing (-1)"},
        {"short.tl", "out", 5, "could not start (-2)"},
        {"garbage.tl", "out", 0, "only 0 of 1 bytes"},
        {"longer.tl", "out", 7, "decodes to more than 1 bytes; the package is damaged"},
        {"tiny.tl", "out", 0, ""},
    };
    for (const auto& c : cases) {
        const auto run =
            Publisher({"unpack", (dir / c.package).string(), "1", (dir / c.out).string()});
        EXPECT_EQ(run.exit_code, c.exit_code) << c.package << " " << run.err;
        if (c.message.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(pvtest::ReadFile(dir / "out"), "x");
}

// A package is decoded once, whatever its size against SIZE: the pass that writes OUT is the
// one that sees whether the stream goes on past it. Large enough for the decoding thread and
// many chunks, with the end of SIZE early, late and at the very end of the stream.
TEST_F(UnpackCommandTest, UnpackDecodesOnceAndStillSeesAPackageGoOnPastSize) {
    // With 700000 bytes, the sizes below fall near the start, one byte before the end, at the end
    // and one byte past it.
    const std::string original = Bytes(700000, 9, false);
    pvtest::WriteFile(dir / "big", original);
    const fs::path package = dir / "big.tl";
    ASSERT_EQ(Publisher({"pack", (dir / "big").string(), package.string()}).exit_code, 0);
    struct Case {
        std::size_t size;
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {1000, 7, "decodes to more than 1000 bytes; the package is damaged"},
        {original.size() - 1, 7, "decodes to more than 699999 bytes"},
        {original.size(), 0, ""},
        {original.size() + 1, 0, "only 700000 of 700001 bytes decoded"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "out";
        const std::vector<std::string> unpack = {"unpack", package.string(), std::to_string(c.size),
                                                 out.string()};
        pvtest::ProgramResult run;
        // PackagesOpened runs the command itself and fills in run, so the checks below use that
        // same run. When it returns nothing the command is run again plainly, and only the count
        // of opens is lost.
        const auto opened = PackagesOpened(unpack, dir / "trace", run);
        if (opened) {
            EXPECT_EQ(opened->size(), 1u) << c.size << ": the package opened more than once";
        } else {
            std::printf("strace cannot follow a program here, so the package's opens go "
                        "unchecked\n");
            run = Publisher(unpack);
        }
        EXPECT_EQ(run.exit_code, c.exit_code) << c.size << ": " << run.err;
        if (c.message.empty()) {
            EXPECT_EQ(run.err, "") << c.size;
        } else {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << c.size << ": " << run.err;
        }
        // OUT holds the first SIZE bytes even when the command ends with 7. For a SIZE of 700001
        // substr stops at the end of the original, so the expected content is just the 700000
        // bytes there are.
        EXPECT_TRUE(pvtest::ReadFile(out) == original.substr(0, c.size)) << c.size;
    }
}

} // namespace
