// The real Pelluvar.exe's answers to its command line: another UpdateId than the lobby's, a
// second updater with the same line, and a line without an UpdateId.
#include "platform/win32/user/window.h"
#include "tests/app/updater_fixture.h"

namespace {

using namespace pvtest;

TEST_F(UpdaterTest, AnotherIdLeavesTheLobbyOpenTellsItAndPutsTheNewUpdaterBesideItself) {
    InstallLobby("1.0");
    PutInstalled("changed.txt", "version 1\n");
    PutClient("changed.txt", "version 2\n");
    PutClient("Pelluvar.exe", "the next updater\n");
    Publish();
    Serve();
    // The platform's name from login.ini; the site and the download folder from the own INI
    // file, whose site1 wins over login.ini's host (nothing listens there).
    WriteFile(install / "login.ini", "[server1]\r\nname=测试大厅\r\nUpdateIp=127.0.0.1:" +
                                         std::to_string(UnusedPort()) + "\r\n");
    WriteOwnIni("[Download]\r\nsite1=http://127.0.0.1:" + std::to_string(port) +
                "\r\n[Setup]\r\nTempDir=Downloads\r\n");
    StartLobby();

    const ProgramResult run = RunUpdater({"2001Quenloft"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Events(run.err), std::vector<std::string>{ShownEvent(u8"测试大厅")}) << run.err;
    EXPECT_TRUE(fs::is_directory(install / "Downloads"));
    EXPECT_FALSE(fs::exists(install / "Update"));
    EXPECT_EQ(Contents(install / "changed.txt"), "version 2\n");
    EXPECT_EQ(Contents(updater), updater_bytes);
    EXPECT_EQ(Contents(install / "Pelluvar.EX_"), "the next updater\n");
    EXPECT_NE(fs::status(install / "Pelluvar.EX_").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    // Told of the installation, left open, and no second lobby started.
    EXPECT_TRUE(WaitUntil([&] { return !LobbyMessages().empty(); }));
    EXPECT_EQ(LobbyMessages(), std::vector<std::string>{"2024 20 2001"});
    EXPECT_NE(FindWindowA("MoxQuenloft", nullptr), nullptr);
    EXPECT_TRUE(ProcessesNaming(install).empty());

    const auto runs = Runs(LogLines(), "测试大厅");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"2001Quenloft", "分析UEL：" + ManifestUrl(),
                                                 "更新ID为：2001 ", "运行结束：已安装 2 个文件"}));
}

TEST_F(UpdaterTest, ASecondUpdaterWithTheSameCommandLineEndsSilentlyWhileTheFirstRuns) {
    PutInstalled("changed.txt", "version 1\n");
    PutClient("changed.txt", "version 2\n");
    Publish();
    Serve();
    const fs::path resume = dir / "resume";
    server->SetRules(R"([{"path": "/update1916/xml/Quenloft.xml", "stall_headers": true,
                          "resume_when": ")" +
                     resume.string() + R"("}])");

    auto first = StartUpdater({"2001Quenloft"});
    ASSERT_TRUE(WaitUntil([&] { return server->CountRequests("/update1916/xml/Quenloft.xml"); }));

    const ProgramResult second = RunUpdater({"2001Quenloft"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(Events(second.err).empty()) << second.err;

    // Another command line is not turned away: it runs, and finds no manifest of its name.
    const ProgramResult other = RunUpdater({"2001Other"});
    EXPECT_EQ(other.exit_code, 0) << other.err;
    EXPECT_EQ(Events(other.err), std::vector<std::string>{MessageBoxEvent(
                                     u8"连接服务器失败", u8"更新游戏文件：失败！", 48)});

    WriteFile(resume, "");
    const ProgramResult ended = first->Finish();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(Events(ended.err), std::vector<std::string>{ShownEvent()});
    EXPECT_EQ(Contents(install / "changed.txt"), "version 2\n");

    // With the first one gone, the same command line runs again.
    const ProgramResult again = RunUpdater({"2001Quenloft"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(server->CountRequests("/update1916/xml/Quenloft.xml"), 2);

    // The runs' lines interleave as they were written: each follows the latest header.
    const std::string check = "分析UEL：" + ManifestUrl();
    const std::string other_check =
        "分析UEL：http://127.0.0.1:" + std::to_string(server->port()) + "/update1916/xml/Other.xml";
    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"2001Quenloft", check}));
    // The second one says that it did not start.
    EXPECT_EQ(runs[1], (std::vector<std::string>{"2001Quenloft", "运行结束：未开始更新"}));
    const std::string other_failed =
        "清单读取失败：http://127.0.0.1:" + std::to_string(server->port()) +
        "/update1916/xml/Other.xml (HTTP 404)";
    EXPECT_EQ(runs[2], (std::vector<std::string>{"2001Other", other_check, other_failed,
                                                 "不需要更新直接退出", "运行结束：清单检查失败",
                                                 "更新ID为：2001 ", "运行结束：已安装 1 个文件"}));
    EXPECT_EQ(runs[3], (std::vector<std::string>{"2001Quenloft", check, "不需要更新直接退出",
                                                 "运行结束：不需要更新"}));
}

TEST_F(UpdaterTest, ACommandLineWithoutAnUpdateIdIsRefusedWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string event;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {{},
         MessageBoxEvent(u8"Pelluvar", u8"游戏更新失败,请先执行大厅", 0),
         {"", "游戏更新失败,请先执行大厅", "运行结束：未开始更新"}},
        {{"abc"},
         MessageBoxEvent(u8"Pelluvar", u8"大厅传参错误", 48),
         {"abc", "运行结束：未开始更新"}},
        {{"0Quenloft"},
         MessageBoxEvent(u8"Pelluvar", u8"大厅传参错误", 48),
         {"0Quenloft", "运行结束：未开始更新"}},
    };
    InstallLobby("1.0");
    PutClient("changed.txt", "version 2\n");
    Publish();
    Serve();
    StartLobby();
    std::size_t done = 0;
    for (const Case& c : cases) {
        const ProgramResult run = RunUpdater(c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(Events(run.err), std::vector<std::string>{c.event}) << run.err;
        const auto runs = Runs(LogLines());
        ASSERT_EQ(runs.size(), ++done);
        EXPECT_EQ(runs.back(), c.log);
    }
    EXPECT_TRUE(server->Requests().empty());
    EXPECT_FALSE(fs::exists(install / "changed.txt"));
    EXPECT_TRUE(LobbyMessages().empty());
    EXPECT_NE(FindWindowA("MoxQuenloft", nullptr), nullptr);
}

} // namespace
