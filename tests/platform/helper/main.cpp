// A second process for the platform tests: it does one thing the test asks for, says so on
// its standard output, and holds what it got until its standard input closes.
#include "platform/base/cmdline.h"
#include "platform/base/errors.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/mutex.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

void Say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void WaitForEndOfInput() {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

// A window whose thread takes as long as the test wants: each application message is
// announced as "handling MSG WPARAM LPARAM" and answered with its lParam once a line arrives
// on standard input. The end of input closes the window, and the program with it.
struct SlowWindow {
    std::mutex mutex;
    std::condition_variable arrived;
    int lines = 0;
    int taken = 0;
    bool ended = false;
};

SlowWindow g_slow;

LRESULT SlowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= WM_USER) {
        Say("handling " + std::to_string(msg) + " " + std::to_string(wParam) + " " +
            std::to_string(lParam));
        std::unique_lock lock(g_slow.mutex);
        g_slow.arrived.wait(lock, [] { return g_slow.lines > g_slow.taken || g_slow.ended; });
        ++g_slow.taken;
        return lParam;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int RunSlowWindow(const char* className) {
    pv::RegisterWindowClass(className, SlowProc);
    HWND hwnd = CreateWindowExA(0, className, "slow", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    if (!hwnd)
        return 1;
    std::thread input([hwnd] {
        char c;
        while (::read(0, &c, 1) > 0) {
            if (c == '\n') {
                std::lock_guard lock(g_slow.mutex);
                ++g_slow.lines;
                g_slow.arrived.notify_all();
            }
        }
        {
            std::lock_guard lock(g_slow.mutex);
            g_slow.ended = true;
            g_slow.arrived.notify_all();
        }
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    });
    Say("ready");
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0))
        DispatchMessageA(&m);
    input.join();
    return 0;
}

} // namespace

// Started under a name beginning with "record", the helper is a program that the shell tests
// start: it writes what it was given to its own path plus ".out", and ends.
int Record(int argc, char** argv) {
    pv::SetCommandLine(argc, argv);
    std::string out = pv::ModulePath() + ".out";
    std::string report = pv::CommandLine() + "\n";
    report += std::filesystem::current_path().string() + "\n";
    report += "argc " + std::to_string(argc) + "\n";
    report += "session " + std::to_string(::getsid(0)) + "\n";
    report += "parent " + std::to_string(::getppid()) + "\n";
    std::string fds = "fds";
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(dir)) {
            int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir))
                fds += " " + std::string(e->d_name);
        }
        ::closedir(dir);
    }
    report += fds + "\n";
    // Written whole under another name first, so a test never reads half of it.
    std::string temp = out + ".part";
    std::FILE* f = pv::OpenStream(temp.c_str(), "wb");
    if (f == nullptr)
        return 1;
    std::fwrite(report.data(), 1, report.size(), f);
    std::fclose(f);
    return MoveFileExA(temp.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (std::filesystem::path(argv[0]).filename().string().rfind("record", 0) == 0)
        return Record(argc, argv);
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "exe-path" && argc == 2) {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        Say(std::string(path, n));
        return 0;
    }
    if (command == "hold-write" && argc == 3) {
        std::FILE* f = pv::OpenStream(argv[2], "wb");
        if (f == nullptr) {
            Say(std::string("failed ") + std::strerror(errno));
            return 1;
        }
        std::fputs("partial", f);
        std::fflush(f);
        Say("ready");
        WaitForEndOfInput();
        std::fclose(f);
        return 0;
    }
    if (command == "hold-read" && argc == 3) {
        try {
            CFile file(argv[2], CFile::modeRead | CFile::shareDenyWrite);
            Say("ready");
            WaitForEndOfInput();
        } catch (const pv::FileError& e) {
            Say(std::string("failed ") + e.what());
            return 1;
        }
        return 0;
    }
    if ((command == "mutex" || command == "mutex-spawn") && argc == 3) {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, argv[2]);
        DWORD error = GetLastError();
        if (mutex == nullptr)
            Say("none " + std::to_string(error));
        else
            Say(error == ERROR_ALREADY_EXISTS ? "exists" : "owned");
        if (command == "mutex-spawn") {
            // A child that outlives us must not keep the mutex: it inherits no descriptor.
            char* args[] = {argv[0], const_cast<char*>("wait"), nullptr};
            pid_t child;
            if (::posix_spawn(&child, argv[0], nullptr, nullptr, args, environ) != 0)
                return 1;
            return 0;
        }
        WaitForEndOfInput();
        return 0;
    }
    if (command == "window" && argc == 3)
        return RunSlowWindow(argv[2]);
    if (command == "wait" && argc == 2) {
        Say("waiting");
        WaitForEndOfInput();
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s exe-path | hold-write PATH | hold-read PATH | mutex NAME"
                 " | mutex-spawn NAME | window CLASS | wait\n",
                 argv[0]);
    return 2;
}
