// The real programs on a desktop of their own, as a player sees them: Pelluvar.exe's update
// dialog during a download, its buttons and its failure box, and Build.exe, which shows
// nothing when it succeeds. The places of the dialog's buttons come from the dialog template
// and the button strips, as the dialog itself computes them.
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/gdi/resource.h"
#include "platform/win32/user/dialog_template.h"
#include "platform/win32/user/message.h"
#include "tests/app/updater_fixture.h"
#include "tests/support/desktop_session.h"
#include "updater/res/resource_ids.h"

namespace {

using namespace pvtest;

constexpr char kHeldPackage[] = "/update1916/7Zip/big.bin.tl";
// How long a program is given to end once nothing holds it up any more: one that does not (a
// box nobody answers) fails its test instead of holding up the whole run.
constexpr int kEndsWithin = 120;

// Where the artefacts of the end-to-end tests are kept for people to look at.
std::string Artefact(const std::string& name) {
    fs::path folder = BinPath("Pelluvar.exe").parent_path().parent_path() / "test-artefacts";
    fs::create_directories(folder);
    return (folder / name).string();
}

// A skinned button's place in the dialog: the template's rectangle in the dialog font's base
// units, from whose corner the button takes the size of one of its strip's five frames.
Place ButtonInDialog(int id, int strip) {
    const pv::DialogTemplate* dialog = pv::FindDialogTemplate(IDD_UPDATE_DIALOG);
    HFONT font = pv::CreateDialogFont(*dialog);
    const SIZE base = pv::DialogBaseUnits(font);
    DeleteObject(font);
    HBITMAP bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(strip));
    BITMAP size{};
    GetObjectA(bitmap, sizeof size, &size);
    DeleteObject(bitmap);
    for (const pv::DialogItem& item : dialog->items) {
        if (item.id == id) {
            const RECT r = pv::DialogItemRect(item, base);
            return Place{r.left, r.top, size.bmWidth / 5, size.bmHeight};
        }
    }
    return Place{};
}

class ProgramsOnTheDesktop : public UpdaterTest {
protected:
    // The download of big.bin waits, before any answer, until the test lets it go on.
    void HoldTheDownload(const std::string& then) {
        fs::remove(resume);
        server->SetRules(R"([{"path": "*/big.bin.tl", "stall_headers": true, "resume_when": ")" +
                         resume.string() + R"(")" + then + "}]");
    }
    void LetTheDownloadGoOn() { WriteFile(resume, ""); }
    bool DownloadAsked(int times) {
        return WaitUntil([&] { return server->CountRequests(kHeldPackage) == times; });
    }

    // The update dialog's window on the desktop.
    std::string FindDialog() { return desk->FindWindow(U8(u8"更新中……$")); }

    // Publishes one large file, starts the updater on a desktop with the file's download held,
    // and answers the dialog's window.
    std::string StartAHeldUpdate() {
        PutClient("big.bin", TestBytes(300000, 7));
        Publish();
        Serve();
        desk.emplace();
        HoldTheDownload("");
        run = StartUpdater();
        return FindDialog();
    }

    // The pixels of a part of the dialog as the desktop shows them.
    Image Part(const std::string& id, const Place& part) {
        return desk->Screenshot(id).Crop(part.x, part.y, part.width, part.height);
    }
    // Clicks the middle of a part of the dialog, the dialog being at `at`.
    void Click(const Place& at, const Place& part) {
        desk->MovePointer(at.x + part.x + part.width / 2, at.y + part.y + part.height / 2);
        desk->Xdotool({"click", "1"});
    }

    fs::path resume = dir / "resume";
    std::unique_ptr<StartedProgram> run;
    // Made when a test needs it, and before the programs it shows, so that they end first.
    std::optional<DesktopSession> desk;
};

TEST_F(ProgramsOnTheDesktop, TheDialogShowsTheHeadlessCompositionAndAFailureAGtkBox) {
    PutClient("a.txt", TestBytes(40000, 1));
    PutClient("big.bin", TestBytes(300000, 7));
    Publish();
    Serve();
    WriteOwnIni("[messages]\r\nErrorMsg=下载失败，请稍后再试\r\n");
    const std::string caption = U8(u8"下载失败，请稍后再试");
    // Nothing is installed before the failure, so both runs go the same way: a.txt comes,
    // big.bin is held, then answered with 404.
    const std::string failing = R"(, "not_found": true)";

    // The same moment, headless: what our drawing composed when the window went.
    const fs::path composed = dir / "headless.png";
    {
        ScopedEnv backend("PELLUVAR_BACKEND", "headless");
        ScopedEnv snapshot("PELLUVAR_SNAPSHOT", composed.c_str());
        HoldTheDownload(failing);
        auto headless = StartUpdater();
        ASSERT_TRUE(DownloadAsked(1));
        LetTheDownloadGoOn();
        const ProgramResult result = headless->Finish(kEndsWithin);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_EQ(Events(result.err).size(), 2u) << result.err;
    }
    const Image screen = LoadImage(composed.string());
    ASSERT_EQ(screen.width, DesktopSession::kWidth);

    // What the first run fetched waits in the temporary folder for a later run; without it,
    // the second run fetches the same.
    fs::remove_all(install / "Update");
    desk.emplace();
    HoldTheDownload(failing);
    run = StartUpdater();
    const std::string id = FindDialog();
    ASSERT_FALSE(id.empty());
    const Place at = desk->WindowPlace(id);
    const Image expected = screen.Crop(at.x, at.y, at.width, at.height);
    ASSERT_FALSE(expected.pixels.empty()) << at.x << "," << at.y << " " << at.width;

    // Frameless, above the others without holding them up, on the taskbar with its title
    // and its 32 x 32 icon.
    EXPECT_NE(desk->Property(id, "_NET_WM_NAME").find(U8(u8"休闲棋牌平台更新中……")),
              std::string::npos);
    const std::string state = desk->Property(id, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_EQ(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;
    EXPECT_EQ(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(desk->Property(id, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0"), std::string::npos);
    EXPECT_NE(desk->Property(id, "_NET_WM_ICON", "32c").find("= 32, 32, "), std::string::npos);

    ASSERT_TRUE(DownloadAsked(2));
    Image shot;
    EXPECT_TRUE(WaitUntil([&] {
        shot = desk->Screenshot(id);
        return shot == expected;
    })) << Difference(shot, expected);
    desk->SaveScreenshot(id, Artefact("update-dialog-desktop.png"));

    LetTheDownloadGoOn();
    const std::string box = desk->FindWindow("^" + caption + "$");
    ASSERT_FALSE(box.empty());
    EXPECT_NE(desk->Property(box, "_NET_WM_NAME").find("= \"" + caption + "\""), std::string::npos);
    EXPECT_NE(desk->Property(box, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
    const std::string owner = desk->Property(box, "WM_TRANSIENT_FOR");
    ASSERT_NE(owner.find("0x"), std::string::npos) << owner;
    EXPECT_EQ(std::stoul(owner.substr(owner.find("0x")), nullptr, 16), std::stoul(id));
    desk->SaveScreenshot(box, Artefact("update-failure-box.png"));

    desk->Xdotool({"windowactivate", "--sync", box});
    desk->Xdotool({"key", "Return"});
    const ProgramResult result = run->Finish(kEndsWithin);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(desk->WindowExists(id));
    EXPECT_FALSE(fs::exists(install / "a.txt"));
}

TEST_F(ProgramsOnTheDesktop, TheButtonsHoverPressMinimiseRestoreAndCancel) {
    const std::string id = StartAHeldUpdate();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(DownloadAsked(1));
    const Place at = desk->WindowPlace(id);
    const Place cancel = ButtonInDialog(IDCANCEL, IDB_CANCEL_STRIP);
    const Place minimise = ButtonInDialog(IDC_MINIMISE, IDB_MINIMISE_STRIP);
    ASSERT_GT(cancel.width, 0);

    // The pointer starts away from the window: the normal frame.
    const Image whole = desk->Screenshot(id);
    const Image normal = whole.Crop(cancel.x, cancel.y, cancel.width, cancel.height);
    ASSERT_FALSE(normal.pixels.empty());

    // Minimised, the window manager hides it; the taskbar's activation brings it back as it
    // was.
    Click(at, minimise);
    EXPECT_TRUE(WaitUntil([&] {
        return desk->Property(id, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") !=
               std::string::npos;
    })) << desk->Property(id, "_NET_WM_STATE");
    desk->MovePointer(0, 0);
    desk->Xdotool({"windowactivate", id});
    EXPECT_TRUE(WaitUntil([&] {
        return desk->Property(id, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") ==
               std::string::npos;
    }));
    Image shot;
    EXPECT_TRUE(WaitUntil([&] { return (shot = desk->Screenshot(id)) == whole; }))
        << Difference(shot, whole);
    EXPECT_EQ(desk->WindowPlace(id), at);

    // Hovered, then pressed: two more frames, each its own.
    desk->MovePointer(at.x + cancel.x + cancel.width / 2, at.y + cancel.y + cancel.height / 2);
    Image hover;
    EXPECT_TRUE(WaitUntil([&] {
        hover = Part(id, cancel);
        return !hover.pixels.empty() && hover != normal;
    }));
    desk->Xdotool({"mousedown", "1"});
    Image pressed;
    EXPECT_TRUE(WaitUntil([&] {
        pressed = Part(id, cancel);
        return !pressed.pixels.empty() && pressed != normal && pressed != hover;
    }));
    // Released over the button, it is a click: Cancel is disabled at once, and its disabled
    // frame (drawn like the pressed one) stays wherever the pointer goes; an enabled button
    // would go back to normal. The minimise button's hover look shows once the pointer's
    // later moves have been handled.
    desk->Xdotool({"mouseup", "1"});
    desk->MovePointer(at.x + minimise.x + minimise.width / 2,
                      at.y + minimise.y + minimise.height / 2);
    const Image minimiseNormal =
        whole.Crop(minimise.x, minimise.y, minimise.width, minimise.height);
    EXPECT_TRUE(WaitUntil([&] {
        Image now = Part(id, minimise);
        return !now.pixels.empty() && now != minimiseNormal;
    }));
    EXPECT_EQ(Part(id, cancel), pressed);
    // The window closes when the download, let go, sees the cancel.
    EXPECT_TRUE(desk->WindowExists(id));
    LetTheDownloadGoOn();
    const ProgramResult result = run->Finish(kEndsWithin);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(desk->WindowExists(id));
    EXPECT_FALSE(fs::exists(install / "big.bin"));
}

TEST_F(ProgramsOnTheDesktop, DraggingTheDialogMovesItByThePointersTravel) {
    const std::string id = StartAHeldUpdate();
    ASSERT_FALSE(id.empty());
    const Place start = desk->WindowPlace(id);
    // A point of the background, away from the buttons and the bars.
    const int px = start.x + 12;
    const int py = start.y + 6;
    desk->MovePointer(px, py);
    desk->Xdotool({"mousedown", "1"});
    // The dialog starts the drag when it hears the pointer move over its background with the
    // button held. Motions that arrive together reach it as one, at the last place, and one
    // that lands on a bar goes to the bar; so the pointer stays on the background, nudged,
    // until the window manager has the window following it.
    const bool following = WaitUntil([&] {
        desk->MovePointer(px + 3, py + 2);
        desk->MovePointer(px + 2, py + 1);
        return desk->WindowPlace(id) != start;
    });
    // From there the window keeps the offset of the press: the pointer's travel moves it.
    const Place wanted{start.x + 60, start.y + 40, start.width, start.height};
    bool arrived = false;
    if (following) {
        arrived = WaitUntil([&] {
            desk->MovePointer(px + 59, py + 40);
            desk->MovePointer(px + 60, py + 40);
            return desk->WindowPlace(id) == wanted;
        });
    }
    desk->Xdotool({"mouseup", "1"});
    const Place now = desk->WindowPlace(id);
    ASSERT_TRUE(following) << "still at " << now.x << "," << now.y;
    ASSERT_TRUE(arrived) << now.x << "," << now.y << " from " << start.x << "," << start.y;

    // The Cancel button is where the dialog now is.
    ASSERT_TRUE(DownloadAsked(1));
    Click(wanted, ButtonInDialog(IDCANCEL, IDB_CANCEL_STRIP));
    LetTheDownloadGoOn();
    const ProgramResult result = run->Finish(kEndsWithin);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(fs::exists(install / "big.bin"));
}

TEST_F(ProgramsOnTheDesktop, TheLauncherShowsNothingWhenItStartsTheUpdater) {
    desk.emplace();
    // What the X server maps while the launcher runs: xev reports the root window's
    // substructure, and a property set on the root marks where the launcher's run begins and
    // ends in its report.
    const fs::path events = dir / "xev.log";
    StartedProgram xev(
        {"stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"},
        "/dev/null", events.string());
    // Sets the mark on the root window until xev reports it after `from` in its log.
    auto mark = [&](std::size_t from) {
        return WaitUntil([&] {
            RunProgram({"xprop", "-root", "-f", "PVTEST_MARK", "8s", "-set", "PVTEST_MARK", "x"});
            const auto log = Contents(events);
            return log && log->find("PVTEST_MARK", from) != std::string::npos;
        });
    };
    ASSERT_TRUE(mark(0));
    const std::size_t before = ReadFile(events).size();

    // The updater beside it records that it ran, and ends.
    fs::copy_file(BinPath("Build.exe"), install / "Build.exe");
    WriteFile(updater, "#!/bin/sh\necho \"$1\" > started\n");
    fs::permissions(updater, fs::perms::owner_all);
    const ProgramResult launcher = RunProgram({(install / "Build.exe").string()});
    EXPECT_EQ(launcher.exit_code, 0) << launcher.err;
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(install / "started"); }));
    EXPECT_EQ(ReadFile(install / "started"), "6000Quenloft\n");

    ASSERT_TRUE(mark(before));
    const std::string during = ReadFile(events).substr(before);
    EXPECT_EQ(during.find("MapNotify"), std::string::npos) << during;
    ::kill(xev.pid(), SIGTERM);
    xev.Finish();
}

} // namespace
