// The worker against the test server: the download pass, its failures, cancel and exit.
#include "platform/services/net.h"
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/user/message_box.h"
#include "tests/engine/engine_fixture.h"

#include <future>
#include <regex>

namespace {

using pvtest::EngineTest;
using pvtest::Notification;
using pvtest::RecordingSink;

constexpr std::int32_t kFinalCodes[] = {NotifyCancelled, NotifyInstallDone, NotifyFailed};

class DownloaderTest : public EngineTest {
protected:
    // Starts the worker and waits until it has sent its last notification.
    void RunWorker() { ASSERT_TRUE(pvtest::RunToEnd(engine, sink)); }

    std::string Queue(const std::string& name, const std::string& content) {
        std::string digest = Publish(name, content);
        EXPECT_TRUE(engine.AddTask(name.c_str(), static_cast<std::uint32_t>(content.size()),
                                   digest.c_str()));
        return digest;
    }

    std::filesystem::path Temporary(const std::string& name) const {
        return std::filesystem::path(temp) / pv::GbkToUtf8(LocalName(name) + ".dtm");
    }
    std::filesystem::path Installed(const std::string& name) const {
        return install / pv::GbkToUtf8(LocalName(name));
    }
    std::string PackagePath(const std::string& name) const {
        return "/update1916/7Zip/" + pv::GbkToUtf8(LocalName(name)) + ".tl";
    }

    RecordingSink sink;
    UpdateEngine engine;
};

TEST_F(DownloaderTest, FetchesDecodesAndInstallsEveryFile) {
    const std::string a = pvtest::Content(20000, 1), b = pvtest::Content(100, 2),
                      c = pvtest::Content(50000, 3);
    // One connection: every file is fetched in its turn.
    Settings one;
    one.connections = 1;
    OpenEngine(engine, sink, one);
    // A clock that moves on a second at every look, so that every block's progress is told.
    engine.SetProgressClock([now = std::make_shared<std::int64_t>(0)] { return *now += 1000; });
    Queue("a.bin", a);
    Queue("bin\\sub\\b.dll", b);
    Queue("数据 #1?.dat", c);
    RunWorker();

    EXPECT_EQ(pvtest::ReadFile(Installed("a.bin")), a);
    EXPECT_EQ(pvtest::ReadFile(Installed("bin/sub/b.dll")), b);
    EXPECT_EQ(pvtest::ReadFile(Installed("数据 #1?.dat")), c);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp))
        EXPECT_TRUE(entry.is_directory()) << entry.path() << " left behind";

    // Per file: start, size, progress after each block and once corrected, done.
    std::vector<Notification> seen = sink.All();
    std::vector<Notification> expected;
    std::uint32_t done = 0;
    for (const auto& [name, content] :
         {std::pair{std::string("a.bin"), a}, std::pair{std::string("bin\\sub\\b.dll"), b},
          std::pair{std::string("数据 #1?.dat"), c}}) {
        std::uint32_t length = static_cast<std::uint32_t>(pvtest::Pack(content).size());
        expected.push_back({0, 0, NotifyFileStart, std::nullopt});
        expected.push_back({0, length, NotifyFileSize, name});
        for (std::uint32_t got = std::min(length, 8192u);; got = std::min(length, got + 8192)) {
            expected.push_back({got, done + got, NotifyProgress, name});
            if (got == length)
                break;
        }
        done += static_cast<std::uint32_t>(content.size());
        expected.push_back({length, done, NotifyProgress, name});
        expected.push_back({0, 0, NotifyFileDone, name});
    }
    expected.push_back({0, 0, NotifyDownloadsDone, std::nullopt});
    expected.push_back({0, 0, NotifyInstallStart, std::string("开始安装更新，请稍候...")});
    expected.push_back({0, 0, NotifyInstallDone, std::nullopt});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(engine.LastNotification(), NotifyDownloadsDone);
    EXPECT_EQ(engine.GetTaskCount(), 0u);
    EXPECT_EQ(Log(), std::vector<std::string>{});

    // The names reach the server as the publisher wrote them, and every request carries the
    // application's name and asks caches to stay out of the way.
    EXPECT_EQ(server.CountRequests(PackagePath("数据 #1?.dat")), 1);
    for (const std::string& request : server.Requests()) {
        EXPECT_NE(request.find("\"user_agent\": \"engine_tests\""), std::string::npos);
        EXPECT_NE(request.find("\"cache_control\": \"no-cache\""), std::string::npos);
    }
    EXPECT_NE(server.Requests()[0].find("\"raw_path\": \"/update1916/7Zip//a.bin.tl\""),
              std::string::npos);
}

TEST_F(DownloaderTest, KeptTemporaryFilesAreUsedWhenTheirDigestMatches) {
    const std::string kept = pvtest::Content(3000, 4), stale = pvtest::Content(4000, 5);
    OpenEngine(engine, sink);
    Queue("kept.bin", kept);
    Queue("stale.bin", stale);
    pvtest::PutFile(Temporary("kept.bin"), kept);
    pvtest::PutFile(Temporary("stale.bin"), "an older version");
    RunWorker();

    EXPECT_EQ(server.CountRequests(PackagePath("kept.bin")), 0);
    EXPECT_EQ(server.CountRequests(PackagePath("stale.bin")), 1);
    EXPECT_EQ(pvtest::ReadFile(Installed("kept.bin")), kept);
    EXPECT_EQ(pvtest::ReadFile(Installed("stale.bin")), stale);
    // Only the fetched file is announced, and the kept one does not count in the progress.
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{1, 3, 4, 5, 6, 8, 9}));
    EXPECT_EQ(sink.All()[sink.All().size() - 5].b, 4000u);
}

// One file served in a way that fails or misleads the pass.
struct ServeCase {
    const char* label;
    std::string rule;                  // the server's rule for the package
    int result;                        // of the download pass: 0 done, 1 failed
    std::vector<std::int32_t> outline; // notifications, runs of 4 folded
    std::string failure;               // notification 32's text, or a part of it
    std::vector<std::string> log;      // the log's lines, or their beginnings
    bool installs = false;             // the file arrives whole and is installed
    bool unsized = false;              // the answer states no length
};

TEST_F(DownloaderTest, ErrorPagesShortBodiesAndBadLengths) {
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
    const std::vector<std::int32_t> failed = {1, 32};
    const std::vector<std::int32_t> rejected_later = {1, 3, 4, 5, 6, 8, 9};
    const std::vector<std::int32_t> installed = {1, 3, 4, 5, 6, 8, 9};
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
         {1, 3, 4, 32},
         "下载 a.bin 文件失败：与服务器的连接被重置",
         {"下载中断，1 秒后从第 0 字节继续：" + url, "下载中断，3 秒后从第 0 字节继续：" + url,
          "下载失败：" + url + ": "}},
        {"dropped mid-body",
         "\"drop_after\": 10000",
         1,
         {1, 3, 4, 32},
         "下载 a.bin 文件失败：与服务器的连接被重置",
         {"下载中断，1 秒后从第 8192 字节继续：" + url,
          "下载中断，3 秒后从第 16384 字节继续：" + url, "下载失败：" + url + ": "}},
        // Beyond the body, but within what a package of the file may take.
        {"length beyond the body",
         "\"content_length\": 100000",
         1,
         {1, 3, 4, 32},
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
         {1, 3, 4, 32},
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

TEST_F(DownloaderTest, InADeepInstallFolderATemporaryPathNeverReachesTheLengthWindowsRefuses) {
    // An install folder of 237 characters: the files' own paths fit in 259, the usual
    // temporary paths one level deeper and with ".dtm" behind them would not.
    std::filesystem::path deep = dir / std::string(100, 'd');
    deep /= std::string(237 - deep.string().size() - 1, 'e');
    ASSERT_EQ(deep.string().size(), 237u);
    std::filesystem::create_directories(deep);
    const std::string deep_temp = (deep / "Update").string();
    const std::vector<std::string> names = {"short.txt", "data/cards/deck-2.pak"};
    UpdateEngine e;
    RecordingSink s;
    ASSERT_TRUE(e.Open(&s, BaseUrl().c_str(), deep_temp.c_str(), (deep.string() + "/").c_str()));
    for (const std::string& name : names) {
        const std::string content = pvtest::Content(3000 + name.size(), 3);
        const std::string digest = Publish(name, content);
        ASSERT_LT((deep / name).string().size(), 260u);
        ASSERT_TRUE(
            e.AddTask(name.c_str(), static_cast<std::uint32_t>(content.size()), digest.c_str()));
    }
    ASSERT_EQ(e.DownloadAll(), PassResult::Done);
    std::vector<std::string> waiting;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(deep_temp))
        if (entry.is_regular_file()) {
            EXPECT_LT(entry.path().string().size(), 260u) << entry.path();
            waiting.push_back(entry.path().lexically_relative(deep_temp).string());
        }
    ASSERT_EQ(waiting.size(), 2u);
    // The short name fits as it is; the other waits under eight letters of its name's digest.
    if (waiting[0] != "short.txt.dtm")
        std::swap(waiting[0], waiting[1]);
    EXPECT_EQ(waiting[0], "short.txt.dtm");
    EXPECT_TRUE(std::regex_match(waiting[1], std::regex("[a-z2-7]{8}\\.dtm"))) << waiting[1];
    e.Install();
    for (const std::string& name : names)
        EXPECT_EQ(pvtest::ReadFile(deep / name), pvtest::Content(3000 + name.size(), 3)) << name;
    EXPECT_EQ(e.GetInstalledCount(), 2);
    EXPECT_EQ(e.GetLeftOutCount(), 0);
}

TEST_F(DownloaderTest, ProgressIsToldAtTheFirstAndLastBlockAndAtMostOnceAnIntervalBetween) {
    const std::string content = pvtest::Content(400000, 14);
    const std::uint32_t length = static_cast<std::uint32_t>(pvtest::Pack(content).size());
    // The pass looks at the clock once for every block that has arrived.
    const std::uint32_t blocks = (length + 8191) / 8192;
    ASSERT_GT(blocks, 10u);
    struct Case {
        std::int64_t step_ms;  // how far the clock moves between looks
        std::uint32_t between; // progress notifications before the last
    } cases[] = {
        {0, 1},                 // a clock that stands still: the first block alone
        {20, (blocks + 1) / 2}, // every other block
        {UpdateEngine::kProgressInterval, blocks}, // every block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step_ms);
        std::filesystem::remove_all(temp);
        RecordingSink s;
        UpdateEngine e;
        OpenEngine(e, s);
        e.SetProgressClock(
            [now = std::make_shared<std::int64_t>(0), step = c.step_ms] { return *now += step; });
        const std::string digest = Publish("a.bin", content);
        e.AddTask("a.bin", static_cast<std::uint32_t>(content.size()), digest.c_str());
        ASSERT_EQ(e.DownloadAll(), PassResult::Done);
        std::vector<Notification> progress;
        for (const Notification& n : s.All())
            if (n.code == NotifyProgress)
                progress.push_back(n);
        ASSERT_EQ(progress.size(), c.between + 1);
        EXPECT_EQ(progress.front().a, 8192u);
        // The bars end where they always have: the package's length, and the file's size.
        EXPECT_EQ(progress.back().a, length);
        EXPECT_EQ(progress.back().b, static_cast<std::uint32_t>(content.size()));
    }
}

TEST_F(DownloaderTest, AStalledTransferFailsAfterTheStallTime) {
    Settings settings;
    settings.stall_timeout = 1;
    OpenEngine(engine, sink, settings);
    Queue("a.bin", pvtest::Content(60000, 9));
    server.SetRules(R"([{"path": "*", "stall_after": 8192}])");
    RunWorker();
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{1, 3, 4, 32}));
    EXPECT_EQ(*sink.All().back().text, "下载 a.bin 文件失败：操作超时");
    EXPECT_EQ(Log().back(),
              "下载失败：" + BaseUrl() + "7Zip//a.bin.tl: the server sent nothing for 1 seconds");
}

TEST_F(DownloaderTest, AFailedTransferLeavesTheBarsAtTheBytesThatArrived) {
    constexpr std::uint32_t kDrop = 100000;
    constexpr std::uint32_t kBlock = 8192;
    const std::string content = pvtest::TestBytes(600000, 15);
    // Each answer breaks off after kDrop bytes of its body: every time, or once and then every
    // request is refused (the one for the rest, and the one for the whole package after it).
    struct Case {
        const char* label;
        const char* rules;
        std::size_t retries;
    } cases[] = {
        {"broken off every time", R"([{"path": "*/a.bin.tl", "drop_after": 100000}])", 2},
        {"the rest refused",
         R"([{"path": "*/a.bin.tl", "drop_after": 100000, "times": 1},)"
         R"( {"path": "*/a.bin.tl", "status": 500}])",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(temp);
        pvtest::TempDir log_dir;
        UpdateLog::Instance().OpenAt("test", (log_dir / "log").string());
        server.SetRules(c.rules);
        RecordingSink s;
        UpdateEngine e;
        OpenEngine(e, s);
        // A clock that stands still: past the first block, only the end is told.
        e.SetProgressClock([] { return std::int64_t{0}; });
        const std::string digest = Publish("a.bin", content);
        e.AddTask("a.bin", static_cast<std::uint32_t>(content.size()), digest.c_str());
        ASSERT_EQ(e.DownloadAll(), PassResult::Failed);

        const std::vector<Notification> seen = s.All();
        ASSERT_EQ(pvtest::OutlineOf(seen), (std::vector<std::int32_t>{1, 3, 4, 32}))
            << ::testing::PrintToString(seen);
        const Notification& last = seen[seen.size() - 2];
        ASSERT_EQ(last.code, NotifyProgress);
        // The last answer started where the last retry says, and broke off kDrop bytes on,
        // within the block that never arrived whole.
        std::vector<std::string> log = pvtest::LogTexts(log_dir / "log");
        log.erase(log.begin(), log.begin() + 3);
        std::uint64_t from = 0;
        std::size_t retries = 0;
        for (const std::string& line : log) {
            const std::string retry = "秒后从第 ";
            const std::size_t at = line.find(retry);
            if (at != std::string::npos) {
                from = std::stoull(line.substr(at + retry.size()));
                ++retries;
            }
        }
        EXPECT_EQ(retries, c.retries) << ::testing::PrintToString(log);
        const std::uint64_t received = c.retries == 1 ? from : from + kDrop;
        EXPECT_GE(last.a, received - kBlock);
        EXPECT_LE(last.a, received);
        EXPECT_EQ(last.b, last.a);
        EXPECT_EQ(last.text, std::optional<std::string>("a.bin"));
    }
}

TEST_F(DownloaderTest, AFolderWhereTheTemporaryFileBelongsFailsWithTheSystemsWords) {
    // A folder stops root too.
    OpenEngine(engine, sink);
    Queue("a.txt", pvtest::Content(1000, 17));
    std::filesystem::create_directories(Temporary("a.txt"));
    RunWorker();
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{32}));
    EXPECT_EQ(sink.All().back().text,
              std::optional<std::string>("下载 a.txt 文件失败：拒绝访问。"));
    EXPECT_EQ(Log(), (std::vector<std::string>{"下载失败：cannot open " + temp +
                                               "/a.txt.dtm: Is a directory"}));
    EXPECT_FALSE(std::filesystem::exists(Installed("a.txt")));
}

TEST_F(DownloaderTest, AnUnreachableServerFailsWithTheSessionsText) {
    std::string base = "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/u/";
    ASSERT_TRUE(engine.Open(&sink, base.c_str(), temp.c_str(), InstallFolder().c_str()));
    engine.AddTask("a.bin", 10, std::string(32, 'a').c_str());
    RunWorker();
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{1, 32}));
    EXPECT_EQ(*sink.All().back().text, "下载 a.bin 文件失败：无法与服务器建立连接");
    const std::string logged = Log().back();
    EXPECT_EQ(logged.rfind("下载失败：" + base + "7Zip//a.bin.tl: ", 0), 0u) << logged;
}

TEST_F(DownloaderTest, CancelDuringTheSecondOfThreeFilesWithOneConnection) {
    Settings one;
    one.connections = 1;
    OpenEngine(engine, sink, one);
    Queue("one.bin", pvtest::Content(1000, 10));
    Queue("two.bin", pvtest::Content(200000, 11));
    Queue("three.bin", pvtest::Content(1000, 12));
    // The user presses Cancel while the worker waits on the dialog with the second file's
    // first progress notification, and its server has gone quiet.
    server.SetRules(R"([{"path": "*/two.bin.tl", "stall_after": 8192}])");
    pvtest::CancelAt(engine, sink, [](const Notification& n) {
        return n.code == NotifyProgress && n.text == std::optional<std::string>("two.bin");
    });

    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{1, 3, 4, 5, 1, 3, 4, 7}));
    EXPECT_EQ(engine.LastNotification(), NotifyCancelled);
    // The transfer cut short leaves nothing; the third file is never asked for.
    EXPECT_FALSE(std::filesystem::exists(Temporary("two.bin")));
    EXPECT_EQ(server.CountRequests(PackagePath("three.bin")), 0);
    EXPECT_FALSE(std::filesystem::exists(Temporary("three.bin")));
    EXPECT_FALSE(std::filesystem::exists(Installed("one.bin")));
}

TEST_F(DownloaderTest, NothingIsInstalledOnceCancelledOrRefusedBetweenSteps) {
    const std::string kept = pvtest::Content(3000, 16);
    struct Case {
        const char* label;
        std::int32_t held_at; // the notification during which it happens
        bool cancel;          // Cancel pressed, else the window closed (installation refused)
        std::vector<std::int32_t> outline;
    } cases[] = {
        // After the last file that is fetched; the kept one sends nothing more.
        {"cancel before a kept file", NotifyFileDone, true, {1, 3, 4, 5, 7}},
        {"window closed between the passes", NotifyDownloadsDone, false, {1, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(temp);
        RecordingSink s;
        UpdateEngine e;
        OpenEngine(e, s);
        std::string digest = Publish("fetched.bin", pvtest::Content(1000, 17));
        e.AddTask("fetched.bin", 1000, digest.c_str());
        e.AddTask("kept.bin", static_cast<std::uint32_t>(kept.size()), pvtest::Md5Of(kept).c_str());
        pvtest::PutFile(Temporary("kept.bin"), kept);
        s.HoldAt([&](const Notification& n) { return n.code == c.held_at; });
        e.Start();
        ASSERT_TRUE(s.WaitUntilHeld());
        if (c.cancel)
            e.Cancel();
        else
            e.RefuseInstall();
        s.Release();
        ASSERT_TRUE(s.WaitFor({NotifyCancelled, NotifyDownloadsDone}));
        e.Shutdown();
        EXPECT_EQ(s.Outline(), c.outline);
        EXPECT_FALSE(std::filesystem::exists(Installed("fetched.bin")));
        EXPECT_FALSE(std::filesystem::exists(Installed("kept.bin")));
        EXPECT_TRUE(std::filesystem::exists(Temporary("fetched.bin")));
    }
}

TEST_F(DownloaderTest, ExitDuringADownloadAbortsTheTransferAndEndsAsACancel) {
    OpenEngine(engine, sink);
    Queue("a.bin", pvtest::Content(60000, 13));
    server.SetRules(R"([{"path": "*", "stall_after": 8192}])");
    engine.Start();
    ASSERT_TRUE(sink.WaitFor({NotifyProgress}));
    // The worker now waits for bytes that never come (the stall time is a minute).
    auto exit = std::async(std::launch::async, [&] { engine.Shutdown(); });
    ASSERT_EQ(exit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{1, 3, 4, 7}));
    EXPECT_EQ(engine.LastNotification(), NotifyCancelled);
}

TEST_F(DownloaderTest, ExitDuringTheInstallationLetsItFinishItsMoves) {
    OpenEngine(engine, sink);
    const std::string a = pvtest::Content(5000, 14), b = pvtest::Content(6000, 15);
    Queue("a.bin", a);
    Queue("sub/b.bin", b);
    sink.HoldAt([](const Notification& n) { return n.code == NotifyInstallStart; });
    engine.Start();
    ASSERT_TRUE(sink.WaitUntilHeld());
    auto exit = std::async(std::launch::async, [&] { engine.Shutdown(); });
    // Exit has asked the worker to stop before the installation goes on.
    ASSERT_TRUE(pvtest::WaitUntil(
        [&] { return engine.IsCancelled() && engine.GetSession()->IsAborted(); }, 60));
    EXPECT_EQ(exit.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    sink.Release();
    ASSERT_EQ(exit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(sink.Codes().back(), NotifyInstallDone);
    EXPECT_EQ(pvtest::ReadFile(Installed("a.bin")), a);
    EXPECT_EQ(pvtest::ReadFile(Installed("sub/b.bin")), b);
}

TEST_F(DownloaderTest, AnEmptyTaskListGoesStraightToTheInstallation) {
    OpenEngine(engine, sink);
    RunWorker();
    EXPECT_EQ(sink.Codes(), (std::vector<std::int32_t>{6, 8, 9}));
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST(DownloaderQueue, TasksTextsAndCounter) {
    UpdateEngine engine;
    const std::string n63(63, 'n'), n64(64, 'n');
    EXPECT_FALSE(engine.AddTask(nullptr, 1, "d"));
    EXPECT_TRUE(engine.AddTask("a", 1, "d"));
    EXPECT_TRUE(engine.AddTask(n63.c_str(), 2, n63.c_str(), "local\\b"));
    EXPECT_FALSE(engine.AddTask(n64.c_str(), 3, "d"));
    EXPECT_FALSE(engine.AddTask("c", 3, n64.c_str()));
    EXPECT_FALSE(engine.AddTask("c", 3, "d", n64.c_str()));
    ASSERT_EQ(engine.GetTaskCount(), 2u);
    EXPECT_EQ(engine.GetTask(0).local_name, "a");
    EXPECT_EQ(engine.GetTask(1).local_name, "local\\b");
    EXPECT_EQ(engine.GetTask(1).sequence, 2);
    EXPECT_FALSE(engine.GetTask(1).fetched);
    engine.ClearTasks();
    EXPECT_EQ(engine.GetTaskCount(), 0u);
    EXPECT_TRUE(engine.AddTask("d", 4, "d"));
    EXPECT_EQ(engine.GetTask(0).sequence, 3);
    EXPECT_EQ(engine.GetTaskCounter(), 3);
}

TEST(DownloaderQueue, OpenAddsTheSlashAndTheTemporaryFolder) {
    pvtest::TempDir dir;
    pvtest::RecordingSink sink;
    for (const char* base : {"http://h/update1916", "http://h/update1916/"}) {
        UpdateEngine engine;
        std::string temp = (dir / "Update").string();
        EXPECT_FALSE(engine.Open(nullptr, base, temp.c_str(), "/x/"));
        EXPECT_EQ(engine.GetSession(), nullptr);
        EXPECT_TRUE(engine.Open(&sink, base, temp.c_str(), "/x/"));
        EXPECT_EQ(engine.GetBaseUrl(), "http://h/update1916/");
        EXPECT_TRUE(std::filesystem::is_directory(temp));
        EXPECT_EQ(engine.GetSession()->GetStallTimeout(), 60);
    }
}

TEST(CreateFolders, MakesEveryFolderButTheLast) {
    pvtest::TempDir dir;
    std::string path = (dir / "a/b/c/file.txt").string();
    CreateFolders(path);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a/b/c/file.txt"));
    // A file in the way stops nothing else and is left alone.
    pvtest::WriteFile(dir / "f", "x");
    CreateFolders((dir / "f/g/h").string());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "f"));
}

TEST(Names, MappingAndContainment) {
    EXPECT_EQ(LocalName("a\\b\\c.dll"), "a/b/c.dll");
    // 0x5C as the second byte of a two-byte character is not a separator.
    const std::string kanji = "\x95\x5C.txt";
    EXPECT_EQ(LocalName(kanji), kanji);
    struct Case {
        std::string name;
        bool contained;
    } cases[] = {
        {"a.bin", true}, {"bin\\x.dll", true}, {"a/./b", true}, {"..a/b..", true},
        {kanji, true},   {"", false},          {"..", false},   {"a\\..\\..\\b", false},
        {"/abs", false}, {"\\abs", false},     {"c:x", false},  {"Z:\\x", false},
        {"dir/", false}, {"a/../b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsContainedName(c.name), c.contained) << c.name;
}

TEST(Names, ControlCharactersAreFoundAndShownByTheirCode) {
    struct Case {
        std::string text;
        bool control;
        std::string shown;
    } cases[] = {
        {"a.bin", false, "a.bin"},
        {"a\rb", true, "a<0D>b"},
        {"a\nb", true, "a<0A>b"},
        {"\ta", true, "<09>a"},
        {"a\x7F", true, "a<7F>"},
        {std::string("a\0b", 3), true, "a<00>b"},
        {"\x01\x1F", true, "<01><1F>"},
        {" ~", false, " ~"},
        // The bytes of code page 936's two-byte characters are never control characters.
        {"\x95\x5C\xFE\x40\x80", false, "\x95\x5C\xFE\x40\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasControl(c.text), c.control) << c.shown;
        EXPECT_EQ(ShownName(c.text), c.shown);
    }
}

} // namespace
