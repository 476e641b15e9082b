// The real Pelluvar.exe interrupted by the player: Cancel pressed during a download, and the
// window closed while the installation pass runs. The test finds the dialog's window from
// outside, as any program of the player's can, and sends it the command or WM_CLOSE.
#include "platform/win32/gdi/png.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_controls.h"
#include "tests/app/updater_fixture.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace pvtest;

// Where the tests keep what a person may want to look at afterwards.
fs::path ArtefactFolder() {
    fs::path folder = BinPath("Pelluvar.exe").parent_path().parent_path() / "test-artefacts";
    fs::create_directories(folder);
    return folder;
}

HWND UpdateDialogWindow() {
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (dialog = FindWindowA("#32770", nullptr)); }));
    return dialog;
}

void PressCancel(HWND dialog) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

TEST_F(UpdaterTest, CancelDuringADownloadClosesTheWindowAndInstallsNothing) {
    InstallLobby("1.0");
    PutClient("big.bin", TestBytes(300000, 7));
    PutClient("later.txt", "fetched ahead, never installed\n");
    Publish();
    Serve();
    server->SetRules(R"([{"path": "*/big.bin.tl", "stall_after": 60000}])");
    StartLobby();

    // The dialog as it looks during the download, kept for people to look at.
    const fs::path snapshot = ArtefactFolder() / "update-dialog-download.png";
    fs::remove(snapshot);
    std::unique_ptr<StartedProgram> updater_run;
    {
        ScopedEnv snapshot_env("PELLUVAR_SNAPSHOT", snapshot.c_str());
        updater_run = StartUpdater();
    }

    ASSERT_TRUE(WaitUntil([&] { return server->CountRequests("/update1916/7Zip/big.bin.tl"); }));
    PressCancel(UpdateDialogWindow());
    // The transfer waiting on the silent server is cut off.
    const ProgramResult run = updater_run->Finish();

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Events(run.err), std::vector<std::string>{ShownEvent()}) << run.err;
    EXPECT_FALSE(fs::exists(install / "big.bin"));
    EXPECT_FALSE(fs::exists(install / "later.txt"));
    // The package cut short left nothing; the one fetched ahead, if any, waits whole.
    EXPECT_FALSE(fs::exists(install / "Update/big.bin.dtm"));
    if (fs::exists(install / "Update/later.txt.dtm")) {
        EXPECT_EQ(ReadFile(install / "Update/later.txt.dtm"), "fetched ahead, never installed\n");
    }
    EXPECT_EQ(LobbyMessages(), std::vector<std::string>{"1128 1 0"});
    EXPECT_TRUE(ProcessesNaming(install).empty());
    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected{"6000Quenloft", "分析UEL：" + ManifestUrl(),
                                      "更新ID为：6000 "};
    expected.push_back("运行结束：已取消");
    EXPECT_EQ(runs[0], expected);

    // The window took the background's size, keeping the place the template's centring gave.
    ASSERT_TRUE(fs::exists(snapshot)) << "no snapshot at " << snapshot;
    HBITMAP screen = pv::ReadPng(snapshot.string());
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, screen);
    BITMAP size;
    GetObjectA(screen, sizeof size, &size);
    const COLORREF desktop = GetPixel(dc, 0, 0);
    RECT box{size.bmWidth, size.bmHeight, 0, 0};
    for (int y = 0; y < size.bmHeight; ++y)
        for (int x = 0; x < size.bmWidth; ++x)
            if (GetPixel(dc, x, y) != desktop)
                box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                           std::max<LONG>(box.right, x + 1), std::max<LONG>(box.bottom, y + 1)};
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(screen);
    EXPECT_EQ(box.right - box.left, 368);
    EXPECT_EQ(box.bottom - box.top, 91);
}

TEST_F(UpdaterTest, TheWindowClosedDuringTheInstallationPassClosesAtOnceAndStartsNoLobby) {
    struct Case {
        const char* how;
        void (*close)(HWND dialog);
    };
    const Case cases[] = {
        {"WM_CLOSE", [](HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); }},
        {"Cancel after the downloads", PressCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove_all(install / "Update");
        fs::remove(install / "Tressvane.Log");
        InstallLobby("1.0");
        PutInstalled("a.txt", "a, version 1\n");
        PutClient("a.txt", "a, version 2\n");
        PutInstalled("b.dat", "b, version 1\n");
        PutClient("b.dat", "b, version 2\n");
        Publish();
        // The manifest promises another b.dat than the package holds: the installation pass
        // moves a.txt, then rejects b.dat and writes a line about it.
        std::string xml = ReadFile(Manifest());
        const std::string digest = "md5=\"" + Md5TextOf("b, version 2\n") + "\"";
        ASSERT_NE(xml.find(digest), std::string::npos) << xml;
        xml.replace(xml.find(digest), digest.size(), "md5=\"0123456789abcdef0123456789abcdef\"");
        WriteFile(Manifest(), xml);
        if (!server)
            Serve();
        const fs::path resume = dir / "resume";
        fs::remove(resume);
        server->SetRules(R"([{"path": "*/b.dat.tl", "stall_after": 22, "resume_when": ")" +
                         resume.string() + R"("}])");
        StartLobby();

        LogPipe log(install / "Tressvane.Log");
        const int fetched = server->CountRequests("/update1916/7Zip/b.dat.tl");
        auto updater_run = StartUpdater();
        // a.txt is fetched and b.dat is under way: the user-interface thread has written all
        // it writes, and the worker writes nothing until the installation pass.
        ASSERT_TRUE(WaitUntil(
            [&] { return server->CountRequests("/update1916/7Zip/b.dat.tl") > fetched; }));
        log.Drain();
        log.Fill();
        WriteFile(resume, "");
        ASSERT_TRUE(WaitUntil([&] { return Contents(install / "a.txt") == "a, version 2\n"; }));

        c.close(UpdateDialogWindow());
        const std::string text = log.ReadToEnd();
        const ProgramResult run = updater_run->Finish();

        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(Events(run.err), std::vector<std::string>{ShownEvent()}) << run.err;
        EXPECT_EQ(Contents(install / "b.dat"), "b, version 1\n");
        // It failed its digest, so it could never be installed: it is not kept.
        EXPECT_FALSE(fs::exists(install / "Update/b.dat.dtm"));
        EXPECT_EQ(LobbyMessages().back(), "1128 1 0");
        EXPECT_TRUE(ProcessesNaming(install).empty()) << "the lobby was started again";
        const auto runs = Runs(LogTexts(text));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0],
                  (std::vector<std::string>{
                      "6000Quenloft", "分析UEL：" + ManifestUrl(), "更新ID为：6000 ",
                      "MD5 覆盖对比失败：szSrcFile = " + install.string() + "/Update/b.dat.dtm",
                      "有部分文件MD5 校验失败：nCount = 2 nMD5 = 1",
                      "有 1 个文件未能安装：校验失败 1 个，无法移入安装目录 0 个",
                      "运行结束：已安装 1 个文件，有 1 个文件未能安装"}));
    }
}

} // namespace
