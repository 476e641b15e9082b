#include "platform/framework/framework.h"
#include "platform/win32/backend/headless/headless.h"
#include "tests/support/test_support.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

using pv::InjectMouse;
using pv::Mouse;
using pvtest::PumpUntilIdle;

namespace {

constexpr UINT kDialogId = 9102;

// The update dialog's template, as the updater declares it.
const pv::DialogTemplate kTemplate = {
    0x86000842, // WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_CENTER | DS_SETFONT |
                // DS_SYSMODAL
    WS_EX_APPWINDOW,
    0,
    0,
    262,
    117,
    "",
    "宋体",
    9,
    {
        {2, "button", "", 195, 43, 46, 13, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
        {1000, "msctls_progress32", "", 5, 23, 235, 9,
         WS_CHILD | WS_VISIBLE | WS_BORDER | PBS_SMOOTH, WS_EX_TRANSPARENT},
        {1003, "msctls_progress32", "", 5, 33, 235, 9,
         WS_CHILD | WS_VISIBLE | WS_BORDER | PBS_SMOOTH, WS_EX_TRANSPARENT},
        {1001, "static", "准备下载...", 9, 43, 162, 8, WS_CHILD | WS_GROUP | SS_LEFT, 0},
        {1004, "static", "...", 9, 52, 162, 8, WS_CHILD | WS_GROUP | SS_LEFT, 0},
        {1005, "button", "", 218, 3, 12, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
    }};
const pv::DialogRegistration kRegistration(kDialogId, kTemplate);

// A button drawn by its owner, that remembers what it was asked to draw.
class OwnerDrawnButton : public CButton {
    DECLARE_DYNAMIC(OwnerDrawnButton)
public:
    int bound = 0;
    bool hadHandleWhenBound = false;
    std::vector<UINT> states;

    void PreSubclassWindow() override {
        CButton::PreSubclassWindow();
        ++bound;
        hadHandleWhenBound = m_hWnd != nullptr;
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
    void PreSubclassWindow() override { ModifyStyle(0, SS_OWNERDRAW); }
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        EXPECT_EQ(dis->CtlType, ODT_STATIC);
        EXPECT_EQ(dis->rcItem.right, 243);
        texts.push_back(GetWindowText());
    }
};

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
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, 1000, fileBar);
        DDX_Control(dx, 1001, status);
        DDX_Control(dx, IDCANCEL, cancel);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (destroyInInit) {
            DestroyWindow();
        }
        return TRUE;
    }
    afx_msg void OnCancelClicked() { commands.push_back(IDCANCEL); }
    afx_msg void OnMinimiseClicked() { commands.push_back(1005); }
    afx_msg void OnClose() {
        ++closes;
        DestroyWindow(); // a handler that destroys its own window
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_WM_CLOSE()
ON_BN_CLICKED(IDCANCEL, OnCancelClicked)
ON_BN_CLICKED(1005, OnMinimiseClicked)
END_MESSAGE_MAP()

RECT InParent(HWND child) {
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
    EXPECT_EQ(r.right, 393);
    EXPECT_EQ(r.bottom, 176);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, (1024 - 393) / 2);
    EXPECT_EQ(r.top, (768 - 176) / 2);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), 0x86000842u);
    EXPECT_NE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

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
    EXPECT_EQ(CWnd::FromHandlePermanent(dialog.fileBar.m_hWnd), &dialog.fileBar);
    EXPECT_EQ(dialog.fileBar.GetParent(), &dialog);
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.fileBar.m_hWnd, nullptr);
}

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

    dialog.ShowWindow(SW_SHOW);
    PumpUntilIdle();
    ASSERT_FALSE(dialog.cancel.states.empty());
    EXPECT_EQ(dialog.cancel.states.back(), 0u);

    RECT r;
    dialog.cancel.GetWindowRect(&r);
    InjectMouse(Mouse::Move, r.left + 5, r.top + 5);
    InjectMouse(Mouse::LeftDown, r.left + 5, r.top + 5);
    PumpUntilIdle();
    EXPECT_EQ(dialog.cancel.states.back(), ODS_SELECTED);
    // Pressed and moved off: no longer drawn pressed; back on: pressed again.
    InjectMouse(Mouse::Move, r.right + 30, r.top + 5);
    PumpUntilIdle();
    EXPECT_EQ(dialog.cancel.states.back(), 0u);
    InjectMouse(Mouse::Move, r.left + 6, r.top + 5);
    PumpUntilIdle();
    EXPECT_EQ(dialog.cancel.states.back(), ODS_SELECTED);
    InjectMouse(Mouse::LeftUp, r.left + 6, r.top + 5);
    PumpUntilIdle();
    EXPECT_EQ(dialog.commands, std::vector<int>{IDCANCEL});
    EXPECT_EQ(dialog.cancel.states.back(), 0u);

    // Disabled from another thread while pressed: the disabled look wins.
    InjectMouse(Mouse::LeftDown, r.left + 5, r.top + 5);
    PumpUntilIdle();
    auto disabler = std::async(std::launch::async, [&] {
        BOOL wasDisabled = EnableWindow(dialog.cancel.m_hWnd, FALSE);
        PostMessageA(dialog.m_hWnd, WM_NULL, 0, 0);
        return wasDisabled;
    });
    MSG m;
    while (IsWindowEnabled(dialog.cancel.m_hWnd) && GetMessageA(&m, nullptr, 0, 0)) {
        DispatchMessageA(&m);
    }
    EXPECT_FALSE(disabler.get());
    PumpUntilIdle();
    EXPECT_NE(dialog.cancel.states.back() & ODS_DISABLED, 0u);
    InjectMouse(Mouse::LeftUp, r.left + 5, r.top + 5);
    PumpUntilIdle();
    EXPECT_EQ(dialog.commands.size(), 1u) << "a disabled button does not click";

    // Esc is the Cancel command; WM_CLOSE reaches the dialog's own handler.
    pv::InjectKey(VK_ESCAPE, true);
    pv::InjectKey(VK_ESCAPE, false);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (!dialog.PreTranslateMessage(&m)) {
            DispatchMessageA(&m);
        }
    }
    EXPECT_EQ(dialog.commands, (std::vector<int>{IDCANCEL, IDCANCEL}));
    dialog.PostMessage(WM_CLOSE);
    PumpUntilIdle();
    EXPECT_EQ(dialog.closes, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(Framework, AnOwnerDrawnStaticIsDrawnByItsObjectWheneverItShows) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(kDialogId));
    dialog.ShowWindow(SW_SHOW);
    PumpUntilIdle();
    EXPECT_TRUE(dialog.status.texts.empty()) << "a hidden static draws nothing";
    dialog.status.ShowWindow(SW_SHOW);
    PumpUntilIdle();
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
    EXPECT_EQ(SendMessageA(bar, PBM_SETRANGE32, 0, 1000), MAKELPARAM(0, 100));
    EXPECT_TRUE(GetUpdateRect(bar, &update, FALSE));
    PumpUntilIdle();
    struct Case {
        int set;
        int kept;
    } cases[] = {{500, 500}, {1500, 1000}, {-3, 0}, {1000, 1000}};
    for (const Case& c : cases) {
        dialog.fileBar.SetPos(c.set);
        EXPECT_EQ(dialog.fileBar.GetPos(), c.kept);
        PumpUntilIdle();
    }
    dialog.fileBar.SetPos(1000); // no change, nothing to paint
    EXPECT_FALSE(GetUpdateRect(bar, &update, FALSE));
    dialog.fileBar.SetRange32(0, 0);
    int low = -1;
    int high = -1;
    dialog.fileBar.GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(dialog.fileBar.GetPos(), 0);
    EXPECT_TRUE(GetUpdateRect(bar, &update, FALSE));
    dialog.DestroyWindow();
}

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
    CWnd ownerObject;
    ownerObject.Attach(owner);
    bool ownerDisabledMeanwhile = false;

    ModalDialog ended;
    ended.m_pParentWnd = &ownerObject;
    ended.init = [&](ModalDialog& d) {
        ownerDisabledMeanwhile = !IsWindowEnabled(owner);
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(ended.DoModal(), IDOK);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(ended.m_hWnd, nullptr);

    // Destroyed before it is ever shown, as the launcher's dialog is.
    ModalDialog destroyed;
    destroyed.init = [](ModalDialog& d) { d.DestroyWindow(); };
    EXPECT_EQ(destroyed.DoModal(), -1);

    // Destroyed later, from a message its loop handles.
    ModalDialog later;
    later.m_pParentWnd = &ownerObject;
    later.init = [&](ModalDialog& d) {
        PostMessageA(owner, kDestroyIt, reinterpret_cast<WPARAM>(d.m_hWnd), 0);
    };
    EXPECT_EQ(later.DoModal(), -1);
    EXPECT_TRUE(IsWindowEnabled(owner));

    // Without a handler of its own, closing a dialog cancels it.
    ModalDialog closed;
    closed.init = [](ModalDialog& d) { d.PostMessage(WM_CLOSE); };
    EXPECT_EQ(closed.DoModal(), IDCANCEL);

    ownerObject.Detach();
    DestroyWindow(owner);
}

// Standard error, captured around one call.
template <typename F> std::string CaptureErrors(F f) {
    pvtest::TempDir dir;
    std::string path = (dir / "err").string();
    fflush(stderr);
    int saved = ::dup(2);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return pvtest::ReadFile(path);
}

std::string U8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

TEST(MessageBoxes, HeadlessBoxesAreWrittenAsJsonAndAnsweredWithTheFirstButton) {
    HWND owner = pvtest::MakeWindow({}, WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
    CWnd window;
    window.Attach(owner);
    struct Case {
        std::function<int()> show;
        int answer;
        std::string line;
    } cases[] = {
        {[] { return MessageBoxA(nullptr, "下载 a 文件失败", "更新失败", MB_ICONINFORMATION); },
         IDOK,
         U8(u8R"({"event":"messagebox","caption":"更新失败","text":"下载 a 文件失败","type":64})")},
        {[] { return AfxMessageBox("大厅传参错误"); }, IDOK,
         U8(u8R"({"event":"messagebox","caption":"platform_tests","text":"大厅传参错误","type":48})")},
        {[] { return AfxMessageBox("x", MB_YESNO | MB_ICONSTOP); }, IDYES,
         R"({"event":"messagebox","caption":"platform_tests","text":"x","type":20})"},
        {[&] { return window.MessageBox("q\"", nullptr, MB_RETRYCANCEL); }, IDRETRY,
         R"({"event":"messagebox","caption":"platform_tests","text":"q\"","type":5})"},
        {[&] { return window.MessageBox("t", "c", MB_ABORTRETRYIGNORE); }, IDABORT,
         R"({"event":"messagebox","caption":"c","text":"t","type":2})"},
    };
    for (const Case& c : cases) {
        int answer = 0;
        std::string out = CaptureErrors([&] { answer = c.show(); });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(out, c.line + "\n");
    }
    EXPECT_TRUE(IsWindowEnabled(owner));
    window.Detach();
    DestroyWindow(owner);
    std::string out = CaptureErrors([&] { EXPECT_EQ(MessageBoxA(owner, "t", "c", MB_OK), 0); });
    EXPECT_EQ(out, "") << "a box whose owner is gone is not shown";
}

TEST(MessageBoxes, ABoxFromAWorkerDisablesItsOwnerWhileTheOwnerKeepsWorking) {
    pv::HoldMessageBoxes(true);
    std::atomic<int> sentHandled{0};
    HWND owner = pvtest::MakeWindow(
        [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_USER + 1) {
                return ++sentHandled;
            }
            if (msg == WM_USER + 2) {
                PostQuitMessage(0);
                return 0;
            }
            return std::nullopt;
        },
        WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
    HWND child = pvtest::MakeWindow({}, WS_CHILD | WS_VISIBLE, {0, 0, 5, 5}, owner, 2);
    auto worker = std::async(std::launch::async, [&] {
        int answer = MessageBoxA(child, "text", "caption", MB_OKCANCEL);
        PostMessageA(owner, WM_USER + 2, 0, 0);
        return answer;
    });
    auto tester = std::async(std::launch::async, [&] {
        pv::MessageBoxInfo box;
        EXPECT_TRUE(pv::WaitForMessageBox(box, 60));
        EXPECT_EQ(box.owner, owner); // the top-level window of the child it was given
        EXPECT_EQ(box.caption, "caption");
        EXPECT_FALSE(IsWindowEnabled(owner));
        // The owner's thread still answers what is sent to it.
        EXPECT_EQ(SendMessageA(owner, WM_USER + 1, 0, 0), 1);
        EXPECT_TRUE(pv::AnswerMessageBox(box.id, IDCANCEL));
        EXPECT_FALSE(pv::AnswerMessageBox(box.id, IDOK));
    });
    MSG m;
    std::string out = CaptureErrors([&] {
        while (GetMessageA(&m, nullptr, 0, 0)) {
            DispatchMessageA(&m);
        }
    });
    tester.get();
    EXPECT_EQ(worker.get(), IDCANCEL);
    EXPECT_EQ(out,
              "{\"event\":\"messagebox\",\"caption\":\"caption\",\"text\":\"text\",\"type\":1}\n");
    EXPECT_TRUE(IsWindowEnabled(owner));
    pv::HoldMessageBoxes(false);

    // The owner's thread no longer runs its loop: the box returns at once.
    EXPECT_FALSE(pv::IsWindowThreadListening(owner));
    auto late = std::async(std::launch::async, [&] { return MessageBoxA(owner, "t", "c", MB_OK); });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(late.get(), 0);
    DestroyWindow(owner);
}

} // namespace
