// The names a player's setup takes and makes (tools/publish/installer_names.cpp).
#include "tests/tools/publish_fixture.h"
#include "tools/publish/installer_names.h"

namespace {

using publish_test::ExpectJudged;
using publish_test::S;

// Feeds names to the checks that guard a player's setup, as tables of a name and a part of the
// problem expected, where an empty problem means the name is accepted. Client files, the setup's
// own name and its title each have their own check and their own rules. The last test covers the
// names that a client file may not take because the setup or the updater makes them.
TEST(InstallerNames, AClientFileMustBeOneThatWindowsCanHold) {
    ExpectJudged({{"data/cards/deck.bin", ""},
                  {"com0.txt", ""},
                  {"console.txt", ""},
                  {"what?.txt", "holds one of <>:\"|?*"},
                  {"a:b", "holds one of"},
                  {"data/aux.txt", "\"aux.txt\" names a device"},
                  {"NUL .txt", "names a device"},
                  {"lpt9.log", "names a device"},
                  {"COM1", "names a device"},
                  {"data./x.bin", "\"data.\" ends in a dot or a blank"},
                  {"x.bin ", "ends in a dot or a blank"}},
                 publish::CheckWindowsName);
}

// The setup's name has the tighter rules, ASCII only and a letter first, while the title may be
// Chinese as long as code page 936 can write it. Both limits are tried with 65 characters, one
// past the 64 allowed.
TEST(InstallerNames, TheSetupsNameNamesAFolderAndARegistryKey) {
    ExpectJudged({{"Quenloft", ""},
                  {"Q-1.b_c", ""},
                  {"", "1 to 64 characters"},
                  {std::string(65, 'Q'), "1 to 64 characters"},
                  {"1Q", "begin with an ASCII letter"},
                  {"Q/x", "only ASCII letters"}},
                 publish::CheckSetupName);
    ExpectJudged({{S(u8"棋牌大厅"), ""},
                  {"", "the title is empty"},
                  {"Q\nSection", "control character"},
                  {S(u8"🂡"), "code page 936"},
                  {std::string(65, 'Q'), "longer than 64 bytes"},
                  {S(u8"棋牌/大厅"), "a shortcut's name cannot"},
                  {" Q", "begins or ends with a blank"},
                  {"Q.", "ends with a dot"}},
                 publish::CheckTitle);
}

// "update" counts as a whole folder name at the top: "update/x.bin" is inside it, but "updates"
// only begins alike and "data/update" lies deeper. MadeByTheSetup is given names already in lower
// case, which is why Folded is checked beside it.
TEST(InstallerNames, WhatTheSetupAndTheUpdaterMakeIsNoClientFilesName) {
    const struct {
        const char* folded;
        bool made;
    } cases[] = {
        {"uninstall.exe", true}, {"update", true},       {"update/x.bin", true},
        {"tressvane.log", true}, {"pelluvar.ex_", true}, {"updates", false},
        {"pelluvar.exe", false}, {"data/update", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(publish::MadeByTheSetup(c.folded), c.made) << c.folded;
    }
    EXPECT_EQ(publish::Folded("Uninstall.EXE"), "uninstall.exe");
}

} // namespace
