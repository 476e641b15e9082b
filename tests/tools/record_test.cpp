// The package record (tools/publish/record.cpp), through the publishes that trust it.
#include "tests/tools/publish_fixture.h"

#include <cstdio>

namespace {

using namespace publish_test;
using RecordTest = PublishTest;

TEST_F(RecordTest, ANoOpPublishReadsEachFileOnceAndNoPackage) {
    const std::vector<std::string> publish = {"publish", client.string(), server.string(), "--name",
                                              "Q"};
    ASSERT_EQ(Publisher(publish).exit_code, 0);
    pvtest::ProgramResult run;
    const auto opened = PackagesOpened(publish, dir / "trace", run);
    if (opened) {
        EXPECT_TRUE(opened->empty()) << opened->front();
    } else {
        // As under LeakSanitizer, which refuses to run traced: the rest still holds.
        std::printf("strace cannot follow a program here, so the packages opened go unchecked\n");
        run = Publisher(publish);
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(0 packed, 5 unchanged)"), std::string::npos) << run.out;

    // The record is trusted only for the very file it describes: other bytes of the same
    // size, under the same modification time, are found out and the package made again.
    const fs::path package = Package("Quenloft.exe");
    const auto written = fs::last_write_time(package);
    pvtest::WriteFile(package, std::string(fs::file_size(package), '\x5d'));
    fs::last_write_time(package, written);
    run = Publisher(publish);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(1 packed, 4 unchanged)"), std::string::npos) << run.out;
    EXPECT_EQ(Publisher({"unpack", package.string(), "300000", (dir / "out").string()}).exit_code,
              0);
    EXPECT_TRUE(pvtest::ReadFile(dir / "out") == pvtest::ReadFile(client / "Quenloft.exe"));

    // A record that cannot be read costs only the decoding of every package.
    pvtest::WriteFile(Tree() / ".publish.record", "pelluvar-publish package record 1\nbroken\n");
    run = Publisher(publish);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(0 packed, 5 unchanged)"), std::string::npos) << run.out;
}

TEST_F(RecordTest, AMovedFileIsServedFromACopyOfItsPackageOnlyWhileThatOneIsIntact) {
    struct Case {
        const char* what;
        bool change_content; // the moved file's
        bool touch_old;      // the old package's bytes, behind the record's back
        const char* counts;
    };
    const Case cases[] = {
        {"a moved folder", false, false, "(0 packed, 4 unchanged, 1 copied from another name)"},
        {"a moved and changed file", true, false, "(1 packed, 4 unchanged)"},
        {"an old package changed since", false, true, "(1 packed, 4 unchanged)"},
    };
    for (const auto& c : cases) {
        pvtest::TempDir server_dir;
        const fs::path tree = server_dir / "update1916";
        const std::vector<std::string> publish = {"publish", client.string(),
                                                  server_dir.path().string(), "--name", "Q"};
        ASSERT_EQ(Publisher(publish).exit_code, 0) << c.what;
        const fs::path old_package = tree / "7Zip" / "data" / "cards" / "deck.bin.tl";
        const std::string old_bytes = pvtest::ReadFile(old_package);
        fs::rename(client / "data" / "cards", client / "data" / "decks");
        if (c.change_content) {
            Put("data/decks/deck.bin", Bytes(40000, 77));
        }
        if (c.touch_old) {
            pvtest::WriteFile(old_package, std::string(old_bytes.size(), '\x5d'));
        }
        const auto run = Publisher(publish);
        ASSERT_EQ(run.exit_code, 0) << c.what << run.err;
        EXPECT_NE(run.out.find(c.counts), std::string::npos) << c.what << ": " << run.out;
        const fs::path moved = tree / "7Zip" / "data" / "decks" / "deck.bin.tl";
        if (!c.change_content && !c.touch_old) {
            EXPECT_TRUE(pvtest::ReadFile(moved) == old_bytes) << c.what;
        }
        EXPECT_EQ(Publisher({"unpack", moved.string(), "40000", (dir / "out").string()}).exit_code,
                  0);
        EXPECT_TRUE(pvtest::ReadFile(dir / "out") ==
                    pvtest::ReadFile(client / "data/decks/deck.bin"))
            << c.what;
        EXPECT_TRUE(fs::exists(old_package)) << c.what << ": removed without --prune";
        fs::rename(client / "data" / "decks", client / "data" / "cards");
        Put("data/cards/deck.bin", Bytes(40000, 3));
    }
}

} // namespace
