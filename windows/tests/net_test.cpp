// HTTP over the system's WinINet, under Wine, against tests/server.py on 127.0.0.1, which
// with_server.py runs around the program (tests/support/driven_server.h).
// Before <windows.h>, which the platform's headers bring.
#include <winsock2.h>

#include "platform/base/errors.h"
#include "platform/services/net.h"
#include "tests/support/driven_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

using Server = pvtest::DrivenServer;

class WindowsNetTest : public ::testing::Test {
protected:
    Server server;
    CInternetSession session{"WindowsNetTest"};
};

std::vector<UINT> ReadBlocks(CHttpFile& file, std::string& body) {
    std::vector<UINT> sizes;
    char block[8192];
    for (;;) {
        UINT n = file.Read(block, sizeof block);
        sizes.push_back(n);
        if (n == 0)
            return sizes;
        body.append(block, n);
    }
}

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const pv::InternetError& e) {
        return e.what();
    }
    return "";
}

// What WinINet itself says of an error code, as the error texts must carry it.
std::string WinInetWords(DWORD code) {
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleA("wininet.dll"), code, 0, text, sizeof text, nullptr);
    std::string words(text, n);
    while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' '))
        words.pop_back();
    return words;
}

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int UnusedPort() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("no sockets");
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    closesocket(s);
    WSACleanup();
    return ntohs(addr.sin_port);
}

// Looks at ready until it holds, for 30 seconds at most.
void WaitFor(const std::function<bool()>& ready) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!ready() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(WindowsNetTest, StatusLengthAndBodyOfAFoundAndAMissingFile) {
    server.Put("xml/m.xml", "<manifest/>");
    struct Case {
        const char* path;
        DWORD status;
        std::string body_start;
    } cases[] = {
        {"/xml/m.xml", 200, "<manifest/>"},
        {"/xml/none.xml", 404, "<html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = session.OpenURL(server.Url(c.path).c_str());
        DWORD status = 0, length = 0;
        ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status));
        EXPECT_EQ(status, c.status);
        ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
        std::string body;
        ReadBlocks(*file, body);
        EXPECT_EQ(length, body.size());
        EXPECT_EQ(body.rfind(c.body_start, 0), 0u) << body;

        pv::HttpResponse r = pv::HttpGet(session, server.Url(c.path).c_str());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, body);
    }
    // Without the level's number flag, or for another level, there is no answer.
    auto file = session.OpenURL(server.Url("/xml/m.xml").c_str());
    DWORD value = 0;
    EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_STATUS_CODE, value));
    EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_DATE | HTTP_QUERY_FLAG_NUMBER, value));
}

TEST_F(WindowsNetTest, TheAgentAndNoCacheReachTheServer) {
    server.Put("m.xml", "x");
    pv::HttpGet(session, server.Url("/m.xml").c_str());
    pv::HttpGet(session, server.Url("/m.xml").c_str());
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& request : requests) {
        EXPECT_NE(request.find("\"user_agent\": \"WindowsNetTest\""), std::string::npos) << request;
        EXPECT_NE(request.find("\"cache_control\": \"no-cache\""), std::string::npos) << request;
    }
}

TEST_F(WindowsNetTest, RedirectsAreFollowed) {
    server.Put("new/m.xml", "moved here");
    server.SetRules(R"([{"path": "/old/m.xml", "redirect": "/new/m.xml"}])");
    pv::HttpResponse r = pv::HttpGet(session, server.Url("/old/m.xml").c_str());
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "moved here");
}

TEST_F(WindowsNetTest, ARedirectLoopEndsWithAnErrorAfterTenRedirects) {
    // Answered at once, each redirect is a sign of life: only a count of them ends the loop.
    server.SetRules(R"([{"path": "/loop/m.xml", "redirect": "/loop/m.xml"},
                        {"path": "/hop1", "redirect": "/hop2"},
                        {"path": "/hop2", "redirect": "/hop3"},
                        {"path": "/hop3", "redirect": "/xml/m.xml"}])");
    server.Put("xml/m.xml", "three hops away");
    const std::string url = server.Url("/loop/m.xml");
    const auto start = Clock::now();
    std::string text;
    try {
        pv::HttpGet(session, url.c_str());
    } catch (const pv::InternetError& e) {
        text = e.what();
    }
    EXPECT_LT(SecondsSince(start), 30.0);
    EXPECT_NE(text.find(url + ": redirected more than 10 times"), std::string::npos) << text;
    std::size_t asked = 0;
    for (const std::string& request : server.Requests())
        asked += request.find("/loop/m.xml") != std::string::npos;
    EXPECT_EQ(asked, 11u);
    // A package whose address loops fails the same way, however it is opened.
    EXPECT_THROW(session.OpenURL(url.c_str()), pv::InternetError);

    pv::HttpResponse r = pv::HttpGet(session, server.Url("/hop1").c_str());
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "three hops away");
}

TEST_F(WindowsNetTest, ReadsFullBlocksUntilTheBodyEnds) {
    std::string body = Pattern(20000);
    server.Put("7Zip/a.tl", body);
    auto file = session.OpenURL(server.Url("/7Zip//a.tl").c_str());
    DWORD length = 0;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
    EXPECT_EQ(length, 20000u);
    std::string got;
    EXPECT_EQ(ReadBlocks(*file, got), (std::vector<UINT>{8192, 8192, 3616, 0}));
    EXPECT_EQ(got, body);
    EXPECT_EQ(file->Read(got.data(), 1), 0u);
    file->Close();
    file->Close();
    char c;
    EXPECT_EQ(file->Read(&c, 1), 0u);
}

TEST_F(WindowsNetTest, BodiesWithoutALengthAreReadToTheEnd) {
    const std::string body = Pattern(20000);
    server.Put("a.tl", body);
    for (const char* rule :
         {R"({"path": "*", "content_length": "omit"})", R"({"path": "*", "chunked": true})"}) {
        SCOPED_TRACE(rule);
        server.SetRules(std::string("[") + rule + "]");
        auto file = session.OpenURL(server.Url("/a.tl").c_str());
        DWORD length = 0;
        EXPECT_FALSE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
        std::string got;
        EXPECT_EQ(ReadBlocks(*file, got), (std::vector<UINT>{8192, 8192, 3616, 0}));
        EXPECT_EQ(got, body);
    }
}

TEST_F(WindowsNetTest, ContentLengthQueries) {
    struct Case {
        const char* rule;
        BOOL known;
        DWORD length;
    } cases[] = {
        {R"({"path": "*", "body": "abc", "content_length": "omit"})", FALSE, 0},
        {R"({"path": "*", "body": "abc", "content_length": 4294967295, "stall_after": 3})", TRUE,
         4294967295u},
        {R"({"path": "*", "body": "abc", "content_length": 4294967296, "stall_after": 3})", FALSE,
         0},
        {R"({"path": "*", "body": "", "status": 500})", TRUE, 0},
    };
    for (const Case& c : cases) {
        server.SetRules(std::string("[") + c.rule + "]");
        auto file = session.OpenURL(server.Url("/x.tl").c_str());
        DWORD length = 0;
        EXPECT_EQ(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length),
                  c.known)
            << c.rule;
        if (c.known) {
            EXPECT_EQ(length, c.length) << c.rule;
        }
    }
}

TEST_F(WindowsNetTest, BodyShorterThanItsLengthIsAnError) {
    server.Put("a.tl", Pattern(30000));
    for (const char* rule :
         {R"({"path": "*", "drop_after": 10000})", R"({"path": "*", "content_length": 40000})"}) {
        server.SetRules(std::string("[") + rule + "]");
        std::string url = server.Url("/a.tl");
        std::string text = ErrorOf([&] {
            auto file = session.OpenURL(url.c_str());
            std::string got;
            ReadBlocks(*file, got);
        });
        EXPECT_EQ(text.rfind(url + ": ", 0), 0u) << rule << ": " << text;
    }
}

TEST_F(WindowsNetTest, StallsEndWithAnErrorWithinABound) {
    server.Put("a.tl", Pattern(30000));
    session.SetStallTimeout(1);
    std::string url = server.Url("/a.tl");

    server.SetRules(R"([{"path": "*", "stall_after": 8192}])");
    auto file = session.OpenURL(url.c_str());
    char block[8192];
    EXPECT_EQ(file->Read(block, sizeof block), 8192u);
    auto start = Clock::now();
    std::string text = ErrorOf([&] { file->Read(block, sizeof block); });
    EXPECT_LT(SecondsSince(start), 20.0);
    EXPECT_EQ(text.rfind(url + ": the server sent nothing for 1 seconds (", 0), 0u) << text;
    EXPECT_NE(text.find(WinInetWords(ERROR_INTERNET_TIMEOUT)), std::string::npos) << text;

    server.SetRules(R"([{"path": "*", "stall_headers": true}])");
    start = Clock::now();
    text = ErrorOf([&] { session.OpenURL(url.c_str()); });
    EXPECT_LT(SecondsSince(start), 20.0);
    EXPECT_EQ(text.rfind(url + ": the server sent nothing for 1 seconds (", 0), 0u) << text;
}

TEST_F(WindowsNetTest, TheWholeAnswerMustArriveWithinTheLimitAndTheSize) {
    session.SetStallTimeout(600);
    server.SetRules(R"([{"path": "/slow", "trickle_ms": 20},
                        {"path": "/held", "stall_headers": true}])");
    for (const char* path : {"/slow", "/held"}) {
        SCOPED_TRACE(path);
        std::string url = server.Url(path);
        auto start = Clock::now();
        std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str(), 2); });
        EXPECT_LT(SecondsSince(start), 20.0);
        EXPECT_EQ(text.rfind(url + ": the answer did not arrive whole in time", 0), 0u) << text;
    }

    server.Put("big.tl", Pattern(70000));
    std::string url = server.Url("/big.tl");
    EXPECT_EQ(pv::HttpGet(session, url.c_str(), 60, 70000).body.size(), 70000u);
    EXPECT_EQ(ErrorOf([&] { pv::HttpGet(session, url.c_str(), 60, 69999); }),
              url + ": the answer is longer than 69999 bytes");
}

// Aborts from this thread once another is blocked in f (it calls blocked() first) and
// returns what f failed with.
std::string AbortWhileBlocked(CInternetSession& session,
                              const std::function<void(const std::function<void()>&)>& f) {
    std::mutex mutex;
    std::condition_variable changed;
    bool blocked = false;
    auto reader = std::async(std::launch::async, [&] {
        return ErrorOf([&] {
            f([&] {
                std::lock_guard<std::mutex> lock(mutex);
                blocked = true;
                changed.notify_all();
            });
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return blocked; }))
            return "never blocked";
    }
    auto start = Clock::now();
    session.Abort();
    if (reader.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return "still blocked";
    EXPECT_LT(SecondsSince(start), 10.0);
    return reader.get();
}

TEST_F(WindowsNetTest, AbortEndsABlockedCallAndEveryLaterOpen) {
    server.Put("a.tl", Pattern(30000));
    server.SetRules(R"([{"path": "/read.tl", "stall_after": 100},
                        {"path": "/open.tl", "stall_headers": true}])");
    struct Case {
        const char* path;
        // Blocks in a call of the session, telling blocked() first.
        std::function<void(CInternetSession&, const std::string&, const std::function<void()>&)>
            run;
    } cases[] = {
        {"/read.tl",
         [](CInternetSession& target, const std::string& url,
            const std::function<void()>& blocked) {
             auto file = target.OpenURL(url.c_str());
             char block[8192];
             ASSERT_EQ(file->Read(block, 50), 50u);
             blocked();
             file->Read(block, sizeof block);
         }},
        // The open is under way once the server has the request; it never answers.
        {"/open.tl",
         [this](CInternetSession& target, const std::string& url,
                const std::function<void()>& blocked) {
             std::thread watch([&] {
                 WaitFor([&] { return !server.Requests().empty(); });
                 blocked();
             });
             std::string text = ErrorOf([&] { target.OpenURL(url.c_str()); });
             watch.join();
             throw pv::InternetError(text);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CInternetSession aborted("WindowsNetTest");
        aborted.SetStallTimeout(600);
        std::string url = server.Url(c.path);
        std::string text = AbortWhileBlocked(
            aborted, [&](const std::function<void()>& blocked) { c.run(aborted, url, blocked); });
        EXPECT_EQ(text, url + ": the transfer was aborted");
        EXPECT_EQ(ErrorOf([&] { aborted.OpenURL(url.c_str()); }),
                  url + ": the transfer was aborted");
        EXPECT_EQ(ErrorOf([&] { pv::HttpGet(aborted, url.c_str()); }),
                  url + ": the transfer was aborted");
        server.ForgetRequests();
    }
}

TEST_F(WindowsNetTest, RefusedConnectionIsDescribedByWinInet) {
    std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/m.xml";
    std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str()); });
    ASSERT_EQ(text.rfind(url + ": ", 0), 0u) << text;
    std::string words = WinInetWords(ERROR_INTERNET_CANNOT_CONNECT);
    ASSERT_FALSE(words.empty()) << "wininet.dll describes no ERROR_INTERNET_CANNOT_CONNECT";
    EXPECT_EQ(text, url + ": " + words + " (12029)");
}

} // namespace
