#pragma once
// Waiting on a condition with a generous bound, instead of sleeping for a guessed time; on
// either target. (<chrono> itself has a literal that code page 936 cannot hold: <thread>
// brings the clocks without it.)
#include <thread>

namespace pvtest {

// Whether the condition came true within `seconds`, asked again every few milliseconds.
template <typename Condition> bool WaitUntil(Condition condition, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace pvtest
