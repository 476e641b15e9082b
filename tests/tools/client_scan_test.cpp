// The client folder as clients take it (tools/publish/client_scan.cpp, names.cpp).
#include "tests/tools/publish_fixture.h"
#include "updater/engine/check/read_manifest.h"

#include <fstream>

namespace {

using namespace publish_test;
using ClientScanTest = PublishTest;

// Each case puts one unacceptable file into an otherwise unchanged client folder, runs the
// publisher on it and expects exit code 3, the reason on standard error and no update1916 tree.
// The last run turns the length case round: a name exactly at the limit must be published.
TEST_F(ClientScanTest, RefusesWhatClientsCannotTakeAndPublishesNothing) {
    // 31 two-byte characters and one ASCII letter: 63 bytes in code page 936, the most a
    // client's record holds. One more byte is too many.
    std::string longest;
    // Leaves 62 bytes, one short of the limit, so each use adds its own ending: "ab" makes the
    // refused 64 and "a" the accepted 63.
    for (int i = 0; i < 31; ++i) {
        longest += S(u8"牌");
    }
    struct Case {
        const char* what;
        std::string name;
        std::uintmax_t size; // made sparse, so a 2 GiB file costs nothing
        std::string message;
    };
    // The 2 GiB size is shifted as std::uintmax_t because 1 << 31 in a 32-bit int is negative and
    // would turn into an enormous size.
    const Case cases[] = {
        {"an empty file", "empty.dat", 0, "empty.dat: is empty"},
        {"a file of 2 GiB", "huge.pak", std::uintmax_t{1} << 31, "huge.pak: is 2 GiB"},
        {"a name code page 936 cannot write", S(u8"牌🂡.png"), 10, "code page 936"},
        {"a name of 64 bytes", longest + "ab", 10, "64 bytes long"},
        {"a backslash in a name", "a\\b.txt", 10, "folder separator"},
        {"a name that starts like a drive", "C:b.txt", 10, "name a drive"},
    };
    for (const auto& c : cases) {
        // A new server folder for each case, so a tree left by one wrongly accepted case cannot
        // fail the checks of the next.
        pvtest::TempDir server_dir;
        const fs::path bad = client / c.name;
        { std::ofstream(bad).put('\0'); }
        // The stream above is already closed, so its byte is on disk before the size is set: 0
        // cuts it off again, and larger sizes extend the file with zeros.
        fs::resize_file(bad, c.size);
        const auto run = Publisher(
            {"publish", client.string(), server_dir.path().string(), "--name", "Quenloft"});
        EXPECT_EQ(run.exit_code, 3) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(server_dir / "update1916")) << c.what;
        // The next case, and the accepting run after the loop, must not meet this file's fault.
        fs::remove(bad);
    }

    Put(longest + "a", "the longest name a client holds");
    const auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(Package(longest + "a")));
}

// Fills the client folder to exactly one file over the limit, counting what the fixture already
// put there.
TEST_F(ClientScanTest, RefusesAClientOfMoreFilesThanAManifestMayList) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(client))
        files += entry.is_regular_file() ? 1 : 0;
    fs::create_directories(client / "many");
    // The count goes on from the files found and also names the new ones: with 5 present, it
    // writes 5 to 100000, which makes 100001 in all.
    for (; files < kManifestMaxEntries + 1; ++files)
        std::ofstream(client / "many" / std::to_string(files)).put('x');
    const auto run = Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    // The numbers are spelled out here, so a change of kManifestMaxEntries needs this text changed
    // too.
    EXPECT_NE(run.err.find("holds 100001 files; clients take a manifest of at most 100000"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(Tree()));
}

TEST_F(ClientScanTest, FollowsLinksOnlyWhereTheyStayInTheClientFolder) {
    pvtest::WriteFile(dir / "private.key", "the operator's own");
    fs::create_directories(dir / "elsewhere");
    pvtest::WriteFile(dir / "elsewhere" / "notes.txt", "not for players");
    // Refusals name the resolved target, so the expected path is resolved too, in case the
    // temporary folder is itself reached through a link. canonical needs the file to exist, hence
    // after the writes.
    const std::string key = fs::canonical(dir / "private.key").string();
    const std::string elsewhere = fs::canonical(dir / "elsewhere").string();
    struct Case {
        const char* what;
        std::string name; // of the link, in the client folder
        // A relative target is resolved from the link's own folder: from data, "../../" climbs out
        // of the client folder.
        fs::path target;
        bool folder;
        std::string refusal; // empty when the link is published as the file it leads to
    };
    const Case cases[] = {
        {"a file outside", "key.bin", dir / "private.key", false,
         "key.bin: is a link to " + key + ", outside the client folder"},
        {"a folder outside", "extra", dir / "elsewhere", true,
         "extra: is a link to " + elsewhere + ", outside the client folder"},
        {"a relative way out", "data/up.bin", "../../private.key", false,
         "data/up.bin: is a link to " + key + ", outside"},
        {"a file inside", "Quenloft.lnk", "Quenloft.exe", false, ""},
        {"a way out and back in", "data/back.bin", "../../client/tiny.txt", false, ""},
    };
    for (const auto& c : cases) {
        pvtest::TempDir server_dir;
        if (c.folder) {
            fs::create_directory_symlink(c.target, client / c.name);
        } else {
            fs::create_symlink(c.target, client / c.name);
        }
        const auto run = Publisher(
            {"publish", client.string(), server_dir.path().string(), "--name", "Quenloft"});
        if (c.refusal.empty()) {
            EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
            // Without this flag, a manifest that left the link out would pass, since the
            // comparison below would never run.
            bool listed = false;
            for (const auto& [name, entry] :
                 ReadManifest(server_dir / "update1916" / "xml" / "Quenloft.xml")) {
                if (name == c.name) {
                    listed = true;
                    EXPECT_EQ(entry.md5, Md5sum(client / c.name)) << c.what;
                }
            }
            EXPECT_TRUE(listed) << c.what;
        } else {
            EXPECT_EQ(run.exit_code, 3) << c.what;
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << c.what << ": " << run.err;
            EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(server_dir / "update1916")) << c.what;
        }
        // Removes the link and not its target, so private.key is still there for the later case
        // that links to it.
        fs::remove(client / c.name);
    }
}

} // namespace
