// A stand-in for the lobby, Quenloft.exe: it opens the lobby's top-level window (class
// "MoxQuenloft"), writes every message it receives from another program as one line
// "MESSAGE WPARAM LPARAM" (decimal) to the file given with --log and to standard output, and
// answers it with 1. On message 1128 with wParam 1 it destroys its window and ends, as the
// lobby does before an update. It says "ready" on standard output once its window can be
// found.
//
// Two switches make it a lobby that does not behave: --keep-window answers 1128 but keeps
// its window, and --answer-when FILE holds every message unanswered (its window thread busy)
// until FILE exists.
//
//   stand-in-lobby [--log FILE] [--keep-window] [--answer-when FILE]
#include "platform/win32/kernel/clock.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "product/product.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UINT kCloseForUpdate = product::kLobbyCloseMessage;
std::string g_logPath;
bool g_keepWindow = false;
std::string g_answerWhen;

// A lobby busy with something else: its window thread answers nothing until the file appears.
void HoldUntilAnswerAllowed() {
    if (g_answerWhen.empty())
        return;
    while (GetFileAttributesA(g_answerWhen.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(20);
}

// Opened and closed per line, so a reader sees each line the moment the message is handled.
void Log(UINT msg, WPARAM wParam, LPARAM lParam) {
    char line[80];
    std::snprintf(line, sizeof line, "%u %llu %lld\n", msg, static_cast<unsigned long long>(wParam),
                  static_cast<long long>(lParam));
    if (!g_logPath.empty()) {
        if (std::FILE* f = pv::OpenStream(g_logPath.c_str(), "a")) {
            std::fputs(line, f);
            std::fclose(f);
        }
    }
    std::fputs(line, stdout);
    std::fflush(stdout);
}

LRESULT LobbyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // What another program can send here: application messages (and WM_CLOSE, which the
    // default handling answers by closing).
    if (msg >= WM_USER) {
        Log(msg, wParam, lParam);
        HoldUntilAnswerAllowed();
        if (msg == kCloseForUpdate && wParam == product::kLobbyCloseWParam && !g_keepWindow) {
            DestroyWindow(hwnd);
        }
        return 1;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            g_logPath = argv[++i];
        } else if (std::strcmp(argv[i], "--keep-window") == 0) {
            g_keepWindow = true;
        } else if (std::strcmp(argv[i], "--answer-when") == 0 && i + 1 < argc) {
            g_answerWhen = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--log FILE] [--keep-window] [--answer-when FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    WNDCLASSA lobbyClass{};
    lobbyClass.lpfnWndProc = LobbyProc;
    lobbyClass.lpszClassName = product::kLobbyWindowClass;
    if (!RegisterClassA(&lobbyClass)) {
        std::fprintf(stderr, "stand-in-lobby: cannot register the lobby's window class\n");
        return 1;
    }
    HWND hwnd = CreateWindowExA(0, product::kLobbyWindowClass, product::kLobbyStem, WS_POPUP, 0, 0,
                                640, 480, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "stand-in-lobby: cannot create the lobby window\n");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
