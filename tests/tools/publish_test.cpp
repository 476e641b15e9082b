// The steps of a publish (tools/publish/publish.cpp): what it checks before it writes anything,
// and what it stamps the manifest with.
#include "tests/tools/publish_fixture.h"

#include <regex>

namespace {

using namespace publish_test;
using PublishStepsTest = PublishTest;

TEST_F(PublishStepsTest, AKeyThatCannotSignRefusesBeforeAnythingIsPublished) {
    const fs::path key = dir / "signing.key";
    const auto made = Publisher({"keygen", key.string()});
    ASSERT_EQ(made.exit_code, 0);
    pvtest::WriteFile(dir / "public.key", made.out);
    pvtest::WriteFile(dir / "cut.key", pvtest::ReadFile(key).substr(0, 60));
    Sh("openssl genpkey -algorithm ED448 -out '" + (dir / "ed448.key").string() + "'");
    fs::create_directories(dir / "folder.key");
    struct Case {
        std::string key;
        std::string message;
    };
    const Case cases[] = {
        {(dir / "none.key").string(), "none.key: cannot read the signing key"},
        {(dir / "folder.key").string(), "folder.key: the signing key is not a file"},
        {(dir / "public.key").string(), "public.key: is not an Ed25519 private key"},
        {(dir / "cut.key").string(), "cut.key: is not an Ed25519 private key"},
        {(dir / "ed448.key").string(), "ed448.key: is not an Ed25519 private key"},
    };
    for (const auto& c : cases) {
        const auto run = Publisher(
            {"publish", client.string(), server.string(), "--name", "Q", "--sign", c.key});
        EXPECT_EQ(run.exit_code, 3) << c.key;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.key << run.err;
        EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(server)) << c.key;
    }
}

TEST_F(PublishStepsTest, EachManifestCarriesTheNextSerialAndAnExpiryWhenAsked) {
    // The root's stamp, as an ordinary XML parser reads it.
    auto stamp = [&] {
        const auto result = pvtest::RunProgram({"python3", "-c",
                                                "import sys, xml.etree.ElementTree as ET\n"
                                                "r = ET.parse(sys.argv[1]).getroot()\n"
                                                "print(r.get('serial'), r.get('expires'))",
                                                (Tree() / "xml" / "Q.xml").string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    };
    const fs::path key = dir / "signing.key";
    ASSERT_EQ(Publisher({"keygen", key.string()}).exit_code, 0);
    const std::vector<std::string> publish = {"publish", client.string(), server.string(), "--name",
                                              "Q"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = publish;
        args.insert(args.end(), more.begin(), more.end());
        return Publisher(args);
    };
    auto run = with({"--sign", key.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("serial 1\n"), std::string::npos) << run.out;
    EXPECT_EQ(stamp(), "1 None\n");
    // An unsigned publish between two signed ones keeps the count.
    ASSERT_EQ(with({"--unsigned"}).exit_code, 0);
    EXPECT_EQ(stamp(), "2 None\n");
    run = with({"--sign", key.string(), "--expires", "3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::smatch expires = [&] {
        std::smatch m;
        static const std::regex line("expires ([0-9-]{10}T[0-9:]{8}Z)\n");
        std::regex_search(run.out, m, line);
        return m;
    }();
    ASSERT_FALSE(expires.empty()) << run.out;
    EXPECT_EQ(stamp(), "3 " + expires[1].str() + "\n");
    // Three days from now, as the system's date says it.
    const auto date = pvtest::RunProgram({"date", "-u", "-d", "+3 days", "+%Y-%m-%d"});
    EXPECT_EQ(expires[1].str().substr(0, 10) + "\n", date.out);

    for (const char* days : {"0", "-1", "x", "36501"})
        EXPECT_EQ(with({"--expires", days}).exit_code, 2) << days;
    // A manifest it cannot read the serial of is not replaced.
    pvtest::WriteFile(Tree() / "xml" / "Q.xml", "<manifest serial=\"many\"/>");
    run = with({"--unsigned"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.err.find("serial"), std::string::npos) << run.err;
    EXPECT_EQ(pvtest::ReadFile(Tree() / "xml" / "Q.xml"), "<manifest serial=\"many\"/>");
}

} // namespace
