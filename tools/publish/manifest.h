#pragma once
// The manifest the updater fetches: a root `manifest`, one `filelist`, and a `file` element
// per file with `filename`, `filesize`, `fileversion` and `md5`, in UTF-8.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace publish {

struct ManifestFile {
    std::string filename; // UTF-8, folders separated by "/"
    std::uint64_t filesize = 0;
    std::string fileversion; // UTF-8
    std::string md5;
};

std::string ManifestXml(const std::vector<ManifestFile>& files);

// Reads back a manifest in exactly the form ManifestXml writes. Anything else (a manifest
// written by hand or by another tool) gives no answer rather than a guess.
std::optional<std::vector<ManifestFile>> ReadOwnManifest(const std::filesystem::path& path);

} // namespace publish
