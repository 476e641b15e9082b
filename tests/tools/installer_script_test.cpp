// The setup's NSIS script (tools/publish/installer_script.cpp): makensis makes the setup, and
// 7-Zip, which reads an NSIS setup's files as the setup would install them, judges it.
#include "tests/tools/installer_fixture.h"

namespace {

using namespace publish_test;
using InstallerScriptTest = InstallerTest;

// makensis itself makes the setup, and 7-Zip, which reads an NSIS setup's files as the setup
// would install them, is the judge of what it holds. Names, a title and an output path that
// hold what makensis would take for its own variables, defines or escapes, one at a time.
TEST_F(InstallerScriptTest, InstallsEveryNameAsItIsWhateverMakensisWouldExpandInIt) {
    struct Case {
        const char* what;
        std::string put; // a file put into the client for this case alone
        std::string title;
        std::string out; // the setup's file name
    };
    const Case cases[] = {
        {"a dollar that starts nothing", "price$list.txt", "Q", "setup.exe"},
        {"a define", "${NSISDIR}x", "Q", "setup.exe"},
        {"an environment variable", "$%HOME%y", "Q", "setup.exe"},
        {"a character by its code that would end the quotes", "zz${U+22} ;x", "Q", "setup.exe"},
        {"the run time's variables and escapes", "$INSTDIR$0$$$(^Name)$R1", "Q", "setup.exe"},
        {"folders", "$%HOME%/${NSISDIR}/$$in.txt", "Q", "setup.exe"},
        {"the title and the setup's path", "", S(u8"棋牌${NSISDIR}$%HOME%${U+22}$$"),
         "${NSISDIR}$%HOME%${U+22}.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.put.empty()) {
            fs::create_directories((client / c.put).parent_path());
            Put(c.put, "the file " + c.put);
        }
        const fs::path out = setup.parent_path() / c.out;
        fs::create_directories(out.parent_path());
        const fs::path extracted = dir / "extracted";
        const auto clean_up = [&] {
            fs::remove_all(extracted);
            fs::remove_all(setup.parent_path());
            if (!c.put.empty()) {
                fs::remove_all(client / fs::path(c.put).begin()->string());
            }
        };
        const auto run = Publisher({"installer", client.string(), out.string(), "--name", "Q",
                                    "--title", c.title, "--windows-bin", windows_bin.string()});
        EXPECT_EQ(OutputFolder(), std::vector<std::string>{c.out});
        if (run.exit_code != 0) {
            ADD_FAILURE() << "exit " << run.exit_code << ": " << run.err;
            clean_up();
            continue;
        }

        pvtest::ScopedEnv locale("LC_ALL", "C.UTF-8");
        const auto seven =
            pvtest::RunProgram({"7zz", "x", "-y", "-o" + extracted.string(), out.string()});
        ASSERT_EQ(seven.exit_code, 0) << seven.out << seven.err;
        std::map<std::string, std::string> installed;
        for (const auto& entry : fs::recursive_directory_iterator(extracted)) {
            const std::string name = fs::relative(entry.path(), extracted).string();
            // What the setup itself runs from while it installs, and its uninstaller.
            if (entry.is_regular_file() && !name.starts_with("$PLUGINSDIR/") &&
                name != "Uninstall.exe") {
                installed[name] = pvtest::ReadFile(entry.path());
            }
        }
        std::map<std::string, std::string> expected;
        for (const auto& entry : fs::recursive_directory_iterator(client)) {
            if (entry.is_regular_file()) {
                expected[fs::relative(entry.path(), client).string()] =
                    pvtest::ReadFile(entry.path());
            }
        }
        expected["Build.exe"] = pvtest::ReadFile(windows_bin / "Build.exe");
        EXPECT_EQ(installed.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            const auto found = installed.find(name);
            if (found == installed.end()) {
                ADD_FAILURE() << name << " is not installed";
            } else {
                EXPECT_TRUE(found->second == bytes) << name << " holds other bytes";
            }
        }
        for (const auto& [name, bytes] : installed) {
            EXPECT_TRUE(expected.contains(name)) << name << " is installed but no file's name";
        }
        clean_up();
    }
}

} // namespace
