/*
 * Gives tests real Win32 windows whose messages run through a function supplied by the test. All
 * windows share one window class; the function travels with the creation call to the window
 * procedure, which keeps it in a map by handle until WM_NCDESTROY. That map is shared by all
 * threads under one mutex. A test can then pump its own thread's queue and record what arrived in
 * a list with a lock of its own.
 */
#pragma once
// Windows for tests: each gets its own handler (a lambda), answered by the default procedure
// when the handler declines, and the queue can be pumped until nothing is left to do.
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pvtest {

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class TestWindows {
public:
    static HWND Create(Handler handler, DWORD style = WS_POPUP, RECT rect = {0, 0, 100, 100},
                       HWND parent = nullptr, int id = 0, DWORD exStyle = 0) {
        Register();
        auto holder = std::make_shared<Handler>(std::move(handler));
        // WM_NCCREATE arrives before CreateWindowExA returns, so the pointer to the local holder
        // is still good when Proc copies the shared_ptr out of it. The rectangle becomes a
        // position and a size: {10, 20, 110, 70} gives 100 by 50.
        return CreateWindowExA(exStyle, "PvTestWindow", "test", style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                               &holder);
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<HWND, std::shared_ptr<Handler>>& Handlers() {
        static std::map<HWND, std::shared_ptr<Handler>> h;
        return h;
    }
    static void Register() {
        static bool done = [] {
            WNDCLASSA windowClass{};
            windowClass.lpfnWndProc = &Proc;
            windowClass.lpszClassName = "PvTestWindow";
            RegisterClassA(&windowClass);
            return true;
        }();
        (void)done;
    }
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        std::shared_ptr<Handler> handler;
        {
            std::lock_guard lock(Mutex());
            if (msg == WM_NCCREATE) {
                auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
                Handlers()[hwnd] = *static_cast<std::shared_ptr<Handler>*>(cs->lpCreateParams);
            }
            // Messages sent ahead of WM_NCCREATE, such as WM_GETMINMAXINFO, find no entry and go
            // to the default procedure.
            auto it = Handlers().find(hwnd);
            if (it != Handlers().end()) {
                handler = it->second;
            }
            // The copy taken above still lets the handler see WM_NCDESTROY; dropping the entry
            // keeps a reused handle value from finding an old handler.
            if (msg == WM_NCDESTROY && it != Handlers().end()) {
                Handlers().erase(it);
            }
        }
        // Runs without the lock: a handler that creates, destroys or sends to a window re-enters
        // Proc on this thread, and std::mutex is not recursive. The local shared_ptr keeps the
        // function alive if such a call erases the entry.
        if (handler && *handler) {
            if (auto answer = (*handler)(hwnd, msg, wParam, lParam)) {
                return *answer;
            }
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
};

inline HWND MakeWindow(Handler handler = {}, DWORD style = WS_POPUP, RECT rect = {0, 0, 100, 100},
                       HWND parent = nullptr, int id = 0, DWORD exStyle = 0) {
    return TestWindows::Create(std::move(handler), style, rect, parent, id, exStyle);
}

// Handles everything this thread has to do until nothing is left; false if WM_QUIT came.
inline bool PumpUntilIdle() {
    MSG m;
    // Peeking does not wait, so what another thread posts after the queue runs empty is left for
    // the next call.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            return false;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return true;
}

// A record of messages, safe to fill from any thread.
class Journal {
public:
    void Add(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, HWND hwnd = nullptr) {
        std::lock_guard lock(mutex_);
        MSG m;
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        entries_.push_back(m);
    }
    std::vector<MSG> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        // Entries returns a copy taken under the lock, so the loop works on a snapshot while other
        // threads keep adding.
        for (const MSG& m : Entries()) {
            out.push_back(m.message);
        }
        return out;
    }
    int Count(UINT msg) const {
        int n = 0;
        for (const MSG& m : Entries()) {
            n += m.message == msg;
        }
        return n;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<MSG> entries_;
};

} // namespace pvtest
