#pragma once
// What the window layer asks of the screen it runs on. A backend delivers the screen's input
// as messages, lets a thread sleep until its queue has work, shows top-level windows and
// message boxes. The headless backend (platform/win32/backend/headless/headless.h) is a backend in
// its own right; a desktop one plugs in beside it. Nothing here includes a toolkit's headers.
#include "platform/win32/user/window.h"

#include <mutex>
#include <string>

namespace pv {

struct MessageQueue;

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    virtual SIZE ScreenSize() const = 0;

    // Turns what the screen has for the calling thread into messages; never blocks.
    virtual void Pump(MessageQueue& queue) = 0;
    // Sleeps until Wake(queue) or until the screen has something; lock holds queue.mutex.
    virtual void Wait(MessageQueue& queue, std::unique_lock<std::mutex>& lock) = 0;
    // Called with queue.mutex held after something was queued for queue's thread.
    virtual void Wake(MessageQueue& queue) = 0;

    // A top-level window became visible, was hidden, or is about to be destroyed (still
    // visible, its last paints done).
    virtual void Shown(HWND hwnd) = 0;
    virtual void Hidden(HWND hwnd) = 0;
    virtual void Destroying(HWND hwnd) = 0;
    // The pixels of a top-level window changed.
    virtual void Present(HWND hwnd) = 0;

    // Shows a modal message box for the calling thread and answers the button that closed
    // it; the owner (null or a top-level window) is disabled already.
    virtual int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                               UINT type) = 0;

    // WM_NCLBUTTONDOWN with HTCAPTION on a top-level window of the calling thread, the left
    // button held: true when the desktop moves the window with the pointer itself (the
    // window learns its new place afterwards); false lets the window layer run its own move
    // loop.
    virtual bool MoveWithPointer(HWND) { return false; }
};

// The backend chosen for this process, once: PELLUVAR_BACKEND=headless, no DISPLAY, or a
// display that cannot be opened gives the headless one; otherwise the desktop one
// (platform/win32/backend/gtk/gtk_backend.h).
Backend& CurrentBackend();

} // namespace pv
