/*
 * Moves messages within and between threads and runs the loops that fetch them. Each thread has
 * one queue, made on first use, holding posted messages, sent items that await an answer, and the
 * quit and paint flags. A post appends and wakes the target; a send calls the procedure directly
 * on the window's own thread, and otherwise queues an item and waits, serving the sender's own
 * incoming sends meanwhile. GetMessageA and PeekMessageA share one look at the queue. The window
 * system's lock comes before a queue's, and window procedures run with neither held.
 */
#include "platform/win32/user/message.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/user/window_input.h"
#include "platform/win32/user/window_internal.h"

#include <ctime>

namespace pv {

namespace {

// Owns the thread's queue; when the thread ends, whatever waits to be sent to it is answered
// 0 and its windows go away without further messages (their objects may be gone already).
struct ThreadQueue {
    std::shared_ptr<MessageQueue> queue;

    ~ThreadQueue() {
        if (!queue) {
            return;
        }
        std::deque<std::shared_ptr<SentMessage>> orphans;
        {
            // Clearing the flag and emptying the list under one lock leaves no gap: a later
            // DeliverSent sees the flag and answers 0 itself, so no sender waits for a thread that
            // is gone.
            std::lock_guard lock(queue->mutex);
            queue->listening = false;
            orphans.swap(queue->sent);
        }
        for (auto& item : orphans) {
            item->done(0);
        }
        std::vector<HBITMAP> surfaces;
        {
            WindowSystem& sys = System();
            std::lock_guard lock(sys.mutex);
            // Handles are collected first because removing windows while walking the map would
            // upset the walk. Each is looked up again, so one that has gone in the meantime is
            // skipped.
            std::vector<HWND> mine;
            for (auto& [handle, w] : sys.live) {
                if (w->queue == queue) {
                    mine.push_back(handle);
                }
            }
            for (HWND h : mine) {
                auto it = sys.live.find(h);
                if (it != sys.live.end()) {
                    if (it->second->surface) {
                        surfaces.push_back(std::exchange(it->second->surface, nullptr));
                    }
                    RemoveLocked(it);
                }
            }
        }
        // The surfaces were taken out of their windows under the lock; they are deleted once it is
        // released.
        for (HBITMAP s : surfaces) {
            DeleteObject(s);
        }
    }
};

thread_local ThreadQueue t_queue;

// Undoes Close: a thread that fetches messages again after its quit can be sent to again.
void Reopen(MessageQueue& q) {
    std::lock_guard lock(q.mutex);
    q.listening = true;
}

void Close(MessageQueue& q) {
    std::deque<std::shared_ptr<SentMessage>> orphans;
    {
        std::lock_guard lock(q.mutex);
        q.listening = false;
        orphans.swap(q.sent);
    }
    // Answered outside the lock, because done takes the lock of the waiting sender's queue and two
    // queue locks must not be held together.
    for (auto& item : orphans) {
        item->done(0);
    }
}

// Both bounds 0 mean no filter. First 0 with last 5 is an ordinary range.
bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// Pointer input whose window is not chosen yet is a candidate for any window: choosing it is
// what tells.
bool Matches(const QueuedMessage& m, HWND hwnd, UINT first, UINT last) {
    // With a window given, messages posted to no window do not match either.
    if (hwnd && m.pointer == QueuedMessage::Pointer::No && m.msg.hwnd != hwnd) {
        return false;
    }
    return InRange(m.msg.message, first, last);
}

// Milliseconds cut to 32 bits, so the count wraps to 0 after about 49.7 days.
DWORD TickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

POINT CursorNow() {
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    return sys.input.cursor;
}

enum class Take { Message, Quit, Nothing };

// One look at the queue in the documented order. With remove false nothing is taken.
Take Look(MessageQueue& q, MSG* out, HWND hwnd, UINT first, UINT last, bool remove) {
    // Sends from other threads are served before anything posted is looked at, and the backend
    // then gets its turn to add input.
    HandleSentMessages(q);
    CurrentBackend().Pump(q);
    {
        std::unique_lock lock(q.mutex);
        for (std::size_t i = 0; i < q.posted.size();) {
            if (!Matches(q.posted[i], hwnd, first, last)) {
                ++i;
                continue;
            }
            // The window is settled here, when the input is reached, also when the look removes
            // nothing.
            if (q.posted[i].pointer != QueuedMessage::Pointer::No) {
                // The window system's lock is taken before a queue's, never after.
                QueuedMessage input = q.posted[i];
                lock.unlock();
                std::shared_ptr<MessageQueue> owner;
                const bool taken = ChoosePointerWindow(input.msg, input.pointer, owner);
                lock.lock();
                // Only this thread takes from its queue and others only append, so the input
                // is still at i.
                if (taken && owner.get() == &q) {
                    // The input is ours and now names its window. The loop visits index i again,
                    // because the chosen window or message may no longer pass the filter.
                    q.posted[i] = QueuedMessage{input.msg};
                } else {
                    q.posted.erase(q.posted.begin() + static_cast<std::ptrdiff_t>(i));
                    if (taken && owner) {
                        // PostToQueue locks the other thread's queue, so ours is let go first.
                        lock.unlock();
                        PostToQueue(owner, input.msg);
                        lock.lock();
                    }
                }
                continue;
            }
            *out = q.posted[i].msg;
            if (remove) {
                q.posted.erase(q.posted.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return Take::Message;
        }
        // Reached only when no posted message matches, so messages posted after PostQuitMessage
        // still come out before WM_QUIT.
        bool quitWanted = (first == 0 && last == 0) || (WM_QUIT >= first && WM_QUIT <= last);
        if (q.quit && quitWanted) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, TickCount(), {}};
            if (remove) {
                q.quit = false;
            }
            return Take::Quit;
        }
        // Cleared before the search below, not after it: if the flag is set again during the
        // search, it stays set and HasWork keeps the thread from sleeping.
        q.paintPending = false;
    }
    bool paintWanted = (first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last);
    if (paintWanted) {
        // A paint message is made on the spot and never sits in the posted list, so remove makes
        // no difference to it.
        if (HWND h = FindPaintWindow(q); h && (!hwnd || h == hwnd)) {
            *out = MSG{h, WM_PAINT, 0, 0, TickCount(), CursorNow()};
            return Take::Message;
        }
    }
    return Take::Nothing;
}

// The caller holds the queue's lock. GetMessageA asks this just before sleeping, to catch what
// came in after its look.
bool HasWork(MessageQueue& q, HWND hwnd, UINT first, UINT last) {
    if (!q.sent.empty() || q.quit || q.paintPending) {
        return true;
    }
    for (const QueuedMessage& m : q.posted) {
        if (Matches(m, hwnd, first, last)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Shared ownership lets other threads go on holding the queue after this thread has ended.
std::shared_ptr<MessageQueue> CurrentQueue() {
    if (!t_queue.queue) {
        t_queue.queue = std::make_shared<MessageQueue>();
        t_queue.queue->thread = std::this_thread::get_id();
    }
    return t_queue.queue;
}

// Wake is called with the target's lock held, here as in the other functions, so it cannot fall
// between a waiter's last check and its sleep.
void WakeQueue(const std::shared_ptr<MessageQueue>& target) {
    std::lock_guard lock(target->mutex);
    CurrentBackend().Wake(*target);
}

// The item is answered exactly once: by the target's thread if it was queued, or with 0 right here
// if the target no longer listens.
void DeliverSent(const std::shared_ptr<MessageQueue>& target, std::shared_ptr<SentMessage> item) {
    {
        std::lock_guard lock(target->mutex);
        if (target->listening) {
            target->sent.push_back(std::move(item));
            CurrentBackend().Wake(*target);
            return;
        }
    }
    item->done(0);
}

// Calls start with a callback that delivers the answer, then blocks until the callback has run.
// The callback may run on another thread, or before start returns.
LRESULT WaitForAnswer(const std::function<void(std::function<void(LRESULT)>)>& start) {
    struct Reply {
        bool done = false;
        LRESULT result = 0;
    };
    auto self = CurrentQueue();
    auto reply = std::make_shared<Reply>();
    // The callback must not keep the queue alive: if the waiting thread has ended, the answer is
    // dropped.
    std::weak_ptr<MessageQueue> weakSelf = self;
    start([weakSelf, reply](LRESULT result) {
        auto waiter = weakSelf.lock();
        if (!waiter) {
            return;
        }
        // The reply is guarded by the waiter's queue lock, the same one the loop below sleeps on,
        // so the answer cannot slip past it.
        std::lock_guard lock(waiter->mutex);
        reply->done = true;
        reply->result = result;
        CurrentBackend().Wake(*waiter);
    });
    for (;;) {
        // Serving incoming sends here is what lets two threads send to each other without both
        // blocking for good. Posted messages stay queued.
        HandleSentMessages(*self);
        std::unique_lock lock(self->mutex);
        if (reply->done) {
            return reply->result;
        }
        // Going round releases the lock, which HandleSentMessages needs to take.
        if (!self->sent.empty()) {
            continue;
        }
        CurrentBackend().Wait(*self, lock);
    }
}

LRESULT SendAndWait(const std::shared_ptr<MessageQueue>& target,
                    std::shared_ptr<SentMessage> item) {
    return WaitForAnswer([&](std::function<void(LRESULT)> done) {
        // The callback must be in place before delivery, since the target may answer at once.
        item->done = std::move(done);
        DeliverSent(target, std::move(item));
    });
}

void PostToQueue(const std::shared_ptr<MessageQueue>& target, const MSG& msg,
                 QueuedMessage::Pointer pointer) {
    std::lock_guard lock(target->mutex);
    target->posted.push_back(QueuedMessage{msg, pointer});
    CurrentBackend().Wake(*target);
}

// Each item leaves the list before its call and the lock is released, so a procedure may send,
// post or fetch messages itself without the same item running twice.
void HandleSentMessages(MessageQueue& queue) {
    for (;;) {
        std::shared_ptr<SentMessage> item;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.sent.empty()) {
                return;
            }
            item = std::move(queue.sent.front());
            queue.sent.pop_front();
        }
        // An item from RunOnOwner carries a function to run; one from SendMessageA carries a
        // message for the window procedure.
        LRESULT result =
            item->call ? item->call() : CallProc(item->hwnd, item->msg, item->wParam, item->lParam);
        item->done(result);
    }
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The record stays alive while its procedure runs, even if the procedure destroys the
    // window; nothing of it is touched after the call.
    std::shared_ptr<Window> keep;
    WNDPROC proc = nullptr;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return 0;
        }
        keep = System().live[hwnd];
        proc = w->proc;
    }
    if (!proc) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return proc(hwnd, msg, wParam, lParam);
}

// Runs fn on the thread that owns the window and returns its result; on that thread already, it is
// a plain call. A window that no longer exists gives 0 and fn does not run.
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& fn) {
    std::shared_ptr<MessageQueue> owner;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return 0;
        }
        if (w->thread == std::this_thread::get_id()) {
            owner = nullptr;
        } else {
            owner = w->queue;
        }
    }
    if (!owner) {
        return fn();
    }
    auto item = std::make_shared<SentMessage>();
    item->hwnd = hwnd;
    item->call = fn;
    return SendAndWait(owner, std::move(item));
}

// The depth belongs to the calling thread's queue, so a scope must end on the thread that began
// it. While it is above 0, fetching WM_QUIT leaves the queue open for sends.
ModalLoopScope::ModalLoopScope() {
    ++CurrentQueue()->modalDepth;
}
ModalLoopScope::~ModalLoopScope() {
    --CurrentQueue()->modalDepth;
}

bool IsWindowThreadListening(HWND hwnd) {
    std::shared_ptr<MessageQueue> q;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return false;
        }
        q = w->queue;
    }
    std::lock_guard lock(q->mutex);
    return q->listening;
}

} // namespace pv

using namespace pv;

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (IsRemoteHandle(hwnd)) {
        return RemoteSend(hwnd, msg, wParam, lParam);
    }
    std::shared_ptr<MessageQueue> owner;
    {
        LockedWindow w(hwnd);
        if (!w) {
            return 0;
        }
        // A null owner means the window is this thread's own. Queuing the item there would only
        // add a wait for ourselves.
        if (w->thread != std::this_thread::get_id()) {
            owner = w->queue;
        }
    }
    if (!owner) {
        return CallProc(hwnd, msg, wParam, lParam);
    }
    auto item = std::make_shared<SentMessage>();
    item->hwnd = hwnd;
    item->msg = msg;
    item->wParam = wParam;
    item->lParam = lParam;
    return SendAndWait(owner, std::move(item));
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (IsRemoteHandle(hwnd)) {
        return RemotePost(hwnd, msg, wParam, lParam);
    }
    std::shared_ptr<MessageQueue> target;
    POINT cursor;
    {
        WindowSystem& sys = System();
        // Cursor and target are read under one lock, which is released before the target queue's
        // is taken.
        std::lock_guard lock(sys.mutex);
        cursor = sys.input.cursor;
        if (hwnd) {
            Window* w = FindLocked(hwnd);
            if (!w) {
                return FALSE;
            }
            target = w->queue;
        }
    }
    // Without a window the message goes to the calling thread itself.
    if (!target) {
        target = CurrentQueue();
    }
    PostToQueue(target, MSG{hwnd, msg, wParam, lParam, TickCount(), cursor});
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    std::lock_guard lock(q->mutex);
    q->quit = true;
    q->quitCode = exitCode;
    CurrentBackend().Wake(*q);
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last) {
    auto q = CurrentQueue();
    Reopen(*q);
    for (;;) {
        switch (Look(*q, msg, hwnd, first, last, true)) {
        case Take::Message:
            q->current = *msg;
            return TRUE;
        case Take::Quit:
            q->current = *msg;
            // Quit outside a modal loop normally ends the thread's fetching, so waiting senders
            // get 0 instead of hanging. Inside one, an outer loop is still to go on.
            if (q->modalDepth == 0) {
                Close(*q);
            }
            return FALSE;
        case Take::Nothing:
            break;
        }
        std::unique_lock lock(q->mutex);
        // Look ran without this lock, so something may have arrived since. Checking and sleeping
        // under the same lock means such an arrival leads to another look instead of being slept
        // through.
        if (!HasWork(*q, hwnd, first, last)) {
            CurrentBackend().Wait(*q, lock);
        }
    }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    auto q = CurrentQueue();
    Reopen(*q);
    bool take = (remove & PM_REMOVE) != 0;
    if (Look(*q, msg, hwnd, first, last, take) == Take::Nothing) {
        return FALSE;
    }
    // A message only peeked at does not become the current one, so GetMessagePos still answers for
    // the last one taken. A peeked WM_QUIT counts as a message and gives TRUE.
    if (take) {
        q->current = *msg;
    }
    return TRUE;
}

// No character messages are made from key messages here.
BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    // Messages posted to no window have no procedure to go to.
    if (!msg || !msg->hwnd) {
        return 0;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessagePos() {
    const MSG& m = CurrentQueue()->current;
    // x goes in the low half and y in the high half, each as 16 bits: x -5 and y 3 give
    // 0x0003FFFB. Callers must read the halves as signed.
    return (static_cast<DWORD>(m.pt.x) & 0xFFFF) | (static_cast<DWORD>(m.pt.y & 0xFFFF) << 16);
}

// TRUE means the message has been dealt with and the caller must not dispatch it as well.
BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    if (!msg || !IsWindow(dialog)) {
        return FALSE;
    }
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) {
        return FALSE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        // The command is sent even when the dialog has no such control; its lParam is then null.
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(cancel));
        return TRUE;
    }
    // The programs' dialogs have no default button, so Enter has nothing to press.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        return TRUE;
    }
    return FALSE;
}
