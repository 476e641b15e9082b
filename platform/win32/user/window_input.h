#pragma once
// The mouse and the keyboard: capture, leave tracking, the pointer's position, and the one
// door through which input enters, used alike by a backend and by tests.
//
// Mouse input goes to the window that has the capture, else to the deepest visible window
// under the pointer, as they are when the thread takes the message from its queue (not when
// the input came); a disabled child passes it to its parent, a disabled top-level window
// (the owner of an open message box) takes none. Keys go to the active top-level window.
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"

// Key-state flags of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// Hit-test codes.
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTBORDER = 18;

// Virtual keys.
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_F4 = 0x73;

constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_CANCEL = 0x80000000;

// A plain structure as the system's: the caller sets cbSize, or the request is refused.
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};

// Mouse messages go to hwnd until ReleaseCapture; answers the window that had the capture.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// TME_LEAVE: WM_MOUSELEAVE is posted once, when the pointer leaves the window (at once if
// it is not over it now). TME_CANCEL with TME_LEAVE withdraws the request.
BOOL _TrackMouseEvent(TRACKMOUSEEVENT* request);
BOOL TrackMouseEvent(TRACKMOUSEEVENT* request);
BOOL GetCursorPos(POINT* point);
// The deepest visible window that takes the mouse at a screen point.
HWND WindowFromPoint(POINT point);
HWND GetActiveWindow();

namespace pv {

// Outside: the pointer moved to a screen position over something that is not one of our
// windows (another program's window on a desktop), so no window of ours is under it.
enum class Mouse { Move, LeftDown, LeftUp, Outside };

// The pointer moved to, or its left button changed at, a screen position.
void InjectMouse(Mouse what, int x, int y);
// A key went down or up; Shift, Ctrl and Alt are keys too and stay held until released.
void InjectKey(WPARAM vk, bool down);

} // namespace pv
