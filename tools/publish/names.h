#pragma once
// The names a publish takes: its manifest's, and those of the client's files, as the clients
// use them.
#include <cstddef>
#include <string>

namespace publish {

// The client's task record holds a name of 63 bytes and its terminator.
constexpr std::size_t kLongestName = 63;

// Why a manifest name cannot be used, or empty when it can.
std::string CheckManifestName(const std::string& name);

// Why a file name (UTF-8, relative, "/"-separated) cannot be published, or empty.
std::string CheckFileName(const std::string& name);

} // namespace publish
