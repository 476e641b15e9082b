// What only the WinINet implementation says: the system's own words for a failure, which the
// error texts carry after ours. What every implementation does is tests/platform/net_test.cpp,
// built into the same program.
#include "platform/base/errors.h"
#include "platform/services/net.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using pvtest::ErrorOf;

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

class WinInetWordsTest : public ::testing::Test {
protected:
    pvtest::HttpTestServer server;
    CInternetSession session{"WinInetWordsTest"};
};

TEST_F(WinInetWordsTest, AStallIsWhatWinInetCallsATimeout) {
    server.Put("a.tl", std::string(30000, 'x'));
    session.SetStallTimeout(1);
    const std::string url = server.Url("/a.tl");
    server.SetRules(R"([{"path": "*", "stall_after": 8192}])");
    auto file = session.OpenURL(url.c_str());
    char block[8192];
    EXPECT_EQ(file->Read(block, sizeof block), 8192u);
    const std::string text = ErrorOf([&] { file->Read(block, sizeof block); });
    const std::string words = WinInetWords(ERROR_INTERNET_TIMEOUT);
    ASSERT_FALSE(words.empty()) << "wininet.dll describes no ERROR_INTERNET_TIMEOUT";
    EXPECT_EQ(text.rfind(url + ": the server sent nothing for 1 seconds (", 0), 0u) << text;
    EXPECT_NE(text.find(words), std::string::npos) << text;

    server.SetRules(R"([{"path": "*", "stall_headers": true}])");
    const std::string open = ErrorOf([&] { session.OpenURL(url.c_str()); });
    EXPECT_EQ(open.rfind(url + ": the server sent nothing for 1 seconds (", 0), 0u) << open;
    EXPECT_NE(open.find(words), std::string::npos) << open;
}

TEST_F(WinInetWordsTest, RefusedConnectionIsDescribedByWinInet) {
    std::string url = "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/m.xml";
    std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str()); });
    ASSERT_EQ(text.rfind(url + ": ", 0), 0u) << text;
    std::string words = WinInetWords(ERROR_INTERNET_CANNOT_CONNECT);
    ASSERT_FALSE(words.empty()) << "wininet.dll describes no ERROR_INTERNET_CANNOT_CONNECT";
    EXPECT_EQ(text, url + ": " + words + " (12029)");
}

// Wine's WinINet follows redirects without a limit, so the implementation counts them, and says
// so in words of its own.
TEST_F(WinInetWordsTest, ARedirectLoopSaysHowManyRedirectsItTook) {
    server.SetRules(R"([{"path": "/loop/m.xml", "redirect": "/loop/m.xml"}])");
    const std::string url = server.Url("/loop/m.xml");
    const std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str()); });
    EXPECT_EQ(text.rfind(url + ": redirected more than 10 times", 0), 0u) << text;
}

} // namespace
