#pragma once
// A manifest's bytes read into entries: the second of the check's three steps (fetch, read,
// plan), a function of the bytes alone.
#include "updater/engine/check/manifest_stamp.h"
#include "updater/engine/manifest_entry.h"

#include <cstddef>
#include <string>
#include <string_view>

// The entries, and the root's stamp for a signed manifest; stamp_error says why it could not
// be read.
struct ManifestContents : ManifestEntries {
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
