// A program with one main window for the headless backend's tests: it shows a red window at
// (100, 50), 200 x 100, lets it paint, keeps a copy of the first snapshot as FILE.first when
// PELLUVAR_SNAPSHOT=FILE, turns the window blue without waiting for it to paint, and
// destroys it.
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_paint.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

COLORREF g_colour = RGB(255, 0, 0);

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(g_colour);
        FillRect(hdc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

int main() {
    pv::RegisterWindowClass("PvHelperMain", Proc);
    HWND hwnd = CreateWindowExA(0, "PvHelperMain", "主窗口", WS_POPUP | WS_VISIBLE, 100, 50, 200,
                                100, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) {
        return 1;
    }
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
    }
    // The next look at the queue finds nothing left to paint and writes the first snapshot.
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    if (const char* path = std::getenv("PELLUVAR_SNAPSHOT")) {
        std::error_code ignored;
        std::filesystem::copy_file(path, std::string(path) + ".first", ignored);
    }
    g_colour = RGB(0, 0, 255);
    InvalidateRect(hwnd, nullptr, FALSE);
    DestroyWindow(hwnd);
    return 0;
}
