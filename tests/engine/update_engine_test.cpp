// The update engine: its queue, its worker running the two passes in turn, cancel and exit.
#include "platform/services/net.h"
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/user/message_box.h"
#include "tests/engine/engine_fixture.h"

#include <future>
#include <regex>

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;
using pvtest::UpdateEngineTest;

// The expected notifications are rebuilt from the packed sizes, then compared as one list, so a
// missing, extra or misplaced one fails the test. That needs a fixed order, hence the single
// connection and the scripted clock.
TEST_F(UpdateEngineTest, FetchesDecodesAndInstallsEveryFile) {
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
    // In a URL a bare '#' or '?' ends the path, so this package is found under its name only if
    // both are escaped in the request.
    Queue("数据 #1?.dat", c);
    RunWorker();

    EXPECT_EQ(pvtest::ReadFile(Installed("a.bin")), a);
    // The backslashes of the task's name have become folders on disk.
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
        // The size announced and the progress within a file count packed bytes, not the bytes of
        // the installed file.
        std::uint32_t length = static_cast<std::uint32_t>(pvtest::Pack(content).size());
        expected.push_back({0, 0, NotifyFileStart, std::nullopt});
        expected.push_back({0, length, NotifyFileSize, name});
        // The loop has no condition of its own: got is capped at length, and the break leaves once
        // that is told. A packed length of 20000 gives 8192, 16384 and 20000; one of exactly 8192
        // gives a single step.
        for (std::uint32_t got = std::min(length, 8192u);; got = std::min(length, got + 8192)) {
            expected.push_back({got, done + got, NotifyProgress, name});
            if (got == length)
                break;
        }
        // The running total goes on from the unpacked sizes. Here it stands at 20000 after the
        // first file, 20100 after the second and 70100 after the third, whatever the packages
        // weighed.
        done += static_cast<std::uint32_t>(content.size());
        // This is the corrected notification: its first number stays at the packed length, while
        // the total swaps the file's packed size for its unpacked one.
        expected.push_back({length, done, NotifyProgress, name});
        expected.push_back({0, 0, NotifyFileDone, name});
    }
    expected.push_back({0, 0, NotifyDownloadsDone, std::nullopt});
    expected.push_back({0, 0, NotifyInstallStart, std::string("开始安装更新，请稍候...")});
    expected.push_back({0, 0, NotifyInstallDone, std::nullopt});
    EXPECT_EQ(seen, expected);
    // The sink saw NotifyInstallDone last, yet the engine still reports the end of the downloads:
    // the installation's notifications do not change this value.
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
    // The first request is for the first task because one connection fetches in queue order. The
    // doubled slash before the name is part of the path expected.
    EXPECT_NE(server.Requests()[0].find("\"raw_path\": \"/update1916/7Zip//a.bin.tl\""),
              std::string::npos);
}

TEST_F(UpdateEngineTest, CancelDuringTheSecondOfThreeFilesWithOneConnection) {
    Settings one;
    // With more connections the third file could be asked for while the second one stalls, and the
    // count of zero below would not hold.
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

    // The second file has no NotifyFileDone: NotifyCancelled takes its place and is the last thing
    // sent.
    EXPECT_EQ(sink.Outline(),
              (std::vector<std::int32_t>{NotifyFileStart, NotifyFileSize, NotifyProgress,
                                         NotifyFileDone, NotifyFileStart, NotifyFileSize,
                                         NotifyProgress, NotifyCancelled}));
    EXPECT_EQ(engine.LastNotification(), NotifyCancelled);
    // The transfer cut short leaves nothing; the third file is never asked for.
    EXPECT_FALSE(std::filesystem::exists(Temporary("two.bin")));
    EXPECT_EQ(server.CountRequests(PackagePath("three.bin")), 0);
    EXPECT_FALSE(std::filesystem::exists(Temporary("three.bin")));
    // The first file was fetched whole, but nothing is installed until the download pass has ended
    // for every task.
    EXPECT_FALSE(std::filesystem::exists(Installed("one.bin")));
}

// Each case stops the worker inside one notification, cancels or refuses while it is held there,
// and then lets it go. The moment is thus fixed and does not depend on how fast the worker runs.
TEST_F(UpdateEngineTest, NothingIsInstalledOnceCancelledOrRefusedBetweenSteps) {
    const std::string kept = pvtest::Content(3000, 16);
    struct Case {
        const char* label;
        std::int32_t held_at; // the notification during which it happens
        bool cancel;          // Cancel pressed, else the window closed (installation refused)
        std::vector<std::int32_t> outline;
    } cases[] = {
        // After the last file that is fetched; the kept one sends nothing more.
        {"cancel before a kept file",
         NotifyFileDone,
         true,
         {NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFileDone, NotifyCancelled}},
        {"window closed between the passes",
         NotifyDownloadsDone,
         false,
         {NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFileDone, NotifyDownloadsDone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The first case leaves its fetched file in the temporary folder. Without this, the second
        // case would find it there as a kept file and the expected NotifyFileStart would not come.
        std::filesystem::remove_all(temp);
        RecordingSink s;
        UpdateEngine e;
        OpenEngine(e, s);
        std::string digest = Publish("fetched.bin", pvtest::Content(1000, 17));
        e.AddTask("fetched.bin", 1000, digest.c_str());
        // This file is never published. Its task is met by the temporary file written below, whose
        // bytes match the size and digest given here, so the outlines show one file's
        // notifications and not two.
        e.AddTask("kept.bin", static_cast<std::uint32_t>(kept.size()), pvtest::Md5Of(kept).c_str());
        pvtest::PutFile(Temporary("kept.bin"), kept);
        // The hold is set before the worker starts, since a notification sent earlier would slip
        // past it.
        s.HoldAt([&](const Notification& n) { return n.code == c.held_at; });
        e.Start();
        ASSERT_TRUE(s.WaitUntilHeld());
        if (c.cancel)
            e.Cancel();
        else
            e.RefuseInstall();
        s.Release();
        // Either code will do, as the two cases end differently: the first with NotifyCancelled,
        // the second with NotifyDownloadsDone.
        ASSERT_TRUE(s.WaitFor({NotifyCancelled, NotifyDownloadsDone}));
        // Shutdown comes before the outline is read, so that an installation that wrongly went
        // ahead would already show in it, and not arrive after the check.
        e.Shutdown();
        EXPECT_EQ(s.Outline(), c.outline);
        EXPECT_FALSE(std::filesystem::exists(Installed("fetched.bin")));
        EXPECT_FALSE(std::filesystem::exists(Installed("kept.bin")));
        // What was fetched stays in the temporary folder although it was not installed, where a
        // later run can take it up as this one took the kept file.
        EXPECT_TRUE(std::filesystem::exists(Temporary("fetched.bin")));
    }
}

// Shutdown runs on a thread of its own, so the test can put a limit on how long it takes.
TEST_F(UpdateEngineTest, ExitDuringADownloadAbortsTheTransferAndEndsAsACancel) {
    OpenEngine(engine, sink);
    Queue("a.bin", pvtest::Content(60000, 13));
    server.SetRules(R"([{"path": "*", "stall_after": 8192}])");
    engine.Start();
    ASSERT_TRUE(sink.WaitFor({NotifyProgress}));
    // The worker now waits for bytes that never come (the stall time is a minute).
    auto exit = std::async(std::launch::async, [&] { engine.Shutdown(); });
    // The limit of 30 seconds lies below the stall time of 60, so an exit within it shows that the
    // transfer was aborted and did not merely time out.
    ASSERT_EQ(exit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(sink.Outline(), (std::vector<std::int32_t>{NotifyFileStart, NotifyFileSize,
                                                         NotifyProgress, NotifyCancelled}));
    EXPECT_EQ(engine.LastNotification(), NotifyCancelled);
}

// Here exit arrives when the installation has already begun. From that point on, the cancel flag
// and the aborted session must not stop the moves, or the folder would hold a mix of old and new
// files.
TEST_F(UpdateEngineTest, ExitDuringTheInstallationLetsItFinishItsMoves) {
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
    // Shutdown has not returned, because the worker it waits for is still held inside the sink.
    EXPECT_EQ(exit.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    sink.Release();
    ASSERT_EQ(exit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // NotifyInstallDone comes last, not NotifyCancelled, even though the engine was already marked
    // as cancelled.
    EXPECT_EQ(sink.Codes().back(), NotifyInstallDone);
    EXPECT_EQ(pvtest::ReadFile(Installed("a.bin")), a);
    EXPECT_EQ(pvtest::ReadFile(Installed("sub/b.bin")), b);
}

// With no tasks the download pass still reports its end, and the installation still starts and
// finishes, so a listener gets the same closing sequence as after real downloads.
TEST_F(UpdateEngineTest, AnEmptyTaskListGoesStraightToTheInstallation) {
    OpenEngine(engine, sink);
    RunWorker();
    EXPECT_EQ(sink.Codes(), (std::vector<std::int32_t>{NotifyDownloadsDone, NotifyInstallStart,
                                                       NotifyInstallDone}));
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST(UpdateEngineQueue, TasksTextsAndCounter) {
    UpdateEngine engine;
    const std::string n63(63, 'n'), n64(64, 'n');
    EXPECT_FALSE(engine.AddTask(nullptr, 1, "d"));
    EXPECT_TRUE(engine.AddTask("a", 1, "d"));
    // The longest text taken is 63 characters, for the name as well as the digest. The three calls
    // after this one go one over the limit in each field in turn and are refused.
    EXPECT_TRUE(engine.AddTask(n63.c_str(), 2, n63.c_str(), "local\\b"));
    EXPECT_FALSE(engine.AddTask(n64.c_str(), 3, "d"));
    EXPECT_FALSE(engine.AddTask("c", 3, n64.c_str()));
    EXPECT_FALSE(engine.AddTask("c", 3, "d", n64.c_str()));
    ASSERT_EQ(engine.GetTaskCount(), 2u);
    // Without a local name of its own, a task uses its name for both.
    EXPECT_EQ(engine.GetTask(0).local_name, "a");
    EXPECT_EQ(engine.GetTask(1).local_name, "local\\b");
    // Sequence numbers start at 1. The call with a null name was refused before and used none up.
    EXPECT_EQ(engine.GetTask(1).sequence, 2);
    EXPECT_FALSE(engine.GetTask(1).fetched);
    engine.ClearTasks();
    EXPECT_EQ(engine.GetTaskCount(), 0u);
    EXPECT_TRUE(engine.AddTask("d", 4, "d"));
    // Clearing empties the queue but not the counter: two tasks were taken before, so this one is
    // number 3 although it stands first.
    EXPECT_EQ(engine.GetTask(0).sequence, 3);
    EXPECT_EQ(engine.GetTaskCounter(), 3);
}

TEST(UpdateEngineQueue, OpenAddsTheSlashAndTheTemporaryFolder) {
    pvtest::TempDir dir;
    pvtest::RecordingSink sink;
    // Both spellings of the base must end up with exactly one slash. The second round also opens
    // onto a temporary folder that the first one made.
    for (const char* base : {"http://h/update1916", "http://h/update1916/"}) {
        UpdateEngine engine;
        std::string temp = (dir / "Update").string();
        EXPECT_FALSE(engine.Open(nullptr, base, temp.c_str(), "/x/"));
        // A refused Open leaves no session behind, and the same engine can still be opened
        // afterwards.
        EXPECT_EQ(engine.GetSession(), nullptr);
        EXPECT_TRUE(engine.Open(&sink, base, temp.c_str(), "/x/"));
        EXPECT_EQ(engine.GetBaseUrl(), "http://h/update1916/");
        EXPECT_TRUE(std::filesystem::is_directory(temp));
        EXPECT_EQ(engine.GetSession()->GetStallTimeout(), 60);
    }
}

TEST(Names, MappingAndContainment) {
    EXPECT_EQ(LocalName("a\\b\\c.dll"), "a/b/c.dll");
    // 0x5C as the second byte of a two-byte character is not a separator.
    const std::string kanji = "\x95\x5C.txt";
    EXPECT_EQ(LocalName(kanji), kanji);
    // The rule goes by whole path parts: "..a" and "b.." are ordinary names, while a part that is
    // exactly ".." is refused even where the path would stay inside, as in "a/../b". Also refused
    // are an empty name, a leading separator of either kind, a drive letter, and a name ending in
    // a separator.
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
        // The text is a std::string with its length given where needed, because one case holds a
        // zero byte that would end a C string.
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
