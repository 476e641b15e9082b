#pragma once
// Memory for whole files and coder dictionaries, tens or hundreds of megabytes that are
// written once from start to end. Large blocks are aligned to and backed by huge pages where
// the system offers them, which makes touching them the first time several times cheaper.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pv {

// Null when there is no memory. The block is released with std::free.
void* AllocateLarge(std::size_t size);

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Uninitialised bytes; throws std::bad_alloc when there is no memory.
LargeBuffer MakeLargeBuffer(std::size_t size);

} // namespace pv
