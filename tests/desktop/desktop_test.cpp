// The desktop backend, seen from outside as a person sees it: a program of ours (the
// pv-desktop-helper, tests/desktop/helper) shows its window on an Xvfb display with openbox,
// and xdotool, xprop and screenshots drive and read it.
#include "platform/win32/gdi/resource.h"
#include "tests/support/desktop_session.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using pvtest::DesktopSession;
using pvtest::Image;
using pvtest::Place;
using pvtest::U8;

const std::string kTitle = U8(u8"桌面测试");
constexpr int kMinimise = 1;
constexpr int kCancel = 2;
const std::uint32_t kNormal = pvtest::Rgb(40, 160, 60);
const std::uint32_t kHover = pvtest::Rgb(230, 200, 40);
const std::uint32_t kPressed = pvtest::Rgb(200, 40, 40);

// The helper program, and what it said of its windows when it was ready.
class Helper {
public:
    Helper() : child_({pvtest::BinPath("pv-desktop-helper").string()}) {
        std::string line;
        while (child_.ReadLineWithin(line, 60) && !line.empty()) {
            std::istringstream words(line);
            std::string what;
            words >> what;
            if (what == "child") {
                int id;
                Place p;
                words >> id >> p.x >> p.y >> p.width >> p.height;
                buttons_[id] = p;
            } else if (what == "ready") {
                words >> main_.x >> main_.y >> main_.width >> main_.height;
                return;
            }
        }
        ADD_FAILURE() << "the helper did not get ready";
    }

    const Place& main() const { return main_; }
    const Place& button(int id) { return buttons_[id]; }

    // Reads what the helper says until it says `wanted`; false when it stays silent for a
    // while or ends first. What came before is kept for failure messages.
    bool Expect(const std::string& wanted, int seconds = 60) {
        std::string line;
        while (child_.ReadLineWithin(line, seconds)) {
            if (line == wanted) {
                return true;
            }
            if (line.empty()) {
                return false;
            }
            heard_ += line + "; ";
        }
        return false;
    }
    const std::string& heard() const { return heard_; }

    void Tell(const std::string& command) { child_.Write(command + "\n"); }
    // Waits for the helper's end; its exit status as waitpid gives it.
    int Finish() {
        child_.CloseInput();
        return child_.Wait();
    }

private:
    pvtest::Child child_;
    std::map<int, Place> buttons_;
    Place main_;
    std::string heard_;
};

// A file kept in the build's artefacts folder, for people to look at.
std::string Artefact(const std::string& name) {
    std::filesystem::path dir = pvtest::BinPath("x").parent_path().parent_path() / "test-artefacts";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The screen as the helper composes it for the headless backend, at its window.
Image Composed(Helper& helper, const DesktopSession& desk) {
    std::string path = (desk.dir() / "composed.png").string();
    helper.Tell("snap " + path);
    if (!helper.Expect("snapped")) {
        return Image{};
    }
    const Place& m = helper.main();
    return pvtest::LoadImage(path).Crop(m.x, m.y, m.width, m.height);
}

// The colour a button shows on the desktop, read a few pixels inside its corner.
std::uint32_t ButtonColour(const DesktopSession& desk, const std::string& id, Helper& helper,
                           int button) {
    Image shot = desk.Screenshot(id);
    const Place& b = helper.button(button);
    int x = b.x - helper.main().x + 2;
    int y = b.y - helper.main().y + 2;
    if (x >= shot.width || y >= shot.height) {
        return 0xFFFFFFFF;
    }
    return shot.At(x, y);
}

TEST(DesktopBackend, TheWindowShowsExactlyTheHeadlessComposition) {
    pvtest::TempDir dir;
    std::string snapshot = (dir / "headless.png").string();
    Place headlessPlace;
    {
        pvtest::ScopedEnv backend("PELLUVAR_BACKEND", "headless");
        pvtest::ScopedEnv snap("PELLUVAR_SNAPSHOT", snapshot.c_str());
        Helper headless;
        headlessPlace = headless.main();
        ASSERT_EQ(headless.Finish(), 0);
    }
    Image expected = pvtest::LoadImage(snapshot).Crop(headlessPlace.x, headlessPlace.y,
                                                      headlessPlace.width, headlessPlace.height);
    ASSERT_EQ(expected.width, 220);

    DesktopSession desk;
    Helper helper;
    // Centred on a screen of the same size, so in the same place.
    EXPECT_EQ(helper.main(), headlessPlace);
    std::string id = desk.FindWindow("^" + kTitle + "$");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(desk.WindowPlace(id), helper.main());
    Image shot;
    bool same = pvtest::WaitUntil([&] {
        shot = desk.Screenshot(id);
        return shot == expected;
    });
    EXPECT_TRUE(same) << pvtest::Difference(shot, expected);
    desk.SaveScreenshot(id, Artefact("desktop-window.png"));
}

TEST(DesktopBackend, TheWindowIsFramelessTopmostAndOnTheTaskbarWithTitleAndIcon) {
    DesktopSession desk;
    Helper helper;
    std::string id = desk.FindWindow("^" + kTitle + "$");
    ASSERT_FALSE(id.empty());
    EXPECT_NE(desk.Property(id, "_NET_WM_NAME").find("= \"" + kTitle + "\""), std::string::npos);
    std::string state = desk.Property(id, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    // Above the others without holding them up, and listed on the taskbar.
    EXPECT_EQ(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;
    EXPECT_EQ(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(desk.Property(id, "WM_TRANSIENT_FOR").find("not found"), std::string::npos);
    // No frame: the window manager adds nothing around it.
    EXPECT_NE(desk.Property(id, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0"), std::string::npos);

    // The big icon, word for word: width, height, then 0xAARRGGBB pixels.
    std::string icon = desk.Property(id, "_NET_WM_ICON", "32c");
    std::istringstream numbers(icon.substr(icon.find('=') + 1));
    std::vector<std::uint32_t> words;
    std::string word;
    while (std::getline(numbers, word, ',')) {
        words.push_back(static_cast<std::uint32_t>(std::stoul(word)));
    }
    std::vector<std::uint32_t> pixels = pv::IconPixels(LoadIconA(nullptr, MAKEINTRESOURCEA(3)));
    ASSERT_EQ(words.size(), 2 + pixels.size()) << icon.substr(0, 200);
    EXPECT_EQ(words[0], 32u);
    EXPECT_EQ(words[1], 32u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), words.begin() + 2));
}

TEST(DesktopBackend, ButtonsShowHoverAndPressedLooksAndTheCancelClickEndsTheProgram) {
    DesktopSession desk;
    Helper helper;
    std::string id = desk.FindWindow("^" + kTitle + "$");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(
        pvtest::WaitUntil([&] { return ButtonColour(desk, id, helper, kCancel) == kNormal; }));
    const Place& cancel = helper.button(kCancel);
    int cx = cancel.x + cancel.width / 2;
    int cy = cancel.y + cancel.height / 2;
    const Place& m = helper.main();

    struct Step {
        const char* name;
        std::vector<std::string> xdotool;
        std::string said;
        std::uint32_t colour;
    } steps[] = {
        {"onto the button",
         {"mousemove", std::to_string(cx), std::to_string(cy)},
         "button 2 hover",
         kHover},
        {"off it onto the background",
         {"mousemove", std::to_string(m.x + 20), std::to_string(m.y + 20)},
         "button 2 normal",
         kNormal},
        {"onto it again",
         {"mousemove", std::to_string(cx), std::to_string(cy)},
         "button 2 hover",
         kHover},
        {"off the window", {"mousemove", "5", "5"}, "button 2 normal", kNormal},
        {"back", {"mousemove", std::to_string(cx), std::to_string(cy)}, "button 2 hover", kHover},
        {"press", {"mousedown", "1"}, "button 2 pressed", kPressed},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        desk.Xdotool(step.xdotool);
        ASSERT_TRUE(helper.Expect(step.said)) << helper.heard();
        std::uint32_t colour = 0;
        EXPECT_TRUE(pvtest::WaitUntil([&] {
            colour = ButtonColour(desk, id, helper, kCancel);
            return colour == step.colour;
        })) << std::hex
            << colour;
    }
    desk.Xdotool({"mouseup", "1"});
    EXPECT_TRUE(helper.Expect("click 2")) << helper.heard();
    EXPECT_TRUE(helper.Expect("command 2")) << helper.heard();
    EXPECT_TRUE(helper.Expect("exit")) << helper.heard();
    EXPECT_TRUE(pvtest::WaitUntil([&] { return !desk.WindowExists(id); }));
    EXPECT_EQ(helper.Finish(), 0);
}

TEST(DesktopBackend, DraggingTheBackgroundMovesTheWindowByThePointersTravel) {
    DesktopSession desk;
    Helper helper;
    std::string id = desk.FindWindow("^" + kTitle + "$");
    ASSERT_FALSE(id.empty());
    const Place start = helper.main();
    int px = start.x + 30;
    int py = start.y + 20;
    desk.MovePointer(px, py);
    desk.Xdotool({"mousedown", "1"});
    desk.MovePointer(px + 3, py + 2);
    ASSERT_TRUE(helper.Expect("drag")) << helper.heard();

    // The window manager takes the drag over when its request arrives; until then the pointer
    // may move without the window, so it wiggles at the target until the window is there.
    const int dx = 60;
    const int dy = 40;
    Place wanted{start.x + dx, start.y + dy, start.width, start.height};
    bool arrived = pvtest::WaitUntil([&] {
        desk.MovePointer(px + dx - 1, py + dy);
        desk.MovePointer(px + dx, py + dy);
        return desk.WindowPlace(id) == wanted;
    });
    desk.Xdotool({"mouseup", "1"});
    ASSERT_TRUE(arrived) << desk.WindowPlace(id).x << "," << desk.WindowPlace(id).y;
    // The window layer learns the new place.
    EXPECT_TRUE(helper.Expect("moved " + std::to_string(wanted.x) + " " + std::to_string(wanted.y)))
        << helper.heard();
    EXPECT_EQ(desk.WindowPlace(id), wanted);
}

TEST(DesktopBackend, MinimiseIconifiesAndTheTaskbarRestoresAndRepaints) {
    DesktopSession desk;
    Helper helper;
    std::string id = desk.FindWindow("^" + kTitle + "$");
    ASSERT_FALSE(id.empty());
    const Place& minimise = helper.button(kMinimise);
    desk.MovePointer(minimise.x + minimise.width / 2, minimise.y + minimise.height / 2);
    desk.Xdotool({"click", "1"});
    ASSERT_TRUE(helper.Expect("click 1")) << helper.heard();
    ASSERT_TRUE(helper.Expect("size minimized")) << helper.heard();
    EXPECT_TRUE(pvtest::WaitUntil([&] {
        return desk.Property(id, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos;
    })) << desk.Property(id, "_NET_WM_STATE");

    // A taskbar restores a window by asking the window manager to activate it.
    desk.MovePointer(5, 5);
    desk.Xdotool({"windowactivate", id});
    ASSERT_TRUE(helper.Expect("size restored 220 120")) << helper.heard();
    EXPECT_TRUE(pvtest::WaitUntil([&] {
        return desk.Property(id, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") == std::string::npos;
    }));
    Image shot;
    Image composed;
    EXPECT_TRUE(pvtest::WaitUntil([&] {
        composed = Composed(helper, desk);
        shot = desk.Screenshot(id);
        return !composed.pixels.empty() && shot == composed;
    })) << pvtest::Difference(shot, composed);
    EXPECT_EQ(desk.WindowPlace(id), helper.main());
}

TEST(DesktopBackend, EscAndAltF4CloseTheWindowAsTheWindowLayerDefines) {
    struct Case {
        const char* keys;
        const char* said;
    } cases[] = {{"Escape", "command 2"}, {"alt+F4", "close"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        DesktopSession desk;
        Helper helper;
        std::string id = desk.FindWindow("^" + kTitle + "$");
        ASSERT_FALSE(id.empty());
        desk.Xdotool({"windowactivate", "--sync", id});
        desk.Xdotool({"key", c.keys});
        EXPECT_TRUE(helper.Expect(c.said)) << helper.heard();
        EXPECT_TRUE(helper.Expect("exit")) << helper.heard();
        EXPECT_EQ(helper.Finish(), 0);
    }
}

TEST(DesktopBackend, MessagesFromAnotherThreadWakeTheDesktopLoop) {
    DesktopSession desk;
    Helper helper;
    ASSERT_FALSE(desk.FindWindow("^" + kTitle + "$").empty());
    helper.Tell("ping");
    EXPECT_TRUE(helper.Expect("pong")) << helper.heard();
    // Each of these waits for the window's thread, which sleeps in GTK's loop in between.
    helper.Tell("send 500");
    EXPECT_TRUE(helper.Expect("sent 500")) << helper.heard();
    helper.Tell("ping");
    EXPECT_TRUE(helper.Expect("pong")) << helper.heard();
}

TEST(DesktopBackend, MessageBoxesAreModalGtkDialogsFromEitherThread) {
    DesktopSession desk;
    Helper helper;
    std::string main = desk.FindWindow("^" + kTitle + "$");
    ASSERT_FALSE(main.empty());
    // The Chinese texts need a CJK face; the setup installs AR PL UMing.
    EXPECT_NE(pvtest::RunProgram({"fc-match", ":lang=zh-cn", "family"}).out.find("UMing"),
              std::string::npos);
    const std::string caption = U8(u8"连接服务器失败");
    struct Case {
        const char* command;
        const char* keys;
        const char* answer;
    } cases[] = {{"box", "Return", "answer 1"},
                 {"box", "Escape", "answer 2"},
                 {"uibox", "Return", "answer 1"},
                 {"uibox", "Escape", "answer 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.keys);
        helper.Tell(c.command);
        std::string box = desk.FindWindow("^" + caption + "$");
        ASSERT_FALSE(box.empty());
        EXPECT_NE(desk.Property(box, "_NET_WM_NAME").find("= \"" + caption + "\""),
                  std::string::npos);
        EXPECT_NE(desk.Property(box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"),
                  std::string::npos);
        EXPECT_NE(desk.Property(box, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"),
                  std::string::npos);
        std::string owner = desk.Property(box, "WM_TRANSIENT_FOR");
        auto at = owner.find("0x");
        ASSERT_NE(at, std::string::npos) << owner;
        EXPECT_EQ(std::stoul(owner.substr(at), nullptr, 16), std::stoul(main));
        if (c.command == std::string("box") && c.keys == std::string("Return")) {
            desk.SaveScreenshot(box, Artefact("desktop-messagebox.png"));
        }
        // The owner is disabled while the box is open.
        helper.Tell("enabled");
        EXPECT_TRUE(helper.Expect("enabled 0")) << helper.heard();
        desk.Xdotool({"windowactivate", "--sync", box});
        desk.Xdotool({"key", c.keys});
        EXPECT_TRUE(helper.Expect(c.answer)) << helper.heard();
        EXPECT_TRUE(pvtest::WaitUntil([&] { return !desk.WindowExists(box); }));
        helper.Tell("enabled");
        EXPECT_TRUE(helper.Expect("enabled 1")) << helper.heard();
    }
}

} // namespace
