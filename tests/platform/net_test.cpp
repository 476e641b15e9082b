#include "platform/base/errors.h"
#include "platform/services/net.h"
#include "tests/support/test_server.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using pvtest::TempDir;
using pvtest::TestServer;

std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

class NetTest : public ::testing::Test {
protected:
    NetTest() : server(root.path()) {}
    TempDir root;
    TestServer server;
    CInternetSession session{"NetTest"};
};

// Reads a whole body the way the download pass does, 8192 bytes at a time.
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

TEST_F(NetTest, GetReturnsStatusAndBodyAndBypassesCaches) {
    pvtest::PutFile(root / "xml/m.xml", "<manifest/>");
    pv::HttpResponse ok = pv::HttpGet(session, server.Url("/xml/m.xml").c_str());
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, "<manifest/>");

    pv::HttpResponse missing = pv::HttpGet(session, server.Url("/xml/none.xml").c_str());
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body.rfind("<html>", 0), 0u);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("\"user_agent\": \"NetTest\""), std::string::npos);
    EXPECT_NE(requests[0].find("\"cache_control\": \"no-cache\""), std::string::npos);
    EXPECT_NE(requests[0].find("\"pragma\": \"no-cache\""), std::string::npos);
}

TEST_F(NetTest, GetFollowsRedirects) {
    pvtest::PutFile(root / "new/m.xml", "moved here");
    server.SetRules(R"([{"path": "/old/m.xml", "redirect": "/new/m.xml"}])");
    pv::HttpResponse r = pv::HttpGet(session, server.Url("/old/m.xml").c_str());
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "moved here");
}

TEST_F(NetTest, ARedirectLoopEndsWithAnErrorAfterTenRedirects) {
    server.SetRules(R"([{"path": "/loop/m.xml", "redirect": "/loop/m.xml"}])");
    const std::string url = server.Url("/loop/m.xml");
    const std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str()); });
    EXPECT_NE(text.find(url), std::string::npos) << text;
    EXPECT_EQ(server.CountRequests("/loop/m.xml"), 11);
}

TEST_F(NetTest, UnreachableServerNamesTheUrl) {
    std::string url = "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/m.xml";
    std::string text = ErrorOf([&] { pv::HttpGet(session, url.c_str()); });
    EXPECT_NE(text.find(url), std::string::npos) << text;
    EXPECT_NE(text.find("onnect"), std::string::npos) << text;
}

TEST_F(NetTest, ConnectionReadsFullBlocksAndReportsTheLength) {
    std::string body = Pattern(20000);
    pvtest::PutFile(root / "7Zip/a.tl", body);
    auto file = session.OpenURL(server.Url("/7Zip//a.tl").c_str());
    DWORD length = 0;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length));
    EXPECT_EQ(length, 20000u);
    DWORD status = 0;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status));
    EXPECT_EQ(status, 200u);
    std::string got;
    EXPECT_EQ(ReadBlocks(*file, got), (std::vector<UINT>{8192, 8192, 3616, 0}));
    EXPECT_EQ(got, body);
    file->Close();
    file->Close();
    char c;
    EXPECT_EQ(file->Read(&c, 1), 0u);
}

TEST_F(NetTest, ContentLengthQueries) {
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

TEST_F(NetTest, BodyWithoutLengthIsReadToTheEnd) {
    server.SetRules(R"([{"path": "*", "body": "no length given", "content_length": "omit"}])");
    auto file = session.OpenURL(server.Url("/x.tl").c_str());
    std::string got;
    ReadBlocks(*file, got);
    EXPECT_EQ(got, "no length given");
}

TEST_F(NetTest, BodyShorterThanItsLengthIsAnError) {
    pvtest::PutFile(root / "a.tl", Pattern(30000));
    for (const char* rule :
         {R"({"path": "*", "drop_after": 10000})", R"({"path": "*", "content_length": 40000})"}) {
        server.SetRules(std::string("[") + rule + "]");
        std::string url = server.Url("/a.tl");
        std::string text = ErrorOf([&] {
            auto file = session.OpenURL(url.c_str());
            std::string got;
            ReadBlocks(*file, got);
        });
        EXPECT_NE(text.find(url), std::string::npos) << rule << ": " << text;
    }
}

TEST_F(NetTest, StallsEndWithAnError) {
    pvtest::PutFile(root / "a.tl", Pattern(30000));
    session.SetStallTimeout(1);
    server.SetRules(R"([{"path": "*", "stall_after": 8192}])");
    std::string url = server.Url("/a.tl");
    auto file = session.OpenURL(url.c_str());
    char block[8192];
    EXPECT_EQ(file->Read(block, sizeof block), 8192u);
    std::string text = ErrorOf([&] { file->Read(block, sizeof block); });
    EXPECT_NE(text.find(url + ": the server sent nothing for 1 seconds"), std::string::npos)
        << text;

    server.SetRules(R"([{"path": "*", "stall_headers": true}])");
    text = ErrorOf([&] { session.OpenURL(url.c_str()); });
    EXPECT_NE(text.find("sent nothing for 1 seconds"), std::string::npos) << text;
}

TEST_F(NetTest, AbortFromAnotherThreadEndsABlockedReadAndLaterOpens) {
    pvtest::PutFile(root / "a.tl", Pattern(30000));
    server.SetRules(R"([{"path": "*", "stall_after": 100}])");
    session.SetStallTimeout(600);
    std::string url = server.Url("/a.tl");
    std::promise<void> reading;
    auto reader = std::async(std::launch::async, [&] {
        return ErrorOf([&] {
            auto file = session.OpenURL(url.c_str());
            char block[8192];
            file->Read(block, 50);
            reading.set_value();
            file->Read(block, sizeof block);
        });
    });
    ASSERT_EQ(reading.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    session.Abort();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reader.get(), url + ": the transfer was aborted");
    EXPECT_EQ(ErrorOf([&] { session.OpenURL(url.c_str()); }), url + ": the transfer was aborted");
}

TEST(UrlEncodePath, KeepsUnreservedAndSlashesOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Quenloft.exe", "Quenloft.exe"},
        {"bin/sub-dir/a_b~c.dll", "bin/sub-dir/a_b~c.dll"},
        {"a b#c?d%e+f&g", "a%20b%23c%3Fd%25e%2Bf%26g"},
        {"\xE4\xB8\xAD.txt", "%E4%B8%AD.txt"},
        {"back\\slash:x", "back%5Cslash%3Ax"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pv::UrlEncodePath(c.in), c.out) << c.in;
}

} // namespace
