#pragma once
// The desktop backend: every visible top-level window is a real window on an X11 display
// (through GTK 3; under Wayland through XWayland), without frame or caption, showing exactly
// the pixels our drawing code composed for it. Placement, size, title (code page 936 shown as
// UTF-8), big icon, topmost and minimised states follow the window layer; a window with an
// owner and without WS_EX_APPWINDOW has no taskbar entry.
//
// The desktop's input comes back as the window layer's input (platform/win32/user/window_input.h):
// pointer motion, crossing, the left button and the keys. A caption drag (WM_NCLBUTTONDOWN
// with HTCAPTION) becomes the window manager's own move, and the window layer learns the new
// place when it ends; the window manager's minimise, restore and close arrive as
// WM_SYSCOMMAND.
//
// Threads: GTK belongs to the first thread that shows a top-level window, the user-interface
// thread, and is only ever called there; its message loop sleeps in GTK's main loop, and other
// threads wake it through an eventfd. Whatever another thread asks of the backend is queued
// for that thread.
#include "platform/win32/backend/backend.h"

#include <memory>

namespace pv {

// Null when the display named by DISPLAY cannot be opened.
std::unique_ptr<Backend> MakeGtkBackend();

} // namespace pv
