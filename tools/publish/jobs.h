#pragma once
// The work of a publish, one job per client file: its package, and its patches from the
// versions kept of it.
#include "format/part_file.h"
#include "tools/publish/kept_versions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace publish {

// A patch to a job's file from one of its kept versions.
struct PatchJob {
    KeptVersion from;
    std::filesystem::path patch;
    // Where it is written until it goes into place, and removed unless it does; none for a
    // patch that was in the tree already.
    std::optional<PartFile> part;
    std::uint64_t size = 0;
};

struct Job {
    std::string name; // UTF-8, "/"-separated, as the manifest writes it
    std::filesystem::path source;
    std::filesystem::path package;
    // Where a package made or copied is written until it goes into place, and removed unless
    // it does, whatever stops the publish.
    std::optional<PartFile> part;
    std::uint64_t size = 0;
    std::string md5;
    bool reused = false;
    std::string copied_from; // the package of the same content copied to part, if any
    std::uint64_t package_size = 0;
    // The versions kept of the file, newest first, one more than patches are made from, and the
    // patches the manifest lists for it.
    std::vector<KeptVersion> kept;
    std::vector<PatchJob> patches;
};

} // namespace publish
