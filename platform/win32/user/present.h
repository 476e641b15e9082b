#pragma once
// What a backend reads of the window layer to put its windows on a screen: each top-level
// window as one consistent record, the screen's layers in Z order, the window at a point, and
// the few queue operations a backend's waiting and waking are made of. Every call takes the
// layer's lock for a short read and releases it before it returns, so a backend never holds
// it and never sees a window's record half updated.
//
// A surface handle stays valid while its window lives and keeps its size; read its pixels on
// the window's own thread, the one that paints into them and replaces them.
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pv {

struct MessageQueue;

// A top-level window as a screen shows it, read at one moment.
struct TopLevelView {
    // Its pixels, its children's painted in; null until it first paints.
    HBITMAP surface = nullptr;
    // Its place on the screen; while minimised, the place it will be restored to.
    RECT rect{};
    bool visible = false;
    bool minimized = false;
    // DestroyWindow has begun: the window is still there, but going.
    bool destroying = false;
    bool topmost = false;
    // WS_EX_APPWINDOW: on the taskbar even with an owner.
    bool appWindow = false;
    bool active = false;
    HWND owner = nullptr;
    std::string title; // code page 936
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
};

// False for a child window or a handle that names no live window of this process.
bool ReadTopLevel(HWND hwnd, TopLevelView& view);

// A visible, not minimised top-level window as one layer of the screen.
struct ScreenLayer {
    HWND hwnd = nullptr;
    // Null until the window first paints: the layer hides what lies below and shows nothing.
    HBITMAP surface = nullptr;
    POINT origin{};
};

// The screen's layers, topmost first.
std::vector<ScreenLayer> ScreenLayers();
// The topmost layer that covers the screen point; false when only the desktop is there.
bool LayerAt(POINT point, ScreenLayer& layer);

// True when root is a live window of queue's thread with nothing left to paint in its tree.
bool TreePaintedFor(HWND root, MessageQueue& queue);
// Paints at once, on the calling thread, whatever root's tree still has to paint.
void FinishPainting(HWND root);

// The calling thread's queue, made on first use; a backend tells threads apart by it.
std::shared_ptr<MessageQueue> ThreadQueue();
// Wakes the queue's thread with an empty message, so a modal loop looks again at what it
// waits for.
void NudgeQueue(const std::shared_ptr<MessageQueue>& queue);
// Whether the queue's thread still handles what other threads send it.
bool QueueListening(const std::shared_ptr<MessageQueue>& queue);
// Backend::Wait's and Backend::Wake's plain part, lock holding queue.mutex: sleeping on the
// queue's own condition, and waking whoever sleeps on it.
void SleepOnQueue(MessageQueue& queue, std::unique_lock<std::mutex>& lock);
void WakeQueueSleepers(MessageQueue& queue);
// Calls start with a completion, then waits, handling what is sent to this thread meanwhile,
// until the completion has been called; answers what it was given.
LRESULT AwaitCompletion(const std::function<void(std::function<void(LRESULT)>)>& start);

} // namespace pv
