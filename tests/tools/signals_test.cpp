// A signal that stops a pack or a publish (tools/publish/signals.cpp), which leaves no
// temporary file behind.
#include "tests/tools/publish_fixture.h"

#include <csignal>

namespace {

using namespace publish_test;
using StopSignalsTest = PublishTest;

// Runs the publisher as a child process, waits until it is in the middle of a package, sends the
// signal and looks at what is left, once for each of the two signals.
TEST_F(StopSignalsTest, ASignalStopsAPublishAndTakesItsTemporaryFilesAlong) {
    // Large enough to take seconds to compress, so the signal comes while it is written.
    Put("big.dat", Bytes(24 << 20, 5, false));
    const std::vector<std::string> publish = {pvtest::BinPath("pelluvar-publish").string(),
                                              "publish",
                                              client.string(),
                                              server.string(),
                                              "--name",
                                              "Q",
                                              "--jobs",
                                              "2"};
    auto temporary_files = [&] {
        std::vector<fs::path> found;
        std::error_code ignored;
        // The publisher makes and removes files while this walks, and the tree may not be there
        // yet. With an error code a failed open or step ends the walk with a shorter or empty
        // list, where the throwing forms would end the test.
        for (auto it = fs::recursive_directory_iterator(Tree(), ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->path().filename().string().find(".part-") != std::string::npos) {
                found.push_back(it->path());
            }
        }
        return found;
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal this test was started with ignored is ignored by the publisher too.
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        // With the tree of the round before gone, a temporary file seen below can only come from
        // this run.
        fs::remove_all(server);
        pvtest::StartedProgram run(publish);
        // A signal sent earlier could arrive before the publisher catches signals, or before there
        // is a temporary file whose removal can be checked.
        ASSERT_TRUE(pvtest::WaitUntil([&] { return !temporary_files().empty(); }))
            << "no package was ever being written";
        ASSERT_EQ(::kill(run.pid(), signal), 0);
        const auto result = run.Finish();
        // After its cleanup the publisher still has to die of the signal, so that whoever started
        // it can tell a stop from a failure with an exit code.
        EXPECT_EQ(result.exit_code, -1) << "ended by the signal, not an exit: " << result.err;
        EXPECT_NE(result.err.find(std::string("stopped by ") +
                                  (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                  "; nothing was published"),
                  std::string::npos)
            << result.err;
        const auto left = temporary_files();
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(left.empty()) << left.front();
        EXPECT_FALSE(fs::exists(Tree() / "xml" / "Q.xml"));
    }
}

// The pack command has one output and no tree, so it is enough to watch the output's own folder;
// only SIGTERM is tried here.
TEST_F(StopSignalsTest, ASignalStopsAPackAndTakesItsTemporaryFileAlong) {
    // A signal this test was started with ignored is ignored by the publisher too.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    if (current.sa_handler == SIG_IGN) {
        GTEST_SKIP() << "started with SIGTERM ignored";
    }
    const fs::path source = dir / "big.dat";
    pvtest::WriteFile(source, Bytes(24 << 20, 5, false));
    const fs::path out = dir / "out" / "big.dat.tl";
    // Made before the first poll, since the directory iterator in the lambda below throws when the
    // folder is missing.
    fs::create_directories(out.parent_path());
    auto temporary = [&] {
        for (const auto& entry : fs::directory_iterator(out.parent_path())) {
            if (entry.path().filename().string().find(".part-") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    pvtest::StartedProgram run(
        {pvtest::BinPath("pelluvar-publish").string(), "pack", source.string(), out.string()});
    ASSERT_TRUE(pvtest::WaitUntil(temporary)) << "the package was never being written";
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    const auto result = run.Finish();
    EXPECT_EQ(result.exit_code, -1) << "ended by the signal, not an exit: " << result.err;
    EXPECT_NE(result.err.find("stopped by SIGTERM; " + out.string() + " was not written"),
              std::string::npos)
        << result.err;
    // Neither name may be there: the temporary file is removed, and the final name is only given
    // to a package that was packed to its end.
    EXPECT_FALSE(temporary());
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
