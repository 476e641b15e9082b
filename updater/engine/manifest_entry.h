#pragma once
// A manifest's entries as the stages after its reading take them: the check reads them
// (check/manifest.h), the plan compares them with the disk (plan/plan.h) and the download
// fetches those it kept.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A patch that makes a file from an earlier version of it (updater/engine/patch.h).
struct ManifestPatch {
    std::string from_md5;   // the digest of the version it starts from
    std::uint32_t size = 0; // its bytes on the server
    bool operator==(const ManifestPatch&) const = default;
};

// The values of one manifest `file` element. Texts are code page 936.
struct ManifestEntry {
    std::string filename;
    std::uint32_t filesize = 0;
    std::string fileversion;
    std::string md5;
    // Its `patches` attribute: "FROM:SIZE" items between blanks, FROM a digest text and SIZE a
    // decimal. An updater that knows nothing of patches never reads it; an item that does not
    // read is left out, as a patch can only spare bytes, never be needed.
    std::vector<ManifestPatch> patches;
    // Its `package` attribute names the package's address by its content (ContentPath of the
    // md5), where caches may answer for it. Any other value is not taken.
    bool content_addressed = false;
};

// What the plan takes of a manifest: its entries up to the first that cannot be read.
struct ManifestEntries {
    // Every `file` element of every /manifest/filelist, in document order, up to the first that
    // cannot be read.
    std::vector<ManifestEntry> entries;
    // The first entry that cannot be read (a missing attribute, a size that is not an unsigned
    // 32-bit decimal, a node that is not an element), as far as it was read: the values that it
    // did not replace are the entry's before it, so that its filename is the file read last.
    std::optional<ManifestEntry> unreadable;
    std::string unreadable_why;
};
