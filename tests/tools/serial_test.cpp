// The serial of a manifest (tools/publish/serial.cpp).
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using SerialTest = PublishTest;

// The serial goes on over the whole 64-bit range; where it cannot (the largest one served, or
// one beyond what clients read), the publish is refused with the tree as it was.
TEST_F(SerialTest, TheNextSerialGoesOnOverItsWholeRangeAndIsRefusedWhereItEnds) {
    struct Case {
        const char* served;
        const char* written; // nullptr: refused
        const char* why;
    } cases[] = {
        {"0", "1", ""},
        {"4294967295", "4294967296", ""},
        {"9999999999999999999", "10000000000000000000", ""},
        {"10000000000000000000", "10000000000000000001", ""},
        {"18446744073709551614", "18446744073709551615", ""},
        {"18446744073709551615", nullptr, "Q.xml: its serial is the largest there is"},
        {"18446744073709551616", nullptr,
         "Q.xml: the manifest's serial is beyond the largest, 18446744073709551615: "
         "18446744073709551616"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.served);
        fs::remove_all(server);
        const std::string served =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest serial=\"" +
            std::string(c.served) + "\"><filelist/></manifest>\n";
        fs::create_directories(Tree() / "xml");
        pvtest::WriteFile(Tree() / "xml" / "Q.xml", served);
        const auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
        if (c.written) {
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_NE(run.out.find("serial " + std::string(c.written) + "\n"), std::string::npos)
                << run.out;
            const auto read =
                pvtest::RunProgram({"python3", "-c",
                                    "import sys, xml.etree.ElementTree as ET\n"
                                    "print(ET.parse(sys.argv[1]).getroot().get('serial'))",
                                    (Tree() / "xml" / "Q.xml").string()});
            EXPECT_EQ(read.out, std::string(c.written) + "\n") << read.err;
            continue;
        }
        EXPECT_EQ(run.exit_code, 3) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
        // Not a package, a folder or a lock file: the tree is the one manifest it was.
        std::vector<std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(server))
            tree.push_back(fs::relative(entry.path(), server).string());
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(tree, (std::vector<std::string>{"update1916", "update1916/xml",
                                                  "update1916/xml/Q.xml"}));
        EXPECT_EQ(pvtest::ReadFile(Tree() / "xml" / "Q.xml"), served);
    }
}

} // namespace
