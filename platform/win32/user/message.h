#pragma once
// Messages, message queues and message loops.
//
// The nesting rule. Every thread that owns windows has one message queue; it runs one message
// loop at a time, and a modal loop (a modal dialog, a message box, moving a window with the
// mouse) runs nested inside the loop that dispatched the message which started it. Only the
// innermost loop takes messages. WM_QUIT ends the innermost loop; a modal loop that takes it
// posts it again before returning, so every loop around it ends as well. A thread that waits
// (in SendMessageA to another thread or process, in GetMessageA, in a modal loop) keeps
// handling the messages other threads send to its windows, so two threads that send to each
// other never deadlock. When a thread's outermost loop has ended (GetMessageA answered FALSE
// outside any modal loop), or the thread has ended, messages waiting to be sent to it and
// every later one are answered 0 at once: a worker never waits on a thread that no longer
// listens. The thread listens again from its next GetMessageA, PeekMessageA or new window.
//
// Messages are taken in this order: sent messages from other threads, then posted messages
// and input in the order they arrived, then WM_QUIT, then WM_PAINT for a window that needs
// painting.
#include "platform/base/wintypes.h"
#include "platform/win32/user/window.h"

#include <cstdint>

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;

// WM_SYSCOMMAND commands.
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// WM_SETICON / WM_GETICON kinds.
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// Command ids of a dialog's standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// PeekMessageA.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

constexpr WORD LOWORD(std::uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>(static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16)));
}
constexpr WPARAM MAKEWPARAM(int low, int high) {
    return (static_cast<WPARAM>(low) & 0xFFFF) | ((static_cast<WPARAM>(high) & 0xFFFF) << 16);
}
// The signed coordinates packed into a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM lp) {
    return static_cast<short>(lp & 0xFFFF);
}
constexpr int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<short>((lp >> 16) & 0xFFFF);
}

// To a window of this thread: calls its procedure at once. To another thread's window: waits
// until that thread has handled it and answers its result. To a window of another process
// (found with FindWindowA): only integer messages (WM_NULL, WM_CLOSE, WM_COMMAND, which
// arrives with lParam 0, and WM_USER upwards), waiting for the answer. A destroyed or unknown
// window, or a thread or process that no longer listens, answers 0.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread (for this thread when hwnd is NULL) and returns
// at once. FALSE with ERROR_INVALID_WINDOW_HANDLE for a destroyed or unknown window. A window
// of another process takes the message through its process, which is given 5 seconds to queue
// it; one that does not by then (stopped, say) fails the post the same way.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Waits for the next message of this thread (hwnd NULL: any window; a message range of 0, 0:
// any message). Answers FALSE when it takes WM_QUIT (msg->wParam then holds the code).
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// The screen position of the pointer when the last message taken by this thread was queued,
// as MAKELONG(x, y).
DWORD GetMessagePos();

// The keys a dialog understands: Esc sends it WM_COMMAND with IDCANCEL (lParam the Cancel
// button, if it has one), Alt+F4 reaches it as a system key and so closes it. Answers TRUE
// when the message was the dialog's and has been handled.
BOOL IsDialogMessageA(HWND dialog, MSG* msg);

namespace pv {

// Marks a modal loop of this thread (see the nesting rule above) for as long as it lives.
class ModalLoopScope {
public:
    ModalLoopScope();
    ~ModalLoopScope();
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

// Whether the thread whose window this is still handles sent messages (see above).
bool IsWindowThreadListening(HWND hwnd);

} // namespace pv
