#pragma once
// A manifest's bytes read into entries: the second of the check's three steps (fetch, read,
// plan), a function of the bytes alone.
#include "updater/engine/manifest_stamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

struct ManifestContents {
    // Every `file` element of every /manifest/filelist, in document order, up to the first that
    // cannot be read.
    std::vector<ManifestEntry> entries;
    // The first entry that cannot be read (a missing attribute, a size that is not an unsigned
    // 32-bit decimal, a node that is not an element), as far as it was read: the values that it
    // did not replace are the entry's before it, so that its filename is the file read last.
    std::optional<ManifestEntry> unreadable;
    std::string unreadable_why;
    // The root's stamp, for a signed manifest; stamp_error says why it could not be read.
    ManifestStamp stamp;
    std::string stamp_error;
};

// The most entries a manifest may list; one that lists more fails the check. A client has a few
// thousand files, the largest a few tens of thousands, and the digest cache remembers no more
// than this many either. An entry costs about 1.3 KB while its manifest is read, as the nodes of
// a document (some 14 times its bytes), so this holds the reading of the largest manifest taken
// to about 150 MB, where the 32 MB that a manifest may take would cost 500 MB.
inline constexpr std::size_t kManifestMaxEntries = 100000;

// Throws std::runtime_error for bytes that hold no XML document ("not XML") and for a manifest
// of more than kManifestMaxEntries entries, or of more nodes than so many entries hold, which
// is not read past them; everything else is in the value.
ManifestContents ReadManifest(std::string_view bytes);
