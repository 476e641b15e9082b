#pragma once
// The manifest the updater fetches: a root `manifest`, one `filelist`, and a `file` element
// per file with `filename`, `filesize`, `fileversion` and `md5`, in UTF-8.
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

struct ManifestFile {
    std::string filename; // UTF-8, folders separated by "/"
    std::uint64_t filesize = 0;
    std::string fileversion; // UTF-8
    std::string md5;
};

// The manifest of files, its root stamped with serial (none when 0) and an expiry (none when
// empty), as updater/engine/manifest_stamp.h reads them.
std::string ManifestXml(const std::vector<ManifestFile>& files, std::uint64_t serial = 0,
                        const std::string& expires = "");

} // namespace publish
