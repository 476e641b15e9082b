// Several connections at once. Whichever package arrives first, the dialog, the log and the
// install folder see what one connection after another gives; a failure, a cancel or a stall
// ends the pass as it always did; a server that takes fewer connections still serves it all.
#include "product/texts.h"
#include "tests/engine/engine_fixture.h"

#include <map>

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;

struct File {
    std::string name;
    std::size_t size;
};

// What a run left for the player to see.
struct Seen {
    std::vector<Notification> notifications;
    std::vector<std::string> log;
    std::map<std::string, std::string> installed;
};

class ConnectionsTest : public pvtest::EngineTest {
protected:
    // Files of mixed sizes; the first, the largest, is the last to arrive.
    ConnectionsTest()
        : files({{"big.bin", 300000},
                 {"a.txt", 1000},
                 {"data\\b.dat", 60000},
                 {"c.txt", 2000},
                 {"data\\d.dat", 120000},
                 {"e.txt", 500},
                 {"f.bin", 30000},
                 {"g.bin", 7000}}) {
        for (std::size_t i = 0; i < files.size(); ++i)
            digests.push_back(Publish(files[i].name, pvtest::Content(files[i].size, 40 + i)));
    }

    std::string Path(const File& file) const {
        return "/update1916/7Zip/" + pv::GbkToUtf8(LocalName(file.name)) + ".tl";
    }
    std::filesystem::path Temporary(const File& file) const {
        return std::filesystem::path(temp) / pv::GbkToUtf8(LocalName(file.name) + ".dtm");
    }
    std::string Content(std::size_t index) const {
        return pvtest::Content(files[index].size, 40 + static_cast<unsigned>(index));
    }

    // What a run installed of a file; empty when nothing.
    std::string InstalledOf(const Seen& seen, std::size_t index) const {
        const auto found = seen.installed.find(pv::GbkToUtf8(LocalName(files[index].name)));
        return found == seen.installed.end() ? "" : found->second;
    }

    void QueueAll(UpdateEngine& engine) const {
        for (std::size_t i = 0; i < files.size(); ++i)
            ASSERT_TRUE(engine.AddTask(files[i].name.c_str(),
                                       static_cast<std::uint32_t>(files[i].size),
                                       digests[i].c_str()));
    }

    Settings With(int connections, int stall_timeout = 60) const {
        Settings settings;
        settings.connections = connections;
        settings.stall_timeout = stall_timeout;
        return settings;
    }

    // One whole run into an install folder without the files, with progress told at the first and
    // last block of each file alone, so that runs compare notification for notification.
    Seen Update(const Settings& settings) {
        for (const File& file : files)
            std::filesystem::remove(install / pv::GbkToUtf8(LocalName(file.name)));
        pvtest::TempDir log_dir;
        UpdateLog::Instance().OpenAt("test", (log_dir / "log").string());
        RecordingSink sink;
        UpdateEngine engine;
        OpenEngine(engine, sink, settings);
        engine.SetProgressClock([] { return std::int64_t{0}; });
        QueueAll(engine);
        EXPECT_TRUE(pvtest::RunToEnd(engine, sink));
        UpdateLog::Instance().Close();
        Seen seen{sink.All(), pvtest::LogTexts(log_dir / "log"), {}};
        seen.log.erase(seen.log.begin(), seen.log.begin() + 3);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(install)) {
            const std::filesystem::path below = entry.path().lexically_relative(install);
            if (entry.is_regular_file() && *below.begin() != "Update")
                seen.installed[below.string()] = pvtest::ReadFile(entry.path());
        }
        return seen;
    }

    std::vector<File> files;
    std::vector<std::string> digests;
};

TEST_F(ConnectionsTest, LaterFilesArrivingFirstChangeNothingThatIsSeen) {
    // The first package comes late, and one file's package is damaged, so that the
    // installation logs its digest check.
    server.SetRules(R"([{"path": "*/big.bin.tl", "delay_ms": 500},
                        {"path": "*/c.txt.tl", "body": "xxxxxxxxxxxxxxxxxxxxxxxxxx"}])");
    const Seen one = Update(With(1));
    ASSERT_EQ(server.CountConnections(), 1) << "one connection, kept for every package";
    std::filesystem::remove_all(temp);
    server.ForgetRequests();

    const Seen six = Update(With(6));
    EXPECT_EQ(six.notifications, one.notifications);
    EXPECT_EQ(six.log, one.log);
    EXPECT_EQ(six.installed, one.installed);
    EXPECT_EQ(one.installed.size(), files.size() - 1);
    EXPECT_TRUE(one.installed.at("data/d.dat") == Content(4));
    EXPECT_FALSE(one.log.empty());
    // The packages came over several connections, never more than asked for, and every one of
    // them was asked for once.
    EXPECT_GT(server.CountConnections(), 1);
    EXPECT_LE(server.CountConnections(), 6);
    for (const File& file : files)
        EXPECT_EQ(server.CountRequests(Path(file)), 1) << file.name;
}

TEST_F(ConnectionsTest, AFailureStopsTheTransfersAheadAndLeavesNothingHalfWritten) {
    // The third package is missing; those behind it are under way, their server quiet, when
    // the answer for it comes.
    server.SetRules(R"([{"path": "*/data/b.dat.tl", "not_found": true, "delay_ms": 300},
                        {"path": "*/big.bin.tl"},
                        {"path": "*/a.txt.tl"},
                        {"path": "*", "stall_after": 100}])");
    const Seen one = Update(With(1));
    std::filesystem::remove_all(temp);
    server.ForgetRequests();
    const Seen six = Update(With(6));

    EXPECT_EQ(six.notifications, one.notifications);
    EXPECT_EQ(six.log, one.log);
    EXPECT_EQ(pvtest::OutlineOf(six.notifications),
              (std::vector<std::int32_t>{
                  NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFileDone, NotifyFileStart,
                  NotifyFileSize, NotifyProgress, NotifyFileDone, NotifyFileStart, NotifyFailed}));
    EXPECT_EQ(*six.notifications.back().text, "下载 data\\b.dat 文件失败");
    EXPECT_TRUE(six.installed.empty());
    // Those behind it had begun; what is left of the pass is the two whole files before it.
    EXPECT_EQ(server.CountRequests(Path(files[3])), 1);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp))
        if (entry.is_regular_file())
            left.push_back(entry.path().lexically_relative(temp).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt.dtm", "big.bin.dtm"}));
    EXPECT_TRUE(pvtest::ReadFile(Temporary(files[0])) == Content(0));
}

TEST_F(ConnectionsTest, ACancelInstallsNothingAndTheNextRunConverges) {
    // The later packages stop halfway, as on a slow line, until the test lets them go on.
    const std::filesystem::path go_on = dir / "go-on";
    server.SetRules(R"([{"path": "*/big.bin.tl"}, {"path": "*/a.txt.tl"},
                        {"path": "*", "stall_after": 100, "resume_when": ")" +
                    go_on.string() + R"("}])");
    RecordingSink sink;
    UpdateEngine engine;
    OpenEngine(engine, sink, With(6));
    QueueAll(engine);
    pvtest::CancelAt(engine, sink, [](const Notification& n) { return n.code == NotifyFileDone; });
    EXPECT_EQ(sink.All().back().code, NotifyCancelled);
    EXPECT_FALSE(std::filesystem::exists(install / "big.bin"));
    // Whatever is left waiting is whole.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::filesystem::exists(Temporary(files[i]))) {
            EXPECT_TRUE(pvtest::ReadFile(Temporary(files[i])) == Content(i)) << files[i].name;
        }
    }

    pvtest::PutFile(go_on, "");
    server.SetRules("[]");
    const Seen next = Update(With(6));
    EXPECT_EQ(next.notifications.back().code, NotifyInstallDone);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(InstalledOf(next, i) == Content(i)) << files[i].name;
    // The file that was whole before the cancel was not fetched again.
    EXPECT_EQ(server.CountRequests(Path(files[0])), 1);
}

TEST_F(ConnectionsTest, AStalledTransferFailsItsOwnTaskAlone) {
    server.SetRules(R"([{"path": "*/a.txt.tl", "stall_after": 200}])");
    const Seen seen = Update(With(6, 1));
    // Its first block never came whole: the pass had not yet shown its size.
    EXPECT_EQ(pvtest::OutlineOf(seen.notifications),
              (std::vector<std::int32_t>{NotifyFileStart, NotifyFileSize, NotifyProgress,
                                         NotifyFileDone, NotifyFileStart, NotifyFailed}));
    EXPECT_EQ(*seen.notifications.back().text, "下载 a.txt 文件失败：操作超时");
    EXPECT_EQ(seen.log.back(),
              "下载失败：" + BaseUrl() + "7Zip//a.txt.tl: the server sent nothing for 1 seconds");
    // The others went on to their end: a later run takes them as they are.
    for (std::size_t i = 2; i < files.size(); ++i)
        EXPECT_TRUE(pvtest::ReadFile(Temporary(files[i])) == Content(i)) << files[i].name;
}

TEST_F(ConnectionsTest, AServerThatTakesFewerConnectionsStillServesEveryFile) {
    struct Case {
        const char* label;
        const char* control;
        // Whether the last connection may be turned away too: a server that closes what is
        // beyond its count may still count a connection that another session has just let
        // go, and the last connection then asks again after a wait, as it does whenever it is
        // turned away at once.
        bool may_retry;
    } cases[] = {
        {"one connection after another", R"({"connections": {"most": 1, "others": "wait"}})",
         false},
        {"two at once, the others closed unanswered",
         R"({"connections": {"most": 2, "others": "close"}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(temp);
        server.SetControl(c.control);
        const Seen seen = Update(With(6, 2));
        EXPECT_EQ(seen.notifications.back().code, NotifyInstallDone);
        std::vector<std::string> unexpected;
        for (const std::string& line : seen.log)
            if (!c.may_retry ||
                (line.rfind(texts::Fill(texts::kLogRetry, {"1", "0", ""}), 0) != 0 &&
                 line.rfind(texts::Fill(texts::kLogRetry, {"3", "0", ""}), 0) != 0))
                unexpected.push_back(line);
        EXPECT_TRUE(unexpected.empty()) << ::testing::PrintToString(seen.log);
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_TRUE(InstalledOf(seen, i) == Content(i)) << files[i].name;
    }
}

} // namespace

TEST_F(ConnectionsTest, AServerThatAnswersNobodyFailsAtTheFirstFileAsOneTransferWould) {
    struct Case {
        const char* label;
        bool unreachable;  // nothing listens; else every request waits unanswered
        const char* words; // what the player reads of the failure
    } cases[] = {
        {"nothing listens", true, "无法与服务器建立连接"},
        {"every request unanswered", false, "操作超时"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(temp);
        server.SetRules(R"([{"path": "*", "stall_headers": true}])");
        const std::string base =
            c.unreachable ? "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/u/"
                          : BaseUrl();
        RecordingSink sink;
        UpdateEngine engine;
        ASSERT_TRUE(
            engine.Open(&sink, base.c_str(), temp.c_str(), InstallFolder().c_str(), With(6, 1)));
        QueueAll(engine);
        ASSERT_TRUE(pvtest::RunToEnd(engine, sink));
        EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{NotifyFileStart, NotifyFailed}));
        EXPECT_EQ(*sink.All().back().text, std::string("下载 big.bin 文件失败：") + c.words);
    }
}

TEST_F(ConnectionsTest, TheLastConnectionTurnedAwayAsksAgainAfterAWait) {
    struct Case {
        const char* label;
        int refused;   // connections the server closes at once before it answers
        bool installs; // else the third refusal fails the first file
    } cases[] = {
        {"a server back after a moment", 1, true},
        {"a server that turns every connection away", 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(temp);
        server.SetControl("{\"refuse_first\": " + std::to_string(c.refused) + "}");
        const Seen seen = Update(With(1));
        const std::vector<std::string> retries(c.installs ? 1 : 2, "下载中断，");
        ASSERT_GE(seen.log.size(), retries.size());
        for (std::size_t i = 0; i < retries.size(); ++i)
            EXPECT_EQ(seen.log[i].rfind(retries[i], 0), 0u) << pv::GbkToUtf8(seen.log[i]);
        if (c.installs) {
            EXPECT_EQ(seen.notifications.back().code, NotifyInstallDone);
            EXPECT_TRUE(InstalledOf(seen, 0) == Content(0));
        } else {
            EXPECT_EQ(pvtest::OutlineOf(seen.notifications),
                      (std::vector<std::int32_t>{NotifyFileStart, NotifyFailed}));
            EXPECT_EQ(seen.log.size(), 3u);
        }
        server.SetControl("{}");
    }
}
