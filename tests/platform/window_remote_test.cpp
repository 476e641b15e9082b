// Windows of other processes, through the stand-in lobby started as a real second process, and
// through the helper's window, whose thread answers only when the test says so. Clients of
// their own speak the socket's protocol by hand where a test needs half lines or garbage.
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT kCloseForUpdate = 1128;
constexpr UINT kInstalled = 2024;

// A client of a window socket that writes exactly what a test tells it to, whole lines, half
// lines or garbage, and reads what comes back.
class RawClient {
public:
    explicit RawClient(const std::filesystem::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            throw std::runtime_error("socket failed");
        // A listener that stops accepting fails the test instead of hanging it.
        timeval limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            int error = errno;
            ::close(fd_);
            throw std::runtime_error("cannot connect to " + socket.string() + ": " +
                                     std::strerror(error));
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { ::close(fd_); }

    // False when the other side stopped taking bytes before all of them were sent.
    bool Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The answer line without its end; what came so far, behind "cut: ", when the
    // connection ended or stayed silent for 10 s first.
    std::string Reply() {
        std::string line;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            char c;
            if (::poll(&p, 1, 10000) <= 0 || ::recv(fd_, &c, 1, 0) != 1)
                return "cut: " + line;
            if (c == '\n')
                return line;
            line += c;
        }
    }
    // Whether the other side has closed the connection (anything unread is skipped), waiting
    // for that up to `seconds`.
    bool Closed(int seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, std::max<int>(0, static_cast<int>(left.count()))) <= 0)
                return false;
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
    }

private:
    int fd_ = -1;
};

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Each test has a runtime folder of its own, so lobbies that other tests start alongside are
// not found here.
class RemoteWindows : public ::testing::Test {
protected:
    std::filesystem::path Sockets() const { return dir_ / "pelluvar"; }
    std::filesystem::path SocketOf(pid_t pid) const {
        return Sockets() / ("windows-" + std::to_string(pid) + ".sock");
    }
    // A whole FIND from a client of its own, and how long it took to be answered.
    // Waits until the stand-in lobby is ready, and finds its window as FIND answers it.
    void WaitForLobbyWindow(pvtest::Child& lobby, std::string& found) {
        ASSERT_EQ(lobby.ReadLine(), "ready");
        found = Find(lobby.pid(), "MoxQuenloft");
        ASSERT_TRUE(std::regex_match(found, std::regex("WINDOWS [0-9]+"))) << found;
    }
    std::string Find(pid_t pid, const std::string& className,
                     std::chrono::steady_clock::duration* took = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        RawClient client(SocketOf(pid));
        client.Send("FIND " + className + "\n");
        std::string reply = client.Reply();
        if (took)
            *took = std::chrono::steady_clock::now() - start;
        return reply;
    }

    pvtest::TempDir dir_;
    pvtest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
};

TEST_F(RemoteWindows, TheLobbyIsFoundAnswersRecordsAndLeavesOnRequest) {
    // Started under the lobby's own name it behaves the same.
    std::filesystem::path exe = dir_ / "Quenloft.exe";
    std::filesystem::copy_file(pvtest::BinPath("stand-in-lobby"), exe);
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
    pvtest::Child lobby({pvtest::BinPath("stand-in-lobby").string()});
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
    pvtest::Child lobby({pvtest::BinPath("stand-in-lobby").string()});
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

TEST_F(RemoteWindows, ClientsHoldingHalfALineDelayNoOtherClient) {
    pvtest::StandInLobby stand_in;
    pvtest::Child& lobby = stand_in.child;
    std::string found;
    ASSERT_NO_FATAL_FAILURE(WaitForLobbyWindow(lobby, found));

    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 32; ++i) {
        holders.push_back(std::make_unique<RawClient>(SocketOf(lobby.pid())));
        ASSERT_TRUE(holders.back()->Send("FIND MoxQuen"));
    }
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(Find(lobby.pid(), "MoxQuenloft", &took), found);
    std::printf("FIND beside 32 clients holding half a line: %.2f ms\n", Milliseconds(took));
    RecordProperty("find_ms", std::to_string(Milliseconds(took)));
    EXPECT_LT(Milliseconds(took), 2000.0);

    // Each holder's half line was kept for it alone.
    for (auto& holder : holders) {
        ASSERT_TRUE(holder->Send("loft\n"));
        EXPECT_EQ(holder->Reply(), found);
    }
}

TEST_F(RemoteWindows, OverlongLinesAndGarbageAreRefusedWithoutHarmingOthers) {
    pvtest::StandInLobby stand_in;
    pvtest::Child& lobby = stand_in.child;
    std::string found;
    ASSERT_NO_FATAL_FAILURE(WaitForLobbyWindow(lobby, found));
    RawClient neighbour(SocketOf(lobby.pid()));
    ASSERT_TRUE(neighbour.Send("FIND MoxQuen"));

    struct Case {
        const char* what;
        std::string request;
        std::string reply;
    };
    const Case cases[] = {
        {"an unknown verb", "HELLO\n", "ERROR"},
        {"too few numbers", "SEND 65536 1024\n", "ERROR"},
        {"a word for a number", "POST 65536 x 0 0\n", "ERROR"},
        {"binary bytes", std::string("\0\xff\xfe\x01garbage\n", 12), "ERROR"},
        {"a line that never ends", std::string(600, 'x'), "ERROR"},
        {"the longest class name", "FIND " + std::string(256, 'C') + "\n", "WINDOWS"},
    };
    for (const auto& c : cases) {
        RawClient client(SocketOf(lobby.pid()));
        client.Send(c.request);
        EXPECT_EQ(client.Reply(), c.reply) << c.what;
        EXPECT_TRUE(client.Closed()) << c.what;
    }

    // Ten megabytes without a line end: the listener stops reading long before the end.
    RawClient flood(SocketOf(lobby.pid()));
    bool sentAll = true;
    std::thread sender([&] { sentAll = flood.Send(std::string(10 << 20, 'F')); });
    EXPECT_EQ(Find(lobby.pid(), "MoxQuenloft"), found);
    sender.join();
    EXPECT_FALSE(sentAll) << "ten megabytes were taken in";
    EXPECT_EQ(flood.Reply(), "ERROR");
    EXPECT_TRUE(flood.Closed());

    ASSERT_TRUE(neighbour.Send("loft\n"));
    EXPECT_EQ(neighbour.Reply(), found);
    EXPECT_EQ(Find(lobby.pid(), "MoxQuenloft"), found);
}

TEST_F(RemoteWindows, MoreClientsThanTheListenerHoldsStillLetANewOneIn) {
    pvtest::StandInLobby stand_in;
    pvtest::Child& lobby = stand_in.child;
    std::string found;
    ASSERT_NO_FATAL_FAILURE(WaitForLobbyWindow(lobby, found));

    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 200; ++i) {
        holders.push_back(std::make_unique<RawClient>(SocketOf(lobby.pid())));
        ASSERT_TRUE(holders.back()->Send("FIND MoxQuen")) << i;
    }
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(Find(lobby.pid(), "MoxQuenloft", &took), found);
    std::printf("FIND beside 200 clients holding half a line: %.2f ms\n", Milliseconds(took));
    EXPECT_LT(Milliseconds(took), 2000.0);

    // The oldest made room, long before any waited out its time; the newest is still served.
    EXPECT_TRUE(holders.front()->Closed(0));
    ASSERT_TRUE(holders.back()->Send("loft\n"));
    EXPECT_EQ(holders.back()->Reply(), found);
}

TEST_F(RemoteWindows, ASendWaitingForItsWindowHoldsUpNoOtherClient) {
    pvtest::Child window({pvtest::BinPath("pv-platform-helper").string(), "window", "PvSlow"});
    ASSERT_EQ(window.ReadLine(), "ready");
    const std::string found = Find(window.pid(), "PvSlow");
    ASSERT_TRUE(std::regex_match(found, std::regex("WINDOWS [0-9]+"))) << found;
    const std::string id = found.substr(8);

    RawClient sender(SocketOf(window.pid()));
    ASSERT_TRUE(sender.Send("SEND " + id + " 1030 7 42\n"));
    ASSERT_EQ(window.ReadLine(), "handling 1030 7 42");
    // A sender that gives up before the window answers.
    {
        RawClient leaving(SocketOf(window.pid()));
        ASSERT_TRUE(leaving.Send("SEND " + id + " 1031 0 5\n"));
    }

    // The window's thread is inside its procedure now, and stays there.
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(Find(window.pid(), "PvSlow", &took), found);
    EXPECT_LT(Milliseconds(took), 2000.0);
    RawClient poster(SocketOf(window.pid()));
    ASSERT_TRUE(poster.Send("POST " + id + " 1032 0 9\n"));
    EXPECT_EQ(poster.Reply(), "POSTED 1");

    ASSERT_TRUE(window.Write("\n"));
    EXPECT_EQ(sender.Reply(), "RESULT 42");
    EXPECT_EQ(window.ReadLine(), "handling 1031 0 5");
    ASSERT_TRUE(window.Write("\n"));
    EXPECT_EQ(window.ReadLine(), "handling 1032 0 9");
    ASSERT_TRUE(window.Write("\n"));
    EXPECT_EQ(Find(window.pid(), "PvSlow"), found);
}

TEST_F(RemoteWindows, SendsPilingUpForAWindowThatDoesNotAnswerTurnAwayNoFind) {
    pvtest::Child window({pvtest::BinPath("pv-platform-helper").string(), "window", "PvSlow"});
    ASSERT_EQ(window.ReadLine(), "ready");
    const std::string found = Find(window.pid(), "PvSlow");
    ASSERT_TRUE(std::regex_match(found, std::regex("WINDOWS [0-9]+"))) << found;
    const std::string id = found.substr(8);

    std::vector<std::unique_ptr<RawClient>> senders;
    for (int i = 0; i < 100; ++i) {
        senders.push_back(std::make_unique<RawClient>(SocketOf(window.pid())));
        ASSERT_TRUE(senders.back()->Send("SEND " + id + " 1030 0 " + std::to_string(i) + "\n"));
    }
    ASSERT_EQ(window.ReadLine(), "handling 1030 0 0");
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(Find(window.pid(), "PvSlow", &took), found);
    EXPECT_LT(Milliseconds(took), 2000.0);

    // Once the window answers again, every sender hears back: its answer, or a refusal for
    // those beyond what the listener keeps waiting; never a silent end.
    window.CloseInput();
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        const std::string reply = senders[i]->Reply();
        if (reply == "RESULT " + std::to_string(i))
            ++answered;
        else
            EXPECT_EQ(reply, "ERROR") << i;
    }
    EXPECT_GE(answered, 32);
    EXPECT_LT(answered, 100) << "the senders kept waiting are not bounded";
    int status = window.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A stopped process's socket still takes connections, and the kernel holds them for it; the
// search must not wait for it beyond a deadline, nor take its silence for a process that is
// gone.
TEST_F(RemoteWindows, AStoppedLobbyIsNotFoundTakesNoPostAndIsFoundOnceItGoesOn) {
    pvtest::StandInLobby stand_in;
    pvtest::Child& lobby = stand_in.child;
    ASSERT_EQ(lobby.ReadLine(), "ready");
    const HWND hwnd = FindWindowA("MoxQuenloft", nullptr);
    ASSERT_NE(hwnd, nullptr);

    pvtest::StoppedChild stopped(lobby.pid());
    ASSERT_TRUE(stopped.stopped());
    const auto resume = [&] { stopped.Resume(); };
    HWND found = hwnd;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pvtest::ReturnsWithin(
        30, [&] { found = FindWindowA("MoxQuenloft", nullptr); }, resume))
        << "the search waited on the stopped lobby";
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("FIND with a stopped lobby: %.2f ms\n", Milliseconds(took));
    RecordProperty("stopped_find_ms", std::to_string(Milliseconds(took)));
    EXPECT_EQ(found, nullptr);

    BOOL posted = TRUE;
    DWORD error = 0;
    ASSERT_TRUE(pvtest::ReturnsWithin(
        30,
        [&] {
            posted = PostMessageA(hwnd, kInstalled, 20, 2001);
            error = GetLastError();
        },
        resume))
        << "the post waited on the stopped lobby";
    EXPECT_FALSE(posted);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(std::filesystem::exists(SocketOf(lobby.pid())))
        << "the socket of a process that is only stopped was removed";

    stopped.Resume();
    EXPECT_EQ(FindWindowA("MoxQuenloft", nullptr), hwnd);
}

TEST_F(RemoteWindows, AStoppedProcessHidesNoWindowOfTheProcessesAfterIt) {
    pvtest::StandInLobby first;
    pvtest::StandInLobby second;
    ASSERT_EQ(first.child.ReadLine(), "ready");
    ASSERT_EQ(second.child.ReadLine(), "ready");
    // The search goes through the sockets in the order of their process ids: the one asked
    // first is stopped.
    const bool firstIsAsked = first.child.pid() < second.child.pid();
    pvtest::Child& asleep = firstIsAsked ? first.child : second.child;
    pvtest::Child& awake = firstIsAsked ? second.child : first.child;

    pvtest::StoppedChild stopped(asleep.pid());
    ASSERT_TRUE(stopped.stopped());
    HWND found = nullptr;
    ASSERT_TRUE(pvtest::ReturnsWithin(
        30, [&] { found = FindWindowA("MoxQuenloft", nullptr); }, [&] { stopped.Resume(); }))
        << "the search waited on the stopped lobby";
    ASSERT_NE(found, nullptr);
    // The running lobby's window it is: a post to it arrives there.
    EXPECT_TRUE(PostMessageA(found, kInstalled, 20, 7));
    EXPECT_EQ(awake.ReadLine(), "2024 20 7");

    // Once it goes on, the one asked first is found first again; the search while it was
    // stopped left nothing for it to act on.
    stopped.Resume();
    const HWND again = FindWindowA("MoxQuenloft", nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, found);
    EXPECT_TRUE(PostMessageA(again, kInstalled, 20, 8));
    EXPECT_EQ(asleep.ReadLine(), "2024 20 8");
}

// A listener whose backlog is full turns a connection away at once (EAGAIN): no answer, but
// no refusal either, so the socket stays, and the search goes on without waiting for room.
TEST_F(RemoteWindows, AFullBacklogIsPassedOverWithoutRemovingTheSocket) {
    pvtest::StandInLobby stand_in;
    ASSERT_EQ(stand_in.child.ReadLine(), "ready");
    // A listener that never accepts, under the name of process id 1, which the search asks
    // before any lobby; its connections stay open until the test ends, however it ends.
    struct Descriptors {
        std::vector<int> fds;
        ~Descriptors() { CloseAll(); }
        void CloseAll() {
            for (int fd : fds)
                ::close(fd);
            fds.clear();
        }
    } open;
    std::filesystem::create_directories(Sockets());
    const std::filesystem::path full = SocketOf(1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    open.fds.push_back(listener);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, full.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    bool turnedAway = false;
    for (int i = 0; i < 100 && !turnedAway; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        open.fds.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            turnedAway = errno == EAGAIN;
    }
    ASSERT_TRUE(turnedAway) << "the backlog never filled";

    HWND found = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // Closing the listener frees a search that waits for room.
    const bool returned = pvtest::ReturnsWithin(
        30, [&] { found = FindWindowA("MoxQuenloft", nullptr); }, [&] { open.CloseAll(); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(returned) << "the search waited for room in the backlog";
    EXPECT_NE(found, nullptr);
    EXPECT_LT(Milliseconds(took), 2000.0) << "a full backlog cost a deadline";
    EXPECT_TRUE(std::filesystem::exists(full)) << "a full backlog was taken for a refusal";
}

} // namespace
