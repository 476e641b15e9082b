/*
 * Runs the window helper as a separate process on the headless backend, then checks what it left
 * behind: one line of JSON on stderr and two PNG snapshots. A second test calls the JSON quoting
 * directly.
 */
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/gdi/png.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// In C++20 char8_t is a type of its own, so u8 literals need this cast before they can be compared
// with the bytes of a std::string.
std::string U8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

// A pixel holds red in bits 16 to 23 and blue in the lowest byte, while a COLORREF has red lowest,
// so the channels are taken apart and packed again.
COLORREF PixelAt(HBITMAP bitmap, int x, int y) {
    pv::PixelView v = pv::BitmapPixels(bitmap);
    std::uint32_t p = v.pixels[static_cast<std::size_t>(y) * v.width + x];
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

TEST(Headless, TheMainWindowIsAnnouncedAndSnapshotWhenPaintedAndBeforeItGoes) {
    pvtest::TempDir dir;
    std::string snapshot = (dir / "screen.png").string();
    std::string errors = (dir / "stderr.txt").string();
    // The variables are set in front of the command, so they reach only the child and not this
    // process.
    std::string command = "PELLUVAR_BACKEND=headless PELLUVAR_SNAPSHOT='" + snapshot + "' '" +
                          pvtest::BinPath("pv-window-helper").string() + "' 2> '" + errors + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::string expected = U8(u8R"({"event":"shown","class":"PvHelperMain","title":"主窗口"})");
    expected += "\n";
    EXPECT_EQ(pvtest::ReadFile(errors), expected);

    HBITMAP first = pv::ReadPng(snapshot + ".first");
    HBITMAP last = pv::ReadPng(snapshot);
    ASSERT_TRUE(first);
    ASSERT_TRUE(last);
    EXPECT_EQ(pv::BitmapPixels(first).width, 1024);
    EXPECT_EQ(pv::BitmapPixels(first).height, 768);
    // The window covers x 100 to 299 and y 50 to 149, so these are its first and last pixels. The
    // points (300, 100) and (150, 150) checked below lie just outside it.
    EXPECT_EQ(PixelAt(first, 100, 50), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(first, 299, 149), RGB(255, 0, 0));
    // The helper destroys its window without pumping after it turns blue, so blue here means the
    // pending paint was done before the last snapshot.
    EXPECT_EQ(PixelAt(last, 150, 100), RGB(0, 0, 255));
    COLORREF desktop = PixelAt(first, 10, 10);
    EXPECT_NE(desktop, RGB(255, 0, 0));
    for (HBITMAP shot : {first, last}) {
        EXPECT_EQ(PixelAt(shot, 300, 100), desktop);
        EXPECT_EQ(PixelAt(shot, 150, 150), desktop);
        DeleteObject(shot);
    }
}

TEST(Headless, JsonTextIsUtf8WithEverythingAReaderNeedsEscaped) {
    struct Case {
        std::string gbk;
        std::string json;
    } cases[] = {
        {"plain", R"("plain")"},
        {"更新中", U8(u8R"("更新中")")},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nnext\ttab\x01", R"("line\nnext\ttab\u0001")"},
        {"bad\xFF", "\"bad" + U8(u8"\uFFFD") + "\""},
    };
    // Text that cannot be converted, such as the lone byte 0xFF, must become U+FFFD and not an
    // exception.
    for (const Case& c : cases) {
        EXPECT_EQ(pv::JsonText(c.gbk), c.json) << c.json;
    }
}

} // namespace
