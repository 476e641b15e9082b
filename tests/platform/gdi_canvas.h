#pragma once
// A small bitmap to paint into in pixel tests, with its memory device context.
#include "platform/framework/gdi_classes.h"
#include "platform/win32/gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pvtest {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A memory device context over a fresh bitmap of the given size and colour.
struct Canvas {
    CDC dc;
    CBitmap bitmap;
    CBitmap* previous = nullptr;

    Canvas(int w, int h, COLORREF colour) {
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, w, h));
        previous = dc.SelectObject(&bitmap);
        EXPECT_NE(previous, nullptr);
        dc.FillSolidRect(0, 0, w, h, colour);
    }
    ~Canvas() { dc.SelectObject(previous); }

    // One character per pixel: '.' for base, 'X' for other, '?' for anything else.
    std::string Rows(COLORREF base, COLORREF other) {
        BITMAP bm;
        bitmap.GetBitmap(&bm);
        std::string out;
        for (int y = 0; y < bm.bmHeight; ++y) {
            for (int x = 0; x < bm.bmWidth; ++x) {
                const COLORREF c = dc.GetPixel(x, y);
                out += c == base ? '.' : c == other ? 'X' : '?';
            }
            out += '\n';
        }
        return out;
    }

    // The smallest rectangle holding every pixel of the colour (empty when there is none),
    // and how many there are.
    RECT InkBox(COLORREF ink, int* count = nullptr) {
        BITMAP bm;
        bitmap.GetBitmap(&bm);
        RECT box{bm.bmWidth, bm.bmHeight, 0, 0};
        int n = 0;
        for (int y = 0; y < bm.bmHeight; ++y) {
            for (int x = 0; x < bm.bmWidth; ++x) {
                if (dc.GetPixel(x, y) == ink) {
                    ++n;
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
            }
        }
        if (count) {
            *count = n;
        }
        return n ? box : RECT{};
    }
};

} // namespace pvtest
