#pragma once
// The serial of a manifest, one above that of the manifest it replaces.
#include <cstdint>
#include <filesystem>

namespace publish {

// The serial of this publish: one above that of the manifest at path, which it replaces (1 when
// there is none, or when it has none: a publisher before serials wrote it). One that cannot be
// read stops the publish (PublishFailure, kFailed), which could otherwise start the count again
// below what players have seen; one that cannot be raised is refused (kRefused), as no client
// would take a lower one again.
std::uint64_t NextSerial(const std::filesystem::path& path);

} // namespace publish
