// What the manifests already in the tree name (tools/publish/served_manifests.cpp).
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using ServedManifestsTest = PublishTest;

TEST_F(ServedManifestsTest, ManifestsOfOneTreeNeverShareAPackageWithAnotherContent) {
    ASSERT_EQ(
        Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"}).exit_code,
        0);
    const std::string lobby_xml = pvtest::ReadFile(Tree() / "xml" / "Quenloft.xml");
    const std::string deck_package = pvtest::ReadFile(Package("data/cards/deck.bin"));
    // A game's client beside the lobby's: the same deck is fine, another one is not.
    const fs::path game = dir / "game";
    fs::create_directories(game / "data" / "cards");
    pvtest::WriteFile(game / "data/cards/deck.bin",
                      pvtest::ReadFile(client / "data/cards/deck.bin"));
    pvtest::WriteFile(game / "rules.txt", "the game's rules");
    ASSERT_EQ(Publisher({"publish", game.string(), server.string(), "--name", "Cards"}).exit_code,
              0);
    pvtest::WriteFile(game / "data/cards/deck.bin", Bytes(40000, 99));
    const auto clash = Publisher({"publish", game.string(), server.string(), "--name", "Cards"});
    EXPECT_EQ(clash.exit_code, 3) << clash.out;
    EXPECT_NE(clash.err.find("data/cards/deck.bin: " + (Tree() / "xml" / "Quenloft.xml").string() +
                             " names it with another content"),
              std::string::npos)
        << clash.err;
    // Nothing changed for either manifest's players, and nothing was left behind.
    EXPECT_EQ(pvtest::ReadFile(Tree() / "xml" / "Quenloft.xml"), lobby_xml);
    EXPECT_EQ(pvtest::ReadFile(Package("data/cards/deck.bin")), deck_package);
    EXPECT_EQ(ReadManifest(Tree() / "xml" / "Cards.xml")[0].second.md5,
              Md5sum(client / "data/cards/deck.bin"));
    for (const auto& entry : fs::recursive_directory_iterator(Tree()))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    // Named with the Windows separator, it is the same file and the same package.
    pvtest::WriteFile(
        Tree() / "xml" / "Cards.xml",
        "<manifest><filelist><file filename='data\\cards\\deck.bin' filesize='1' "
        "fileversion='' md5='00000000000000000000000000000000'/></filelist></manifest>");
    const auto separator =
        Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"});
    EXPECT_EQ(separator.exit_code, 3);
    EXPECT_NE(separator.err.find("data/cards/deck.bin: "), std::string::npos) << separator.err;
}

} // namespace
