// The command line (tools/publish/main.cpp, command_line.cpp, help.cpp).
#include "tests/tools/publish_fixture.h"

#include <regex>

namespace {

using namespace publish_test;
using CommandLineTest = PublishTest;

// Exit code 2 goes with a command line that cannot be read as given, 3 with one that reads well
// but whose name or folders a publish refuses. Only a fragment of each message is compared, so the
// wording around it may change.
TEST_F(CommandLineTest, RefusesUnusableArguments) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    const std::string c = client.string();
    const std::string s = server.string();
    // Both spellings, "--name Q" and "--name=Q", count as the same option, and giving it twice is
    // refused even when the values agree. 4294967296 is 2^32, one more than 32 bits hold, and
    // "12x" starts as a number but does not end as one. A bare "--sign" at the end has no value at
    // all while "--sign=" has an empty one, hence two messages.
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"publish", c, s}, 2, "--name"},
        {{"publish", c, "--name", "Q"}, 2, "CLIENT_DIR and SERVER_ROOT"},
        {{"publish", c, s, "--name", "Q", "--jobs", "0"}, 2, "--jobs"},
        {{"publish", c, s, "--name", "Q", "--fast"}, 2, "unknown option --fast"},
        {{"publish", c, s, "--name", "6000Q"}, 3, "begin with a letter"},
        {{"publish", c, s, "--name", "Q/x"}, 3, "ASCII letters"},
        {{"publish", c, s, "--name", "Quenloft.xml"},
         3,
         "ends in \".xml\", which the updater adds"},
        {{"publish", c, s, "--name", "Quenloft.XML"}, 3, "give --name Quenloft"},
        {{"publish", c, s, "--name", "Quenloft", "--name", "Beta"}, 2, "--name given twice"},
        {{"publish", c, s, "--name=Q", "--name", "Q"}, 2, "--name given twice"},
        {{"publish", c, s, "--name", "Q", "--version", "1", "--version=2"}, 2, "given twice"},
        {{"publish", c, s, "--name", "Q", "--version", ""}, 2, "--version needs a text"},
        {{"publish", c, s, "--name", "Q", "--version="}, 2, "--version needs a text"},
        {{"publish", (dir / "none").string(), s, "--name", "Q"}, 3, "is not a folder"},
        {{"publish", c, (client / "www").string(), "--name", "Q"}, 3, "inside the client"},
        {{"unpack", "a.tl", "12x", "out"}, 2, "SIZE"},
        {{"unpack", "a.tl", "4294967296", "out"}, 2, "SIZE"},
        {{"pack", "only-one"}, 2, "FILE and OUT.tl"},
        {{"md5"}, 2, "FILE"},
        {{"publish", c, s, "--name", "Q", "--sign"}, 2, "--sign needs a value"},
        {{"publish", c, s, "--name", "Q", "--sign="}, 2, "--sign needs a KEYFILE"},
        {{"keygen"}, 2, "keygen needs KEYFILE"},
        {{"--version", "publish"}, 2, "--version takes no arguments"},
    };
    for (const auto& k : cases) {
        const auto run = Publisher(k.args);
        std::string line;
        // The arguments are joined only to tell in a failure which case it was.
        for (const auto& a : k.args) {
            line += a + " ";
        }
        EXPECT_EQ(run.exit_code, k.exit_code) << line << run.err;
        EXPECT_NE(run.err.find(k.message), std::string::npos) << line << run.err;
    }
    // One check after the loop covers each refused publish: none may get as far as making the
    // server's folder.
    EXPECT_FALSE(fs::exists(server));
    // Help asked for after a command wins over the missing folders and name: exit code 0, and the
    // text on the standard output.
    const auto help = Publisher({"publish", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* word :
         {"md5 FILE", "pack FILE OUT.tl", "unpack IN.tl SIZE OUT", "publish CLIENT_DIR SERVER_ROOT",
          "--prune", "--sign KEYFILE", "keygen KEYFILE", "installer CLIENT_DIR OUT.exe",
          "--title TEXT", "exit codes", "does not end in \".xml\"", "\"Quen6000\" does not",
          "6  publish: another publish", "7  unpack: the package decodes to more than SIZE"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

// The build's version in place of a command; after publish, --version is still the manifest's.
TEST_F(CommandLineTest, VersionIsTheBuildsInPlaceOfACommand) {
    // With no command before it, --version stands alone and takes no value.
    const auto version = Publisher({"--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    // PELLUVAR_VERSION is a string literal from the build, joined to its neighbours by the
    // compiler.
    EXPECT_EQ(version.out, "pelluvar-publish " PELLUVAR_VERSION "\n");
    // The comparison above would hold for whatever text the build defines, even an empty one; this
    // demands three numbers with dots between them.
    EXPECT_TRUE(
        std::regex_match(version.out, std::regex("pelluvar-publish [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
    EXPECT_FALSE(fs::exists(server));

    const auto help = Publisher({"--help"});
    EXPECT_NE(help.out.find("pelluvar-publish --version"), std::string::npos) << help.out;

    // The same word after publish takes the next argument as its value, and that text must reach
    // the manifest.
    const auto published = Publisher({"publish", client.string(), server.string(), "--name",
                                      "Quenloft", "--version", "2009-07-01"});
    ASSERT_EQ(published.exit_code, 0) << published.err;
    const auto manifest = ReadManifest(server / "update1916/xml/Quenloft.xml");
    // Checked before the loop, which would pass without a single comparison on an empty manifest.
    ASSERT_EQ(manifest.size(), 5u);
    for (const auto& [name, entry] : manifest) {
        EXPECT_EQ(entry.version, "2009-07-01") << name;
    }
}

} // namespace
