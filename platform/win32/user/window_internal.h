#pragma once
// What the window, message, input, paint and remote pieces share inside platform/. Nothing
// outside platform/ includes this header.
//
// One mutex (WindowSystem::mutex) guards every window record and the input state; it is held
// only for short reads and updates, never while a window procedure or the backend runs. A
// queue's own mutex may be taken while the system mutex is held, never the other way round.
#include "platform/base/ascii.h"
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_region.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pv {

// A message for another thread's window procedure, or a call to run on that thread. Whoever
// takes it calls done exactly once, with 0 when nobody handled it.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> call;
    std::function<void(LRESULT)> done;
};

// A posted message; or pointer input, whose window is chosen only when the owner thread
// takes it, from the capture and the windows under the pointer as they are then. A window
// that releases the capture on a button's release must not have the moves that follow it
// sent to itself just because they arrived before it had handled the release.
struct QueuedMessage {
    enum class Pointer { No, Over, Outside };
    MSG msg;
    Pointer pointer = Pointer::No;
};

struct MessageQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QueuedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool listening = true;
    bool quit = false;
    int quitCode = 0;
    // Set by an invalidation from any thread so a waiting owner looks for paint work.
    bool paintPending = false;
    std::thread::id thread;

    // Touched by the owner thread only.
    int modalDepth = 0;
    MSG current;
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentQueue();
// The owner thread will handle it; answered 0 at once when that thread no longer listens.
void DeliverSent(const std::shared_ptr<MessageQueue>& target, std::shared_ptr<SentMessage> item);
// Calls start with a completion, then waits until the completion has been called, handling
// what is sent to this thread meanwhile; answers what the completion was given.
LRESULT WaitForAnswer(const std::function<void(std::function<void(LRESULT)>)>& start);
// Delivers item and waits for its answer, handling what is sent to this thread meanwhile.
LRESULT SendAndWait(const std::shared_ptr<MessageQueue>& target, std::shared_ptr<SentMessage> item);
void PostToQueue(const std::shared_ptr<MessageQueue>& target, const MSG& msg,
                 QueuedMessage::Pointer pointer = QueuedMessage::Pointer::No);
// Chooses the window of pointer input that a thread is taking (msg.pt on the screen) and fills
// in its handle and client position; false when no window takes it. owner is the chosen
// window's queue, which is not the taking thread's when another thread owns it.
bool ChoosePointerWindow(MSG& msg, QueuedMessage::Pointer pointer,
                         std::shared_ptr<MessageQueue>& owner);
void WakeQueue(const std::shared_ptr<MessageQueue>& target);
// Runs what other threads have sent to this thread.
void HandleSentMessages(MessageQueue& queue);

struct WindowClassEntry {
    std::string name;
    WNDPROC proc = nullptr;
    WindowClassOptions options;
};

struct Window {
    HWND handle = nullptr;
    std::string className;
    WindowClassOptions classOptions;
    WNDPROC proc = nullptr;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;      // child windows
    HWND owner = nullptr;       // top-level windows
    std::vector<HWND> children; // Z order, top first
    RECT rect;                  // in the parent's client coordinates, or the screen's
    RECT client;                // relative to the window's top-left corner
    RECT restoreRect;           // while minimised
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<std::pair<std::string, HANDLE>> props;
    WPARAM font = 0;
    LPARAM icons[2] = {0, 0};
    std::shared_ptr<MessageQueue> queue;
    std::thread::id thread;
    bool destroying = false;

    // A top-level window's pixels; its children paint into them too.
    HBITMAP surface = nullptr;

    // What must be painted, in client coordinates.
    Region update;
    bool erase = false;
    bool ncpaint = false;

    bool Visible() const { return (style & WS_VISIBLE) != 0; }
    bool Child() const { return (style & WS_CHILD) != 0; }
    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
    // The client area in its own coordinates, and where it lies in the parent's client area.
    RECT ClientArea() const {
        return RECT{0, 0, client.right - client.left, client.bottom - client.top};
    }
    RECT ClientInParent() const { return RectOffset(client, rect.left, rect.top); }
};

// The mouse and keyboard as the input pieces see them.
struct InputState {
    POINT cursor;
    bool leftDown = false;
    bool shift = false;
    bool control = false;
    bool alt = false;
    HWND capture = nullptr;
    HWND underPointer = nullptr;
    HWND trackLeave = nullptr;
};

struct WindowSystem {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<Window>> live;
    std::vector<HWND> topLevels; // Z order, topmost first
    std::vector<WindowClassEntry> classes;
    std::uintptr_t nextHandle = 0x10000;
    HWND active = nullptr;
    InputState input;
};

WindowSystem& System();

// With System().mutex held: the live local window, or null with ERROR_INVALID_WINDOW_HANDLE.
Window* FindLocked(HWND hwnd);

// Holds System().mutex from its declaration to the end of its block, and the window hwnd
// names found under it: null, with ERROR_INVALID_WINDOW_HANDLE as FindLocked leaves it, when
// hwnd is no live local window. The pointer is good only while the object lives, so what a
// window procedure or the backend needs is copied out before the block ends.
class LockedWindow {
public:
    explicit LockedWindow(HWND hwnd) : lock_(System().mutex), window_(FindLocked(hwnd)) {}
    LockedWindow(const LockedWindow&) = delete;
    LockedWindow& operator=(const LockedWindow&) = delete;

    explicit operator bool() const { return window_ != nullptr; }
    Window* operator->() const { return window_; }
    Window& operator*() const { return *window_; }
    Window* Get() const { return window_; }

private:
    std::lock_guard<std::mutex> lock_;
    Window* window_;
};

// With the mutex held: screen position of the window's top-left corner and of its client
// area's.
POINT WindowOriginLocked(const Window& w);
POINT ClientOriginLocked(const Window& w);
// With the mutex held: true when the window and every ancestor are visible.
bool ReallyVisibleLocked(const Window& w);
// With the mutex held: the top-level window at the root of w's parent chain.
Window* RootLocked(Window& w);
HWND NewHandleLocked();
// With the mutex held: takes a window out of the registry, its parent and the Z order.
void RemoveLocked(std::unordered_map<HWND, std::shared_ptr<Window>>::iterator it);

// Calls the window's procedure on this thread; 0 for a dead window.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs fn on the window's thread, waiting for it; 0 when the window or its thread is gone.
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& fn);

// Between the window files (window*.cpp).
// The client area the default frame leaves within outer: a border takes one pixel on every
// side.
RECT DefaultClient(DWORD style, const RECT& outer);
// Asks the window for its client area within outer (parent coordinates); answers it
// relative to the window's top-left corner.
RECT AskClient(HWND hwnd, const RECT& outer, bool valid);
// With the mutex held: the Z order w is in, its parent's children or the top-level windows;
// null when its parent is gone.
std::vector<HWND>* SiblingsLocked(Window& w);
// With the mutex held: places a top-level window at the top of its band, topmost windows
// above all others.
void RaiseTopLevelLocked(Window& w);
// With the mutex held: when leaving is the active window, the topmost visible one that stays
// becomes active instead.
void ActivateNextLocked(HWND leaving);
// Hides the window on this thread, sending it WM_SHOWWINDOW first when notify.
void HideNow(HWND hwnd, bool notify);

// Painting bookkeeping (window_invalidate.cpp, window_paint.cpp).
// Adds area (client coordinates of w, null for the whole client area) to w's update region,
// and to its children's unless w clips them; with the mutex held.
void InvalidateLocked(Window& w, const RECT* area, bool erase);
// The whole window, frame and children included, needs painting again; with the mutex held.
void InvalidateTreeLocked(Window& w);
// The area a hidden or moved child leaves behind on its parent; with the mutex held.
void ExposeParentLocked(Window& child, const RECT& oldRect);
void ClearPaintLocked(Window& w);
// The next window of the queue's thread that needs painting (parents before children, lower
// siblings before upper ones), or null.
HWND FindPaintWindow(MessageQueue& queue);
// With the mutex held: the same search within one window's tree.
HWND FindPaintInTreeLocked(Window& w, MessageQueue& queue);
void DefaultPaint(HWND hwnd);
LRESULT DefaultErase(HWND hwnd, HDC hdc);
void DefaultNcPaint(HWND hwnd);
// Paints, at once, whatever the window's tree still has to paint.
void PaintTreeNow(HWND root);

// Input (window_input.cpp): forgets a window that is going away (staying false) or being
// hidden or minimised (staying true: a mouse-leave it asked for is posted to it).
void ForgetInputWindowLocked(HWND hwnd, bool staying);
// The move loop of WM_NCLBUTTONDOWN with HTCAPTION.
void RunMoveLoop(HWND hwnd);

// Remote windows (remote.cpp, remote_server.cpp).
bool IsRemoteHandle(HWND hwnd);
LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND RemoteFind(const char* className, const char* windowName);
// Starts answering other processes once this process has a top-level window.
void EnsureRemoteServer();

} // namespace pv
