#include "platform/win32/backend/gtk/gtk_backend.h"

#include "platform/win32/backend/gtk/gtk_internal.h"
#include "platform/win32/user/present.h"

#include <cstdint>
#include <unistd.h>

// After our own headers: X11's macros must not reach them.
#include <X11/Xlib.h>

namespace pv {

namespace {

using namespace desktop;

class GtkBackend final : public Backend {
public:
    const char* Name() const override { return "gtk"; }
    SIZE ScreenSize() const override { return Gtk().screen; }

    void Pump(MessageQueue& queue) override {
        if (&queue != Gtk().queue.load(std::memory_order_acquire)) {
            return;
        }
        // Bounded, so a flood of desktop events cannot starve the caller's own messages.
        for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        RunJobs();
        ApplyDesktopMoves();
    }

    void Wait(MessageQueue& queue, std::unique_lock<std::mutex>& lock) override {
        if (&queue != Gtk().queue.load(std::memory_order_acquire)) {
            SleepOnQueue(queue, lock);
            return;
        }
        // Wake writes the eventfd, which stays readable until the loop has read it, so a wake
        // between the unlock and the poll is not lost.
        lock.unlock();
        g_main_context_iteration(nullptr, TRUE);
        lock.lock();
    }

    void Wake(MessageQueue& queue) override {
        WakeQueueSleepers(queue);
        GtkState& s = Gtk();
        if (&queue == s.queue.load(std::memory_order_acquire)) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(s.wakeFd, &one, sizeof one);
        }
    }

    void Shown(HWND hwnd) override {
        GtkHere();
        OnGtk([hwnd] { Sync(hwnd); });
    }
    void Hidden(HWND hwnd) override {
        OnGtk([hwnd] { Sync(hwnd); });
    }
    void Destroying(HWND hwnd) override {
        OnGtk([hwnd] { ForgetTopLevel(hwnd); });
    }

    void Present(HWND hwnd) override {
        if (StorePixels(hwnd)) {
            OnGtk([hwnd] { Sync(hwnd); });
        }
    }

    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       UINT type) override {
        return ShowDesktopMessageBox(owner, text, caption, type);
    }

    bool MoveWithPointer(HWND hwnd) override { return BeginDesktopMove(hwnd); }
};

} // namespace

std::unique_ptr<Backend> MakeGtkBackend() {
    // A connection of its own, closed at once: the size is needed before any thread owns GTK,
    // and this tells whether the display is there at all.
    ::Display* probe = XOpenDisplay(nullptr);
    if (!probe) {
        return nullptr;
    }
    int screen = DefaultScreen(probe);
    Gtk().screen = SIZE{DisplayWidth(probe, screen), DisplayHeight(probe, screen)};
    XCloseDisplay(probe);
    return std::make_unique<GtkBackend>();
}

} // namespace pv
