#include "platform/win32/kernel/memory.h"

#include <new>
#include <sys/mman.h>

namespace pv {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

} // namespace

void* AllocateLarge(std::size_t size) {
    if (size < kHugePage) {
        return std::malloc(size == 0 ? 1 : size);
    }
    const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    if (rounded < size) {
        return nullptr;
    }
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) {
        // Only a hint: without huge pages the block works the same, just slower to touch.
        ::madvise(block, rounded, MADV_HUGEPAGE);
    }
    return block;
}

LargeBuffer MakeLargeBuffer(std::size_t size) {
    void* block = AllocateLarge(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return LargeBuffer(static_cast<std::uint8_t*>(block));
}

} // namespace pv
