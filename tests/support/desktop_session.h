#pragma once
// A desktop of its own for tests that need real windows: an Xvfb display as large as the
// headless screen (1024 x 768, 24 bits per pixel) with the openbox window manager, both started
// by the session and stopped with it, and the X tools that drive and read it: xdotool for the
// pointer and the keys, xprop and xwininfo for what the window manager knows, ImageMagick's
// import for screenshots.
//
// While a session lives, this process's DISPLAY names its display and PELLUVAR_BACKEND is
// unset, so the programs a test starts (pvtest::Child, pvtest::RunProgram) show real windows
// through the desktop backend, with LSAN_OPTIONS and TSAN_OPTIONS naming the suppressions for
// GTK in tests/support (desktop-lsan.supp, desktop-tsan.supp). Make the session before the
// programs, so they end first.
#include "platform/win32/gdi/gdi.h"
#include "tests/support/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pvtest {

// A window's place on the screen, as the X server has it.
struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Place&) const = default;
};

class DesktopSession {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    DesktopSession() {
        std::string support = std::string(SourceTests()) + "/support/";
        StartXvfb();
        display_env_.emplace("DISPLAY", display_.c_str());
        backend_env_.emplace("PELLUVAR_BACKEND", nullptr);
        // The window manager and GTK read their settings from here, not from the user's.
        config_env_.emplace("XDG_CONFIG_HOME", (dir_ / "config").c_str());
        cache_env_.emplace("XDG_CACHE_HOME", (dir_ / "cache").c_str());
        // No accessibility bridge: there is no bus for it here, and what it sets up it keeps.
        at_bridge_env_.emplace("NO_AT_BRIDGE", "1");
        lsan_env_.emplace("LSAN_OPTIONS",
                          WithOption("LSAN_OPTIONS", support + "desktop-lsan.supp").c_str());
        tsan_env_.emplace("TSAN_OPTIONS",
                          WithOption("TSAN_OPTIONS", support + "desktop-tsan.supp").c_str());
        openbox_ = Spawn({"openbox", "--sm-disable"}, (dir_ / "openbox.log").string(), -1);
        bool running = true;
        bool managing = WaitUntil(
            [&] {
                int status;
                running = ::waitpid(openbox_, &status, WNOHANG) == 0;
                return !running || RunProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                                           .out.find("window id") != std::string::npos;
            },
            60);
        if (!running) {
            openbox_ = -1;
        }
        if (!running || !managing) {
            Stop();
            throw std::runtime_error("openbox did not start: " + Log("openbox.log"));
        }
        // Programs must not start under the pointer.
        Xdotool({"mousemove", "--sync", "0", "0"});
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession() { Stop(); }

    const std::string& display() const { return display_; }
    const TempDir& dir() const { return dir_; }

    // Runs xdotool with the arguments; its output.
    ProgramResult Xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }
    void MovePointer(int x, int y) const {
        Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }

    // The first visible window whose name (UTF-8) matches the extended regular expression,
    // waiting up to `seconds` for one; empty when none came. A search fails now and then when
    // a window goes away while xdotool looks at it, so it is asked again rather than waited
    // on with --sync.
    std::string FindWindow(const std::string& name, int seconds = 30) const {
        std::string id;
        WaitUntil(
            [&] {
                ProgramResult r =
                    RunProgram({"xdotool", "search", "--onlyvisible", "--name", name});
                std::istringstream lines(r.out);
                std::getline(lines, id);
                return !id.empty();
            },
            seconds);
        return id;
    }
    bool WindowExists(const std::string& id) const {
        return RunProgram({"xwininfo", "-id", id}).exit_code == 0;
    }

    // Where the X server has the window; all zero when it has no such window.
    Place WindowPlace(const std::string& id) const {
        ProgramResult r = RunProgram({"xwininfo", "-id", id});
        Place p;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            auto value = [&](const char* key, int& out) {
                auto at = line.find(key);
                if (at != std::string::npos)
                    out = std::atoi(line.c_str() + at + std::string(key).size());
            };
            value("Absolute upper-left X:", p.x);
            value("Absolute upper-left Y:", p.y);
            value("Width:", p.width);
            value("Height:", p.height);
        }
        return p;
    }

    // xprop's line for a property of the window ("NAME(TYPE) = value", or "NAME:  not
    // found."), and for properties with several lines, all of them.
    std::string Property(const std::string& id, const std::string& name,
                         const std::string& format = "") const {
        std::vector<std::string> argv{"xprop", "-id", id};
        if (!format.empty()) {
            argv.insert(argv.end(), {"-f", name, format});
        }
        argv.push_back(name);
        return RunProgram(argv).out;
    }

    // The window's pixels as the X server shows them; empty when it cannot be read.
    Image Screenshot(const std::string& id) const {
        std::string path = (dir_ / "shot.png").string();
        std::remove(path.c_str());
        if (RunProgram({"import", "-window", id, "-depth", "8", "png24:" + path}).exit_code != 0)
            return Image{};
        return LoadImage(path);
    }
    // Keeps a screenshot of the window with the window manager's frame around it (its title
    // bar, if it has one) as a file, for people to look at.
    bool SaveScreenshot(const std::string& id, const std::string& path) const {
        std::string frame = id;
        std::string tree = RunProgram({"xwininfo", "-tree", "-id", id}).out;
        std::string root = RunProgram({"xwininfo", "-root"}).out;
        const std::string label = "Parent window id: ";
        auto at = tree.find(label);
        if (at != std::string::npos) {
            at += label.size();
            std::string parent = tree.substr(at, tree.find_first_of(" \n", at) - at);
            if (root.find("Window id: " + parent + " ") == std::string::npos)
                frame = parent;
        }
        return RunProgram({"import", "-window", frame, "-depth", "8", "png24:" + path}).exit_code ==
               0;
    }

private:
    static const char* SourceTests() {
        const char* tests = std::getenv("PELLUVAR_TESTS");
        if (!tests)
            throw std::runtime_error("PELLUVAR_TESTS is not set");
        return tests;
    }

    // What a program of the session wrote, for failure messages; the folder goes with it.
    std::string Log(const char* name) const {
        try {
            return ReadFile(dir_ / name);
        } catch (const std::exception&) {
            return "(no log)";
        }
    }

    static std::string WithOption(const char* variable, const std::string& suppressions) {
        const char* old = std::getenv(variable);
        std::string value = old && *old ? std::string(old) + ":" : "";
        return value + "suppressions=" + suppressions;
    }

    // Starts a program found in PATH with its output in log; with fd >= 0, that descriptor
    // becomes the program's descriptor 3.
    static pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int fd) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, fd, 3);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        int r = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0)
            throw std::runtime_error("cannot start " + argv[0]);
        return pid;
    }

    void StartXvfb() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // Xvfb picks a free display itself and writes its number on descriptor 3 once it
        // accepts connections. Without -noreset it would reset whenever its last client
        // leaves, refusing whoever connects meanwhile: the window manager, while the session
        // polls for it.
        xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                       std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten",
                       "tcp", "-noreset"},
                      (dir_ / "xvfb.log").string(), ready[1]);
        ::close(ready[1]);
        std::string number;
        for (;;) {
            pollfd p{ready[0], POLLIN, 0};
            char c;
            if (::poll(&p, 1, 30000) <= 0 || ::read(ready[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(ready[0]);
        if (number.empty()) {
            Stop();
            throw std::runtime_error("Xvfb did not start: " + Log("xvfb.log"));
        }
        display_ = ":" + number;
    }

    static void End(pid_t& pid) {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }

    void Stop() {
        End(openbox_);
        End(xvfb_);
    }

    TempDir dir_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t openbox_ = -1;
    std::optional<ScopedEnv> display_env_;
    std::optional<ScopedEnv> backend_env_;
    std::optional<ScopedEnv> config_env_;
    std::optional<ScopedEnv> cache_env_;
    std::optional<ScopedEnv> at_bridge_env_;
    std::optional<ScopedEnv> lsan_env_;
    std::optional<ScopedEnv> tsan_env_;
};

} // namespace pvtest
