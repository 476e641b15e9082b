/*
 * Checks that large buffers can be written up to their last byte, from size zero to several
 * megabytes, and that impossible sizes are refused.
 */
#include "platform/win32/kernel/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>

namespace {

TEST(LargeBuffer, HoldsWhatIsWrittenAtAnySize) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{2} << 20, (std::size_t{5} << 20) + 3}) {
        pv::LargeBuffer buffer = pv::MakeLargeBuffer(size);
        // Size 0 must also give a pointer that is not null.
        ASSERT_NE(buffer.get(), nullptr);
        std::memset(buffer.get(), 0xA5, size);
        if (size > 0) {
            EXPECT_EQ(buffer[size - 1], 0xA5);
        }
    }
}

TEST(LargeBuffer, RefusesASizeThatCannotBeHad) {
    // Rounding up to whole huge pages must not wrap around to a small block.
    EXPECT_THROW(pv::MakeLargeBuffer(std::numeric_limits<std::size_t>::max() - 5), std::bad_alloc);
    // AllocateLarge reports failure by returning null, where MakeLargeBuffer throws.
    EXPECT_EQ(pv::AllocateLarge(std::numeric_limits<std::size_t>::max()), nullptr);
}

} // namespace
