#pragma once
// What the desktop backend's pieces share: the loop thread and its jobs (gtk_loop.cpp), the
// windows and their pixels (gtk_windows.cpp), input (gtk_input.cpp) and message boxes
// (gtk_message_box.cpp). Only this folder includes it.
#include "platform/win32/backend/backend.h"
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/user/window.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// GTK without X11: Xlib's macros would reach our headers, so the files that need
// gdk/gdkx.h or X11/Xlib.h include them last.
#include <gtk/gtk.h>

namespace pv::desktop {

// One top-level window of ours on the desktop.
struct TopLevel {
    // Written by the window's own thread at Present, read by the GTK thread when drawing;
    // both under GtkState::mutex.
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;

    // The GTK thread's alone: what GTK has been told.
    GtkWidget* widget = nullptr;
    bool mapped = false;
    // The iconified state we asked for, or that the desktop reported last.
    bool iconified = false;
    bool above = false;
    bool taskbar = true;
    RECT placed{};
    // A move we asked for: configure events of older places are stale until it arrives.
    bool expectMove = false;
    POINT expected{};
    // The window manager has been moving the window with the pointer since the last press.
    bool dragged = false;
    bool titled = false;
    std::string title;
    HICON icon = nullptr;
    HWND transientFor = nullptr;
};

enum class Phase { NotStarted, Starting, Running, Failed };

// The pointer as the GTK thread last saw it, for handing a drag to the window manager.
struct PointerState {
    bool leftHeld = false;
    bool dragStarted = false;
    guint button = 0;
    guint32 time = GDK_CURRENT_TIME;
    int pressRootX = 0;
    int pressRootY = 0;
};

// Everything the desktop backend keeps, in one place.
struct GtkState {
    std::mutex mutex;
    // Under mutex.
    Phase phase = Phase::NotStarted;
    std::shared_ptr<MessageQueue> gtkQueue;
    std::unordered_map<HWND, std::shared_ptr<TopLevel>> windows;
    std::deque<std::function<void()>> jobs;
    int wakeFd = -1;

    // The GTK thread's queue, published once GTK runs, for the checks every Wake makes.
    std::atomic<MessageQueue*> queue{nullptr};
    // Set once when the backend is made.
    SIZE screen{};

    // The GTK thread's alone.
    PointerState pointer;
    std::vector<std::pair<HWND, POINT>> desktopMoves;
};

GtkState& Gtk();

// The loop (gtk_loop.cpp).
bool OnGtkThread();
// Runs job on the GTK thread: now when called there, else at its next turn.
void OnGtk(std::function<void()> job);
void RunJobs();
// Whether GTK runs on the calling thread; the first thread to ask gets it.
bool GtkHere();
// Whether GTK runs on a thread that still takes its work.
bool GtkListening();

// The windows (gtk_windows.cpp).
std::shared_ptr<TopLevel> FindTopLevel(HWND hwnd);
// Code page 936 as GTK's UTF-8; bytes that are not shown as '?'.
std::string ShownText(const std::string& gbk);
// Brings the desktop's window in line with the window layer's; on the GTK thread.
void Sync(HWND hwnd);
void ForgetTopLevel(HWND hwnd);
// Copies the window's new pixels for drawing, on the window's own thread; false when there
// is nothing to show them on.
bool StorePixels(HWND hwnd);
// Tells the window layer where the window manager put windows; on the GTK thread, where
// window procedures may run.
void ApplyDesktopMoves();

// Input (gtk_input.cpp).
void ConnectInput(GtkWidget* widget, HWND hwnd);
// Backend::MoveWithPointer on the GTK thread.
bool BeginDesktopMove(HWND hwnd);

// Message boxes (gtk_message_box.cpp): Backend::ShowMessageBox.
int ShowDesktopMessageBox(HWND owner, const std::string& text, const std::string& caption,
                          UINT type);

} // namespace pv::desktop
