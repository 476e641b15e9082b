// The real Pelluvar.exe through a caching edge: nginx keeping packages for a day in front of
// nginx serving the published tree, and manifests never, as an operator configures a CDN for
// static files. Packages at their addresses by content are right for every player at once
// after a publish; packages at their names may be yesterday's.
#include "tests/app/updater_fixture.h"

#include <regex>

namespace {

using namespace pvtest;

class EdgeUpdate : public UpdaterTest {
protected:
    EdgeUpdate() {
        publish_by_content = true;
        InstallLobby("1.0");
    }

    // The origin over the tree, and the edge in front of it, which login.ini points at.
    void ServeThroughAnEdge() {
        origin = std::make_unique<Nginx>(server_root, dir / "origin");
        const std::string upstream =
            "      proxy_pass http://127.0.0.1:" + std::to_string(origin->port()) + ";\n";
        edge = std::make_unique<Nginx>(dir / "edge",
                                       "  proxy_cache_path " + (dir / "edge/cache").string() +
                                           " levels=1:2 keys_zone=packages:1m inactive=1d;\n",
                                       "    location /update1916/xml/ {\n" + upstream +
                                           "    }\n"
                                           "    location /update1916/ {\n" +
                                           upstream +
                                           "      proxy_cache packages;\n"
                                           "      proxy_cache_valid 200 1d;\n"
                                           "    }\n");
        port = edge->port();
        WriteLoginIni("127.0.0.1:" + std::to_string(port));
    }

    // How many requests for path reached the origin.
    std::size_t AtOrigin(const std::string& path) const {
        const std::string log = Contents(dir / "origin/access.log").value_or("");
        std::size_t count = 0;
        for (std::size_t at = 0; (at = log.find("\"GET " + path + " ", at)) != std::string::npos;
             ++at)
            ++count;
        return count;
    }

    // A player with a version of the table updates by the manifest name; what it has then.
    std::optional<std::string> Player(const std::string& manifest = "Quenloft", int version = 1) {
        PutInstalled("table.pak", Table(version));
        fs::remove_all(install / "Update");
        const ProgramResult run = RunUpdater({"2001" + manifest});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return Contents(install / "table.pak");
    }

    // A manifest as an updater that knows only the four attributes of an entry reads it: the
    // same entries without their addresses by content, served under another name.
    void PublishForTheFourAttributes(const std::string& name) {
        const std::string xml = ReadFile(Manifest());
        WriteFile(server_root / ("update1916/xml/" + name + ".xml"),
                  std::regex_replace(xml, std::regex(" package=\"[^\"]*\""), ""));
    }

    static std::string Table(int version) {
        std::string table = TestBytes(60000, 7);
        table[100] = static_cast<char>('0' + version);
        return table;
    }

    std::unique_ptr<Nginx> origin;
    std::unique_ptr<Nginx> edge;
};

TEST_F(EdgeUpdate, EveryPlayerRightAfterAPublishGetsTheNewVersionAndTheOriginServesItOnce) {
    PutClient("table.pak", Table(1));
    PutClient("rules.txt", "rules\n");
    Publish();
    ServeThroughAnEdge();
    // Before the publish, a player by the addresses by content, and one that knows nothing of
    // them: the edge keeps what each fetched.
    PutInstalled("table.pak", Table(0));
    ASSERT_EQ(RunUpdater({"2001Quenloft"}).exit_code, 0);
    PublishForTheFourAttributes("Plain");
    PutInstalled("table.pak", Table(0));
    ASSERT_EQ(RunUpdater({"2001Plain"}).exit_code, 0);
    EXPECT_EQ(Contents(install / "table.pak"), Table(1));

    const std::string before = ReadFile(Manifest());
    fs::remove(server_root / "update1916/xml/Plain.xml");
    PutClient("table.pak", Table(2));
    Publish();
    const std::string md5 = Md5TextOf(Table(2));
    // A player that had fetched the manifest before the publish goes on by it.
    WriteFile(server_root / "update1916/xml/Before.xml", before);

    // Players of a version that no patch starts from, and one that a patch does.
    for (int player = 0; player < 4; ++player) {
        SCOPED_TRACE(player);
        EXPECT_EQ(Player("Quenloft", player == 3 ? 1 : 0), Table(2));
    }
    EXPECT_EQ(AtOrigin("/update1916/content/" + md5 + ".tl"), 1u);
    EXPECT_EQ(AtOrigin("/update1916/patch/" + md5 + "/" + Md5TextOf(Table(1)) + ".tl"), 1u);
    // Manifests are never kept: each of the five players by this name was told the newest.
    EXPECT_EQ(AtOrigin("/update1916/xml/Quenloft.xml"), 5u);
    // The one that started before the publish finishes with the version its manifest named.
    EXPECT_EQ(Player("Before", 0), Table(1));
    // An updater that reads only the four attributes gets yesterday's package from the edge,
    // which its digest check refuses, as it always would behind such an edge; from the origin
    // it updates as ever.
    PublishForTheFourAttributes("Plain");
    EXPECT_EQ(Player("Plain", 0), Table(0));
    WriteLoginIni("127.0.0.1:" + std::to_string(origin->port()));
    EXPECT_EQ(Player("Plain", 0), Table(2));
}

} // namespace
