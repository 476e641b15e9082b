/*
 * Gives a backend copies of window state and passes its queue operations on to the window layer.
 * The reads look up handles and copy fields under the window system's mutex, so results stay
 * consistent after it is released, though the windows may since have changed. ScreenLayers and
 * LayerAt share one visibility test, so a point hits just what is drawn.
 */
#include "platform/win32/user/present.h"

#include "platform/win32/user/window_internal.h"

namespace pv {

namespace {

// With the mutex held: whether the window is one layer of the screen.
bool OnScreenLocked(const Window* w) {
    return w && w->Visible() && !(w->style & WS_MINIMIZE);
}

} // namespace

bool ReadTopLevel(HWND hwnd, TopLevelView& view) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    Window* w = FindLocked(hwnd);
    if (!w || w->Child()) {
        return false;
    }
    view.surface = w->surface;
    view.visible = w->Visible();
    view.minimized = (w->style & WS_MINIMIZE) != 0;
    view.rect = view.minimized ? w->restoreRect : w->rect;
    view.destroying = w->destroying;
    view.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    view.appWindow = (w->exStyle & WS_EX_APPWINDOW) != 0;
    view.active = sys.active == hwnd;
    view.owner = w->owner;
    view.title = w->text;
    view.bigIcon = reinterpret_cast<HICON>(w->icons[ICON_BIG]);
    view.smallIcon = reinterpret_cast<HICON>(w->icons[ICON_SMALL]);
    return true;
}

std::vector<ScreenLayer> ScreenLayers() {
    std::vector<ScreenLayer> layers;
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    for (HWND h : sys.topLevels) {
        Window* w = FindLocked(h);
        // FindLocked may give null for a handle; the test rejects that too, so such an entry is
        // skipped.
        if (OnScreenLocked(w)) {
            layers.push_back(ScreenLayer{h, w->surface, POINT{w->rect.left, w->rect.top}});
        }
    }
    return layers;
}

bool LayerAt(POINT point, ScreenLayer& layer) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    for (HWND h : sys.topLevels) {
        Window* w = FindLocked(h);
        // The list runs topmost first, so the first hit wins; a hidden or minimised window lets
        // the point through to what lies below.
        if (OnScreenLocked(w) && RectContains(w->rect, point.x, point.y)) {
            layer = ScreenLayer{h, w->surface, POINT{w->rect.left, w->rect.top}};
            return true;
        }
    }
    return false;
}

bool TreePaintedFor(HWND root, MessageQueue& queue) {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    Window* w = FindLocked(root);
    // A window of another thread's queue answers false even when its tree has nothing left to
    // paint.
    return w && w->queue.get() == &queue && !FindPaintInTreeLocked(*w, queue);
}

void FinishPainting(HWND root) {
    PaintTreeNow(root);
}

std::shared_ptr<MessageQueue> ThreadQueue() {
    return CurrentQueue();
}

void NudgeQueue(const std::shared_ptr<MessageQueue>& queue) {
    // The default MSG is WM_NULL with no window, so it ends a wait without asking for any work.
    PostToQueue(queue, MSG{});
}

bool QueueListening(const std::shared_ptr<MessageQueue>& queue) {
    std::lock_guard lock(queue->mutex);
    return queue->listening;
}

void SleepOnQueue(MessageQueue& queue, std::unique_lock<std::mutex>& lock) {
    // The wait gives up the lock while asleep and holds it again on return. It may also return
    // without a wake, so the caller must test its condition again.
    queue.wake.wait(lock);
}

void WakeQueueSleepers(MessageQueue& queue) {
    queue.wake.notify_all();
}

LRESULT AwaitCompletion(const std::function<void(std::function<void(LRESULT)>)>& start) {
    return WaitForAnswer(start);
}

} // namespace pv
