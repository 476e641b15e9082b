// The player's setup (tools/publish/installer.cpp, installer_names.cpp): what it refuses.
#include "tests/tools/installer_fixture.h"

namespace {

using namespace publish_test;
using InstallerRefusalTest = InstallerTest;

// Runs the installer command on clients, names, titles and builds that it must refuse, and checks
// after each run that the output folder is still empty. Each table row changes one thing in an
// otherwise good setup, by an argument or by a file put into the client and taken out again. The
// last run breaks two things at once, to see that both are reported together.
TEST_F(InstallerRefusalTest, RefusesWhatASetupCannotCarryAndWritesNothing) {
    // The folder has to exist before the first run: OutputFolder lists it, and listing a folder
    // that is not there throws.
    fs::create_directories(setup.parent_path());
    pvtest::WriteFile(dir / "a-file", "not a folder");
    struct Case {
        const char* what;
        fs::path client_dir;
        std::vector<std::string> more;
        std::string put; // a file put into the client for this case alone
        int exit_code;
        std::string message;
    };
    // Problems in the command line itself end with 2, while what the command finds wrong with the
    // names, the title or the folders ends with 3. Some rows depend on the files already there:
    // "TINY.txt" clashes with the client's tiny.txt once case is ignored, and "elsewhere" is never
    // created, so its list cannot be read.
    const Case cases[] = {
        {"no name", client, {}, "", 2, "installer needs --name NAME"},
        {"a name given twice", client, {"--name", "Q", "--name=R"}, "", 2, "--name given twice"},
        {"a missing client folder", dir / "none", {"--name", "Q"}, "", 3, "none: is not a folder"},
        {"a client folder that is a file",
         dir / "a-file",
         {"--name", "Q"},
         "",
         3,
         "a-file: is not a folder"},
        {"a name that is no folder's", client, {"--name", "Q/x"}, "", 3, "ASCII letters"},
        {"a title with a slash",
         client,
         {"--name", "Q", "--title", S(u8"棋牌/大厅")},
         "",
         3,
         "a shortcut's name cannot"},
        {"a title with a newline, which would end its line of the script",
         client,
         {"--name", "Q", "--title", "Q\nSection"},
         "",
         3,
         "the title holds a control character"},
        {"a title code page 936 cannot write",
         client,
         {"--name", "Q", "--title", S(u8"🂡")},
         "",
         3,
         "code page 936"},
        {"a name Windows cannot hold",
         client,
         {"--name", "Q"},
         "what?.txt",
         3,
         "what?.txt: the name holds one of"},
        {"a device's name", client, {"--name", "Q"}, "data/aux.txt", 3, "names a device"},
        {"the lobby twice", client, {"--name", "Q"}, "quenloft131.EXE", 3, "names the lobby"},
        {"the uninstaller's name",
         client,
         {"--name", "Q"},
         "Uninstall.exe",
         3,
         "Uninstall.exe: the setup or the updater makes"},
        {"two names that Windows takes for one",
         client,
         {"--name", "Q"},
         "TINY.txt",
         3,
         "is the same file as"},
        {"what clients cannot take", client, {"--name", "Q"}, "a\\b.txt", 3, "folder separator"},
        {"a Windows build without its list",
         client,
         {"--name", "Q", "--windows-bin", (dir / "elsewhere").string()},
         "",
         3,
         "player-files.txt: cannot be read"},
    };
    for (const auto& c : cases) {
        if (!c.put.empty()) {
            Put(c.put, "x");
        }
        // Installer adds the fixture's own Windows build unless the row names one, so just the
        // last row runs without a good build.
        const auto run = Installer(c.client_dir, c.more);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        // Checked in each round, so a file left behind is blamed on the case that left it.
        EXPECT_EQ(OutputFolder(), std::vector<std::string>{}) << c.what;
        if (!c.put.empty()) {
            // Without this the bad file would stay in the client, and later cases would be refused
            // for it as well as for their own problem.
            fs::remove(client / c.put);
        }
    }

    // Without its lobby a client has nothing for the shortcuts to start; a build without the
    // launcher has nothing to start the first update.
    fs::remove(client / "Quenloft.exe");
    // Both files are taken away before a single run, and the two messages are then looked for in
    // the same output: a command that stopped at its first problem would show only one of them.
    fs::remove(windows_bin / "Build.exe");
    const auto run = Installer(client, {"--name", "Q"});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_NE(run.err.find("holds no Quenloft.exe"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Build.exe: is missing"), std::string::npos) << run.err;
    // The refusal with two problems must leave the folder as empty as those with one.
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
}

} // namespace
