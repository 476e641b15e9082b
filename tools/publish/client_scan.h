#pragma once
// The client folder as every file a client receives is held to it, whether through an update
// or a setup program.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace publish {

// One file of a client folder that clients can take.
struct ClientFile {
    std::string name; // UTF-8, "/"-separated, relative to the folder
    std::filesystem::path source;
    std::uint64_t size = 0;
};

struct ClientScan {
    std::vector<ClientFile> files;     // sorted by name
    std::set<std::string> folders;     // names as above
    std::vector<std::string> problems; // each naming its file; nothing may go out while any
};

// Walks a client folder (which must exist): regular files (links resolved, none leading out of
// the folder), names clients take, sizes they take.
ClientScan ScanClient(const std::filesystem::path& client_dir);

// Whether path lies in folder, or is it, once both are resolved as far as they exist.
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace publish
