#pragma once
// Patches from the versions kept of a file (tools/publish/kept_versions.h) to its newest:
//
//   SERVER_ROOT/update1916/patch/<to md5>/<from md5>.tl
//
// Patches are named by content alone, so a file's patch serves every file of the same content,
// and a patch, once written, never changes.
#include "tools/publish/jobs.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace publish {

// The patches of a job's file from its kept versions, once its digest is known: those already
// in the tree, and for a file that changed, one made from each other kept version (at most
// history of them) where it is small enough to be worth sending, written under a temporary name
// beside the patches' folders. check is called before each one is made.
void PlanPatches(Job& job, const std::filesystem::path& tree, unsigned history,
                 const std::function<void()>& check);

// Removes the patches that no manifest lists ("TO/FROM" each); returns how many went. Emptied
// folders go too.
std::size_t PrunePatches(const std::filesystem::path& patches, const std::set<std::string>& listed);

} // namespace publish
