/*
 * Writes one INI text to a temporary file and looks keys up in it with GetPrivateProfileStringA,
 * comparing the text, the returned length and the byte just past the buffer. The expected values
 * all rest on kIni, so a change to that text has to be matched in the table. File names pass
 * through Utf8ToGbk because the profile calls take code page 936 bytes. The second test puts a
 * folder or nothing where the file should be and expects the default.
 */
#include "platform/base/text.h"
#include "platform/win32/kernel/profile.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Written as the lobby's and the updater's INI files are: code page 936, CR LF, sections in
// any case, some values quoted.
const std::string kIni = "; settings of the lobby\r\n"
                         "[server1]\r\n"
                         "name = 欢乐棋牌 \r\n"
                         "UpdateIp=\t10.0.0.7\r\n"
                         "empty=\r\n"
                         "quoted = \" spaced \"\r\n"
                         "twice = \"\"a\"\"\r\n"
                         "half = \"open\r\n"
                         "semi = a;b ; c\r\n"
                         "  ;name = commented\r\n"
                         "noequals\r\n"
                         "丄=upper trail\r\n"
                         "[ Download ]\n"
                         "SITE1=update.example:8080/\n"
                         "long=0123456789\n"
                         "gbk=更新更新\n"
                         "[server1]\n"
                         "late=only in a second section of the same name\n"
                         "[Setup]\n"
                         "TempDir=\"\"\n";

} // namespace

TEST(Profile, RulesOfThePrivateProfile) {
    pvtest::TempDir dir;
    pvtest::WriteFile(dir / "login.ini", kIni);
    const std::string file = pv::Utf8ToGbk((dir / "login.ini").string());
    struct Case {
        const char* section;
        // Case is ignored for ASCII letters but not inside a double-byte character. "丄" is 0x81
        // 0x41 and "乤" is 0x81 0x61, so folding byte by byte would turn A into a and wrongly match
        // the two.
        const char* key;
        // Used when the section or key is absent, with trailing blanks cut and null read as empty.
        // A key that is present with no value, such as "empty", gives the empty string instead.
        const char* fallback;
        // Counts the terminator, so 5 leaves room for "0123". A double-byte character is never
        // split: for "gbk", 6 leaves five bytes, which hold two characters, and both 7 and 8 hold
        // three.
        DWORD size;
        std::string expected;
    };
    // One matching pair of quotes is removed, so ""a"" keeps its inner pair and the unclosed quote
    // of "half" stays. A semicolon starts a comment only at the front of a line. Of two sections
    // with the same name the first alone is searched, so "late" gives its fallback.
    const Case cases[] = {
        {"server1", "name", "x", 255, "欢乐棋牌"},
        {"SERVER1", "NAME", "x", 255, "欢乐棋牌"},
        {"server1", "UpdateIp", "127.0.0.1", 255, "10.0.0.7"},
        {"server1", "updateip", "127.0.0.1", 255, "10.0.0.7"},
        {"server1", "empty", "default", 255, ""},
        {"server1", "quoted", "", 255, " spaced "},
        {"server1", "twice", "", 255, "\"a\""},
        {"server1", "half", "", 255, "\"open"},
        {"server1", "semi", "", 255, "a;b ; c"},
        {"server1", ";name", "none", 255, "none"},
        {"server1", "noequals", "none", 255, "none"},
        {"server1", "missing", "休闲棋牌平台", 255, "休闲棋牌平台"},
        {"server1", "missing", nullptr, 255, ""},
        {"server1", "missing", "trailing  ", 255, "trailing"},
        {"server1", "丄", "", 255, "upper trail"},
        {"server1", "乤", "no", 255, "no"},
        {"server1", "late", "first section only", 255, "first section only"},
        {"download", "site1", "", 4096, "update.example:8080/"},
        {"Download", "long", "", 5, "0123"},
        {"Download", "long", "", 1, ""},
        {"Download", "gbk", "", 6, "更新"},
        {"Download", "gbk", "", 7, "更新更"},
        {"Download", "gbk", "", 8, "更新更"},
        {"Setup", "TempDir", "Update", 4096, ""},
        {"Setup", "tempdir2", "Update", 4096, "Update"},
        {"nosuch", "name", "d", 255, "d"},
        {"nosuch", "name", "longer default", 5, "long"},
    };
    for (const Case& c : cases) {
        // Eight spare bytes beyond the size passed to the call, all '#', make a write past the end
        // visible.
        std::string buffer(c.size + 8, '#');
        DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer.data(), c.size,
                                           file.c_str());
        EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.section << "/" << c.key;
        // The length leaves out the terminator and describes what was stored, so a value cut to
        // "0123" returns 4.
        EXPECT_EQ(n, c.expected.size()) << c.section << "/" << c.key;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer for " << c.key;
    }
    EXPECT_EQ(pv::ReadProfileString(file.c_str(), "server1", "UpdateIp", ""), "10.0.0.7");
}

TEST(Profile, MissingFilesAndFoldersGiveTheDefault) {
    pvtest::TempDir dir;
    // A folder exists under the name but has no text to read, so it must behave like a missing
    // file.
    std::filesystem::create_directory(dir / "login.ini");
    const std::string folder = pv::Utf8ToGbk((dir / "login.ini").string());
    const std::string missing = pv::Utf8ToGbk((dir / "none.ini").string());
    for (const std::string& file : {folder, missing}) {
        char buffer[255];
        EXPECT_EQ(GetPrivateProfileStringA("server1", "UpdateIp", "127.0.0.1", buffer,
                                           sizeof buffer, file.c_str()),
                  9u);
        EXPECT_STREQ(buffer, "127.0.0.1");
    }
    EXPECT_EQ(pv::ReadProfileString(missing.c_str(), "Setup", "TempDir", "Update"), "Update");
}
