// Giving each task's events in its turn: the progress told and where the bars stop.
#include "tests/engine/engine_fixture.h"

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;
using TurnTest = pvtest::UpdateEngineTest;

TEST_F(TurnTest, ProgressIsToldAtTheFirstAndLastBlockAndAtMostOnceAnIntervalBetween) {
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

TEST_F(TurnTest, AFailedTransferLeavesTheBarsAtTheBytesThatArrived) {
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
        ASSERT_EQ(pvtest::OutlineOf(seen),
                  (std::vector<std::int32_t>{NotifyFileStart, NotifyFileSize, NotifyProgress,
                                             NotifyFailed}))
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

} // namespace
