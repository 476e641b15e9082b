// The package's request and its checks: statuses, error pages, lengths, unreachable servers.
#include "tests/engine/engine_fixture.h"
#include "updater/engine/fetch/package_request.h"

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;
using PackageRequestTest = pvtest::UpdateEngineTest;

// One file served in a way that fails or misleads the pass.
struct ServeCase {
    const char* label;
    std::string rule;                  // the server's rule for the package
    int result;                        // of the download pass: 0 done, 1 failed
    std::vector<std::int32_t> outline; // notifications, runs of progress folded
    std::string failure;               // NotifyFailed's text, or a part of it
    std::vector<std::string> log;      // the log's lines, or their beginnings
    bool installs = false;             // the file arrives whole and is installed
    bool unsized = false;              // the answer states no length
};

TEST_F(PackageRequestTest, ErrorPagesShortBodiesAndBadLengths) {
    const std::string html1 = "<html>\r\n<head><title>404 Not Found</title></head></html>";
    const std::string html2 =
        "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\"><html>gone</html>";
    const std::string html3 =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"><html></html>";
    auto body = [](const std::string& text) {
        std::string escaped;
        for (char c : text)
            escaped += (c == '"')    ? std::string("\\\"")
                       : (c == '\r') ? "\\r"
                       : (c == '\n') ? "\\n"
                                     : std::string(1, c);
        return "\"body\": \"" + escaped + "\"";
    };
    const std::vector<std::int32_t> failed = {NotifyFileStart, NotifyFailed};
    const std::vector<std::int32_t> rejected_later = {
        NotifyFileStart,     NotifyFileSize,     NotifyProgress,   NotifyFileDone,
        NotifyDownloadsDone, NotifyInstallStart, NotifyInstallDone};
    const std::vector<std::int32_t> installed = {
        NotifyFileStart,     NotifyFileSize,     NotifyProgress,   NotifyFileDone,
        NotifyDownloadsDone, NotifyInstallStart, NotifyInstallDone};
    const std::string mismatch = "MD5 覆盖对比失败：szSrcFile = " + temp + "/a.bin.dtm";
    const std::string summary = "有部分文件MD5 校验失败：nCount = 1 nMD5 = 0";
    const std::string not_installed = "有 1 个文件未能安装：校验失败 1 个，无法移入安装目录 0 个";
    const std::string status_line = "下载错误 HTTP ";
    const std::string url = BaseUrl() + "7Zip//a.bin.tl";
    // Python's http.server answers a missing file so; its page matches no signature.
    const std::string http_server_page =
        "<!DOCTYPE HTML>\n<html lang=\"en\">\n    <head>\n        <meta charset=\"utf-8\">\n"
        "        <title>Error response</title>\n    </head>\n    <body>\n"
        "        <h1>Error response</h1>\n        <p>Error code: 404</p>\n"
        "        <p>Message: File not found.</p>\n    </body>\n</html>\n";
    ServeCase cases[] = {
        {"404 page",
         "\"not_found\": true",
         1,
         failed,
         "下载 a.bin 文件失败",
         {status_line + "404 -- " + url}},
        {"http.server's 404 page",
         "\"status\": 404, " + body(http_server_page),
         1,
         failed,
         "下载 a.bin 文件失败",
         {status_line + "404 -- " + url}},
        {"500 with 40 bytes of text",
         "\"status\": 500, \"content_type\": \"text/plain\", " +
             body("Internal Server Error, try again later!!"),
         1,
         failed,
         "下载 a.bin 文件失败",
         {status_line + "500 -- " + url}},
        {"first signature",
         body(html1),
         1,
         failed,
         "下载 a.bin 文件失败",
         {"下载错误 szErrorHtml1 -- a.bin", "<html>"}},
        {"second signature",
         body(html2),
         1,
         failed,
         "下载 a.bin 文件失败",
         {"下载错误 " + BaseUrl() + "7Zip/a.bin.tl", "<!DOCTYPE HTML PUBLIC"}},
        {"third signature",
         body(html3),
         1,
         failed,
         "下载 a.bin 文件失败",
         {"下载错误 szErrorHtml3 -- a.bin", "<!DOCTYPE html PUBLIC "}},
        {"21 bytes", body(std::string(21, 'x')), 1, failed, "下载 a.bin 文件失败", {}},
        {"22 bytes",
         body(std::string(22, 'x')),
         0,
         rejected_later,
         "",
         {mismatch, summary, not_installed}},
        {"capital HTML tag",
         body("<HTML><BODY>Not Found</BODY></HTML>"),
         0,
         rejected_later,
         "",
         {mismatch, summary, not_installed}},
        {"short doctype",
         body("<!DOCTYPE html><html>gone</html>"),
         0,
         rejected_later,
         "",
         {mismatch, summary, not_installed}},
        // A body without a length is read to its end, as HTTP defines that end.
        {"no Content-Length, closed at the end",
         "\"content_length\": \"omit\"",
         0,
         installed,
         "",
         {},
         true,
         true},
        {"chunked", "\"chunked\": true", 0, installed, "", {}, true, true},
        // Each breaks off again when it is continued, twice, after a second and after three;
        // then the player reads which file, in the system's words, and the log gets the
        // address. Without a length it starts over; with one it goes on after the last whole block.
        {"chunked, broken off",
         "\"chunked\": true, \"drop_after\": 10000",
         1,
         {NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFailed},
         "下载 a.bin 文件失败：与服务器的连接被重置",
         {"下载中断，1 秒后从第 0 字节继续：" + url, "下载中断，3 秒后从第 0 字节继续：" + url,
          "下载失败：" + url + ": "}},
        {"dropped mid-body",
         "\"drop_after\": 10000",
         1,
         {NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFailed},
         "下载 a.bin 文件失败：与服务器的连接被重置",
         {"下载中断，1 秒后从第 8192 字节继续：" + url,
          "下载中断，3 秒后从第 16384 字节继续：" + url, "下载失败：" + url + ": "}},
        // Beyond the body, but within what a package of the file may take.
        {"length beyond the body",
         "\"content_length\": 100000",
         1,
         {NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFailed},
         "下载 a.bin 文件失败：与服务器的连接被重置",
         {"下载中断，1 秒后从第 ", "下载中断，3 秒后从第 ", "下载失败：" + url + ": "}},
        // What no package of a 60,000-byte file can be: refused before a byte is read when
        // the server says so, and at that bound when it does not.
        {"a stated length beyond any package of the file",
         "\"pad\": 200000",
         1,
         failed,
         "下载 a.bin 文件失败",
         {"下载错误 " + url + " -- 文件包超过 133036 字节"}},
        {"no length, running on beyond any package of the file",
         "\"pad\": 200000, \"content_length\": \"omit\"",
         1,
         {NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFailed},
         "下载 a.bin 文件失败",
         {"下载错误 " + url + " -- 文件包超过 133036 字节"}},
        // A part of the package that was never asked for does not start where it does.
        {"206 to a request without a range",
         "\"status\": 206, \"skip\": 1000",
         1,
         failed,
         "下载 a.bin 文件失败",
         {status_line + "206 -- " + url}},
        // Redirects that lead back where they began lead there again: no retry.
        {"a redirect loop",
         "\"redirect\": \"/update1916/7Zip//a.bin.tl\"",
         1,
         failed,
         "下载 a.bin 文件失败：",
         {"下载失败：" + url + ": "}},
        // A server that is too busy is asked again after the time it asks for, and the log
        // says what it answered.
        {"503 with Retry-After, then the package",
         "\"status\": 503, \"times\": 1, \"headers\": {\"Retry-After\": \"2\"}",
         0,
         installed,
         "",
         {"下载中断，2 秒后从第 0 字节继续：" + status_line + "503 -- " + url},
         true},
        {"429 at every request",
         "\"status\": 429, \"headers\": {\"Retry-After\": \"1\"}",
         1,
         failed,
         "下载 a.bin 文件失败",
         {"下载中断，1 秒后从第 0 字节继续：" + status_line + "429 -- " + url,
          "下载中断，3 秒后从第 0 字节继续：" + status_line + "429 -- " + url,
          status_line + "429 -- " + url}},
    };
    const std::string content = pvtest::Content(60000, 7);
    for (const ServeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(temp);
        pvtest::TempDir log_dir;
        UpdateLog::Instance().OpenAt("test", (log_dir / "log").string());
        server.SetRules("[{\"path\": \"*/a.bin.tl\", " + c.rule + "}]");
        RecordingSink s;
        UpdateEngine e;
        ASSERT_TRUE(e.Open(&s, BaseUrl().c_str(), temp.c_str(), InstallFolder().c_str()));
        std::string digest = Publish("a.bin", content);
        e.AddTask("a.bin", static_cast<std::uint32_t>(content.size()), digest.c_str());
        // The worker's two passes, run here to see the download pass's result.
        const PassResult result = e.DownloadAll();
        if (result == PassResult::Done)
            e.Install();
        EXPECT_EQ(result, c.result == 0 ? PassResult::Done : PassResult::Failed);

        EXPECT_EQ(s.Outline(), c.outline) << ::testing::PrintToString(s.All());
        // A package that passed the error-page test is decoded and then rejected by its
        // digest: it could never pass, so it is not kept either.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp) / "a.bin.dtm"));
        std::vector<Notification> seen = s.All();
        if (c.unsized) {
            // Without a length, the file bar runs against the file's size.
            ASSERT_GE(seen.size(), 2u);
            EXPECT_EQ(seen[1], (Notification{0, 60000, NotifyFileSize, std::string("a.bin")}));
        }
        if (seen.back().code == NotifyFailed) {
            EXPECT_EQ(e.LastNotification(), NotifyFailed);
            ASSERT_TRUE(seen.back().text);
            EXPECT_NE(seen.back().text->find(c.failure), std::string::npos) << *seen.back().text;
        }
        std::vector<std::string> log = pvtest::LogTexts(log_dir / "log");
        log.erase(log.begin(), log.begin() + 3);
        ASSERT_EQ(log.size(), c.log.size()) << ::testing::PrintToString(log);
        for (std::size_t i = 0; i < log.size(); ++i)
            EXPECT_EQ(log[i].rfind(c.log[i], 0), 0u) << pv::GbkToUtf8(log[i]);
        if (c.installs)
            EXPECT_EQ(pvtest::ReadFile(Installed("a.bin")), content);
        else
            EXPECT_FALSE(std::filesystem::exists(Installed("a.bin")));
        std::filesystem::remove(Installed("a.bin"));
    }
}

TEST_F(PackageRequestTest, AnUnreachableServerFailsWithTheSessionsText) {
    std::string base = "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/u/";
    ASSERT_TRUE(engine.Open(&sink, base.c_str(), temp.c_str(), InstallFolder().c_str()));
    engine.AddTask("a.bin", 10, std::string(32, 'a').c_str());
    RunWorker();
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{NotifyFileStart, NotifyFailed}));
    EXPECT_EQ(*sink.All().back().text, "下载 a.bin 文件失败：无法与服务器建立连接");
    const std::string logged = Log().back();
    EXPECT_EQ(logged.rfind("下载失败：" + base + "7Zip//a.bin.tl: ", 0), 0u) << logged;
}

TEST(RetryAfter, TheSecondsAServerAsksForUpToTheLongestRetry) {
    struct Case {
        std::string value;
        int seconds;
    } cases[] = {
        {"2", 2},
        {"0", 0},
        {"3", 3},
        {"4", 3},
        {"999999999", 3},
        {"1000000000", 0},
        {"", 0},
        {"-1", 0},
        {" 2", 0},
        {"2.5", 0},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RetryAfterSeconds(c.value), c.seconds) << c.value;
}

} // namespace
