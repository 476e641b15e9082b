// What killed runs leave (tools/publish/leftovers.cpp).
#include "format/part_file.h"
#include "tests/tools/publish_fixture.h"
#include "tools/publish/leftovers.h"

#include <unistd.h>

namespace {

using namespace publish_test;
using LeftoversTest = PublishTest;

// The publish runs twice around the planted files: the first run makes the tree, the second has to
// clear it. Whether a file goes depends on the process number at the end of its name, so the cases
// differ in where the file lies and in whether that process still runs.
TEST_F(LeftoversTest, RemovesWhatKilledRunsLeftAndNothingOfLiveOnes) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    // The number of a process that has run and ended. Its pid is taken before Finish, and the
    // inner scope drops the program before the number is put into any name.
    pid_t ended;
    {
        pvtest::StartedProgram gone({"true"});
        ended = gone.pid();
        gone.Finish();
    }
    const std::string dead = std::to_string(ended);
    // This test is itself the live process: it outlasts each publisher it starts, so names with
    // its number must survive.
    const std::string live = std::to_string(::getpid());
    struct Case {
        const char* what;
        fs::path path;
        bool kept;
    };
    // The five cases with kept false are the "5 temporary files" looked for below; a new case must
    // change that number too. No file old.dat is in the client, so clearing cannot go by the
    // client's list alone, and .Other.xml belongs to a manifest name this run does not publish.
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
    // The live process's package lies among the packages and no manifest names it, yet it must not
    // be counted as one to prune.
    EXPECT_NE(run.out.find("pruned 0 packages"), std::string::npos) << run.out;
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(c.path), c.kept) << c.what;
    }
    EXPECT_EQ(ReadManifest(Tree() / "xml" / "Q.xml").size(), 5u);
}

// Only the names the publisher writes under are its temporary files: a client's own file may
// well hold ".part-" too.
TEST(Leftovers, ATemporaryNameNamesTheProcessThatWritesIt) {
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    // Owner 0 means the name is not a temporary one. The number must be plain digits to the very
    // end and above zero: "-3" and "+3", which common number parsers accept, give 0, and so do
    // twenty nines, too many for a pid_t. "deck.bin.part-7" has a good number, but what stands
    // before it is no package, manifest, record or digest.
    const struct {
        std::string name;
        pid_t owner;
    } cases[] = {
        {"Quenloft.exe.tl.part-123", 123},
        {".Q.xml.part-5", 5},
        {".Q.xml.sig.part-6", 6},
        {".publish.record.part-9", 9},
        {md5 + ".part-7", 7},
        {"." + md5 + "-" + md5 + ".tl.part-8", 8},
        {"notes.part-2.txt", 0},
        {"cards.tl.part-7.bak", 0},
        {"deck.bin.part-7", 0},
        {"x.tl.part-", 0},
        {"x.tl.part-0", 0},
        {"x.tl.part--3", 0},
        {"x.tl.part-+3", 0},
        {"x.tl.part-99999999999999999999", 0},
        {".publish.lock", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(publish::TempOwner(c.name), c.owner) << c.name;
    }
    // This process's own, as format/part_file.h names them.
    EXPECT_EQ(publish::TempOwner(PartPath("a.tl").string()), ::getpid());
    // Only the last part of the path is passed, since the leading dot belongs to the file name and
    // not to its folder.
    EXPECT_EQ(publish::TempOwner(HiddenPartPath("xml/Q.xml").filename().string()), ::getpid());
}

} // namespace
