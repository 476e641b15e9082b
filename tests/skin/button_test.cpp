/*
 * Checks which size a bound CSkinButton takes and which frame of its strip each state shows. The
 * expected picture is built independently: one frame is cut out of the strip bitmap and the
 * dialog's background fills its magenta pixels. It is compared either with what DrawItem leaves in
 * a memory bitmap or with the screen after injected mouse input. The strip id has to be set before
 * Open, since the data exchange that binds the control copies it.
 */
#include "skin_test_support.h"

#include <gtest/gtest.h>

using namespace skintest;

namespace {

constexpr std::uint32_t kMagenta = 0xFF00FF;

// What a button at `at` on the dialog shows with the frame: the strip's pixels, and the
// dialog's background where the strip has magenta.
Image Expected(const Image& strip, int frame, int width, int height, const CRect& at) {
    const Image background = ResourceImage(kBackgroundBitmap);
    Image out{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Frames lie side by side, so frame 2 of a strip with 10-pixel frames starts at column
            // 20.
            std::uint32_t p = strip.At(frame * width + x, y);
            out.pixels.push_back(p == kMagenta ? background.At(at.left + x, at.top + y) : p);
        }
    }
    return out;
}

Image OnScreen(const SkinTestDialog& dialog, const CRect& at) {
    return dialog.Pixels().Crop(at.left, at.top, at.Width(), at.Height());
}

// The template's rectangle of the control, in pixels.
CRect TemplateRect(int id) {
    // Works from the template and not from the control, because binding has already resized the
    // control. The font serves only to turn dialog units into pixels: at 3 pixels for every 2
    // units the minimise button's 40 x 20 becomes 60 x 30.
    const pv::DialogTemplate* t = pv::FindDialogTemplate(kTestTemplate);
    HFONT font = pv::CreateDialogFont(*t);
    SIZE base = pv::DialogBaseUnits(font);
    DeleteObject(font);
    for (const pv::DialogItem& item : t->items) {
        if (item.id == id) {
            return pv::DialogItemRect(item, base);
        }
    }
    // An id the template lacks gives an empty rectangle.
    return CRect();
}

} // namespace

TEST(SkinButton, BindingSizesTheButtonToOneFrameInPlace) {
    SkinTestDialog dialog;
    ASSERT_TRUE(dialog.Open());
    struct Case {
        const CSkinButton* button;
        int id;
        SIZE frame;
    };
    const Case cases[] = {
        {&dialog.m_minimise, kMinimise, {32, 22}}, // larger in the template
        {&dialog.m_cancel, kCancel, {64, 23}},     // wider and lower in the template
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CRect before = TemplateRect(c.id);
        // The planned width must differ from the frame's, or the test could not tell a resized
        // button from an untouched one.
        ASSERT_NE(before.Width(), c.frame.cx);
        const CRect after = RectInParent(*c.button);
        EXPECT_EQ(after.TopLeft().x, before.left);
        EXPECT_EQ(after.TopLeft().y, before.top);
        EXPECT_EQ(after.Width(), c.frame.cx);
        EXPECT_EQ(after.Height(), c.frame.cy);
        // The button types are numbers within the mask, not separate flags, so the masked value is
        // compared whole.
        EXPECT_EQ(c.button->GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
        EXPECT_EQ(GetPropA(*c.button, kTransparentCtrlTag),
                  reinterpret_cast<HANDLE>(c.button->GetSafeHwnd()));
    }
    // The shipped strips have no key colour: the normal face is frame 0 exactly.
    const Image cancel = ResourceImage(kCancelStrip);
    const CRect at = RectInParent(dialog.m_cancel);
    EXPECT_EQ(OnScreen(dialog, at).pixels, Expected(cancel, 0, 64, 23, at).pixels);
}

TEST(SkinButton, EachStateDrawsItsFrame) {
    SkinTestDialog dialog;
    dialog.cancelStrip = kTestStrip;
    ASSERT_TRUE(dialog.Open());
    const Image strip = ResourceImage(kTestStrip);
    const CRect at = RectInParent(dialog.m_cancel);
    ASSERT_EQ(at.Width(), kTestFrameWidth); // 53 / 5: the leftover columns are never used
    ASSERT_EQ(at.Height(), kTestFrameHeight);

    struct Case {
        UINT state;
        BOOL hover;
        int frame;
    };
    // Disabled wins over pressed and pressed over hovered; hover only counts when neither is set.
    const Case cases[] = {
        {0, FALSE, 0},
        {0, TRUE, 1},
        {ODS_SELECTED, FALSE, 2},
        {ODS_SELECTED, TRUE, 2},
        {ODS_DISABLED, FALSE, 3},
        {ODS_DISABLED, TRUE, 3},
        {ODS_DISABLED | ODS_SELECTED, FALSE, 3},
        {ODS_DISABLED | ODS_SELECTED, TRUE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " hover " << c.hover);
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap canvas;
        canvas.CreateCompatibleBitmap(&dc, kTestFrameWidth, kTestFrameHeight);
        CBitmap* previous = dc.SelectObject(&canvas);
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = kCancel;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = c.state;
        dis.hwndItem = dialog.m_cancel;
        dis.hDC = dc;
        dis.rcItem = RECT{0, 0, kTestFrameWidth, kTestFrameHeight};
        // Hover is set by hand and DrawItem called directly, so no pointer or paint message takes
        // part.
        dialog.m_cancel.m_bHover = c.hover;
        dialog.m_cancel.DrawItem(&dis);
        // The bitmap is destroyed before the context it was selected into, so it must be out by
        // then.
        dc.SelectObject(previous);
        const Image got = FromBitmap(canvas);
        EXPECT_EQ(got.pixels,
                  Expected(strip, c.frame, kTestFrameWidth, kTestFrameHeight, at).pixels);
        for (std::uint32_t p : got.pixels) {
            // Column 40 of the strip is the first of frame 4.
            ASSERT_NE(p, strip.At(4 * kTestFrameWidth, 0)) << "frame 4 is never shown";
            ASSERT_NE(p, kLeftover);
        }
    }
}

TEST(SkinButton, ThePointerSwitchesBetweenNormalAndHovered) {
    SkinTestDialog dialog;
    dialog.minimiseStrip = kTestStrip;
    ASSERT_TRUE(dialog.Open());
    CSkinButton& button = dialog.m_minimise;
    const Image strip = ResourceImage(kTestStrip);
    const CRect at = RectInParent(button);
    // Hover changes and repaints travel through the queue, so it is drained before the screen is
    // compared.
    auto shows = [&](int frame) {
        pvtest::PumpUntilIdle();
        return OnScreen(dialog, at).pixels ==
               Expected(strip, frame, kTestFrameWidth, kTestFrameHeight, at).pixels;
    };
    const CPoint inside(at.left + 2, at.top + 2);
    const CPoint outside(at.left - 20, at.top + 2);

    EXPECT_TRUE(shows(0));
    pv::InjectMouse(pv::Mouse::Move, inside.x, inside.y);
    EXPECT_TRUE(shows(1));
    EXPECT_TRUE(button.m_bHover);
    pv::InjectMouse(pv::Mouse::Move, inside.x + 1, inside.y + 1);
    EXPECT_TRUE(shows(1));

    pv::InjectMouse(pv::Mouse::LeftDown, inside.x + 1, inside.y + 1);
    EXPECT_TRUE(shows(2));
    pv::InjectMouse(pv::Mouse::LeftUp, inside.x + 1, inside.y + 1);
    EXPECT_TRUE(shows(1));

    pv::InjectMouse(pv::Mouse::Move, outside.x, outside.y);
    EXPECT_TRUE(shows(0));
    EXPECT_FALSE(button.m_bHover);

    // Pressed and dragged off: released there, the button is back to normal.
    pv::InjectMouse(pv::Mouse::Move, inside.x, inside.y);
    pv::InjectMouse(pv::Mouse::LeftDown, inside.x, inside.y);
    EXPECT_TRUE(shows(2));
    pv::InjectMouse(pv::Mouse::Move, outside.x, outside.y);
    pv::InjectMouse(pv::Mouse::LeftUp, outside.x, outside.y);
    EXPECT_TRUE(shows(0));
    EXPECT_FALSE(button.m_bHover);

    // Disabled wins over hover.
    pv::InjectMouse(pv::Mouse::Move, inside.x, inside.y);
    EXPECT_TRUE(shows(1));
    button.EnableWindow(FALSE);
    EXPECT_TRUE(shows(3));
    // The pointer has not moved, so the hover flag stays set and only the choice of frame changes.
    EXPECT_TRUE(button.m_bHover);
    // The pointer leaves while the button is disabled; a hover flag left behind would show frame 1
    // after enabling.
    pv::InjectMouse(pv::Mouse::Move, outside.x, outside.y);
    button.EnableWindow(TRUE);
    EXPECT_TRUE(shows(0));
}

TEST(SkinButton, WithoutItsStripTheButtonKeepsThePlatformLook) {
    SkinTestDialog dialog;
    // An id without a bitmap: binding then leaves both the size and the button type as the
    // template made them.
    dialog.cancelStrip = 4242;
    ASSERT_TRUE(dialog.Open());
    const CRect at = RectInParent(dialog.m_cancel);
    const CRect planned = TemplateRect(kCancel);
    EXPECT_EQ(at.Width(), planned.Width());
    EXPECT_EQ(at.Height(), planned.Height());
    EXPECT_NE(dialog.m_cancel.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
}
