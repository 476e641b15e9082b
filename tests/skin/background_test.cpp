/*
 * Checks how the skinned dialog paints itself and how child controls get the piece of background
 * that lies beneath them. Most tests open a SkinTestDialog and compare pixels with the bitmap
 * resources. Others send WM_TRANSPARENTBKGND themselves, with a MemoryCanvas as the target, so
 * that sentinel pixels reveal what was left alone. Painting is queued while size changes and sent
 * messages act at once, so the screen is read only after the queue has been drained. The last test
 * swaps in a parent without the protocol and follows the messages it receives.
 */
#include "skin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace skintest;

namespace {

// The canvas fill as an Image holds it, 0x00RRGGBB. It must stay equal to the RGB(0x12, 0x34,
// 0x56) in MemoryCanvas, whose COLORREF keeps red in the lowest byte.
constexpr std::uint32_t kSentinel = 0x123456;

// A memory device context over a bitmap of the size, filled with the sentinel colour.
struct MemoryCanvas {
    // Members are destroyed in reverse order, so the bitmap goes before the device context. The
    // destructor therefore has to take the bitmap out of the context first, as GDI does not delete
    // a selected bitmap.
    CDC dc;
    CBitmap bitmap;
    CBitmap* previous = nullptr;

    MemoryCanvas(int width, int height) {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, width, height);
        previous = dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, width, height, RGB(0x12, 0x34, 0x56));
    }
    ~MemoryCanvas() { dc.SelectObject(previous); }
    Image Pixels() const { return FromBitmap(bitmap); }
};

// Compares over the size of expected, so shot must be at least that large. The skip rectangles use
// the same coordinates as the images, and PtInRect leaves out the right and bottom edges: a
// rectangle from 0 to 64 skips columns 0 to 63.
int CountMismatches(const Image& shot, const Image& expected, const std::vector<CRect>& skip) {
    int mismatches = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            bool skipped = false;
            for (const CRect& r : skip) {
                skipped = skipped || r.PtInRect(CPoint(x, y));
            }
            mismatches += !skipped && shot.At(x, y) != expected.At(x, y);
        }
    }
    return mismatches;
}

} // namespace

TEST(SkinBackground, TheDialogIsItsImageWhereNoControlDraws) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    const Image background = ResourceImage(kBackgroundBitmap);
    ASSERT_EQ(background.width, 368);
    ASSERT_EQ(background.height, 91);
    CRect window;
    dialog.GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 368);
    EXPECT_EQ(window.Height(), 91);

    // The bars at their start and the empty status line show only what lies beneath them;
    // the buttons draw their faces.
    const Image shot = dialog.Pixels();
    EXPECT_EQ(CountMismatches(shot, background,
                              {RectInParent(dialog.m_cancel), RectInParent(dialog.m_minimise)}),
              0);
}

TEST(SkinBackground, TheUpdateDialogsTemplateGetsTheSameLook) {
    SkinTestDialog dialog(IDD_UPDATE_DIALOG);
    ASSERT_TRUE(dialog.Open());
    CRect window;
    dialog.GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 368);
    EXPECT_EQ(window.Height(), 91);
    EXPECT_EQ(RectInParent(dialog.m_cancel).Width(), 64);
    EXPECT_EQ(RectInParent(dialog.m_cancel).Height(), 23);
    EXPECT_EQ(RectInParent(dialog.m_minimise).Width(), 32);
    EXPECT_EQ(RectInParent(dialog.m_minimise).Height(), 22);
    // Both bars lie over the empty tracks at (10, 35) and (10, 51).
    for (const CSkinProgressCtrl* bar : {&dialog.m_fileBar, &dialog.m_totalBar}) {
        CRect at = RectInParent(*bar);
        EXPECT_EQ(at.Width(), 353);
        EXPECT_EQ(at.Height(), 14);
        // The bar draws its fill from its third column on, so a track at x = 10 needs the bar's
        // left edge at 8.
        EXPECT_EQ(at.left + 2, 10);
    }
    EXPECT_EQ(CountMismatches(dialog.Pixels(), ResourceImage(kBackgroundBitmap),
                              {RectInParent(dialog.m_cancel), RectInParent(dialog.m_minimise)}),
              0);
}

TEST(SkinBackground, AChildReceivesTheBackgroundFromItsOwnPlace) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    const Image background = ResourceImage(kBackgroundBitmap);
    const Image track = ResourceImage(kTrackBitmap);

    struct Case {
        CRect child;
        bool overFirstTrack;
    };
    // Each rectangle is left, top, right, bottom in the dialog's client area. The second is 346 x
    // 12, the size of the track image it is compared with. The last is 40 x 20 at (350, 80); the
    // 368 x 91 background covers just its first 18 columns and 11 rows, and the rest must keep the
    // sentinel.
    const Case cases[] = {
        {{0, 0, 20, 10}, false},
        {{10, 35, 356, 47}, true},
        {{150, 60, 190, 80}, false},
        // Reaching beyond the client area: only what the background covers is copied.
        {{350, 80, 390, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "child at " << c.child.left << "," << c.child.top);
        // Hidden, so that only the message paints into the canvas.
        HWND child =
            CreateWindowExA(0, "static", "", WS_CHILD, c.child.left, c.child.top, c.child.Width(),
                            c.child.Height(), dialog, nullptr, nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        MemoryCanvas canvas(c.child.Width(), c.child.Height());
        EXPECT_EQ(dialog.SendMessage(WM_TRANSPARENTBKGND,
                                     reinterpret_cast<WPARAM>(canvas.dc.GetSafeHdc()),
                                     reinterpret_cast<LPARAM>(child)),
                  1);
        const Image got = canvas.Pixels();
        int wrong = 0;
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                int bx = c.child.left + x;
                int by = c.child.top + y;
                bool inside = bx < background.width && by < background.height;
                wrong += got.At(x, y) != (inside ? background.At(bx, by) : kSentinel);
            }
        }
        EXPECT_EQ(wrong, 0);
        if (c.overFirstTrack) {
            EXPECT_EQ(got.pixels, track.pixels);
        }
        DestroyWindow(child);
    }
}

TEST(SkinBackground, BeforeTheFirstSizeNothingIsPaintedButTheMessageIsHandled) {
    SkinTestDialog dialog;
    dialog.sizeToBackground = false;
    // Create instead of Open leaves the dialog unshown, and with sizing off no WM_SIZE has reached
    // OnSize yet, so the cache has no device context.
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    EXPECT_EQ(dialog.m_background.GetSafeHdc(), nullptr);
    MemoryCanvas canvas(20, 10);
    EXPECT_EQ(dialog.SendMessage(WM_TRANSPARENTBKGND,
                                 reinterpret_cast<WPARAM>(canvas.dc.GetSafeHdc()),
                                 reinterpret_cast<LPARAM>(dialog.m_status.GetSafeHwnd())),
              1);
    EXPECT_EQ(canvas.Pixels().pixels, std::vector<std::uint32_t>(200, kSentinel));
}

TEST(SkinBackground, RebuildingInvalidatesOnlyVisibleTaggedChildren) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    ASSERT_NE(GetPropA(dialog.m_status, kTransparentCtrlTag), nullptr);
    EXPECT_EQ(GetPropA(dialog.m_status, kTransparentCtrlTag),
              reinterpret_cast<HANDLE>(dialog.m_status.GetSafeHwnd()));
    EXPECT_EQ(GetPropA(dialog.m_fileBar, kTransparentCtrlTag), nullptr);
    RECT r;
    // Open has drained the queue, so nothing is waiting to be painted. Without this check the
    // update rectangles found below could be left over from before the call.
    ASSERT_FALSE(GetUpdateRect(dialog.m_status, &r, FALSE));

    // Called directly, not through a resize, because OnSize also invalidates the dialog and would
    // spoil the last check.
    InvalidateTransparentChildren(dialog);
    EXPECT_TRUE(GetUpdateRect(dialog.m_status, &r, FALSE));
    EXPECT_TRUE(GetUpdateRect(dialog.m_cancel, &r, FALSE));
    EXPECT_TRUE(GetUpdateRect(dialog.m_minimise, &r, FALSE));
    // The bars are visible but carry no tag; the second status line is of the same class as the
    // first but hidden.
    EXPECT_FALSE(GetUpdateRect(dialog.m_fileBar, &r, FALSE));
    EXPECT_FALSE(GetUpdateRect(dialog.m_totalBar, &r, FALSE));
    EXPECT_FALSE(GetUpdateRect(dialog.m_hiddenStatus, &r, FALSE));
    EXPECT_FALSE(GetUpdateRect(dialog, &r, FALSE));
}

TEST(SkinBackground, MinimisingAndRestoringRebuildTheCacheAtEachSize) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    auto cacheSize = [&] {
        BITMAP b;
        GetObjectA(GetCurrentObject(dialog.m_background.GetSafeHdc(), OBJ_BITMAP), sizeof b, &b);
        return SIZE{b.bmWidth, b.bmHeight};
    };
    EXPECT_EQ(cacheSize().cx, 368);

    dialog.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(dialog.IsIconic());
    // An empty client area gets the platform's smallest bitmap.
    EXPECT_LE(cacheSize().cx, 1);
    EXPECT_LE(cacheSize().cy, 1);
    // The platform does not paint a minimised window by itself; the handler still knows how.
    dialog.SendMessage(WM_PAINT);
    ASSERT_EQ(dialog.journal.Count(WM_ICONERASEBKGND), 1);
    EXPECT_NE(dialog.journal.Entries()[0].wParam, 0u);
    EXPECT_EQ(reinterpret_cast<HICON>(dialog.SendMessage(WM_QUERYDRAGICON)), dialog.m_hIcon);

    dialog.ShowWindow(SW_RESTORE);
    EXPECT_EQ(cacheSize().cx, 368);
    EXPECT_EQ(cacheSize().cy, 91);
    pvtest::PumpUntilIdle();
    EXPECT_EQ(CountMismatches(dialog.Pixels(), ResourceImage(kBackgroundBitmap),
                              {RectInParent(dialog.m_cancel), RectInParent(dialog.m_minimise)}),
              0);
}

TEST(SkinBackground, TheIconIsCentredInTheClientArea) {
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(kIcon));
    ASSERT_NE(icon, nullptr);
    struct Case {
        RECT client;
        POINT at;
    };
    // The places fit (size - 32 + 1) / 2 for a 32-pixel icon: 100 gives 69 / 2 = 34, 60 gives 29 /
    // 2 = 14, 33 gives 1 and 32 gives 0. An empty area gives -31 / 2 = -15, where rounding down
    // would give -16.
    const Case cases[] = {
        {{0, 0, 100, 60}, {34, 14}},
        {{0, 0, 33, 33}, {1, 1}},
        {{0, 0, 32, 32}, {0, 0}},
        // A minimised window's empty client area: halves truncate toward zero.
        {{0, 0, 0, 0}, {-15, -15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "client " << c.client.right << "x" << c.client.bottom);
        MemoryCanvas centred(110, 70);
        MemoryCanvas placed(110, 70);
        DrawIconCentred(centred.dc, c.client, icon);
        DrawIcon(placed.dc, c.at.x, c.at.y, icon);
        EXPECT_EQ(centred.Pixels().pixels, placed.Pixels().pixels);
        // Guards against two blank canvases passing as equal. Even at (-15, -15) the icon's last
        // 17 columns and rows reach the canvas.
        EXPECT_NE(centred.Pixels().pixels, MemoryCanvas(110, 70).Pixels().pixels);
    }
}

// A parent that knows nothing of the background protocol. Its own erase paints blue, the one
// a child asks for red.
class ForgetfulParent : public CWnd {
public:
    pvtest::Journal journal;
    // The context a child last sent; the erase compares handles with it to choose between red and
    // blue.
    HDC childDc = nullptr;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The message is only noted and then falls through to the base class, so the child gets
        // the answer of a window that does not handle it.
        if (message == WM_TRANSPARENTBKGND) {
            journal.Add(message, wParam, lParam);
            childDc = reinterpret_cast<HDC>(wParam);
        }
        if (message == WM_ERASEBKGND) {
            journal.Add(message, wParam, lParam);
            HDC hdc = reinterpret_cast<HDC>(wParam);
            CDC::FromHandle(hdc)->FillSolidRect(0, 0, 500, 500,
                                                hdc == childDc ? RGB(255, 0, 0) : RGB(0, 0, 255));
            return 1;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(SkinBackground, AParentThatDoesNotKnowTheMessageIsAskedToErase) {
    INITCOMMONCONTROLSEX controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    ASSERT_TRUE(InitCommonControlsEx(&controls));
    ForgetfulParent parent;
    ASSERT_TRUE(parent.SubclassWindow(pvtest::MakeWindow({}, WS_POPUP, RECT{0, 0, 200, 100})));
    HWND child = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE, 20, 30, 40, 12, parent,
                                 reinterpret_cast<HMENU>(7), nullptr, nullptr);
    CSkinStatic text;
    ASSERT_TRUE(text.SubclassWindow(child));
    parent.ShowWindow(SW_SHOW);
    pvtest::PumpUntilIdle();

    // The child's request comes first, then the erase into the child's own device context.
    std::vector<MSG> entries = parent.journal.Entries();
    auto fromChild = std::find_if(entries.begin(), entries.end(), [&](const MSG& m) {
        return m.message == WM_TRANSPARENTBKGND && reinterpret_cast<HWND>(m.lParam) == child;
    });
    ASSERT_NE(fromChild, entries.end());
    auto erase = std::next(fromChild);
    ASSERT_NE(erase, entries.end());
    EXPECT_EQ(erase->message, WM_ERASEBKGND);
    EXPECT_EQ(erase->wParam, fromChild->wParam);
    EXPECT_EQ(erase->lParam, 0);
    // The parent stands at the screen's corner, so (21, 31) lies inside the child and (10, 10) on
    // the bare parent.
    EXPECT_EQ(pv::ScreenPixel(21, 31), RGB(255, 0, 0));
    EXPECT_EQ(pv::ScreenPixel(10, 10), RGB(0, 0, 255));
}
