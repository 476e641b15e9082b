#pragma once
// Every package again at an address that names its content and never changes, which caches may
// keep for as long as they like:
//
//   SERVER_ROOT/update1916/content/<md5>.tl
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

namespace publish {

// Puts the package of the file with digest md5 at its address by content in folder too, before
// any manifest names it there: a hard link to it where the file system allows, else a copy,
// made durable under a temporary name first. One already there is never written again, as
// caches may hold what lies at such an address for as long as they like. Throws
// std::runtime_error.
void PlaceByContent(const std::filesystem::path& package, const std::filesystem::path& folder,
                    const std::string& md5);

// Removes the packages at addresses by content whose digest is not in named; returns how many
// went.
std::size_t PruneContent(const std::filesystem::path& folder, const std::set<std::string>& named);

} // namespace publish
