// What killed runs leave (tools/publish/leftovers.cpp).
#include "tests/tools/publish_fixture.h"

#include <unistd.h>

namespace {

using namespace publish_test;
using LeftoversTest = PublishTest;

TEST_F(LeftoversTest, RemovesWhatKilledRunsLeftAndNothingOfLiveOnes) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    pid_t ended;
    {
        pvtest::StartedProgram gone({"true"});
        ended = gone.pid();
        gone.Finish();
    }
    const std::string dead = std::to_string(ended);
    const std::string live = std::to_string(::getpid());
    struct Case {
        const char* what;
        fs::path path;
        bool kept;
    };
    const Case cases[] = {
        {"a package", Tree() / "7Zip" / ("Quenloft.exe.tl.part-" + dead), false},
        {"a package in a folder", Tree() / "7Zip" / "data" / "cards" / ("deck.bin.tl.part-" + dead),
         false},
        {"a package of a file gone since", Tree() / "7Zip" / ("old.dat.tl.part-" + dead), false},
        {"a manifest", Tree() / "xml" / (".Q.xml.part-" + dead), false},
        {"a signature", Tree() / "xml" / (".Q.xml.sig.part-" + dead), false},
        {"a live process's package", Tree() / "7Zip" / ("Quenloft.exe.tl.part-" + live), true},
        {"a live process's manifest", Tree() / "xml" / (".Other.xml.part-" + live), true},
    };
    for (const auto& c : cases) {
        pvtest::WriteFile(c.path, "half written");
    }
    auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("removed 5 temporary files"), std::string::npos) << run.out;
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(c.path), c.kept) << c.what;
    }
    // Nor does a prune take what a live process is still writing.
    run = Publisher({"publish", client.string(), server.string(), "--name", "Q", "--prune"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("pruned 0 packages"), std::string::npos) << run.out;
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(c.path), c.kept) << c.what;
    }
    EXPECT_EQ(ReadManifest(Tree() / "xml" / "Q.xml").size(), 5u);
}

} // namespace
