// How the real Pelluvar.exe ends when something stands in its way: a lobby that does not
// close, a window closed at an awkward moment, a full disk, names that try to leave their
// folders. Each run must end the way the player and the operator can tell from outside.
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_controls.h"
#include "tests/app/updater_fixture.h"
#include "updater/engine/check/read_manifest.h"

namespace {

using namespace pvtest;

// Finds the updater's dialog by the system's window class for dialogs. It polls because the window
// belongs to another process and may not exist yet. On a timeout it records a failure and returns
// null rather than ending the test.
HWND UpdateDialogWindow() {
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (dialog = FindWindowA("#32770", nullptr)); }));
    return dialog;
}

// The four cases share one installation and one log. Each run must therefore leave the installed
// files as it found them, or the next case would start from a different state.
TEST_F(UpdaterTest, ALobbyThatDoesNotCloseLeavesTheDialogAliveToBeCancelledOrClosed) {
    struct Case {
        const char* label;
        std::vector<std::string> lobby; // how the stand-in lobby misbehaves
        bool cancel;                    // Cancel pressed, else the window closed
    };
    // Nothing in this test creates this path, so a lobby told to answer once it exists stays
    // silent for the whole case.
    const fs::path never = dir / "never";
    const Case cases[] = {
        {"answers but keeps its window, cancelled", {"--keep-window"}, true},
        {"answers but keeps its window, closed", {"--keep-window"}, false},
        {"never answers, cancelled", {"--answer-when", never.string()}, true},
        {"never answers, closed", {"--answer-when", never.string()}, false},
    };
    InstallLobby("1.0");
    // The published lobby is newer than the installed one, so there is an update waiting that
    // would replace the lobby's own program.
    PutClient("Quenloft.exe", LobbyScript("2.0"));
    PutClient("data.bin", TestBytes(20000, 3));
    Publish();
    Serve();
    const std::string lobby_before = ReadFile(install / "Quenloft.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(dir / "lobby.log");
        StartLobby(c.lobby);
        const fs::path snapshot = dir / "during-the-wait.png";
        // All the cases use the same path. A picture left by the one before would end the wait
        // below before this dialog had been painted.
        fs::remove(snapshot);
        std::unique_ptr<StartedProgram> updater_run;
        {
            // The child takes its environment when it is started, so the variable is needed only
            // for this block. The handle is declared outside because the run goes on after it.
            ScopedEnv snapshot_env("PELLUVAR_SNAPSHOT", snapshot.c_str());
            updater_run = StartUpdater();
        }

        // The dialog is painted while the lobby is still being asked.
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(snapshot); }));
        // A message at the lobby shows that the updater has begun asking, so the cancel or close
        // below lands in that wait and not ahead of it.
        ASSERT_TRUE(WaitUntil([&] { return !LobbyMessages().empty(); }));
        const HWND dialog = UpdateDialogWindow();
        // The two ways out are handled differently by the dialog, yet the checks after them are
        // shared: either must end with exit code 0, no message box and the same last log line.
        if (c.cancel)
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else
            SendMessageA(dialog, WM_CLOSE, 0, 0);
        const ProgramResult run = updater_run->Finish();

        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(Events(run.err), std::vector<std::string>{ShownEvent()}) << run.err;
        // Nothing was fetched or changed, and no second lobby was started.
        EXPECT_EQ(server->CountRequests("/update1916/7Zip/data.bin.tl"), 0);
        EXPECT_EQ(server->CountRequests("/update1916/7Zip/Quenloft.exe.tl"), 0);
        EXPECT_FALSE(fs::exists(install / "data.bin"));
        EXPECT_EQ(ReadFile(install / "Quenloft.exe"), lobby_before);
        EXPECT_FALSE(fs::exists(install / "restarted.log"));
        // How many times the lobby is asked is left open; only the content of each message is
        // fixed.
        for (const std::string& line : LobbyMessages())
            EXPECT_EQ(line, "1128 1 0");
        const auto runs = Runs(LogLines());
        ASSERT_FALSE(runs.empty());
        // The log grows with each case, so only the last run in it belongs to this one.
        EXPECT_EQ(runs.back(), (std::vector<std::string>{
                                   "6000Quenloft", "分析UEL：" + ManifestUrl(), "更新ID为：6000 ",
                                   "运行结束：窗口在大厅关闭前关闭，未开始下载"}));
    }
}

// The shell sets the limit and ignores the signal, then replaces itself with the updater, which
// keeps both across exec. The path passed after the script is its $0.
TEST_F(UpdaterTest, AFullDiskFailsTheFileWithItsCauseAndLeavesNoPartialFile) {
    const std::string old_big = "the installed version\n";
    PutInstalled("big.bin", old_big);
    // The limit is 200 blocks of 512 bytes, or 102,400 bytes. The 400,000 bytes of this file
    // cannot be written out under it, while small.txt fits easily, so one run shows both outcomes.
    PutClient("big.bin", TestBytes(400000, 6));
    PutClient("small.txt", "a small file\n");
    Publish();
    Serve();
    // Files may not grow past 100 KiB, and the signal that would end the program is ignored,
    // so every write past it fails as on a full disk.
    const ProgramResult run =
        RunProgram({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 200; exec \"$0\" 2001Quenloft",
                    updater.string()},
                   "/dev/null", "", install.string());

    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The player is told that a file was left out.
    EXPECT_EQ(Events(run.err),
              (std::vector<std::string>{
                  ShownEvent(),
                  MessageBoxEvent(u8"更新失败，请到" PELLUVAR_DOWNLOAD_SITE u8"下载最新版本",
                                  u8"有 1 个文件未能安装，下次启动时将再次更新", 64)}))
        << run.err;
    // The new version is unpacked under Update first and moved into place afterwards, so a failed
    // write never touches the installed file.
    EXPECT_EQ(ReadFile(install / "big.bin"), old_big);
    EXPECT_EQ(ReadFile(install / "small.txt"), "a small file\n");
    EXPECT_FALSE(fs::exists(install / "Update/big.bin.dtm"));
    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 1u);
    const std::string dtm = (install / "Update/big.bin.dtm").string();
    const std::string destination = (install / "big.bin").string();
    // One cause leaves several lines. The write fails with the system's reason, no unpacked file
    // remains, and the move then finds nothing to install. That is why the file is counted as one
    // that could not be moved and not as a failed digest.
    EXPECT_EQ(runs[0], (std::vector<std::string>{
                           "2001Quenloft", "分析UEL：" + ManifestUrl(), "更新ID为：2001 ",
                           "打开要写入的文件 -1", "解压缩写入失败：" + dtm + ": File too large",
                           "安装文件失败：" + destination + " (系统找不到指定的文件。)",
                           "有部分文件MD5 校验失败：nCount = 2 nMD5 = 1",
                           "有 1 个文件未能安装：校验失败 0 个，无法移入安装目录 1 个",
                           "运行结束：已安装 1 个文件，有 1 个文件未能安装"}));
}

// The leading digits are the id and the rest is the manifest name, which is percent-encoded into a
// single path segment. From 6000../../etc/passwd the name is ../../etc/passwd, and its slashes are
// sent as %2F. A percent sign becomes %25, so %2e arrives as %252e and is not decoded to a dot.
TEST_F(UpdaterTest, TheManifestNameStaysInsideItsFolder) {
    const struct {
        const char* command_line;
        const char* raw_path; // what the server is asked for
    } cases[] = {
        {"6000../../etc/passwd", "/update1916/xml/..%2F..%2Fetc%2Fpasswd.xml"},
        {"2001Quenloft?x=1#frag", "/update1916/xml/Quenloft%3Fx%3D1%23frag.xml"},
        {"2001a\\b%2e", "/update1916/xml/a%5Cb%252e.xml"},
    };
    // Nothing has been published, so each of these runs ends in the message for a failed check;
    // the address asked for is what matters here.
    Serve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_line);
        const ProgramResult run = RunUpdater({c.command_line});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(Events(run.err), std::vector<std::string>{MessageBoxEvent(
                                       u8"连接服务器失败", u8"更新游戏文件：失败！", 48)})
            << run.err;
        const std::vector<std::string> requests = server->Requests();
        ASSERT_FALSE(requests.empty());
        // The undecoded path is compared, since decoding would hide whether the separators had
        // been encoded.
        EXPECT_NE(requests.back().find(std::string("\"raw_path\": \"") + c.raw_path + "\""),
                  std::string::npos)
            << requests.back();
    }
}

// One such entry refuses the whole manifest, and the message box names the file at fault.
TEST_F(UpdaterTest, AnEntryNamingTheUpdatersOwnLogIsRefused) {
    PutClient("Tressvane.Log", "not a log at all\n");
    Publish();
    Serve();
    const ProgramResult run = RunUpdater({"2001Quenloft"});
    EXPECT_EQ(Events(run.err), std::vector<std::string>{MessageBoxEvent(
                                   u8"连接服务器失败", u8"更新游戏文件：Tressvane.Log失败！", 48)})
        << run.err;
    // The log is still the log, with this run's lines in it.
    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0],
              (std::vector<std::string>{"2001Quenloft", "分析UEL：" + ManifestUrl(),
                                        "清单读取失败：" + ManifestUrl() +
                                            " (name of the updater's own file: Tressvane.Log)",
                                        "不需要更新直接退出", "运行结束：清单检查失败"}));
}

TEST_F(UpdaterTest, ANameThatWouldWriteALineOfItsOwnIsRefusedAndTheLogKeepsItsLines) {
    PutClient("a.txt", "a\n");
    PutInstalled("a.txt", "a\n");
    Publish();
    // An unsigned manifest's entry whose name ends the log's line and writes a run's end.
    std::string xml = ReadFile(Manifest());
    // Together with the line break put before it, this imitates the start of a log line: a time
    // and a level.
    const std::string forged = "2027-01-04 04:00:00  [NOTIC]  ";
    const std::u8string ends = u8"运行结束：已安装 5 个文件";
    ASSERT_NE(xml.find("</filelist>"), std::string::npos) << xml;
    // The breaks are written as character references because an XML parser turns literal ones in
    // an attribute into spaces. Size and digest are well formed, which leaves the name as the only
    // ground for refusal.
    xml.insert(xml.find("</filelist>"),
               "<file filename=\"x&#13;&#10;" + forged + std::string(ends.begin(), ends.end()) +
                   "\" filesize=\"5\" fileversion=\"1\" md5=\"" + std::string(32, 'a') + "\"/>");
    WriteFile(Manifest(), xml);
    Serve();
    const ProgramResult run = RunUpdater({"2001Quenloft"});
    const std::u8string shown =
        u8"更新游戏文件：x<0D><0A>2027-01-04 04:00:00  [NOTIC]  " + ends + u8"失败！";
    EXPECT_EQ(Events(run.err),
              std::vector<std::string>{MessageBoxEvent(u8"连接服务器失败", shown, 48)})
        << run.err;
    const std::string log = ReadFile(install / "Tressvane.Log");
    // Accepts CR LF pairs as line ends and rejects any other control byte, including a lone CR or
    // LF. The cast to unsigned matters where char is signed: the bytes of the Chinese text would
    // otherwise be negative and fail the comparison with 0x20.
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto u = static_cast<unsigned char>(log[i]);
        if (u == '\r' && i + 1 < log.size() && log[i + 1] == '\n')
            ++i;
        else
            ASSERT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << i << " is " << int(u);
    }
    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 1u);
    // The scan above would let a forged CR LF pass, so the exact lines are compared too. The whole
    // name has to sit inside the one refusal line, with its breaks spelled <0D><0A>.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"2001Quenloft", "分析UEL：" + ManifestUrl(),
                                                 "清单读取失败：" + ManifestUrl() +
                                                     " (name with a control character: x<0D><0A>" +
                                                     forged + "运行结束：已安装 5 个文件)",
                                                 "不需要更新直接退出", "运行结束：清单检查失败"}));
}

TEST_F(UpdaterTest, AManifestOfMoreEntriesThanAManifestMayListIsRefused) {
    PutClient("a.txt", "a\n");
    // The installed copy already matches the published one, so only the added entries could give
    // the updater anything to fetch.
    PutInstalled("a.txt", "a\n");
    Publish();
    std::string xml = ReadFile(Manifest());
    std::string more;
    // The manifest already lists a.txt, so adding the full limit of 100,000 makes 100,001 entries,
    // one too many.
    for (std::size_t i = 0; i < kManifestMaxEntries; ++i)
        more += "<file filename=\"f" + std::to_string(i) +
                "\" filesize=\"1\" fileversion=\"1\" md5=\"" + std::string(32, 'a') + "\"/>\n";
    ASSERT_NE(xml.find("</filelist>"), std::string::npos) << xml;
    xml.insert(xml.find("</filelist>"), more);
    WriteFile(Manifest(), xml);
    Serve();
    const ProgramResult run = RunUpdater({"2001Quenloft"});
    // No file name stands in this message, because the fault lies in the manifest as a whole and
    // not in one entry.
    EXPECT_EQ(Events(run.err), std::vector<std::string>{MessageBoxEvent(
                                   u8"连接服务器失败", u8"更新游戏文件：失败！", 48)})
        << run.err;
    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"2001Quenloft", "分析UEL：" + ManifestUrl(),
                                                 "清单读取失败：" + ManifestUrl() +
                                                     " (more than 100000 entries)",
                                                 "不需要更新直接退出", "运行结束：清单检查失败"}));
    // The refusal comes before any download: not even the first added entry's package is asked
    // for.
    EXPECT_EQ(server->CountRequests("/update1916/7Zip/f0.tl"), 0);
}

} // namespace
