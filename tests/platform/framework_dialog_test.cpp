// The class library's dialogs, controls and message maps, on either platform: here over our
// own Win32, and in the Windows build over the system's (its dialog 9102 then comes from the
// program's resources, made from tests/platform/data/framework_dialog.cpp).
#include "platform/framework/framework.h"
#ifndef _WIN32
#include "platform/win32/backend/headless/headless.h"
#endif
#include "platform/win32/user/sysmetrics.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
using pv::InjectMouse;
using pv::Mouse;
#endif
using pvtest::PumpUntilIdle;

namespace {

constexpr UINT kDialogId = 9102;

// A button drawn by its owner, that remembers what it was asked to draw.
class OwnerDrawnButton : public CButton {
    // Together with IMPLEMENT_DYNAMIC below, this gives the class its own runtime record. Without
    // the pair GetRuntimeClass would answer for CButton, and the checks on the class name and its
    // base would fail.
    DECLARE_DYNAMIC(OwnerDrawnButton)
public:
    // Counts the bindings. A second data exchange must leave it at 1.
    int bound = 0;
    bool hadHandleWhenBound = false;
    // One entry for each DrawItem call, oldest first, so back() is the look now on screen.
    std::vector<UINT> states;

    // Runs while a control is being bound to this object. The window handle has to be attached by
    // then, because ModifyStyle works on the real window; the flag records that it was.
    void PreSubclassWindow() override {
        CButton::PreSubclassWindow();
        ++bound;
        hadHandleWhenBound = m_hWnd != nullptr;
        // Nothing is removed, the bits are only added. A plain push button of type 0 or a default
        // one of type 1 both become 0xB, which is BS_OWNERDRAW.
        ModifyStyle(0, BS_OWNERDRAW);
    }
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        EXPECT_EQ(dis->CtlType, ODT_BUTTON);
        EXPECT_EQ(dis->hwndItem, m_hWnd);
        states.push_back(dis->itemState);
    }
};

IMPLEMENT_DYNAMIC(OwnerDrawnButton, CButton)

// A static drawn by its owner.
class OwnerDrawnStatic : public CStatic {
public:
    std::vector<std::string> texts;
    // Without this style the control would paint its own text, DrawItem would not be called and
    // `texts` would stay empty.
    void PreSubclassWindow() override { ModifyStyle(0, SS_OWNERDRAW); }
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        EXPECT_EQ(dis->CtlType, ODT_STATIC);
        EXPECT_EQ(dis->rcItem.right, 243);
        texts.push_back(GetWindowText());
    }
};

// A modeless dialog that records what reaches it. Its command handlers only take notes and do not
// call the base class, so a click on Cancel or the Esc key leaves the window open for the next
// step of a test.
class TestDialog : public CDialog {
public:
    OwnerDrawnButton cancel;
    CProgressCtrl fileBar;
    OwnerDrawnStatic status;
    std::vector<int> commands;
    int closes = 0;
    bool destroyInInit = false;

    TestDialog() : CDialog(kDialogId) {}

protected:
    // Ties each member to the control with that id. It runs once while the dialog initialises and
    // again on each UpdateData call, so binding has to tolerate members that are bound already.
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, 1000, fileBar);
        DDX_Control(dx, 1001, status);
        DDX_Control(dx, IDCANCEL, cancel);
    }
    BOOL OnInitDialog() override {
        // The base call runs the data exchange, so the three members have their windows from here
        // on.
        CDialog::OnInitDialog();
        if (destroyInInit) {
            DestroyWindow();
        }
        return TRUE;
    }
    afx_msg void OnCancelClicked() { commands.push_back(IDCANCEL); }
    afx_msg void OnMinimiseClicked() { commands.push_back(1005); }
    // Replaces the default handling of WM_CLOSE, which would cancel the dialog. The C++ object
    // lives on the test's stack and outlasts its window, so `closes` can still be read after the
    // window is gone.
    afx_msg void OnClose() {
        ++closes;
        DestroyWindow(); // a handler that destroys its own window
    }
    DECLARE_MESSAGE_MAP()
};

// These entries are searched before those of CDialog, which is why IDCANCEL and WM_CLOSE end up
// here and not in the base class.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_WM_CLOSE()
ON_BN_CLICKED(IDCANCEL, OnCancelClicked)
ON_BN_CLICKED(1005, OnMinimiseClicked)
END_MESSAGE_MAP()

RECT InParent(HWND child) {
    // A null source window means screen coordinates. A RECT is passed as two points, so both
    // corners are converted in one call.
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST(Framework, ADialogFromItsTemplateHasItsControlsWhereTheDialogUnitsPutThem) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialogId));
    HWND hwnd = dialog.m_hWnd;
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // "宋体" at 9 points has the base units 6 x 12.
    RECT r;
    GetClientRect(hwnd, &r);
    // A horizontal dialog unit is 6/4 pixel and a vertical one 12/8. Halves round up: 117 units
    // down would be 175.5 pixels, hence 176.
    EXPECT_EQ(r.right, 393);
    EXPECT_EQ(r.bottom, 176);
    GetWindowRect(hwnd, &r);
    // The window is centred, and its full size equals its client size, so there is no caption or
    // border to add. On a screen of 1024 x 768 this is left 315 and top 296.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 393) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 176) / 2);
    // The template's style, and the three-dimensional look every dialog gets.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), 0x86000842u | DS_3DLOOK);
#ifndef _WIN32
    // A system-modal dialog stays on top, as Windows makes it (Wine's dialog manager does not).
    EXPECT_NE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
#endif

    // The bar is 353 wide and 14 high. That agrees with 235 and 9 dialog units: 235 * 6 / 4 =
    // 352.5 and 9 * 12 / 8 = 13.5, both rounded up.
    RECT bar = InParent(dialog.fileBar.m_hWnd);
    EXPECT_EQ(bar.left, 8);
    EXPECT_EQ(bar.top, 35);
    EXPECT_EQ(bar.right, 361);
    EXPECT_EQ(bar.bottom, 49);
    EXPECT_NE(dialog.fileBar.GetExStyle() & WS_EX_TRANSPARENT, 0u);
    RECT cancel = InParent(dialog.cancel.m_hWnd);
    EXPECT_EQ(cancel.left, 293);
    EXPECT_EQ(cancel.top, 65);
    EXPECT_EQ(cancel.right, 362);
    EXPECT_EQ(cancel.bottom, 85);

    char text[64];
    dialog.status.GetWindowText(text, sizeof text);
    EXPECT_STREQ(text, "准备下载...");
    EXPECT_FALSE(dialog.status.IsWindowVisible());
    EXPECT_EQ(dialog.GetDlgItem(1005)->GetDlgCtrlID(), 1005);
    EXPECT_EQ(GetWindow(hwnd, GW_CHILD), dialog.cancel.m_hWnd); // template order
    // The permanent map holds only objects bound on purpose, so this shows that the member itself
    // is attached and not a temporary wrapper.
    EXPECT_EQ(CWnd::FromHandlePermanent(dialog.fileBar.m_hWnd), &dialog.fileBar);
    EXPECT_EQ(dialog.fileBar.GetParent(), &dialog);
    // Destroying the dialog destroys its children too, and each bound object must lose its handle,
    // or its destructor would work on a dead window.
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.fileBar.m_hWnd, nullptr);
}

#ifndef _WIN32
// Pointer and keys injected through the headless backend.
TEST(Framework, BindingCallsPreSubclassWindowOnceAndOwnerDrawStatesReachDrawItem) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialogId));
    EXPECT_EQ(dialog.cancel.bound, 1);
    EXPECT_TRUE(dialog.cancel.hadHandleWhenBound);
    dialog.UpdateData(FALSE); // bound already: nothing happens again
    EXPECT_EQ(dialog.cancel.bound, 1);
    EXPECT_EQ(dialog.cancel.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_STREQ(dialog.cancel.GetRuntimeClass()->m_lpszClassName, "OwnerDrawnButton");
    EXPECT_EQ(dialog.cancel.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CButton));

    // Drawing happens when paint messages are handled, so the queue has to run before `states` has
    // anything in it.
    dialog.ShowWindow(SW_SHOW);
    PumpUntilIdle();
    ASSERT_FALSE(dialog.cancel.states.empty());
    // The comparison is exact here and below: a focus or default bit beside the expected state
    // would fail as well.
    EXPECT_EQ(dialog.cancel.states.back(), 0u);

    RECT r;
    dialog.cancel.GetWindowRect(&r);
    InjectMouse(Mouse::Move, r.left + 5, r.top + 5);
    InjectMouse(Mouse::LeftDown, r.left + 5, r.top + 5);
    PumpUntilIdle();
    EXPECT_EQ(dialog.cancel.states.back(), ODS_SELECTED);
    // Pressed and moved off: no longer drawn pressed; back on: pressed again.
    InjectMouse(Mouse::Move, r.right + 30, r.top + 5);
    // The button has captured the mouse since the press, so it hears of the move although the
    // pointer is 30 pixels past its right edge.
    PumpUntilIdle();
    EXPECT_EQ(dialog.cancel.states.back(), 0u);
    InjectMouse(Mouse::Move, r.left + 6, r.top + 5);
    PumpUntilIdle();
    EXPECT_EQ(dialog.cancel.states.back(), ODS_SELECTED);
    InjectMouse(Mouse::LeftUp, r.left + 6, r.top + 5);
    PumpUntilIdle();
    // Leaving and coming back does not spoil the click: one press and one release inside the
    // button make exactly one command.
    EXPECT_EQ(dialog.commands, std::vector<int>{IDCANCEL});
    EXPECT_EQ(dialog.cancel.states.back(), 0u);

    // Disabled from another thread while pressed: the disabled look wins.
    InjectMouse(Mouse::LeftDown, r.left + 5, r.top + 5);
    PumpUntilIdle();
    // EnableWindow sends WM_ENABLE to the window's thread and waits for the answer, so this thread
    // has to keep fetching messages meanwhile. The posted WM_NULL wakes GetMessageA, as the loop
    // below tests its condition only between messages.
    auto disabler = std::async(std::launch::async, [&] {
        BOOL wasDisabled = EnableWindow(dialog.cancel.m_hWnd, FALSE);
        PostMessageA(dialog.m_hWnd, WM_NULL, 0, 0);
        return wasDisabled;
    });
    MSG m;
    while (IsWindowEnabled(dialog.cancel.m_hWnd) && GetMessageA(&m, nullptr, 0, 0)) {
        DispatchMessageA(&m);
    }
    // Fetched only after the loop, since waiting for it earlier would stop the thread it depends
    // on. False means that the button was enabled before the call.
    EXPECT_FALSE(disabler.get());
    PumpUntilIdle();
    // Only the disabled bit is tested, because the button was still held down and other bits may
    // stand beside it.
    EXPECT_NE(dialog.cancel.states.back() & ODS_DISABLED, 0u);
    InjectMouse(Mouse::LeftUp, r.left + 5, r.top + 5);
    PumpUntilIdle();
    EXPECT_EQ(dialog.commands.size(), 1u) << "a disabled button does not click";

    // Esc is the Cancel command; WM_CLOSE reaches the dialog's own handler.
    pv::InjectKey(VK_ESCAPE, true);
    pv::InjectKey(VK_ESCAPE, false);
    // The dialog sees each message first, as Esc becomes a command in PreTranslateMessage. A
    // message it has taken must not be dispatched a second time.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (!dialog.PreTranslateMessage(&m)) {
            DispatchMessageA(&m);
        }
    }
    // The second entry comes from Esc, which still gives the command although the Cancel button is
    // disabled.
    EXPECT_EQ(dialog.commands, (std::vector<int>{IDCANCEL, IDCANCEL}));
    dialog.PostMessage(WM_CLOSE);
    PumpUntilIdle();
    EXPECT_EQ(dialog.closes, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}
#endif

TEST(Framework, AnOwnerDrawnStaticIsDrawnByItsObjectWheneverItShows) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialogId));
    dialog.ShowWindow(SW_SHOW);
    PumpUntilIdle();
    EXPECT_TRUE(dialog.status.texts.empty()) << "a hidden static draws nothing";
    dialog.status.ShowWindow(SW_SHOW);
    PumpUntilIdle();
    // The first text had to be painted before this change. Without the pump in between, both
    // invalidations would merge into one paint and only "..." would be recorded.
    dialog.status.SetWindowText("...");
    PumpUntilIdle();
    EXPECT_EQ(dialog.status.texts, (std::vector<std::string>{"准备下载...", "..."}));
    dialog.DestroyWindow();
}

TEST(Framework, TheProgressBarClampsItsPositionAndRepaintsOnChange) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialogId));
    dialog.ShowWindow(SW_SHOW);
    PumpUntilIdle();
    HWND bar = dialog.fileBar.m_hWnd;
    RECT update;
    // The message answers the previous range with the low limit in the low word, here the default
    // of 0 to 100.
    EXPECT_EQ(SendMessageA(bar, PBM_SETRANGE32, 0, 1000), MAKELPARAM(0, 100));
    EXPECT_TRUE(GetUpdateRect(bar, &update, FALSE));
    // Painting empties the update region. Otherwise a leftover from the range change would hide
    // whether a later step asked for a repaint.
    PumpUntilIdle();
    struct Case {
        int set;
        int kept;
    } cases[] = {{500, 500}, {1500, 1000}, {-3, 0}, {1000, 1000}};
    // Out-of-range positions stop at the nearest limit: 1500 becomes 1000 and -3 becomes 0. The
    // last case leaves the bar at 1000 with nothing to paint, which the check after the loop
    // relies on.
    for (const Case& c : cases) {
        dialog.fileBar.SetPos(c.set);
        EXPECT_EQ(dialog.fileBar.GetPos(), c.kept);
        PumpUntilIdle();
    }
    dialog.fileBar.SetPos(1000); // no change, nothing to paint
    EXPECT_FALSE(GetUpdateRect(bar, &update, FALSE));
    // An empty range is accepted. It pulls the position from 1000 down to 0, and that change needs
    // a repaint.
    dialog.fileBar.SetRange32(0, 0);
    // Values outside the expected answer, so a GetRange that wrote nothing would be noticed.
    int low = -1;
    int high = -1;
    dialog.fileBar.GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(dialog.fileBar.GetPos(), 0);
    EXPECT_TRUE(GetUpdateRect(bar, &update, FALSE));
    dialog.DestroyWindow();
}

// DoModal does not return until the dialog is over, so a test acts from inside it through `init`,
// which runs after the controls exist and before the dialog's loop handles posted messages.
class ModalDialog : public CDialog {
public:
    std::function<void(ModalDialog&)> init;
    ModalDialog() : CDialog(kDialogId) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (init) {
            init(*this);
        }
        return TRUE;
    }
};

TEST(Framework, AModalDialogsLoopEndsWhenItIsEndedOrDestroyed) {
    // A private message whose wParam carries the handle of the window to destroy.
    constexpr UINT kDestroyIt = WM_USER + 7;
    HWND owner = pvtest::MakeWindow(
        [](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (msg == kDestroyIt) {
                DestroyWindow(reinterpret_cast<HWND>(wParam));
                return 0;
            }
            return std::nullopt;
        },
        WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
    // Borrows the handle so that the window can serve as a parent object. It is detached at the
    // end, before the window is destroyed by hand.
    CWnd ownerObject;
    ownerObject.Attach(owner);
    bool ownerDisabledMeanwhile = false;

    ModalDialog ended;
    ended.m_pParentWnd = &ownerObject;
    ended.init = [&](ModalDialog& d) {
        // Has to be read here, while the dialog is up; once DoModal returns the owner is enabled
        // again.
        ownerDisabledMeanwhile = !IsWindowEnabled(owner);
        // Posted and not sent, so the modal loop itself has to fetch the command and end.
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(ended.DoModal(), IDOK);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(ended.m_hWnd, nullptr);

    // Destroyed before it is ever shown, as the launcher's dialog is.
    ModalDialog destroyed;
    destroyed.init = [](ModalDialog& d) { d.DestroyWindow(); };
    // No button ended this dialog, so there is no id to answer and the result is -1. Callers can
    // tell this from IDOK and IDCANCEL.
    EXPECT_EQ(destroyed.DoModal(), -1);

    // Destroyed later, from a message its loop handles.
    ModalDialog later;
    later.m_pParentWnd = &ownerObject;
    later.init = [&](ModalDialog& d) {
        // The owner is disabled at this time, but that only blocks mouse and keyboard input. The
        // dialog's loop dispatches posted messages for every window of the thread, so the request
        // arrives.
        PostMessageA(owner, kDestroyIt, reinterpret_cast<WPARAM>(d.m_hWnd), 0);
    };
    EXPECT_EQ(later.DoModal(), -1);
    // The owner must be enabled again on this path too, or it would stay deaf to input after its
    // dialog vanished.
    EXPECT_TRUE(IsWindowEnabled(owner));

    // Without a handler of its own, closing a dialog cancels it.
    ModalDialog closed;
    closed.init = [](ModalDialog& d) { d.PostMessage(WM_CLOSE); };
    EXPECT_EQ(closed.DoModal(), IDCANCEL);

    ownerObject.Detach();
    DestroyWindow(owner);
}

} // namespace
