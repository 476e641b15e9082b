// The served tree's folders (tools/publish/served_tree.cpp).
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using ServedTreeTest = PublishTest;

// Each case puts a plain file at one level of the server tree, from the root down to a folder of
// packages, and expects a failed run that names that path.
TEST_F(ServedTreeTest, AFileWhereTheServerTreeNeedsAFolderIsNamed) {
    struct Case {
        const char* what;
        fs::path file; // under the server root, or the root itself
    };
    const Case cases[] = {
        {"the server root", ""},
        {"its update folder", "update1916"},
        {"the manifests' folder", "update1916/xml"},
        {"the packages' folder", "update1916/7Zip"},
        {"a folder of packages", "update1916/7Zip/data"},
    };
    for (const auto& c : cases) {
        // A new root for each case, so that the file one case leaves cannot block the next.
        pvtest::TempDir root;
        const fs::path server_root = root / "server";
        // Joining an empty path would add a trailing separator, giving "server/", which is neither
        // a file name to write nor the text the message is searched for.
        const fs::path file = c.file.empty() ? server_root : server_root / c.file;
        fs::create_directories(file.parent_path());
        pvtest::WriteFile(file, "not a folder");
        const auto run =
            Publisher({"publish", client.string(), server_root.string(), "--name", "Q"});
        EXPECT_EQ(run.exit_code, 1) << c.what;
        EXPECT_NE(run.err.find(file.string() + ": is a file, where the server tree needs a folder"),
                  std::string::npos)
            << c.what << ": " << run.err;
        // The message has to be the publisher's own, not the text of a std::filesystem exception
        // that got through.
        EXPECT_EQ(run.err.find("filesystem error"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(server_root / "update1916" / "xml" / "Q.xml")) << c.what;
    }
}

} // namespace
