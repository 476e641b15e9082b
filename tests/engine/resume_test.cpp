// A package that breaks off continues where it stopped: within a run after a wait, and in a
// later run from the bytes kept beside its temporary file, as long as the server still has that
// version. Otherwise it starts over, and the digest check stays the last word.
#include "tests/engine/engine_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_until.h"

// <chrono> itself holds a literal that the GBK execution character set cannot take: the clocks
// come from <thread>.
#include <thread>

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;
namespace fs = std::filesystem;

// A file system of its own, of a few megabytes, mounted over a folder for as long as it lives:
// a full disk that stops root too. Mounting needs root and a machine that allows it.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = pvtest::RunProgram(
                       {"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder.string()})
                       .exit_code == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            pvtest::RunProgram({"umount", folder_.string()});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

class ResumeTest : public pvtest::EngineTest {
protected:
    static constexpr const char* kName = "big.pak";

    ResumeTest() : content(pvtest::TestBytes(3 << 20, 1)) { digest = Publish(kName, content); }

    fs::path Temporary() const { return fs::path(temp) / "big.pak.dtm"; }
    fs::path KeptBytes() const { return fs::path(temp) / "big.pak.dtm.part"; }
    fs::path KeptId() const { return fs::path(temp) / "big.pak.dtm.part.id"; }
    std::uintmax_t PackageSize() const {
        return fs::file_size(server_root / "update1916/7Zip/big.pak.tl");
    }

    // One run of the worker over the one file; its last notification's code.
    std::int32_t Run(RecordingSink& sink, const std::function<void(Downloader&)>& during = {}) {
        Downloader engine;
        OpenEngine(engine, sink);
        EXPECT_TRUE(
            engine.AddTask(kName, static_cast<std::uint32_t>(content.size()), digest.c_str()));
        EXPECT_TRUE(pvtest::RunToEnd(engine, sink, [&] {
            if (during)
                during(engine);
        }));
        return sink.All().back().code;
    }

    // A run that the program's exit cuts off once a megabyte of the package has arrived.
    void RunCutOff() {
        server.SetRules(R"([{"path": "*/big.pak.tl", "stall_after": 1048576}])");
        RecordingSink sink;
        Run(sink, [&](Downloader& engine) {
            ASSERT_TRUE(pvtest::WaitUntil([&] {
                return fs::exists(KeptBytes()) && fs::file_size(KeptBytes()) >= (1u << 20);
            }));
            engine.Shutdown();
        });
        server.SetRules("[]");
        ASSERT_TRUE(fs::exists(KeptId()));
        ASSERT_FALSE(fs::exists(install / kName));
    }

    // The Range header of each request for the package.
    std::vector<std::string> Ranges() const {
        std::vector<std::string> ranges;
        for (const std::string& request : server.Requests())
            if (request.find("big.pak.tl") != std::string::npos) {
                const std::size_t at = request.find("\"range\": ");
                ranges.push_back(request.substr(at + 9, request.find(',', at) - at - 9));
            }
        return ranges;
    }

    std::string content;
    std::string digest;
};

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
    const std::int32_t last = Run(sink, [&](Downloader& engine) {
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

TEST_F(ResumeTest, KeptBytesOfOtherPackagesOrOfLongAgoAreRemovedAndAFullDiskKeepsNothing) {
    // Bytes kept of a package that is no longer asked for, and of this one a week and a day ago.
    pvtest::PutFile(fs::path(temp) / "gone.pak.dtm.part", "old bytes");
    pvtest::PutFile(fs::path(temp) / "gone.pak.dtm.part.id", "\"v\"\n2000000\n");
    pvtest::PutFile(KeptBytes(), content.substr(0, 1000));
    pvtest::PutFile(KeptId(), "\"stale\"\n4000000\n");
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    fs::last_write_time(KeptBytes(), long_ago);
    fs::last_write_time(KeptId(), long_ago);
    // And a folder where the kept bytes would go: the disk takes nothing there.
    RecordingSink sink;
    Run(sink, [&](Downloader&) {});
    EXPECT_FALSE(fs::exists(fs::path(temp) / "gone.pak.dtm.part"));
    EXPECT_FALSE(fs::exists(fs::path(temp) / "gone.pak.dtm.part.id"));
    EXPECT_EQ(Ranges(), std::vector<std::string>{"null"});
    EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);

    fs::remove(install / kName);
    server.ForgetRequests();
    fs::create_directories(KeptBytes());
    server.SetRules(R"([{"path": "*/big.pak.tl", "drop_after": 1048576, "whole_only": true}])");
    RecordingSink again;
    EXPECT_EQ(Run(again), NotifyInstallDone);
    EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
}

TEST_F(ResumeTest, ADiskWithoutRoomForTheKeptCopyCostsOnlyTheKeeping) {
    // The download folder holds the 3 MiB file, not the package's kept copy beside it as well.
    SmallDisk disk(temp, "4m");
    if (!disk.Mounted())
        GTEST_SKIP() << "a disk of its own needs a tmpfs mounted, which this machine refuses";
    pvtest::TempDir log_dir;
    UpdateLog::Instance().OpenAt("test", (log_dir / "log").string());
    RecordingSink sink;
    EXPECT_EQ(Run(sink), NotifyInstallDone);
    std::vector<std::string> log = pvtest::LogTexts(log_dir / "log");
    log.erase(log.begin(), log.begin() + 3);
    for (const std::string& line : log)
        ADD_FAILURE() << pv::GbkToUtf8(line);
    ASSERT_TRUE(fs::exists(install / kName));
    EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
    EXPECT_EQ(Ranges(), std::vector<std::string>{"null"});
    EXPECT_FALSE(fs::exists(KeptBytes()));
    EXPECT_FALSE(fs::exists(KeptId()));
}

} // namespace
