/*
 * Checks comparison of narrow strings without regard to letter case, and the lowering of single
 * bytes. One table of pairs drives equality, prefix and suffix together, while the second test
 * walks all 256 byte values.
 */
#include "platform/base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string a;
    std::string b;
    bool equal;
    bool starts;
    bool ends;
};

// "更新" and "更" are GBK literals, whose bytes lie above the ASCII letters.
const Case kCases[] = {
    {"Location:", "location:", true, true, true},
    {"HTTP/1.1 200", "http/", false, true, false},
    {"Quenloft.EXE", ".exe", false, false, true},
    {"abc", "abd", false, false, false},
    {"", "", true, true, true},
    {"ab", "abc", false, false, false},
    {"更新.exe", "更新.EXE", true, true, true},
    {"更新", "更", false, true, false},
    {"[", "{", false, false, false},
    {"@", "`", false, false, false},
};

} // namespace

TEST(Ascii, ComparesLettersWithoutCase) {
    for (const Case& c : kCases) {
        EXPECT_EQ(pv::EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Equality must not depend on the order of its arguments; prefix and suffix do, so they
        // are asked one way only.
        EXPECT_EQ(pv::EqualNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
        EXPECT_EQ(pv::StartsWithNoCase(c.a, c.b), c.starts) << c.a << " / " << c.b;
        EXPECT_EQ(pv::EndsWithNoCase(c.a, c.b), c.ends) << c.a << " / " << c.b;
    }
}

TEST(Ascii, LowersOnlyTheLetters) {
    for (int c = 0; c < 256; ++c) {
        const char in = static_cast<char>(c);
        // The range is tested on the int, where 'A' is 65 and becomes 97, and bytes from 128 up
        // are expected back unchanged.
        const char want = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : in;
        EXPECT_EQ(pv::AsciiLower(in), want) << c;
    }
}
