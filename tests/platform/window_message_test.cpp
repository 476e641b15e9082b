/*
 * Checks how messages travel between windows and threads: sent ones run on the thread that owns
 * the window and bring back an answer, posted ones wait in that thread's queue. The tests usually
 * put a sender on a second thread while the owner runs a loop, and use promises or futures to fix
 * the order of steps. A handler that returns a value answers the message, and one that returns
 * nullopt leaves it to the default handling. Windows are destroyed by the thread that made them.
 */
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using pvtest::Journal;
using pvtest::MakeWindow;

namespace {

// The longest wait for a worker before the test reports it as stuck.
constexpr auto kBound = std::chrono::seconds(60);
// Some tests also use kAsk + 1 and kAsk + 10 as further messages. kAsk + 1 is the same number as
// kStop, so it ends the loop in any handler that calls StopOnRequest.
constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kStop = WM_USER + 2;

// Runs this thread's loop until the quit message; answers its code.
int RunLoop() {
    // GetMessageA answers zero for the quit message but still fills m, whose wParam is the code
    // given to PostQuitMessage.
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return static_cast<int>(m.wParam);
}

// PostQuitMessage ends the loop of the thread that calls it. Posting kStop to a window is thus how
// another thread stops the owner's loop.
std::optional<LRESULT> StopOnRequest(UINT msg) {
    if (msg == kStop) {
        PostQuitMessage(0);
        return 0;
    }
    return std::nullopt;
}

TEST(Messages, SendFromAWorkerWaitsForTheOwnerAndCarriesItsAnswer) {
    std::thread::id ui = std::this_thread::get_id();
    // Atomic because the owner's handler writes it and the worker reads it.
    std::atomic<bool> handled{false};
    std::atomic<bool> handledOnOwner{false};
    HWND hwnd =
        MakeWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (msg == kAsk) {
                handledOnOwner = std::this_thread::get_id() == ui;
                handled = true;
                return static_cast<LRESULT>(wParam + lParam);
            }
            return StopOnRequest(msg);
        });
    auto worker = std::async(std::launch::async, [&] {
        LRESULT answer = SendMessageA(hwnd, kAsk, 40, 2);
        // Read right after the send returns: if SendMessageA did not wait for the handler, this
        // could still be false.
        bool sawHandled = handled;
        PostMessageA(hwnd, kStop, 0, 0);
        return std::make_pair(answer, sawHandled);
    });
    // The loop has to run here while the worker sends, because this thread owns the window and
    // must handle the message. The worker's kStop then ends it.
    EXPECT_EQ(RunLoop(), 0);
    ASSERT_EQ(worker.wait_for(kBound), std::future_status::ready);
    auto [answer, sawHandled] = worker.get();
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(sawHandled) << "SendMessageA returned before the owner handled the message";
    EXPECT_TRUE(handledOnOwner);
    DestroyWindow(hwnd);
}

// The handler answers 7 to everything, so a zero can only mean that it was not called.
TEST(Messages, SendsToADestroyedWindowAnswerZeroFromEveryThread) {
    Journal seen;
    HWND hwnd = MakeWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        seen.Add(msg);
        return 7;
    });
    EXPECT_EQ(SendMessageA(hwnd, kAsk, 0, 0), 7);
    DestroyWindow(hwnd);
    // Drops the messages of creation and destruction, so that anything recorded later would have
    // reached a dead window.
    seen.Clear();
    EXPECT_EQ(SendMessageA(hwnd, kAsk, 0, 0), 0);
    auto worker = std::async(std::launch::async, [&] { return SendMessageA(hwnd, kAsk, 0, 0); });
    ASSERT_EQ(worker.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(worker.get(), 0);
    EXPECT_TRUE(seen.Entries().empty());
}

TEST(Messages, AWorkerNeverWaitsOnAThreadThatNoLongerListens) {
    // Three signals fix the order: made hands over the window, loopEnded says that its thread has
    // stopped taking messages, and release lets that thread finish.
    std::promise<HWND> made;
    std::promise<void> loopEnded;
    std::promise<void> release;
    std::thread ui([&] {
        HWND hwnd = MakeWindow([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == kAsk) {
                return 5;
            }
            return StopOnRequest(msg);
        });
        made.set_value(hwnd);
        RunLoop();
        loopEnded.set_value();
        // The thread lives on, owns its window, and handles nothing any more.
        release.get_future().wait();
    });
    HWND hwnd = made.get_future().get();
    // The window is handed over just before its loop starts, so this send may have to wait for the
    // loop. The answer 5 shows that the thread does listen at first.
    EXPECT_EQ(SendMessageA(hwnd, kAsk, 0, 0), 5);
    PostMessageA(hwnd, kStop, 0, 0);
    loopEnded.get_future().wait();

    // Sent from a worker so that a send that never returns is caught by the time limit instead of
    // stopping this thread.
    auto afterLoop = std::async(std::launch::async, [&] { return SendMessageA(hwnd, kAsk, 0, 0); });
    ASSERT_EQ(afterLoop.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(afterLoop.get(), 0);
    // The window still exists at this point, so the zero came from its owner no longer listening
    // and not from a dead handle.
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(pv::IsWindowThreadListening(hwnd));

    release.set_value();
    ui.join();
    // The thread has ended: its window has gone with it.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(SendMessageA(hwnd, kAsk, 0, 0), 0);
}

TEST(Messages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    std::promise<HWND> otherMade;
    // Filled in only after the other thread has started. That thread reads it when it handles
    // kAsk, which is sent after the window is in place.
    std::atomic<HWND> mine{nullptr};
    std::thread other([&] {
        HWND hwnd =
            MakeWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (msg == kAsk) {
                    // Back to the first thread, which is itself waiting in a send to us.
                    return SendMessageA(mine.load(), kAsk + 10, wParam * 2, 0) + 1;
                }
                return StopOnRequest(msg);
            });
        otherMade.set_value(hwnd);
        RunLoop();
        DestroyWindow(hwnd);
    });
    HWND theirs = otherMade.get_future().get();
    mine = MakeWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg == kAsk + 10) {
            return static_cast<LRESULT>(wParam * 10);
        }
        return std::nullopt;
    });
    // Deferred means that the send runs inside get, on this thread. That matters because this
    // thread owns the window the other one sends back to, and must answer while it waits.
    auto sent = std::async(std::launch::deferred, [&] { return SendMessageA(theirs, kAsk, 3, 0); });
    // The 3 goes out, comes back doubled as 6, is answered with 60, and the other thread adds 1.
    EXPECT_EQ(sent.get(), 61);
    PostMessageA(theirs, kStop, 0, 0);
    other.join();
    DestroyWindow(mine);
}

// Runs once through the queue and once through a direct send, since both must survive the window's
// death during its own handler.
TEST(Messages, AWindowThatDestroysItselfInItsHandlerLeavesTheDispatcherSound) {
    for (bool posted : {true, false}) {
        Journal seen;
        HWND hwnd = MakeWindow([&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            seen.Add(msg);
            if (msg == kAsk) {
                DestroyWindow(h);
                // Still inside the dispatch of a message to a dead window.
                EXPECT_FALSE(IsWindow(h));
                return 9;
            }
            return std::nullopt;
        });
        if (posted) {
            PostMessageA(hwnd, kAsk, 0, 0);
            PostMessageA(hwnd, kAsk + 1, 0, 0); // queued behind; goes nowhere
            EXPECT_TRUE(pvtest::PumpUntilIdle());
        } else {
            // The handler's answer still reaches the sender, although the window was gone before
            // the handler returned.
            EXPECT_EQ(SendMessageA(hwnd, kAsk, 0, 0), 9);
        }
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(seen.Count(WM_DESTROY), 1);
        EXPECT_EQ(seen.Count(kAsk + 1), 0);
    }
}

// The inner loop takes the quit message out of the queue, so the outer loop would never see it.
// The handler therefore posts it again with the same code, and 3 arrives at the outermost loop.
TEST(Messages, QuitEndsTheInnermostLoopAndEveryLoopAroundIt) {
    int innerEnded = 0;
    HWND hwnd = MakeWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == kAsk) {
            pv::ModalLoopScope modal;
            PostQuitMessage(3);
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0)) {
                DispatchMessageA(&m);
            }
            // Reached only when the inner loop has ended; the count of 1 shows that it ended and
            // that the handler ran once.
            ++innerEnded;
            PostQuitMessage(static_cast<int>(m.wParam));
            return 0;
        }
        return std::nullopt;
    });
    PostMessageA(hwnd, kAsk, 0, 0);
    EXPECT_EQ(RunLoop(), 3);
    EXPECT_EQ(innerEnded, 1);
    DestroyWindow(hwnd);
}

TEST(Messages, PostedMessagesArriveInTheOrderTheyWerePosted) {
    Journal seen;
    HWND hwnd = MakeWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        // Leaves out the system's own messages, so the journal holds just the posted ones.
        if (msg >= WM_USER) {
            seen.Add(msg, wParam);
        }
        return std::nullopt;
    });
    for (WPARAM i = 1; i <= 3; ++i) {
        PostMessageA(hwnd, kAsk, i, 0);
    }
    PostMessageA(nullptr, kAsk, 99, 0); // a thread message: taken, dispatched nowhere
    EXPECT_TRUE(pvtest::PumpUntilIdle());
    auto entries = seen.Entries();
    ASSERT_EQ(entries.size(), 3u);
    for (WPARAM i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].wParam, i + 1);
    }
    DestroyWindow(hwnd);
}

// The worker calls window functions on a button it does not own. The handlers must still run on
// this thread, which is why this thread keeps taking messages until the worker is done.
TEST(Messages, WindowCallsFromAWorkerRunOnTheOwnerThread) {
    std::thread::id ui = std::this_thread::get_id();
    Journal seen;
    HWND parent = MakeWindow({}, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    HWND button = MakeWindow(
        [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_ENABLE || msg == WM_SIZE || msg == WM_SHOWWINDOW) {
                EXPECT_EQ(std::this_thread::get_id(), ui);
                seen.Add(msg, wParam);
            }
            return std::nullopt;
        },
        WS_CHILD | WS_VISIBLE, {10, 10, 74, 33}, parent, 2);
    seen.Clear();
    std::atomic<bool> done{false};
    auto worker = std::async(std::launch::async, [&] {
        // EnableWindow answers whether the window was disabled before, and ShowWindow whether it
        // was visible before, so false and true are expected.
        BOOL wasDisabled = EnableWindow(button, FALSE);
        // SWP_NOMOVE makes the two zeros meaningless. Only the size changes, from 64 by 23 to 60
        // by 20, which gives the WM_SIZE.
        BOOL moved = SetWindowPos(button, nullptr, 0, 0, 60, 20, SWP_NOMOVE | SWP_NOZORDER);
        BOOL wasVisible = ShowWindow(button, SW_HIDE);
        BOOL destroyed = DestroyWindow(button); // only the owner may
        done = true;
        // GetMessageA sleeps while the queue is empty, so this message wakes the loop to look at
        // done. It must be posted after done is set, or the loop could go back to sleep for good.
        PostMessageA(parent, WM_NULL, 0, 0);
        return std::make_tuple(wasDisabled, moved, wasVisible, destroyed);
    });
    MSG m;
    while (!done && GetMessageA(&m, nullptr, 0, 0)) {
        DispatchMessageA(&m);
    }
    ASSERT_EQ(worker.wait_for(kBound), std::future_status::ready);
    auto [wasDisabled, moved, wasVisible, destroyed] = worker.get();
    EXPECT_FALSE(wasDisabled);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(destroyed);
    // The order must match the worker's calls, and nothing from the refused DestroyWindow may
    // appear.
    EXPECT_EQ(seen.Messages(), (std::vector<UINT>{WM_ENABLE, WM_SIZE, WM_SHOWWINDOW}));
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_FALSE(IsWindowVisible(button));
    DestroyWindow(parent);
}

} // namespace
