#pragma once
// The manifest the updater fetches (format/manifest.h), as the publisher writes it: a root
// `manifest`, one `filelist`, and a `file` element per file, in UTF-8.
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

// A patch to a file from an older version of it (format/coder.h).
struct ManifestFilePatch {
    std::string from_md5;
    std::uint64_t size = 0;
};

struct ManifestFile {
    std::string filename; // UTF-8, folders separated by "/"
    std::uint64_t filesize = 0;
    std::string fileversion; // UTF-8
    std::string md5;
    // Written as the entry's `patches` attribute, "FROM:SIZE" items between blanks, when any;
    // updaters that know nothing of patches never read it.
    std::vector<ManifestFilePatch> patches = {};
    // Written as the `package` attribute, the package's address by its content
    // (format/server.h), which updaters that know nothing of it never read.
    bool content_addressed = false;
};

// The manifest of files, its root stamped with its name (none when empty), serial (none when 0)
// and an expiry (none when empty), as format/stamp.h reads them.
std::string ManifestXml(const std::vector<ManifestFile>& files, const std::string& name = "",
                        std::uint64_t serial = 0, const std::string& expires = "");

} // namespace publish
