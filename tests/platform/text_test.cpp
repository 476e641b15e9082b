// Built for Windows too (windows/tests/), where the conversions are the system's own tables:
// both targets must give the same bytes.
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "tests/support/u8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pvtest::U8;

TEST(Text, ConvertsBothWaysAndRefusesWhatDoesNotConvert) {
    struct Case {
        const char* name;
        std::string gbk;
        std::u8string utf8;
    };
    const Case cases[] = {
        {"ascii", "Pelluvar.exe 6000Quenloft", u8"Pelluvar.exe 6000Quenloft"},
        {"chinese", "\xB8\xFC\xD0\xC2", u8"更新"},
        {"mixed", "EXE \xB3\xAC\xCA\xB1", u8"EXE 超时"},
        {"empty", "", u8""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pv::GbkToUtf8(c.gbk), U8(c.utf8));
        EXPECT_EQ(pv::Utf8ToGbk(U8(c.utf8)), c.gbk);
    }
    // A lead byte with no trail byte; a character code page 936 has no bytes for.
    EXPECT_THROW(pv::GbkToUtf8("\xB8"), pv::TextError);
    EXPECT_THROW(pv::Utf8ToGbk(U8(u8"\U0001F600")), pv::TextError);
    EXPECT_THROW(pv::Utf8ToGbk("\xE6\x9B"), pv::TextError);
}

TEST(Text, CutsNeverInsideACharacter) {
    const std::string text = "a\xB8\xFC\xD0\xC2"; // "a更新"
    EXPECT_EQ(pv::MbCut(text, 2), "a");
    EXPECT_EQ(pv::MbCut(text, 3), "a\xB8\xFC");
    EXPECT_EQ(pv::MbCut(text, 99), text);
}

} // namespace
