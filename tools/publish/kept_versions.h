#pragma once
// The copy the publisher keeps of each version of a file that was published, so that later
// patches can start from it:
//
//   SERVER_ROOT/update1916/history/<filename>/<md5>   the newest modified last
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace publish {

struct KeptVersion {
    std::string md5;
    std::filesystem::path path;
};

// The versions kept of a file (UTF-8, "/"-separated), newest first, at most count of them.
std::vector<KeptVersion> KeptVersions(const std::filesystem::path& history, const std::string& name,
                                      std::size_t count);

// Keeps the version of a file that was just published as its newest: a copy of source at
// history/<name>/<md5> unless one is there, made durable under a temporary name first, and then
// marked as the newest. Throws std::runtime_error.
void KeepVersion(const std::filesystem::path& history, const std::string& name,
                 const std::string& md5, const std::filesystem::path& source);

// Removes the kept versions of names that no manifest names, and those beyond the newest keep of
// the others (all of them for 0); returns how many went. Emptied folders go too.
std::size_t PruneHistory(const std::filesystem::path& history, const std::set<std::string>& named,
                         std::size_t keep);

} // namespace publish
