// A package that breaks off continues where it stopped: within a run after a wait, and in a
// later run from the bytes kept beside its temporary file, as long as the server still has that
// version. Otherwise it starts over, and the digest check stays the last word.
#include "format/package_stream.h"
#include "format/server.h"
#include "tests/engine/resume_fixture.h"

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;
using pvtest::ResumeTest;
namespace fs = std::filesystem;

TEST_F(ResumeTest, ALaterRunAsksOnlyForTheRestOfTheVersionKept) {
    RunCutOff();
    const std::uintmax_t kept = fs::file_size(KeptBytes());
    RecordingSink sink;
    EXPECT_EQ(Run(sink), NotifyInstallDone);
    EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
    EXPECT_EQ(Ranges(),
              (std::vector<std::string>{"null", "\"bytes=" + std::to_string(kept) + "-\""}));
    // What the server sent in all: the megabyte before the cut, then the rest.
    EXPECT_LE((1u << 20) + (PackageSize() - kept), PackageSize() * 11 / 10);
    // The bars start from what was kept.
    const std::vector<Notification> seen = sink.All();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1].b, PackageSize());
    EXPECT_GT(seen[2].a, kept);
    // Nothing is left of it once it is whole.
    EXPECT_FALSE(fs::exists(KeptBytes()));
    EXPECT_FALSE(fs::exists(KeptId()));
}

TEST_F(ResumeTest, WhatDoesNotContinueTheKeptVersionStartsOver) {
    enum class Between { Changed, RangesIgnored, NoVersion, TooMuchKept };
    struct Case {
        const char* label;
        Between between; // what changes between the runs
    } cases[] = {
        {"the package changed on the server", Between::Changed},
        {"a server that ignores ranges", Between::RangesIgnored},
        {"kept bytes that name no version", Between::NoVersion},
        {"more kept than the package holds", Between::TooMuchKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(temp);
        fs::remove(install / kName);
        content = pvtest::TestBytes(3 << 20, 1);
        digest = Publish(kName, content);
        RunCutOff();
        switch (c.between) {
        case Between::Changed:
            content = pvtest::TestBytes(3 << 20, 2);
            digest = Publish(kName, content);
            break;
        case Between::RangesIgnored:
            server.SetRules(R"([{"path": "*/big.pak.tl", "ignore_range": true}])");
            break;
        case Between::NoVersion:
            pvtest::WriteFile(KeptId(), "");
            break;
        case Between::TooMuchKept:
            pvtest::WriteFile(KeptId(), "\"x\"\n1000\n");
            break;
        }
        RecordingSink sink;
        EXPECT_EQ(Run(sink), NotifyInstallDone);
        EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
        EXPECT_FALSE(fs::exists(KeptBytes()));
        server.SetRules("[]");
    }
}

TEST_F(ResumeTest, ATransferThatBreaksOffGoesOnWithinTheRun) {
    // The whole package breaks off after a megabyte; the rest is asked for, and arrives, or
    // the server sends the whole package again, which is taken from its start.
    struct Case {
        const char* label;
        const char* retried; // the rule for the request that asks for the rest
    } cases[] = {
        {"the rest arrives", R"({"path": "*/big.pak.tl"})"},
        {"the whole package again", R"({"path": "*/big.pak.tl", "ignore_range": true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(temp);
        fs::remove(install / kName);
        server.ForgetRequests();
        server.SetRules(std::string(R"([{"path": "*/big.pak.tl", "drop_after": 1048576, )") +
                        R"("whole_only": true}, )" + c.retried + "]");
        pvtest::TempDir log_dir;
        UpdateLog::Instance().OpenAt("test", (log_dir / "log").string());
        RecordingSink sink;
        EXPECT_EQ(Run(sink), NotifyInstallDone);
        EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
        const std::vector<std::string> ranges = Ranges();
        ASSERT_EQ(ranges.size(), 2u);
        EXPECT_EQ(ranges[0], "null");
        EXPECT_EQ(ranges[1].rfind("\"bytes=", 0), 0u) << ranges[1];
        std::vector<std::string> log = pvtest::LogTexts(log_dir / "log");
        log.erase(log.begin(), log.begin() + 3);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("下载中断，1 秒后从第 ", 0), 0u) << pv::GbkToUtf8(log[0]);
    }
}

TEST_F(ResumeTest, ACancelDuringTheWaitEndsAtOnce) {
    server.SetRules(R"([{"path": "*/big.pak.tl", "drop_after": 1048576}])");
    RecordingSink sink;
    const std::int32_t last = Run(sink, [&](UpdateEngine& engine) {
        // The second wait is three seconds long: the cancel comes within it.
        ASSERT_TRUE(pvtest::WaitUntil([&] {
            for (const std::string& line : Log())
                if (line.rfind("下载中断，3 秒后", 0) == 0)
                    return true;
            return false;
        }));
        engine.Cancel();
    });
    EXPECT_EQ(last, NotifyCancelled);
    EXPECT_EQ(Ranges().size(), 2u);
    EXPECT_FALSE(fs::exists(install / kName));
    // What arrived stays kept for the next run.
    EXPECT_TRUE(fs::exists(KeptBytes()));
}

// Any answer to a range but the part asked for, the whole package or 416 (a server that fails
// on ranges alone, or refuses the version's name) drops what was kept and asks once more for
// the whole package, in the same run.
TEST_F(ResumeTest, ARangeThatTheServerCannotAnswerIsAskedForWholeInTheSameRun) {
    for (const int status : {400, 500, 404}) {
        SCOPED_TRACE(status);
        fs::remove_all(temp);
        fs::remove(install / kName);
        server.ForgetRequests();
        RunCutOff();
        server.SetRules(R"([{"path": "*/big.pak.tl", "ranged_only": true, "status": )" +
                        std::to_string(status) + R"(, "body": "no ranges here"}])");
        RecordingSink sink;
        EXPECT_EQ(Run(sink), NotifyInstallDone);
        EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
        const std::vector<std::string> ranges = Ranges();
        ASSERT_EQ(ranges.size(), 3u);
        EXPECT_NE(ranges[1], "null");
        EXPECT_EQ(ranges[2], "null");
        EXPECT_FALSE(fs::exists(KeptBytes()));
    }
}

// Bytes kept by an earlier run that are not the package's start (a disk that lost them, a
// version changed behind the same name and date) make a file that fails its digest: it is
// fetched whole at once, not left out until the next run.
TEST_F(ResumeTest, KeptBytesThatMakeTheWrongFileAreReplacedByTheWholePackageInTheSameRun) {
    RunCutOff();
    std::string kept = pvtest::ReadFile(KeptBytes());
    kept[1000] = static_cast<char>(kept[1000] ^ 0x55);
    pvtest::WriteFile(KeptBytes(), kept);
    RecordingSink sink;
    EXPECT_EQ(Run(sink), NotifyInstallDone);
    EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
    const std::vector<std::string> ranges = Ranges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1], "\"bytes=" + std::to_string(kept.size()) + "-\"");
    EXPECT_EQ(ranges[2], "null");
    EXPECT_EQ(LogHolding("续传的文件校验失败").size(), 1u);
    // The bars start again against the whole package.
    std::vector<std::int32_t> sizes;
    for (const Notification& n : sink.All())
        if (n.code == NotifyFileSize)
            sizes.push_back(static_cast<std::int32_t>(n.b));
    EXPECT_EQ(sizes.size(), 2u);
}

// A resume at the address by content that breaks off and then finds nothing there goes on by
// the package's name from where the run began: what was kept is cut back to that byte before
// the answer's bytes are kept after it, so that it stays the package's start.
TEST_F(ResumeTest, AfterAFallbackTheKeptBytesAreCutToWhereTheAnswerStarts) {
    by_content = true;
    const std::string package = pvtest::ReadFile(server_root / "update1916/7Zip/big.pak.tl");
    pvtest::PutFile(server_root / ("update1916/" + ContentPath(digest)), package);
    // Both addresses name the version alike, as a server that hard-links them does.
    server.SetRules(R"([{"path": "*/content/*", "stall_after": 1048576, "etag": "\"v\""}])");
    {
        RecordingSink sink;
        Run(sink, [&](UpdateEngine& engine) {
            ASSERT_TRUE(pvtest::WaitUntil([&] {
                return fs::exists(KeptBytes()) && fs::file_size(KeptBytes()) >= (1u << 20);
            }));
            engine.Shutdown();
        });
    }
    const std::uint64_t began = fs::file_size(KeptBytes());
    // The content address sends another megabyte and breaks off, then holds nothing; by its
    // name the rest breaks off after 64 KiB, and the run ends during the wait that follows.
    server.SetRules(R"([{"path": "*/content/*", "times": 1, "drop_after": 1048576,
                         "etag": "\"v\""},
                        {"path": "*/content/*", "not_found": true},
                        {"path": "*/big.pak.tl", "drop_after": 65536, "etag": "\"v\""}])");
    server.ForgetRequests();
    const std::string second_break = std::to_string(began + 65536);
    RecordingSink sink;
    Run(sink, [&](UpdateEngine& engine) {
        ASSERT_TRUE(pvtest::WaitUntil([&] {
            for (const std::string& line : LogHolding("字节继续"))
                if (line.find("第 " + second_break + " 字节") != std::string::npos)
                    return true;
            return false;
        }));
        engine.Shutdown();
    });
    EXPECT_EQ(Ranges(),
              (std::vector<std::string>{"\"bytes=" + std::to_string(began) + "-\"",
                                        "\"bytes=" + std::to_string(began + 1048576) + "-\"",
                                        "\"bytes=" + std::to_string(began) + "-\""}));
    const std::string kept_now = pvtest::ReadFile(KeptBytes());
    EXPECT_EQ(kept_now.size(), began + 65536);
    EXPECT_TRUE(kept_now == package.substr(0, kept_now.size()));
}

using PackageTransferTest = pvtest::UpdateEngineTest;

TEST_F(PackageTransferTest, AStalledTransferFailsAfterTheStallTime) {
    Settings settings;
    settings.stall_timeout = 1;
    OpenEngine(engine, sink, settings);
    Queue("a.bin", pvtest::Content(60000, 9));
    server.SetRules(R"([{"path": "*", "stall_after": 8192}])");
    RunWorker();
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{NotifyFileStart, NotifyFileSize,
                                                         NotifyProgress, NotifyFailed}));
    EXPECT_EQ(*sink.All().back().text, "下载 a.bin 文件失败：操作超时");
    EXPECT_EQ(Log().back(),
              "下载失败：" + BaseUrl() + "7Zip//a.bin.tl: the server sent nothing for 1 seconds");
}

} // namespace
