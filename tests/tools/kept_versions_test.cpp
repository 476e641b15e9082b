// The versions kept of each file (tools/publish/kept_versions.cpp), driven directly on a tree
// of files.
#include "tests/tools/publish_fixture.h"
#include "tools/publish/kept_versions.h"
#include "updater/engine/digest.h"

#include <set>

namespace {

using namespace publish_test;

std::vector<std::string> Digests(const std::vector<publish::KeptVersion>& versions) {
    std::vector<std::string> digests;
    for (const auto& version : versions) {
        digests.push_back(version.md5);
        EXPECT_EQ(version.path.filename().string(), version.md5);
    }
    return digests;
}

TEST(KeptVersions, TheNewestKeptIsTheLastPublishedEvenWithinTheClocksTick) {
    pvtest::TempDir dir;
    const fs::path history = dir / "history";
    std::vector<std::string> digests;
    for (const char* text : {"one", "two", "three", "two"}) {
        pvtest::WriteFile(dir / "source", text);
        digests.push_back(Md5TextOf(text));
        publish::KeepVersion(history, "data/deck.bin", digests.back(), dir / "source");
        EXPECT_EQ(pvtest::ReadFile(history / "data/deck.bin" / digests.back()), text);
    }
    // "two" again is the newest, and its copy was not made twice.
    EXPECT_EQ(Digests(publish::KeptVersions(history, "data/deck.bin", 5)),
              (std::vector<std::string>{digests[1], digests[2], digests[0]}));
    EXPECT_EQ(Digests(publish::KeptVersions(history, "data/deck.bin", 2)),
              (std::vector<std::string>{digests[1], digests[2]}));
    EXPECT_TRUE(publish::KeptVersions(history, "other.bin", 3).empty());

    // What is not named after a digest is no version: the folder of files below a folder of
    // the same name, or a file of another name.
    pvtest::WriteFile(history / "data/deck.bin/notes.txt", "x");
    fs::create_directories(history / "data/deck.bin/below");
    pvtest::WriteFile(history / "data/deck.bin/below" / digests[0], "x");
    EXPECT_EQ(publish::KeptVersions(history, "data/deck.bin", 5).size(), 3u);
}

TEST(KeptVersions, PruneKeepsTheNewestOfEachNamedFileAndNoneOfTheOthers) {
    pvtest::TempDir dir;
    const fs::path history = dir / "history";
    for (const char* name : {"a.bin", "gone/b.bin"}) {
        for (const char* text : {"one", "two", "three"}) {
            pvtest::WriteFile(dir / "source", text);
            publish::KeepVersion(history, name, Md5TextOf(text), dir / "source");
        }
    }
    EXPECT_EQ(publish::PruneHistory(history, {"a.bin"}, 2), 4u);
    EXPECT_EQ(Digests(publish::KeptVersions(history, "a.bin", 5)),
              (std::vector<std::string>{Md5TextOf("three"), Md5TextOf("two")}));
    EXPECT_FALSE(fs::exists(history / "gone")) << "an emptied folder stays";
    EXPECT_EQ(publish::PruneHistory(history, {"a.bin"}, 0), 2u);
    EXPECT_FALSE(fs::exists(history)) << "the emptied history stays";
}

} // namespace
