// Packages at their addresses by content (tools/publish/content_addresses.cpp), as long as
// the manifests kept of earlier publishes (kept_manifests.cpp) name them.
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using ContentAddressesTest = PublishTest;

TEST_F(ContentAddressesTest, EveryPackageLiesAtItsAddressByContentAsLongAsTheLastManifestsNameIt) {
    const auto publish = [&](int n, std::vector<std::string> more = {}) {
        Put("data/cards/deck.bin", Bytes(40000, 70 + n));
        std::vector<std::string> args{
            "publish", client.string(), server.string(), "--name", "Q", "--history", "2"};
        args.insert(args.end(), more.begin(), more.end());
        const auto run = Publisher(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return Md5sum(client / "data/cards/deck.bin");
    };
    const auto address = [&](const std::string& md5) { return Tree() / "content" / (md5 + ".tl"); };
    std::vector<std::string> digests;
    for (int n = 0; n < 5; ++n)
        digests.push_back(publish(n));
    // Each file's package, linked where it lies by its name, and named in its entry.
    const std::map<std::string, std::string> named = ContentAddresses(Tree() / "xml/Q.xml");
    for (const auto& [name, entry] : ReadManifest(Tree() / "xml/Q.xml")) {
        EXPECT_EQ(named.at(name), "content/" + entry.md5 + ".tl") << name;
        EXPECT_TRUE(fs::equivalent(address(entry.md5), Package(name))) << name;
    }
    // What earlier publishes put there stays, so that a player still updating by an earlier
    // manifest finds its packages, and no publish writes an address twice.
    const auto first_time = fs::last_write_time(address(digests[0]));
    for (const std::string& md5 : digests)
        EXPECT_TRUE(fs::exists(address(md5))) << md5;
    EXPECT_EQ(fs::last_write_time(address(digests[0])), first_time);

    // A prune keeps what the manifest and the two it replaced last name; publishing the same
    // files again replaces none of them.
    publish(4, {"--prune"});
    EXPECT_FALSE(fs::exists(address(digests[0])));
    EXPECT_FALSE(fs::exists(address(digests[1])));
    for (int n = 2; n < 5; ++n)
        EXPECT_TRUE(fs::exists(address(digests[n]))) << n;
    EXPECT_TRUE(fs::exists(address(Md5sum(client / "tiny.txt"))));

    // Without them, the manifest names nothing there; what the replaced ones name stays.
    publish(5, {"--no-content", "--prune"});
    EXPECT_EQ(ContentAddresses(Tree() / "xml/Q.xml")["tiny.txt"], "");
    EXPECT_TRUE(fs::exists(address(digests[4])));
    EXPECT_FALSE(fs::exists(address(digests[2])));
}

} // namespace
