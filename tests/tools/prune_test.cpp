// --prune (tools/publish/prune.cpp).
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using PruneTest = PublishTest;

TEST_F(PruneTest, ReusesUnchangedPackagesAndPrunesOnlyWhenAsked) {
    ASSERT_EQ(
        Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"}).exit_code,
        0);
    // A second manifest that shares the packages folder.
    fs::create_directories(dir / "other");
    // The same single byte as the client's tiny.txt, so both manifests can name one package.
    pvtest::WriteFile(dir / "other" / "tiny.txt", "x");
    pvtest::WriteFile(dir / "other" / "rules.txt", "other rules");
    ASSERT_EQ(
        Publisher({"publish", (dir / "other").string(), server.string(), "--name", "Quenloft131"})
            .exit_code,
        0);
    const auto deck_time = fs::last_write_time(Package("data/cards/deck.bin"));

    // Another seed at the same size: only the content tells that the file changed. Three files
    // remain in the client, so one is packed and two are unchanged.
    Put("Quenloft.exe", Bytes(300000, 99));
    fs::remove(client / "tiny.txt");
    fs::remove(client / S(u8"音效/洗牌 1.wav"));
    auto run = Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(1 packed, 2 unchanged)"), std::string::npos) << run.out;
    EXPECT_EQ(fs::last_write_time(Package("data/cards/deck.bin")), deck_time);
    EXPECT_TRUE(fs::exists(Package(S(u8"音效/洗牌 1.wav")))) << "removed without --prune";

    run = Publisher({"publish", client.string(), server.string(), "--name", "Quenloft", "--prune"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(0 packed, 3 unchanged)"), std::string::npos) << run.out;
    // Two files left the client, but tiny.txt is still named by Quenloft131, so the count is 1.
    EXPECT_NE(run.out.find("pruned 1 packages"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(Package(S(u8"音效/洗牌 1.wav"))));
    EXPECT_FALSE(fs::exists(Tree() / "7Zip" / S(u8"音效"))) << "emptied folder left behind";
    EXPECT_TRUE(fs::exists(Package("tiny.txt"))) << "still named by the other manifest";
    EXPECT_TRUE(fs::exists(Package("rules.txt")));

    const auto entries = ReadManifest(Tree() / "xml" / "Quenloft.xml");
    ASSERT_EQ(entries.size(), 3u);
    // Entries stand in byte order, capitals first: Pelluvar.exe is 0, Quenloft.exe 1,
    // data/cards/deck.bin 2.
    EXPECT_EQ(entries[1].first, "Quenloft.exe");
    EXPECT_EQ(entries[1].second.md5, Md5sum(client / "Quenloft.exe"));
}

TEST_F(PruneTest, PruneKeepsWhatAnyManifestNamesAndStopsAtOneItCannotRead) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    // Written by hand, in code page 936 (plain literals are, in this build), with the
    // Windows separator: it still names the package of that file.
    pvtest::WriteFile(Tree() / "xml" / "Hand.xml",
                      "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<manifest><filelist>"
                      "<file filename='音效\\洗牌 1.wav' filesize='5000' fileversion='' md5='0'/>"
                      "</filelist></manifest>");
    // Both files leave the client and the manifest Q, but Hand.xml still names the first, so just
    // the package of Pelluvar.exe may go.
    fs::remove(client / S(u8"音效/洗牌 1.wav"));
    fs::remove(client / "Pelluvar.exe");
    auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q", "--prune"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("pruned 1 packages"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(Package("Pelluvar.exe")));
    EXPECT_TRUE(fs::exists(Package(S(u8"音效/洗牌 1.wav"))));

    // The elements are never closed, so what this manifest names cannot be known, and the prune
    // must delete nothing on a guess.
    pvtest::WriteFile(Tree() / "xml" / "Broken.xml", "<manifest><filelist>");
    fs::remove(client / "tiny.txt");
    run = Publisher({"publish", client.string(), server.string(), "--name", "Q", "--prune"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Broken.xml cannot be read as XML"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(Package("tiny.txt")));
    // Three of the five files are gone by now, leaving Quenloft.exe and the deck. The new manifest
    // lists those two although the run ended with 1: publishing comes before pruning.
    EXPECT_EQ(ReadManifest(Tree() / "xml" / "Q.xml").size(), 2u) << "the publish itself holds";
}

// Both names hold ".part-" and a digit, as temporary files do, but with more text after it. A
// cleanup that looked for the marker anywhere in the name would take these packages of live client
// files.
TEST_F(PruneTest, PruneKeepsPackagesWhoseNamesOnlyLookTemporary) {
    Put("notes.part-2.txt", "kept");
    Put("cards.tl.part-7.bak", "kept too");
    const auto run =
        Publisher({"publish", client.string(), server.string(), "--name", "Q", "--prune"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("pruned 0 packages"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(Package("notes.part-2.txt")));
    EXPECT_TRUE(fs::exists(Package("cards.tl.part-7.bak")));
}

} // namespace
