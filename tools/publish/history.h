#pragma once
// What the publisher keeps for patches, in the server tree beside the packages:
//
//   SERVER_ROOT/update1916/history/<filename>/<md5>       a copy of each version of a file that
//                                                         was published, the newest modified last
//   SERVER_ROOT/update1916/patch/<to md5>/<from md5>.tl   the patch from one version to another
//
// Patches are named by content alone, so a file's patch serves every file of the same content,
// and a patch, once written, never changes.
#include <cstdint>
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

// Removes the folders below root that are empty, or emptied by removing those below them.
void RemoveEmptyFolders(const std::filesystem::path& root);

// Removes the kept versions of names that no manifest names, and those beyond the newest keep of
// the others (all of them for 0); returns how many went. Emptied folders go too.
std::size_t PruneHistory(const std::filesystem::path& history, const std::set<std::string>& named,
                         std::size_t keep);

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

// Keeps a copy of the manifest at path (when there is one), which a publish is about to
// replace with replacement, in folder as NAME.SERIAL.xml, unless both name the same files with
// the same contents; then removes the copies of name beyond the newest count (all of them for
// 0). Throws std::runtime_error.
void KeepManifest(const std::filesystem::path& path, const std::string& replacement,
                  const std::filesystem::path& folder, const std::string& name,
                  std::uint64_t serial, unsigned count);

// Removes the patches that no manifest lists ("TO/FROM" each); returns how many went. Emptied
// folders go too.
std::size_t PrunePatches(const std::filesystem::path& patches, const std::set<std::string>& listed);

} // namespace publish
