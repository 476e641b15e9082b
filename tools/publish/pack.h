#pragma once
// Packages as the updater fetches them: the file's bytes as a bare LZMA1 stream with its end
// marker, in the package coder's settings (format/coder.h), at least kShortestPackageSize bytes
// long. The files made here go into place whole through format/part_file.h.
#include "format/part_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace publish {

// Reported with the number of source bytes just read, from the thread doing the work.
using ProgressFn = std::function<void(std::uint64_t)>;

struct PackedFile {
    std::uint64_t size = 0;
    std::string md5; // digest text of the source bytes
    std::uint64_t package_size = 0;
};

// Compresses source into package (created, or replaced), hashing the bytes on the way.
// Throws std::runtime_error naming the file and the cause.
PackedFile PackFile(const std::filesystem::path& source, const std::filesystem::path& package,
                    const ProgressFn& progress = {});

// Writes the patch (format/coder.h) that makes the file at source from its older
// version old, into patch (created, or replaced), durably. A patch that grows past limit bytes
// is not worth sending: it is given up within the piece of source that takes it there, nothing
// is left at patch, and the result is 0. Otherwise the result is its size. Throws
// std::runtime_error naming the file and the cause.
std::uint64_t MakePatch(std::span<const std::uint8_t> old, const std::filesystem::path& source,
                        const std::filesystem::path& patch, std::uint64_t limit);

// Copies the package from into to (created, or replaced), durably, as PackFile leaves its
// package; returns the size. Throws std::runtime_error naming the file and the cause.
std::uint64_t CopyPackage(const std::filesystem::path& from, const std::filesystem::path& to);

// A durable copy of from at path, placed whole (PlaceWhole).
void CopyInto(const std::filesystem::path& from, const std::filesystem::path& path);

// The digest text of a file, from the same MD5 as the updater's.
std::string DigestFile(const std::filesystem::path& path, const ProgressFn& progress = {});

// True when package decodes to exactly size bytes whose digest text is md5, decoded as the
// updater decodes it (format/package_stream.h).
bool PackageHolds(const std::filesystem::path& package, std::uint64_t size, const std::string& md5);

} // namespace publish
