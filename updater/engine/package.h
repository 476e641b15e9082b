#pragma once
// Packages on the update server are bare LZMA streams with no header: the coder settings are
// fixed (lc 3, lp 0, pb 2, a 16 MiB dictionary) and the decoded size comes from the manifest.
#include <cstddef>
#include <cstdint>
#include <string>

// The fixed coder settings as the five property bytes of the LZMA format.
inline constexpr std::uint8_t kPackageProperties[5] = {0x5D, 0x00, 0x00, 0x00, 0x01};

// Decodes a whole package held in memory into the file at output_path (narrow text), which is
// created or emptied. Decoding stops after output_size bytes or at the stream's end marker.
// Returns 0 when the file has been written, -1 when it could not be opened or written (a full
// disk; what was written stays), -2 when the decoder could not start (the file then exists and
// is empty). On -1, why (when given) names the file and the system's cause. A damaged stream is
// not a failure here: the bytes decoded before the damage are written and the result is 0, as
// the installation's digest check is what rejects a bad file. Throws std::bad_alloc when the
// output buffer cannot be had.
std::int32_t DecodeToFile(const void* input, std::size_t input_length,
                          const std::string& output_path, std::uint32_t output_size,
                          std::string* why = nullptr);
