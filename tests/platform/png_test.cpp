/*
 * Writes bitmaps to PNG files in a throwaway folder, reads one back to compare its size and
 * pixels, then drives the writer and the reader into failure. Each failure must arrive as
 * pv::FileError, and where the message is examined it has to contain the name of the file
 * concerned.
 */
#include "platform/base/errors.h"
#include "platform/win32/gdi/png.h"
#include "tests/platform/gdi_canvas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace pvtest;
namespace fs = std::filesystem;

// Owns a unique folder for one test. The destructor removes it with its contents, so an ASSERT
// that returns early leaves nothing behind.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/pv_png_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Png, RoundTripKeepsEveryPixel) {
    TempDir dir;
    Canvas c(7, 5, kWhite);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            // Red follows x and green follows y, so swapped axes or channels would show: (6, 4)
            // becomes RGB(180, 200, 24).
            c.dc.SetPixel(x, y, RGB(x * 30, y * 50, (x * y) % 256));
        }
    }
    const std::string file = (dir.path / "snap.png").string();
    // A bitmap can be written while a device context paints into it.
    pv::WritePng(static_cast<HBITMAP>(c.bitmap), file);

    std::ifstream in(file, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    // The signature starts with a byte that is not text, so the letters sit at indexes 1 to 3.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");

    CBitmap back;
    back.Attach(pv::ReadPng(file));
    BITMAP bm;
    back.GetBitmap(&bm);
    ASSERT_EQ(bm.bmWidth, 7);
    ASSERT_EQ(bm.bmHeight, 5);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&back);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(dc.GetPixel(x, y), c.dc.GetPixel(x, y)) << x << "," << y;
        }
    }
    // Takes the loaded bitmap out of the context before either object is destroyed.
    dc.SelectObject(old);
}

TEST(Png, FailuresNameThePathAndTheCause) {
    TempDir dir;
    Canvas c(2, 2, kWhite);
    // A folder where the file should go stops root too.
    const fs::path folder = dir.path / "taken.png";
    fs::create_directory(folder);
    try {
        pv::WritePng(static_cast<HBITMAP>(c.bitmap), folder.string());
        FAIL() << "wrote over a folder";
    } catch (const pv::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(folder.string()), std::string::npos) << e.what();
    }
    const std::string missing = (dir.path / "no" / "such.png").string();
    // The folder "no" was never created, so there is nowhere to write the file and nothing to
    // read.
    EXPECT_THROW(pv::WritePng(static_cast<HBITMAP>(c.bitmap), missing), pv::FileError);
    EXPECT_THROW(pv::ReadPng(missing), pv::FileError);
    // Not a PNG at all.
    const std::string text = (dir.path / "text.png").string();
    std::ofstream(text) << "hello";
    try {
        pv::ReadPng(text);
        FAIL() << "read text as an image";
    } catch (const pv::FileError& e) {
        EXPECT_NE(std::string(e.what()).find("text.png"), std::string::npos) << e.what();
    }
    // The target path is writable here, so the error has to come from the deleted bitmap handle.
    HBITMAP gone = CreateCompatibleBitmap(nullptr, 1, 1);
    DeleteObject(gone);
    EXPECT_THROW(pv::WritePng(gone, (dir.path / "x.png").string()), pv::FileError);
}

} // namespace
