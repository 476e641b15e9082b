#pragma once
// The manifests that earlier publishes replaced, the last --history of each name, kept for the
// players still updating by them (so that --prune keeps what they name):
//
//   SERVER_ROOT/update1916/.manifests/NAME.SERIAL.xml   the publisher's own, never asked for
#include <cstdint>
#include <filesystem>
#include <string>

namespace publish {

// Keeps a copy of the manifest at path (when there is one), which a publish is about to
// replace with replacement, in folder as NAME.SERIAL.xml, unless both name the same files with
// the same contents; then removes the copies of name beyond the newest count (all of them for
// 0). Throws std::runtime_error.
void KeepManifest(const std::filesystem::path& path, const std::string& replacement,
                  const std::filesystem::path& folder, const std::string& name,
                  std::uint64_t serial, unsigned count);

} // namespace publish
