// pelluvar-publish publish (tools/publish/command_publish.cpp): what it shows and warns of.
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using PublishCommandTest = PublishTest;

// Covers what publish says to the person running it, apart from the files it writes: the progress
// line drawn on a terminal, and the warning about a signing key with loose permissions. Both tests
// run the real program on the fixture's client and server folders and search its output for the
// text.
TEST_F(PublishCommandTest, ShowsProgressOnATerminal) {
    // Python's pty module gives the publisher a terminal and copies what it draws to us.
    const auto run = pvtest::RunProgram({"python3", "-c",
                                         "import pty, sys; sys.exit(pty.spawn(sys.argv[1:]) >> 8)",
                                         pvtest::BinPath("pelluvar-publish").string(), "publish",
                                         client.string(), server.string(), "--name", "Q"});
    // pty.spawn returns a wait status with the exit code in its high byte: exit code 3 arrives as
    // 768, and 768 >> 8 is 3 again. Without the shift a failed publish would not be seen here
    // under its own code.
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The leading carriage return is part of the check: progress is redrawn over the same line of
    // the terminal.
    EXPECT_NE(run.out.find("\rpacking: 5/5 files, 100% of 0.4 MiB"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("published "), std::string::npos) << run.out;
}

// Only the read permission for others brings the warning; a key its group can read, mode 0640,
// passes without one. The warning does not stop the publish, so the exit code is 0 in each case.
TEST_F(PublishCommandTest, WarnsOfASigningKeyEveryUserCanRead) {
    const fs::path key = dir / "signing.key";
    ASSERT_EQ(Publisher({"keygen", key.string()}).exit_code, 0);
    const std::vector<std::string> publish = {"publish", client.string(), server.string(), "--name",
                                              "Q",       "--sign",        key.string()};
    struct Case {
        fs::perms mode;
        bool warned;
    };
    const Case cases[] = {
        {fs::perms::owner_read | fs::perms::owner_write, false},
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read, true},
    };
    for (const auto& c : cases) {
        // This replaces the whole mode and does not add to it, so nothing carries over from the
        // case before.
        fs::permissions(key, c.mode);
        const auto run = Publisher(publish);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const bool warned =
            run.err.find(key.string() + " can be read by every user") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << run.err;
    }
}

} // namespace
