// The lobby reached through its window, against the stand-in lobby as a real second process:
// the messages it is sent, and a lobby that does not answer.
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"
#include "updater/app/lobby_window.h"

#include <gtest/gtest.h>

namespace {

// Each test has a runtime folder of its own, so lobbies that other tests start alongside are
// not found here.
class LobbyWindowTest : public ::testing::Test {
protected:
    pvtest::TempDir dir;
    pvtest::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().c_str()};
    WindowLobby window_lobby;
};

TEST_F(LobbyWindowTest, TheLobbyIsToldOfAnInstallationAndAskedToClose) {
    // Without a lobby nothing is found and nothing waits.
    EXPECT_FALSE(window_lobby.IsOpen());
    EXPECT_FALSE(window_lobby.AskToClose());
    window_lobby.TellInstalled(6000);

    pvtest::StandInLobby stand_in;
    pvtest::Child& lobby = stand_in.child;
    ASSERT_EQ(lobby.ReadLine(), "ready");
    EXPECT_TRUE(window_lobby.IsOpen());
    for (std::int32_t id : {2001, 6000})
        window_lobby.TellInstalled(id);
    EXPECT_EQ(lobby.ReadLine(), "2024 20 2001");
    EXPECT_EQ(lobby.ReadLine(), "2024 20 6000");
    EXPECT_TRUE(window_lobby.AskToClose());
    EXPECT_EQ(lobby.ReadLine(), "1128 1 0");
    EXPECT_EQ(lobby.Wait(), 0);
}

TEST_F(LobbyWindowTest, AStoppedLobbyHoldsUpTheTellingForNoLongerThanADeadline) {
    pvtest::StandInLobby stand_in;
    pvtest::Child& lobby = stand_in.child;
    ASSERT_EQ(lobby.ReadLine(), "ready");
    {
        // As Ctrl-Z, a debugger or a frozen group would leave it: its window's socket still
        // takes the connection, and nothing answers.
        pvtest::StoppedChild stopped(lobby.pid());
        ASSERT_TRUE(stopped.stopped());
        ASSERT_TRUE(pvtest::ReturnsWithin(
            30, [&] { window_lobby.TellInstalled(2001); }, [&] { stopped.Resume(); }))
            << "telling the stopped lobby waited on it";
    }
    // A lobby that was not found was told nothing: the first message it gets once it goes on
    // is the test's own.
    EXPECT_EQ(SendMessageA(FindWindowA("MoxQuenloft", nullptr), 1128, 1, 0), 1);
    EXPECT_EQ(lobby.ReadLine(), "1128 1 0");
    EXPECT_EQ(lobby.Wait(), 0);
}

} // namespace
