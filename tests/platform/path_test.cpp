/*
 * Runs tables of paths, with both slash styles and code page 936 names, through the path helpers
 * and compares the resulting text. Helpers that edit in place get a MAX_PATH buffer refilled from
 * the case before each call, while the file name lookup reads the original string. The second
 * table covers separators and extensions and is followed by a buffer with no space left.
 */
#include "platform/win32/kernel/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// op edits in place, so it needs a writable copy, and the result is returned as a string because
// the buffer dies here. The input and its terminator must fit in MAX_PATH bytes.
std::string Apply(void (*op)(char*), const std::string& in) {
    char buffer[MAX_PATH];
    std::strcpy(buffer, in.c_str());
    op(buffer);
    return buffer;
}

} // namespace

TEST(Path, FileSpecAndFileName) {
    struct Case {
        std::string path;
        std::string folder; // after PathRemoveFileSpecA
        std::string name;   // PathFindFileNameA
    };
    // The root keeps its slash, so "/Pelluvar.exe" leaves "/", while a bare name leaves an empty
    // folder.
    const Case cases[] = {
        {"/home/p/Pelluvar.exe", "/home/p", "Pelluvar.exe"},
        {"D:\\Games\\Pelluvar.exe", "D:\\Games", "Pelluvar.exe"},
        {"/Pelluvar.exe", "/", "Pelluvar.exe"},
        {"Pelluvar.exe", "", "Pelluvar.exe"},
        {"/", "/", "/"},
        {"/游戏/大厅.exe", "/游戏", "大厅.exe"},
        // "乗" is 0x81 0x5C: its second byte is no separator.
        {"/a/乗.exe", "/a", "乗.exe"},
        {"/a/乗/x", "/a/乗", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Apply([](char* p) { PathRemoveFileSpecA(p); }, c.path), c.folder) << c.path;
        EXPECT_EQ(std::string(PathFindFileNameA(c.path.c_str())), c.name) << c.path;
    }
}

TEST(Path, SeparatorsAndExtensions) {
    struct Case {
        std::string path;
        std::string with_separator;
        std::string without_extension;
        std::string with_ini;
    };
    // Only a dot in the last component starts an extension: "/u.d/Pelluvar" gains ".INI",
    // "/u/a.b.exe" loses just ".exe", and a name that already has an extension is not given
    // another.
    const Case cases[] = {
        {"/home/p", "/home/p/", "/home/p", "/home/p.INI"},
        {"/home/p/", "/home/p/", "/home/p/", "/home/p/.INI"},
        {"D:\\Games\\", "D:\\Games\\", "D:\\Games\\", "D:\\Games\\.INI"},
        {"/u/Pelluvar.exe", "/u/Pelluvar.exe/", "/u/Pelluvar", "/u/Pelluvar.exe"},
        {"/u.d/Pelluvar", "/u.d/Pelluvar/", "/u.d/Pelluvar", "/u.d/Pelluvar.INI"},
        {"/u/a.b.exe", "/u/a.b.exe/", "/u/a.b", "/u/a.b.exe"},
        {"/u/乗", "/u/乗/", "/u/乗", "/u/乗.INI"},
    };
    for (const Case& c : cases) {
        char buffer[MAX_PATH];
        std::strcpy(buffer, c.path.c_str());
        char* end = PathAddBackslashA(buffer);
        EXPECT_EQ(std::string(buffer), c.with_separator) << c.path;
        EXPECT_EQ(end, buffer + std::strlen(buffer));
        EXPECT_EQ(Apply(PathRemoveExtensionA, c.path), c.without_extension) << c.path;
        // Starts again from the path, since the buffer still holds the separator added above.
        std::strcpy(buffer, c.path.c_str());
        PathAddExtensionA(buffer, ".INI");
        EXPECT_EQ(std::string(buffer), c.with_ini) << c.path;
    }
    char full[MAX_PATH];
    std::memset(full, 'a', MAX_PATH - 1);
    full[MAX_PATH - 1] = '\0';
    EXPECT_EQ(PathAddBackslashA(full), nullptr) << "no room for the separator";
}
