/*
 * Keeps the recorded screen size in two relaxed atomics, starting at 1024 x 768, so that threads
 * can read it without a lock.
 */
#include "platform/win32/gdi/screen.h"

#include <atomic>

namespace pv {

namespace {
std::atomic<LONG> width{kScreenWidth};
std::atomic<LONG> height{kScreenHeight};
} // namespace

SIZE ScreenSize() {
    return SIZE{width.load(std::memory_order_relaxed), height.load(std::memory_order_relaxed)};
}

void RecordScreenSize(SIZE size) {
    width.store(size.cx, std::memory_order_relaxed);
    height.store(size.cy, std::memory_order_relaxed);
}

} // namespace pv
