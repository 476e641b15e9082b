#pragma once
// The player's cancel, shared by the user-interface thread that sets it and the threads of a
// download pass that look at it. Whoever waits on a condition of its own registers a wake-up,
// which Cancel calls, so that a wait that tests the flag is never left asleep.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class CancelSignal {
public:
    void Cancel() {
        flag_.store(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex_);
        if (wake_)
            wake_();
    }
    bool IsCancelled() const { return flag_.load(std::memory_order_relaxed) != 0; }

    // While it lives, Cancel calls wake (on the cancelling thread); one at a time.
    class Waking {
    public:
        Waking(CancelSignal& signal, std::function<void()> wake) : signal_(signal) {
            std::lock_guard<std::mutex> lock(signal_.mutex_);
            signal_.wake_ = std::move(wake);
        }
        ~Waking() {
            std::lock_guard<std::mutex> lock(signal_.mutex_);
            signal_.wake_ = nullptr;
        }
        Waking(const Waking&) = delete;
        Waking& operator=(const Waking&) = delete;

    private:
        CancelSignal& signal_;
    };

private:
    std::atomic<std::int32_t> flag_{0};
    std::mutex mutex_;
    std::function<void()> wake_;
};
