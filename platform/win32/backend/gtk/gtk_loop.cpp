#include "platform/win32/backend/gtk/gtk_internal.h"

#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/user/present.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

// After our own headers: X11's macros must not reach them.
#include <gdk/gdkx.h>
#include <glib-unix.h>

// The loop thread: the first thread that shows a window starts GTK and owns it; others hand
// it jobs through a queue and an eventfd its loop watches.
namespace pv::desktop {

namespace {

gboolean OnWakeFd(gint fd, GIOCondition, gpointer) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
    RunJobs();
    return G_SOURCE_CONTINUE;
}

bool StartGtk() {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        WriteErrorLine("cannot open the display: windows stay hidden");
        return false;
    }
    GdkDisplay* display = gdk_display_get_default();
    // One screen pixel per pixel of ours, whatever the desktop's scale.
    gdk_x11_display_set_window_scale(display, 1);
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        WriteErrorLine("cannot make the desktop loop's wake-up: windows stay hidden");
        return false;
    }
    g_unix_fd_add(fd, G_IO_IN, OnWakeFd, nullptr);
    GtkState& s = Gtk();
    std::lock_guard lock(s.mutex);
    s.wakeFd = fd;
    return true;
}

} // namespace

GtkState& Gtk() {
    // Never destroyed, as the window layer's own state.
    static GtkState* state = new GtkState;
    return *state;
}

bool OnGtkThread() {
    return Gtk().queue.load(std::memory_order_acquire) == ThreadQueue().get();
}

void RunJobs() {
    GtkState& s = Gtk();
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(s.mutex);
        jobs.swap(s.jobs);
    }
    for (auto& job : jobs) {
        job();
    }
}

// Runs job on the GTK thread: now when called there, else at its next turn.
void OnGtk(std::function<void()> job) {
    if (OnGtkThread()) {
        job();
        return;
    }
    GtkState& s = Gtk();
    std::lock_guard lock(s.mutex);
    if (s.phase == Phase::Failed) {
        return;
    }
    s.jobs.push_back(std::move(job));
    if (s.wakeFd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(s.wakeFd, &one, sizeof one);
    }
}

// Whether GTK runs on the calling thread; the first thread to ask gets it.
bool GtkHere() {
    GtkState& s = Gtk();
    auto me = ThreadQueue();
    {
        std::lock_guard lock(s.mutex);
        if (s.phase != Phase::NotStarted) {
            return s.phase == Phase::Running && s.gtkQueue == me;
        }
        s.phase = Phase::Starting;
    }
    bool ok = StartGtk();
    {
        std::lock_guard lock(s.mutex);
        s.phase = ok ? Phase::Running : Phase::Failed;
        if (ok) {
            s.gtkQueue = me;
            s.queue.store(me.get(), std::memory_order_release);
        } else {
            s.jobs.clear();
        }
    }
    if (ok) {
        RunJobs();
    }
    return ok;
}

// Whether GTK runs on a thread that still takes its work.
bool GtkListening() {
    std::shared_ptr<MessageQueue> q;
    {
        GtkState& s = Gtk();
        std::lock_guard lock(s.mutex);
        if (s.phase != Phase::Running) {
            return false;
        }
        q = s.gtkQueue;
    }
    return QueueListening(q);
}

} // namespace pv::desktop
