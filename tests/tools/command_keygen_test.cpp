// pelluvar-publish keygen (tools/publish/command_keygen.cpp).
#include "tests/tools/publish_fixture.h"

#include <regex>
#include <sys/stat.h>

namespace {

using namespace publish_test;
using KeygenCommandTest = PublishTest;

// Runs keygen through the publisher program and judges it by its exit code, its two output streams
// and the file it leaves. The first run makes the key that the rest of the test leans on: its
// bytes are read once and compared again after the refused runs, so a run that replaced the file
// would show. A last run under another name must print a different public key.
TEST_F(KeygenCommandTest, KeygenWritesThePrivateKeyOnlyToItsFileAndPrintsThePublicKey) {
    const fs::path key = dir / "signing.key";
    const auto run = Publisher({"keygen", key.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole output has to match, so one extra word or line fails. The shape is base64 of 32
    // bytes: ten groups of three give 40 characters, the two bytes left give three more and one
    // "=".
    EXPECT_TRUE(std::regex_match(run.out, std::regex("[A-Za-z0-9+/]{43}=\n"))) << run.out;
    EXPECT_EQ(run.out, OpensslPublicKey(key));
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask 07777 keeps the set-user, set-group and sticky bits as well as the permissions, so
    // a stray one of those fails too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string private_key = pvtest::ReadFile(key);
    EXPECT_NE(private_key.find("BEGIN PRIVATE KEY"), std::string::npos);

    // Never replaced, whatever stands at the name: root is refused too.
    fs::create_directories(dir / "folder.key");
    // The link's target does not exist, so a check that follows links would take the name for free
    // and create the key at "nowhere".
    fs::create_symlink(dir / "nowhere", dir / "dangling.key");
    struct Case {
        fs::path path;
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {key, 3, "already exists"},
        {dir / "folder.key", 3, "already exists"},
        {dir / "dangling.key", 3, "already exists"},
        {dir / "missing" / "x.key", 1, "cannot be created"},
    };
    for (const auto& c : cases) {
        const auto refused = Publisher({"keygen", c.path.string()});
        EXPECT_EQ(refused.exit_code, c.exit_code) << c.path;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.path << refused.err;
        EXPECT_EQ(refused.out, "") << c.path;
    }
    EXPECT_EQ(pvtest::ReadFile(key), private_key);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    const auto second = Publisher({"keygen", (dir / "second.key").string()});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(second.out, run.out);
}

} // namespace
