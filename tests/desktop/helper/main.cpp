// A small program with a skinned-looking main window, for the desktop backend's tests: a
// topmost pop-up without frame, centred on the screen, titled "桌面测试" with icon 3, that
// can be dragged by its background, and two buttons that show normal, hovered and pressed
// looks: 1 minimises the window, 2 (IDCANCEL) ends the program, as Esc does.
//
// It tells what happens on standard output, one line each:
//   child ID X Y W H        a button's place in screen coordinates, before "ready"
//   ready X Y W H           the main window has been painted; its place
//   button ID normal|hover|pressed   a button painted a new look
//   click ID / command ID / close / drag / moved X Y / size minimized / size restored W H
//   pong / sent N / snapped / answer N / exit
// and takes commands on standard input, read by a thread of its own that reaches the window
// only through messages, as the updater's worker does:
//   ping        post a message; the window answers "pong"
//   send N      send N messages one after another; "sent N" once the last was answered
//   snap FILE   the window's thread writes the screen as the headless backend composes it
//   box         a message box owned by the window, shown from a thread of its own, as the
//               updater's worker shows its failure; "answer N" once it is closed
//   uibox       the same box, shown by the window's own thread while another one waits
//   enabled     whether the window takes input now: "enabled 1" or "enabled 0"
// The end of standard input closes the window.
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/gdi/png.h"
#include "platform/win32/gdi/resource.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/message_box.h"
#include "platform/win32/user/sysmetrics.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_input.h"
#include "platform/win32/user/window_paint.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 220;
constexpr int kHeight = 120;
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kCount = WM_USER + 2;
constexpr UINT kSnap = WM_USER + 3;
constexpr UINT kBox = WM_USER + 4;
const char* const kBoxText = "更新游戏文件：测试.dat失败！";
const char* const kBoxCaption = "连接服务器失败";
constexpr UINT kBoxType = MB_OKCANCEL | MB_ICONINFORMATION;

std::mutex g_printing;

void Say(const std::string& line) {
    std::lock_guard lock(g_printing);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct ButtonState {
    bool hover = false;
    bool pressed = false;
    std::string shown;
};
std::map<HWND, ButtonState> g_buttons;
HWND g_main = nullptr;
int g_count = 0;

void Fill(HDC hdc, RECT r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ButtonState& b = g_buttons[hwnd];
    int id = GetDlgCtrlID(hwnd);
    switch (msg) {
    case WM_MOUSEMOVE:
        if (!b.hover) {
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            b.hover = _TrackMouseEvent(&track) != FALSE;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_MOUSELEAVE:
        b.hover = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        b.pressed = true;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        if (!b.pressed) {
            return 0;
        }
        b.pressed = false;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        RECT r;
        GetClientRect(hwnd, &r);
        int x = GET_X_LPARAM(lParam);
        int y = GET_Y_LPARAM(lParam);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            Say("click " + std::to_string(id));
            PostMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, 0),
                         reinterpret_cast<LPARAM>(hwnd));
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        std::string look = b.pressed ? "pressed" : b.hover ? "hover" : "normal";
        COLORREF colour = b.pressed ? RGB(200, 40, 40)
                          : b.hover ? RGB(230, 200, 40)
                                    : RGB(40, 160, 60);
        Fill(hdc, r, colour);
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, RGB(0, 0, 0));
        DrawTextA(hdc, id == 1 ? "-" : "取消", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        if (look != b.shown) {
            b.shown = look;
            Say("button " + std::to_string(id) + " " + look);
        }
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        // Rows of changing colour, so a pixel out of place shows.
        for (int y = 0; y < kHeight; ++y) {
            Fill(hdc, RECT{0, y, kWidth, y + 1}, RGB(20 + y, 60 + (y * 7) % 90, 150 - y / 2));
        }
        for (int x = 0; x < kWidth; x += 11) {
            Fill(hdc, RECT{x, 0, x + 1, kHeight}, RGB(x, 255 - x, 128));
        }
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, RGB(255, 255, 255));
        RECT text{8, 30, kWidth - 8, 60};
        DrawTextA(hdc, "正在更新游戏文件 1/2", -1, &text, DT_LEFT | DT_SINGLELINE);
        DrawIcon(hdc, 8, 80, LoadIconA(nullptr, MAKEINTRESOURCEA(3)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_MOUSEMOVE:
        // The update dialog's way to be dragged: the caption drag, asked for by hand.
        if (wParam == MK_LBUTTON) {
            ReleaseCapture();
            SendMessageA(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
            Say("drag");
        }
        return 0;
    case WM_COMMAND:
        Say("command " + std::to_string(LOWORD(wParam)));
        if (LOWORD(wParam) == 1) {
            ShowWindow(hwnd, SW_MINIMIZE);
        } else if (LOWORD(wParam) == IDCANCEL) {
            DestroyWindow(hwnd);
        }
        return 0;
    case WM_MOVE:
        Say("moved " + std::to_string(GET_X_LPARAM(lParam)) + " " +
            std::to_string(GET_Y_LPARAM(lParam)));
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
            Say("size minimized");
        } else {
            Say("size restored " + std::to_string(LOWORD(lParam)) + " " +
                std::to_string(HIWORD(lParam)));
        }
        return 0;
    case WM_CLOSE:
        Say("close");
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case kPing:
        Say("pong");
        return 0;
    case kCount:
        return ++g_count;
    case kBox:
        return MessageBoxA(hwnd, kBoxText, kBoxCaption, kBoxType);
    case kSnap: {
        HBITMAP screen = pv::ComposeScreen();
        pv::WritePng(screen, reinterpret_cast<const char*>(lParam));
        DeleteObject(screen);
        return 1;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void ReadCommands(HWND main) {
    // Boxes wait on threads of their own, so commands are still read while one is open.
    std::vector<std::thread> waiters;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "ping") {
            PostMessageA(main, kPing, 0, 0);
        } else if (line.rfind("send ", 0) == 0) {
            int n = std::stoi(line.substr(5));
            LRESULT last = 0;
            for (int i = 0; i < n; ++i) {
                last = SendMessageA(main, kCount, 0, 0);
            }
            Say("sent " + std::to_string(last));
        } else if (line == "box") {
            waiters.emplace_back([main] {
                Say("answer " + std::to_string(MessageBoxA(main, kBoxText, kBoxCaption, kBoxType)));
            });
        } else if (line == "uibox") {
            waiters.emplace_back(
                [main] { Say("answer " + std::to_string(SendMessageA(main, kBox, 0, 0))); });
        } else if (line == "enabled") {
            Say("enabled " + std::to_string(IsWindowEnabled(main)));
        } else if (line.rfind("snap ", 0) == 0) {
            std::string path = line.substr(5);
            SendMessageA(main, kSnap, 0, reinterpret_cast<LPARAM>(path.c_str()));
            Say("snapped");
        }
    }
    PostMessageA(main, WM_CLOSE, 0, 0);
    for (std::thread& t : waiters) {
        t.join();
    }
}

} // namespace

int main() {
    pv::RegisterWindowClass("PvDesktopMain", MainProc);
    pv::RegisterWindowClass("PvDesktopButton", ButtonProc);
    int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    g_main = CreateWindowExA(WS_EX_TOPMOST | WS_EX_APPWINDOW, "PvDesktopMain", "桌面测试",
                             WS_POPUP | WS_CLIPCHILDREN, x, y, kWidth, kHeight, nullptr, nullptr,
                             nullptr, nullptr);
    if (!g_main) {
        return 1;
    }
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(3));
    SendMessageA(g_main, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(g_main, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    struct {
        int id, x, y, w, h;
    } buttons[] = {{1, kWidth - 36, 4, 32, 22}, {2, kWidth - 72, kHeight - 31, 64, 23}};
    for (const auto& b : buttons) {
        HWND child = CreateWindowExA(0, "PvDesktopButton", "", WS_CHILD | WS_VISIBLE, b.x, b.y, b.w,
                                     b.h, g_main, reinterpret_cast<HMENU>(b.id), nullptr, nullptr);
        RECT r;
        GetWindowRect(child, &r);
        Say("child " + std::to_string(b.id) + " " + std::to_string(r.left) + " " +
            std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
            std::to_string(r.bottom - r.top));
    }
    ShowWindow(g_main, SW_SHOW);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
    }
    // The next look at the queue finds nothing left to paint: a headless snapshot is written.
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    RECT r;
    GetWindowRect(g_main, &r);
    Say("ready " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
        std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top));
    std::thread reader(ReadCommands, g_main);
    while (GetMessageA(&m, nullptr, 0, 0)) {
        if (!IsDialogMessageA(g_main, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    Say("exit");
    reader.join();
    return 0;
}
