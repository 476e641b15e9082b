#pragma once
// The package coder's settings, for the publisher's encoder and the updater's decoder alike.
//
// A package is a file's bytes as a bare LZMA1 stream with no header, at least
// kShortestPackageSize bytes long: the settings are fixed (lc 3, lp 0, pb 2, a 16 MiB
// dictionary) and the decoded size comes from the manifest.
//
// A patch from one version of a file to another is such a stream whose dictionary holds the old
// version before the stream's first byte: whatever the new version shares with the old one is
// a match into it, and costs a few bytes however long it is. Its window is the old version and
// then room for the new one's own matches, so applying a patch holds the old version and that
// room. Old versions beyond kPatchLargestOld get no patch: their whole package is sent. Where
// patches lie on the server is format/server.h's.
#include "platform/services/lzma.h"

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr unsigned kPackageLc = 3;
inline constexpr unsigned kPackageLp = 0;
inline constexpr unsigned kPackagePb = 2;
inline constexpr std::uint32_t kPackageDictionary = 1u << 24;
// The settings as the five property bytes of the LZMA format.
inline constexpr std::uint8_t kPackageProperties[5] = {0x5D, 0x00, 0x00, 0x00, 0x01};
pv::LzmaProperties PackageProperties();

// The publisher pads a shorter package with zeros to this size; the updater refuses a package
// whose first block is shorter.
inline constexpr std::size_t kShortestPackageSize = 22;

// The encoder's settings for a file of this size: preset 6 with the package settings, and a
// dictionary no larger than the file needs (a power of two from 4 KiB to the packages' 16 MiB),
// which keeps the encoder's memory (about eleven times the dictionary) small for small files.
pv::LzmaEncoderSettings PackageEncoderSettings(std::uint64_t file_size);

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

// The encoder's settings for the patch from old to a new version of new_size bytes: the
// package's for that size, with the patch's dictionary and old as its window.
pv::LzmaEncoderSettings PatchEncoderSettings(std::span<const std::uint8_t> old,
                                             std::uint32_t new_size);

// The most memory a patch's stream holds besides what any package's does: its window, and the
// old version read once more while the window is filled.
std::uint64_t PatchMemory(std::uint64_t old_size, std::uint32_t new_size);
