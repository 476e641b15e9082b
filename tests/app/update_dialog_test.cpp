// The update dialog's answers to the worker's notifications and to the player, in process:
// the dialog is made from its template with its controls bound, and a real second thread
// plays the worker. The set-up from the command line onwards is tested end to end with the
// real program (updater_run_test.cpp).
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/user/window_input.h"
#include "tests/support/test_support.h"
#include "updater/app/update_dialog.h"
#include "updater/app/updater_app.h"
#include "updater/res/resource_ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace {

// The dialog without its set-up: only the data exchange runs, and the worker is the test's.
class BareUpdateDialog : public UpdateDialog {
public:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_hWndWorker = m_hWnd;
        ShowWindow(SW_SHOW);
        return TRUE;
    }
    UpdateEngine& Engine() { return m_engine; }
    UpdateCommand& Command() { return m_command; }
};

std::pair<int, int> Range(HWND bar) {
    PBRANGE range;
    SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    return {range.iLow, range.iHigh};
}
int Pos(HWND bar) {
    return static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
}

class UpdateDialogTest : public ::testing::Test {
protected:
    UpdateDialogTest() {
        INITCOMMONCONTROLSEX controls;
        controls.dwICC = ICC_WIN95_CLASSES;
        InitCommonControlsEx(&controls);
        wake_ = CreateWindowExA(0, "static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
        dialog.Create(IDD_UPDATE_DIALOG);
        hwnd = dialog.GetSafeHwnd();
        file_bar = GetDlgItem(hwnd, 1000);
        total_bar = GetDlgItem(hwnd, 1003);
        cancel = GetDlgItem(hwnd, IDCANCEL);
    }
    ~UpdateDialogTest() override {
        pv::HoldMessageBoxes(false);
        DestroyWindow(wake_);
    }

    // Runs the call on a second thread while this one, the dialog's, handles what it sends;
    // true when it returned within a minute.
    bool OnWorker(std::function<void()> call, std::function<void()> while_waiting = {}) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
            PostMessageA(wake_, WM_NULL, 0, 0);
        });
        bool in_time = Pump([&] { return done.load(); }, while_waiting);
        if (!in_time) {
            // Let a held box go, so the thread can be joined.
            pv::MessageBoxInfo box;
            while (pv::WaitForMessageBox(box, 0))
                pv::AnswerMessageBox(box.id, IDOK);
            Pump([&] { return done.load(); });
        }
        worker.join();
        return in_time;
    }
    void Notify(std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text = nullptr) {
        ASSERT_TRUE(OnWorker([&] { dialog.UpdateNotify(a, b, code, text); }));
    }

    // Handles this thread's messages until the condition holds; false after a minute.
    bool Pump(const std::function<bool()>& until, const std::function<void()>& each = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!until()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (each)
                each();
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                // As the application's loop does: dialog keys first.
                if (!app.PreTranslateMessage(&m)) {
                    TranslateMessage(&m);
                    DispatchMessageA(&m);
                }
            } else {
                std::this_thread::yield();
            }
        }
        return true;
    }
    void HandlePending() {
        Pump([] {
            MSG m;
            return !PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
        });
    }

    UpdaterApp app;
    BareUpdateDialog dialog;
    HWND hwnd = nullptr;
    HWND file_bar = nullptr;
    HWND total_bar = nullptr;
    HWND cancel = nullptr;

private:
    HWND wake_ = nullptr;
};

TEST_F(UpdateDialogTest, ProgressShowsWholeKilobytes) {
    ASSERT_TRUE(IsWindow(hwnd));
    // Before any file size, the bars keep the range they have.
    const auto initial = Range(file_bar);
    Notify(3 * 1024 + 1023, 10 * 1024, NotifyProgress);
    EXPECT_EQ(Range(file_bar), initial);
    EXPECT_EQ(Pos(file_bar), 3);
    EXPECT_EQ(Pos(total_bar), 10);

    Notify(0, 5000, NotifyFileSize);
    EXPECT_EQ(Range(file_bar), std::make_pair(0, 4));
    EXPECT_EQ(Pos(file_bar), 0);
    Notify(4096, 20 * 1024, NotifyProgress);
    EXPECT_EQ(Pos(file_bar), 4);
    EXPECT_EQ(Pos(total_bar), 20);

    // A file under a kilobyte has an empty range.
    Notify(0, 1023, NotifyFileSize);
    EXPECT_EQ(Range(file_bar), std::make_pair(0, 0));
    EXPECT_EQ(Pos(file_bar), 0);
}

TEST_F(UpdateDialogTest, CodesThatAreNotTheDialogsChangeNothing) {
    pv::HoldMessageBoxes(true);
    Notify(0, 8192, NotifyFileSize);
    Notify(2048, 4096, NotifyProgress);
    // The engine's codes that change nothing visible, and values that are none of its codes.
    const std::int32_t codes[] = {
        0, NotifyFileStart, 2, NotifyFileDone, NotifyInstallStart, 10, 31, 33, -1};
    for (std::int32_t code : codes) {
        Notify(1 << 20, 1 << 20, code, "x");
        EXPECT_EQ(Range(file_bar), std::make_pair(0, 8)) << code;
        EXPECT_EQ(Pos(file_bar), 2) << code;
        EXPECT_EQ(Pos(total_bar), 4) << code;
        EXPECT_TRUE(IsWindowEnabled(cancel)) << code;
        EXPECT_TRUE(IsWindow(hwnd)) << code;
    }
    pv::MessageBoxInfo box;
    EXPECT_FALSE(pv::WaitForMessageBox(box, 0));
}

TEST_F(UpdateDialogTest, DownloadsDoneDisablesCancelWhichThenClosesAtOnce) {
    Notify(0, 0, NotifyDownloadsDone);
    EXPECT_FALSE(IsWindowEnabled(cancel));
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(UpdateDialogTest, CancelledAndInstalledCloseTheWindow) {
    for (std::int32_t code : {NotifyCancelled, NotifyInstallDone}) {
        BareUpdateDialog other;
        other.Create(IDD_UPDATE_DIALOG);
        other.Command().update_id = 2001;
        HWND window = other.GetSafeHwnd();
        ASSERT_TRUE(OnWorker([&] { other.UpdateNotify(0, 0, code, nullptr); }));
        EXPECT_FALSE(IsWindow(window)) << code;
    }
}

TEST_F(UpdateDialogTest, AFailureIsShownOwnedByTheDialogUnderTheErrorMsgCaption) {
    pv::HoldMessageBoxes(true);
    pv::MessageBoxInfo box;
    bool seen = false;
    ASSERT_TRUE(OnWorker([&] { dialog.UpdateNotify(0, 0, NotifyFailed, "下载 a.txt 文件失败"); },
                         [&] {
                             if (seen || !pv::WaitForMessageBox(box, 0))
                                 return;
                             seen = true;
                             // The owner takes no input while the box is open.
                             EXPECT_FALSE(IsWindowEnabled(hwnd));
                             pv::AnswerMessageBox(box.id, IDOK);
                         }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(box.owner, hwnd);
    EXPECT_EQ(box.text, "下载 a.txt 文件失败");
    EXPECT_EQ(box.caption, "更新失败，请到" PELLUVAR_DOWNLOAD_SITE "下载最新版本");
    EXPECT_EQ(box.type, 0x40u);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(UpdateDialogTest, OnceTheWindowIsGoneNotificationsShowNothing) {
    pv::HoldMessageBoxes(true);
    dialog.Command().update_id = 6000;
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    ASSERT_FALSE(IsWindow(hwnd));
    for (std::int32_t code : {NotifyFileSize, NotifyProgress, NotifyDownloadsDone, NotifyCancelled,
                              NotifyInstallDone, NotifyFailed})
        EXPECT_TRUE(OnWorker([&] { dialog.UpdateNotify(0, 4096, code, "下载 a.txt 文件失败"); }))
            << "code " << code << " waited for something";
    pv::MessageBoxInfo box;
    EXPECT_FALSE(pv::WaitForMessageBox(box, 0));
}

TEST_F(UpdateDialogTest, CancelDuringTheDownloadsAsksTheWorkerToStop) {
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(cancel));
    EXPECT_TRUE(dialog.Engine().IsCancelled());
    EXPECT_FALSE(IsWindowEnabled(cancel));
    // The window waits for the worker's answer.
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(UpdateDialogTest, EscapeIsCancel) {
    pv::InjectKey(VK_ESCAPE, true);
    pv::InjectKey(VK_ESCAPE, false);
    HandlePending();
    EXPECT_TRUE(dialog.Engine().IsCancelled());
}

TEST_F(UpdateDialogTest, CloseDestroysTheWindowWithoutCancelling) {
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(dialog.Engine().IsCancelled());
    // But no installation may start behind the closed window, whatever the worker is doing.
    EXPECT_TRUE(dialog.Engine().IsInstallRefused());
}

TEST_F(UpdateDialogTest, TheMinimiseButtonMinimises) {
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDC_MINIMISE, BN_CLICKED), 0);
    EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(UpdateDialogTest, TheLeftButtonAloneDragsTheWindow) {
    // The window follows the pointer from where the drag began: the first move with the
    // button down.
    struct Case {
        bool shift;
        int moved;
    };
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        RECT before;
        GetWindowRect(hwnd, &before);
        // A point of the panel itself, away from the controls.
        const int x = before.left + 20;
        const int y = before.bottom - 8;
        if (c.shift)
            pv::InjectKey(VK_SHIFT, true);
        pv::InjectMouse(pv::Mouse::Move, x, y);
        pv::InjectMouse(pv::Mouse::LeftDown, x, y);
        pv::InjectMouse(pv::Mouse::Move, x + 5, y + 3);
        pv::InjectMouse(pv::Mouse::Move, x + 30, y - 20);
        pv::InjectMouse(pv::Mouse::LeftUp, x + 30, y - 20);
        if (c.shift)
            pv::InjectKey(VK_SHIFT, false);
        HandlePending();
        RECT after;
        GetWindowRect(hwnd, &after);
        EXPECT_EQ(after.left - before.left, 25 * c.moved) << "shift " << c.shift;
        EXPECT_EQ(after.top - before.top, -23 * c.moved) << "shift " << c.shift;
    }
}

} // namespace
