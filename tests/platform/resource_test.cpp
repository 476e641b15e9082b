/*
 * Decodes BMP and ICO data from the test folder and from the embedded resources, then compares the
 * pixels with colours computed from their coordinates. ReadData supplies the bytes, ExpectPixels
 * reads a bitmap through a memory context, and the icon tests draw on a Canvas or read IconPixels.
 * Damaged input is made by changing or cutting a good file and has to come back as null. Embedded
 * bitmaps 1 and 2 are held to the same colour rules as rgb24.bmp and pal8.bmp.
 */
#include "platform/win32/gdi/resource.h"
#include "platform/win32/user/sysmetrics.h"
#include "tests/platform/gdi_canvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace pvtest;
using Bytes = std::vector<unsigned char>;

// The pictures of tests/platform/data/make_images.py.
Bytes ReadData(const std::string& name) {
    // Without the variable the path is relative, so the tests must then run from the folder that
    // contains "tests".
    const char* root = std::getenv("PELLUVAR_TESTS");
    std::ifstream in(std::string(root ? root : "tests") + "/platform/data/" + name,
                     std::ios::binary);
    // ASSERT cannot be used in a function that returns a value, so a missing file is reported here
    // and yields empty bytes.
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each channel has its own rule, so swapped colours or flipped rows show up. In a 5 by 3 picture
// the products stop at 200 and fit a byte.
COLORREF Rgb24(int x, int y) {
    return RGB(x * 50, y * 100, 7);
}
// The colours run along diagonals: (2, 1) gives index 3 % 3 = 0, which is red.
COLORREF Pal8(int x, int y) {
    const COLORREF table[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    return table[(x + y) % 3];
}

// Every pixel of the bitmap against the rule.
void ExpectPixels(HBITMAP bitmap, int w, int h, const std::function<COLORREF(int, int)>& rule,
                  const std::string& name) {
    // A failed ASSERT leaves just this helper, and the calling test carries on.
    ASSERT_NE(bitmap, nullptr) << name;
    BITMAP bm;
    ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, w) << name;
    EXPECT_EQ(bm.bmHeight, h) << name;
    EXPECT_EQ(bm.bmBitsPixel, 32) << name << ": loaded in the screen's format";
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(GetPixel(dc, x, y), rule(x, y)) << name << " at " << x << "," << y;
        }
    }
    // A bitmap that is still selected into a context cannot be deleted, and callers delete theirs
    // right after this returns.
    SelectObject(dc, old);
    DeleteDC(dc);
}

TEST(Resource, BmpFilesOfEveryDepthDecode) {
    struct Case {
        const char* file;
        int w, h;
        std::function<COLORREF(int, int)> rule;
    };
    // Some widths test how rows are packed: five 24-bit pixels take 15 bytes and are padded to 16,
    // and ten 1-bit pixels run into a second byte.
    const Case cases[] = {
        {"rgb24.bmp", 5, 3, Rgb24},
        {"rgb32_topdown.bmp", 3, 2, [](int x, int y) { return RGB(10 + x, 20 + y, 30); }},
        {"rgb32_fields.bmp", 2, 1, [](int x, int) { return RGB(1 + x, 2, 3); }},
        {"pal8.bmp", 3, 3, Pal8},
        {"pal4.bmp", 5, 2,
         [](int x, int y) {
             // The palette index, for example 4 + 2 = 6 at (4, 1), which gives RGB(96, 159, 6).
             const int i = (x + 2 * y) % 16;
             return RGB(i * 16, 255 - i * 16, i);
         }},
        {"mono1.bmp", 10, 2,
         [](int x, int) { return x % 3 == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0); }},
    };
    for (const Case& c : cases) {
        HBITMAP bitmap = pv::BitmapFromBmp(ReadData(c.file));
        ExpectPixels(bitmap, c.w, c.h, c.rule, c.file);
        DeleteObject(bitmap);
    }
}

TEST(Resource, DamagedOrUnsupportedBmpIsRefused) {
    const Bytes good = ReadData("rgb24.bmp");
    // Returns a copy of the good file with one byte replaced, so the cases do not affect each
    // other.
    auto with = [&](std::size_t at, unsigned char value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // The positions follow the BMP headers: 10 is where the pixels start, 18 the width, 26 the
    // planes, 28 the depth and 30 the compression. The fields are little-endian, so clearing byte
    // 18 turns a width of 5 into 0.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"cut short", Bytes(good.begin(), good.end() - 1)},
        {"not BM", with(0, 'X')},
        {"run-length compressed", with(30, 1)},
        {"16 bits per pixel", with(28, 16)},
        {"no width", with(18, 0)},
        {"two planes", with(26, 2)},
        {"pixels past the end", with(10, 200)},
    };
    for (const auto& c : cases) {
        // Clears the code left by the previous case, which would otherwise satisfy the check
        // below.
        SetLastError(0);
        EXPECT_EQ(pv::BitmapFromBmp(c.bytes), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.what;
    }
}

TEST(Resource, EmbeddedBitmapsLoadById) {
    HBITMAP first = LoadBitmapA(nullptr, MAKEINTRESOURCEA(1));
    ExpectPixels(first, 5, 3, Rgb24, "bitmap 1");
    // Each load is a bitmap of its own, which the caller deletes.
    HBITMAP again = LoadBitmapA(nullptr, MAKEINTRESOURCEA(1));
    EXPECT_NE(again, first);
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_TRUE(DeleteObject(again));

    CBitmap pal;
    ASSERT_TRUE(pal.LoadBitmap(2));
    ExpectPixels(pal, 3, 3, Pal8, "bitmap 2");

    SetLastError(0);
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(99)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadBitmapA(nullptr, "BACKGROUND"), nullptr);
    // Ids are per type: icon 3 is no bitmap, bitmap 1 no icon.
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(3)), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
    CBitmap missing;
    EXPECT_FALSE(missing.LoadBitmap(99));
    EXPECT_EQ(pv::FindEmbedded(pv::ResourceType::Icon, 4).size(), ReadData("masked.ico").size());
}

TEST(Resource, IconsDrawAtThirtyTwoPixelsWithTheirTransparency) {
    ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
    HICON alpha = LoadIconA(nullptr, MAKEINTRESOURCEA(3));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(3)), alpha) << "a loaded icon is shared";
    // The call succeeds, yet the shared icon stays usable: alpha is drawn and read again further
    // down.
    EXPECT_TRUE(DestroyIcon(alpha));
    Canvas c(40, 40, kWhite);
    // The 32 x 32 image, not the 16 x 16 blue one before it in the file.
    ASSERT_TRUE(DrawIcon(c.dc, 4, 4, alpha));
    // The icon starts at 4, so its columns 0 to 15 are solid red, 16 to 19 are half transparent
    // and blend with white to (255, 127, 127), and the rest are clear.
    for (int x = 0; x < 40; ++x) {
        const COLORREF want = x < 4 || x >= 24 ? kWhite : x < 20 ? kRed : RGB(255, 127, 127);
        EXPECT_EQ(c.dc.GetPixel(x, 10), want) << x;
    }
    EXPECT_EQ(c.dc.GetPixel(10, 3), kWhite);
    // Row 35 is the icon's last, since 4 + 32 = 36.
    EXPECT_EQ(c.dc.GetPixel(10, 35), kRed);
    EXPECT_EQ(c.dc.GetPixel(10, 36), kWhite);

    // A mask: its set bits leave the background.
    HICON masked = LoadIconA(nullptr, MAKEINTRESOURCEA(4));
    Canvas m(32, 32, kBlue);
    ASSERT_TRUE(DrawIcon(m.dc, 0, 0, masked));
    EXPECT_EQ(m.dc.GetPixel(5, 15), kBlue);
    EXPECT_EQ(m.dc.GetPixel(5, 16), RGB(0, 255, 0));

    // Clipped at the corner.
    Canvas corner(20, 20, kWhite);
    // Canvas pixel (5, 3) shows icon pixel (15, 31), in the bottom row, so row 4 is already
    // outside the icon.
    ASSERT_TRUE(DrawIcon(corner.dc, -10, -28, alpha));
    EXPECT_EQ(corner.dc.GetPixel(5, 3), kRed);
    EXPECT_EQ(corner.dc.GetPixel(5, 4), kWhite);
    EXPECT_EQ(pv::IconPixels(alpha).size(), 32u * 32u);
}

TEST(Resource, IconFilesWithoutTheIconSizeAndDamagedOnes) {
    HICON small = pv::IconFromIco(ReadData("small.ico"));
    ASSERT_NE(small, nullptr);
    const std::vector<std::uint32_t> px = pv::IconPixels(small);
    ASSERT_EQ(px.size(), 32u * 32u);
    // Indexed as row * 32 + column, with alpha in the top byte, then red, green and blue. Columns
    // 15 and 16 are either side of the middle.
    EXPECT_EQ(px[5 * 32 + 15], 0xFFFFFF00u) << "scaled up: left half yellow";
    EXPECT_EQ(px[5 * 32 + 16], 0xFF0000FFu) << "right half blue";
    // Unlike an icon from LoadIconA, this one is really destroyed: a second call fails, and the
    // handle no longer draws or gives pixels.
    EXPECT_TRUE(DestroyIcon(small));
    EXPECT_FALSE(DestroyIcon(small));
    Canvas c(4, 4, kWhite);
    EXPECT_FALSE(DrawIcon(c.dc, 0, 0, small));
    EXPECT_TRUE(pv::IconPixels(small).empty());

    Bytes bad = ReadData("masked.ico");
    bad[2] = 2; // a cursor file, not an icon
    EXPECT_EQ(pv::IconFromIco(bad), nullptr);
    Bytes cut = ReadData("masked.ico");
    cut.resize(100);
    EXPECT_EQ(pv::IconFromIco(cut), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(pv::IconFromIco({}), nullptr);
}

} // namespace
