#pragma once
// Patches: a changed file sent as what changed. A patch from one version of a file to another
// is a bare LZMA stream, with the packages' lc, lp and pb, whose dictionary holds the old
// version before the stream's first byte: whatever the new version shares with the old one is
// a match into it, and costs a few bytes however long it is. Its window is the old version and
// then room for the new one's own matches, so applying a patch holds the old version and that
// room. Old versions beyond kPatchLargestOld get no patch: their whole package is sent.
//
// On the server a patch lies at BASE/update1916/patch/TO/FROM.tl, named by the digests of the
// version it makes and of the one it starts from; the manifest lists each file's patches.
#include "platform/services/lzma.h"

#include <cstdint>
#include <string>

// The largest old version a patch starts from: its window, with the room behind it, stays
// within what one transfer may hold.
inline constexpr std::uint64_t kPatchLargestOld = 40u << 20;
// The room behind the old version, for the new one's matches into itself and for what moved.
inline constexpr std::uint32_t kPatchRoom = 4u << 20;

// Whether a patch can start from an old version of this size.
inline bool PatchCanStartFrom(std::uint64_t old_size) {
    return old_size > 0 && old_size <= kPatchLargestOld;
}

// The dictionary of a patch from an old version of old_size bytes to a new one of new_size:
// the old version and the room, for the encoder and the decoder alike.
std::uint32_t PatchDictionary(std::uint64_t old_size, std::uint32_t new_size);

// The coder settings of such a patch: the packages' lc, lp and pb, and that dictionary.
pv::LzmaProperties PatchProperties(std::uint64_t old_size, std::uint32_t new_size);

// The most memory a patch's stream holds besides what any package's does: its window, and the
// old version read once more while the window is filled.
std::uint64_t PatchMemory(std::uint64_t old_size, std::uint32_t new_size);

// The patch's address below the server folder: patch/TO/FROM.tl.
std::string PatchPath(const std::string& to_md5, const std::string& from_md5);
