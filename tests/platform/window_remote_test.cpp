// Windows of other processes, through the stand-in lobby started as a real second process.
#include "platform/message.h"
#include "platform/window.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

constexpr UINT kCloseForUpdate = 1128;
constexpr UINT kInstalled = 2024;

// Each test has a runtime folder of its own, so lobbies that other tests start alongside are
// not found here.
class RemoteWindows : public ::testing::Test {
protected:
    std::filesystem::path Sockets() const { return dir_ / "pelluvar"; }

    pvtest::TempDir dir_;
    pvtest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
};

TEST_F(RemoteWindows, TheLobbyIsFoundAnswersRecordsAndLeavesOnRequest) {
    // Started under the lobby's own name it behaves the same.
    std::filesystem::path exe = dir_ / "Quenloft.exe";
    std::filesystem::copy_file(pvtest::BinPath("lobby-stub"), exe);
    std::filesystem::path log = dir_ / "lobby.log";
    EXPECT_EQ(FindWindowA("MoxQuenloft", nullptr), nullptr);
    pvtest::Child lobby({exe.string(), "--log", log.string()});
    ASSERT_EQ(lobby.ReadLine(), "ready");

    HWND hwnd = FindWindowA("MoxQuenloft", nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(FindWindowA("moxquenloft", nullptr), hwnd);
    EXPECT_EQ(FindWindowA("NoSuchLobby", nullptr), nullptr);

    // A send returns once the lobby has handled it, with its answer.
    EXPECT_EQ(SendMessageA(hwnd, kInstalled, 20, 6000), 1);
    EXPECT_EQ(pvtest::ReadFile(log), "2024 20 6000\n");
    EXPECT_EQ(lobby.ReadLine(), "2024 20 6000");

    EXPECT_TRUE(PostMessageA(hwnd, kInstalled, 20, 2001));
    EXPECT_EQ(lobby.ReadLine(), "2024 20 2001");

    // Messages whose parameters could be pointers never cross.
    EXPECT_EQ(SendMessageA(hwnd, WM_SETTEXT, 0, 0), 0);
    EXPECT_FALSE(PostMessageA(hwnd, WM_GETTEXT, 0, 0));

    EXPECT_EQ(SendMessageA(hwnd, kCloseForUpdate, 1, 0), 1);
    EXPECT_EQ(FindWindowA("MoxQuenloft", nullptr), nullptr);
    int status = lobby.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(pvtest::ReadFile(log), "2024 20 6000\n2024 20 2001\n1128 1 0\n");
    EXPECT_EQ(SendMessageA(hwnd, kInstalled, 20, 6000), 0);
    EXPECT_TRUE(std::filesystem::is_empty(Sockets()));
}

TEST_F(RemoteWindows, AKilledProcessesWindowIsNeverFound) {
    pvtest::Child lobby({pvtest::BinPath("lobby-stub").string()});
    ASSERT_EQ(lobby.ReadLine(), "ready");
    HWND hwnd = FindWindowA("MoxQuenloft", nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 5, 0, 0), 1);
    EXPECT_EQ(lobby.ReadLine(), "1029 0 0");

    lobby.Kill();
    lobby.Wait();
    EXPECT_FALSE(std::filesystem::is_empty(Sockets())) << "a killed process leaves its socket";
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 5, 0, 0), 0);
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 5, 0, 0));
    EXPECT_EQ(FindWindowA("MoxQuenloft", nullptr), nullptr);
    // ...which the search has cleared away.
    EXPECT_TRUE(std::filesystem::is_empty(Sockets()));
}

TEST_F(RemoteWindows, TheLobbyIgnoresMessagesThatDoNotAskItToClose) {
    pvtest::Child lobby({pvtest::BinPath("lobby-stub").string()});
    ASSERT_EQ(lobby.ReadLine(), "ready");
    HWND hwnd = FindWindowA("MoxQuenloft", nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageA(hwnd, kCloseForUpdate, 0, 0), 1);
    EXPECT_EQ(lobby.ReadLine(), "1128 0 0");
    EXPECT_EQ(FindWindowA("MoxQuenloft", nullptr), hwnd);
    // WM_CLOSE crosses too, and the default handling closes the window.
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(FindWindowA("MoxQuenloft", nullptr), nullptr);
    lobby.Wait();
}

} // namespace
