// The wait before a lobby update, in process, against the stand-in lobby as a real second
// process. The dialog's side of it is tested end to end with the real program
// (updater_ends_test.cpp).
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "tests/support/test_support.h"
#include "updater/app/lobby_wait.h"
#include "updater/app/lobby_window.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr UINT kLobbyGone = WM_USER + 7;

// Each test has a runtime folder of its own, so lobbies that other tests start alongside are
// not found here; the window that is told when the wait ends belongs to this thread.
class LobbyWaitTest : public ::testing::Test {
protected:
    LobbyWaitTest() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "PvLobbyWaitTest";
        RegisterClassA(&windowClass);
        notify = CreateWindowExA(0, "PvLobbyWaitTest", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
    }
    ~LobbyWaitTest() override { DestroyWindow(notify); }

    // Whether the wait told the window that the lobby is gone within `seconds`.
    bool ToldWithin(int seconds) {
        return pvtest::WaitUntil(
            [&] {
                MSG m;
                return PeekMessageA(&m, notify, kLobbyGone, kLobbyGone, PM_REMOVE) != FALSE;
            },
            seconds);
    }

    pvtest::TempDir dir;
    pvtest::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().c_str()};
    HWND notify = nullptr;
};

TEST_F(LobbyWaitTest, ALobbyThatClosesWhenAskedEndsTheWait) {
    ASSERT_NE(notify, nullptr);
    pvtest::StandInLobby stand_in;
    ASSERT_EQ(stand_in.child.ReadLine(), "ready");
    LobbyWait wait;
    wait.Start(std::make_shared<WindowLobby>(), notify, kLobbyGone);
    EXPECT_TRUE(ToldWithin(30));
    wait.Stop();
    EXPECT_EQ(stand_in.child.ReadLine(), "1128 1 0");
    EXPECT_EQ(stand_in.child.Wait(), 0);
}

TEST_F(LobbyWaitTest, AStoppedLobbyEndsTheWaitAsOneThatIsGone) {
    ASSERT_NE(notify, nullptr);
    pvtest::StandInLobby stand_in;
    ASSERT_EQ(stand_in.child.ReadLine(), "ready");
    pvtest::StoppedChild stopped(stand_in.child.pid());
    ASSERT_TRUE(stopped.stopped());

    LobbyWait wait;
    wait.Start(std::make_shared<WindowLobby>(), notify, kLobbyGone);
    const bool told = ToldWithin(30);
    // A wait still asking is left to the end of the test once the lobby goes on.
    stopped.Resume();
    EXPECT_TRUE(told) << "the wait held on to the stopped lobby";
    wait.Stop();

    // It was not found, so it was asked nothing: the first message it gets once it goes on is
    // the test's own.
    EXPECT_EQ(SendMessageA(FindWindowA("MoxQuenloft", nullptr), 1128, 0, 0), 1);
    EXPECT_EQ(stand_in.child.ReadLine(), "1128 0 0");
}

} // namespace
