// The player's cancel wakes a wait that tests it, on another thread, however the two meet.
#include "updater/engine/fetch/cancel_signal.h"

#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

namespace {

TEST(CancelSignal, CancelWakesTheWaitRegisteredAndNoneAfterIt) {
    CancelSignal signal;
    std::mutex mutex;
    std::condition_variable changed;
    int wakes = 0;
    std::optional<CancelSignal::Waking> waking;
    waking.emplace(signal, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++wakes;
        changed.notify_all();
    });
    // A waiter that would sleep for good without the wake-up.
    auto waiter = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return signal.IsCancelled(); });
        return signal.IsCancelled();
    });
    EXPECT_FALSE(signal.IsCancelled());
    signal.Cancel();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    // Once the wait has gone, a cancel calls nothing.
    waking.reset();
    signal.Cancel();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(signal.IsCancelled());
}

} // namespace
