// Patches from the versions kept of a file (tools/publish/patches.cpp, kept_versions.cpp).
#include "tests/tools/publish_fixture.h"

#include <iterator>
#include <set>

namespace {

using namespace publish_test;
using PatchesTest = PublishTest;

TEST_F(PatchesTest, AChangedFileGetsPatchesFromItsLastVersionsAndPruneKeepsNoMore) {
    // The lobby changes a little at every publish; the card deck is new every time, which no
    // patch makes smaller than 60% of its package; the rest never changes.
    const auto version = [](int n) {
        std::string lobby = Bytes(300000, 1);
        lobby[1000 + n * 7] = static_cast<char>('A' + n);
        return lobby;
    };
    const auto publish = [&](int n, const char* history = "2", bool prune = false) {
        Put("Quenloft.exe", version(n));
        Put("data/cards/deck.bin", Bytes(40000, 50 + n, false));
        std::vector<std::string> args{"publish", client.string(), server.string(), "--name",
                                      "Q",       "--history",     history};
        if (prune)
            args.push_back("--prune");
        const auto run = Publisher(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run;
    };
    std::vector<std::string> digests;
    for (int n = 0; n < 5; ++n) {
        const auto run = publish(n);
        digests.push_back(Md5sum(client / "Quenloft.exe"));
        if (n == 4) {
            EXPECT_NE(run.out.find("patches: 2 listed, 2 written"), std::string::npos) << run.out;
        }
    }
    const auto patch = [&](int to, int from) {
        return Tree() / "patch" / digests[to] / (digests[from] + ".tl");
    };
    std::map<std::string, std::string> listed = ListedPatches(Tree() / "xml/Q.xml");
    // From the two versions before, the newest first, each with its size.
    EXPECT_EQ(listed["Quenloft.exe"],
              digests[3] + ":" + std::to_string(fs::file_size(patch(4, 3))) + " " + digests[2] +
                  ":" + std::to_string(fs::file_size(patch(4, 2))));
    EXPECT_LT(fs::file_size(patch(4, 2)), fs::file_size(Package("Quenloft.exe")) / 10);
    EXPECT_EQ(listed["data/cards/deck.bin"], "");
    EXPECT_EQ(listed["tiny.txt"], "");
    EXPECT_FALSE(fs::exists(Tree() / "patch" / Md5sum(client / "data/cards/deck.bin")));
    // Every version was kept, and patches of earlier publishes stay until a prune.
    EXPECT_EQ(std::distance(fs::directory_iterator(Tree() / "history/Quenloft.exe"),
                            fs::directory_iterator()),
              5);
    EXPECT_TRUE(fs::exists(patch(1, 0)));

    // Unchanged, it lists the same patches and writes none.
    auto run = publish(4, "2", /*prune=*/true);
    EXPECT_NE(run.out.find("patches: 2 listed, 0 written"), std::string::npos) << run.out;
    EXPECT_EQ(ListedPatches(Tree() / "xml/Q.xml")["Quenloft.exe"], listed["Quenloft.exe"]);
    // The current version and the two before it stay; the patches no manifest lists go.
    std::set<std::string> kept;
    for (const auto& e : fs::directory_iterator(Tree() / "history/Quenloft.exe"))
        kept.insert(e.path().filename().string());
    EXPECT_EQ(kept, (std::set<std::string>{digests[2], digests[3], digests[4]}));
    EXPECT_EQ(std::distance(fs::directory_iterator(Tree() / "history/data/cards/deck.bin"),
                            fs::directory_iterator()),
              3);
    EXPECT_TRUE(fs::exists(patch(4, 3)) && fs::exists(patch(4, 2)));
    EXPECT_FALSE(fs::exists(Tree() / "patch" / digests[1]));

    // Without history, nothing is listed, and a prune takes every patch and kept version.
    run = publish(5, "0", /*prune=*/true);
    EXPECT_EQ(run.out.find("patches:"), std::string::npos) << run.out;
    EXPECT_EQ(ListedPatches(Tree() / "xml/Q.xml")["Quenloft.exe"], "");
    EXPECT_FALSE(fs::exists(Tree() / "patch"));
    EXPECT_FALSE(fs::exists(Tree() / "history"));
}

} // namespace
