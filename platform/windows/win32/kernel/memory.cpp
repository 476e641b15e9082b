// Large blocks from the C runtime's heap: the system commits its pages as they are first
// touched, so no more is needed here.
#include "platform/win32/kernel/memory.h"

#include <new>

namespace pv {

void* AllocateLarge(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

LargeBuffer MakeLargeBuffer(std::size_t size) {
    void* block = AllocateLarge(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return LargeBuffer(static_cast<std::uint8_t*>(block));
}

} // namespace pv
