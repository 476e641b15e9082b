// Our extensions as the Windows build implements them over the real Win32, run under Wine:
// the code page 936 conversions, and the class library's objects for drawing handles, which
// gdi32 does not keep for us.
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/framework/framework.h"
#include "platform/win32/gdi/handle_wrappers.h"
#include "platform/win32/kernel/files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string U8(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

TEST(WindowsText, ConvertsBothWaysAndRefusesWhatDoesNotConvert) {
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

TEST(WindowsText, CutsNeverInsideACharacter) {
    const std::string text = "a\xB8\xFC\xD0\xC2"; // "a更新"
    EXPECT_EQ(pv::MbCut(text, 2), "a");
    EXPECT_EQ(pv::MbCut(text, 3), "a\xB8\xFC");
    EXPECT_EQ(pv::MbCut(text, 99), text);
}

TEST(WindowsKernel, ModulePathIsThisProgram) {
    const std::string path = pv::ModulePath();
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".exe");
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsGdiObjects, AnAttachedObjectStandsForItsHandleUntilItLetsGo) {
    CBrush brush;
    ASSERT_TRUE(brush.CreateSolidBrush(RGB(1, 2, 3)));
    const HBRUSH handle = brush;
    EXPECT_EQ(CBrush::FromHandle(handle), &brush);
    EXPECT_EQ(CGdiObject::FromHandle(handle), &brush);

    // Let go: a stand-in takes its place, of the handle's own kind, and never deletes it.
    ASSERT_EQ(brush.Detach(), handle);
    CBrush* standIn = CBrush::FromHandle(handle);
    ASSERT_NE(standIn, nullptr);
    EXPECT_NE(standIn, &brush);
    EXPECT_EQ(standIn->m_hObject, handle);
    EXPECT_EQ(CFont::FromHandle(reinterpret_cast<HFONT>(handle)), nullptr);

    ASSERT_TRUE(DeleteObject(handle));
    EXPECT_EQ(CBrush::FromHandle(handle), nullptr);
}

TEST(WindowsGdiObjects, SelectingAnswersThePreviousObjectAndStockObjectsStayStandIns) {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_EQ(CDC::FromHandle(dc.m_hDC), &dc);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 4, 4));
    CBitmap* previous = dc.SelectObject(&bitmap);
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(pv::gdi::IsStock(previous->m_hObject));
    EXPECT_EQ(dc.GetCurrentBitmap(), &bitmap);
    EXPECT_EQ(dc.SelectObject(previous), &bitmap);

    // A program object attached to a stock object does not become what the handle answers.
    CGdiObject stock;
    ASSERT_TRUE(stock.Attach(GetStockObject(WHITE_BRUSH)));
    EXPECT_NE(CGdiObject::FromHandle(GetStockObject(WHITE_BRUSH)), &stock);
    stock.Detach();
}

TEST(WindowsGdiObjects, KindsFollowTheHandles) {
    struct Case {
        const char* name;
        HGDIOBJ handle;
        pv::gdi::Kind kind;
    };
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    HFONT font =
        CreateFontA(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "SimSun");
    HBRUSH brush = CreateSolidBrush(0);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    const Case cases[] = {
        {"dc", dc, pv::gdi::Kind::Dc},       {"bitmap", bitmap, pv::gdi::Kind::Bitmap},
        {"font", font, pv::gdi::Kind::Font}, {"brush", brush, pv::gdi::Kind::Brush},
        {"pen", pen, pv::gdi::Kind::None},   {"null", nullptr, pv::gdi::Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pv::gdi::KindOf(c.handle), c.kind);
    }
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace
