#pragma once
// A manifest's bytes read into entries: the second of the check's three steps (fetch, read,
// plan), a function of the bytes alone.
#include "format/manifest.h"
#include "updater/engine/check/manifest_stamp.h"
#include "updater/engine/manifest_entry.h"

#include <string>
#include <string_view>

// The entries, and the root's stamp for a signed manifest; stamp_error says why it could not
// be read.
struct ManifestContents : ManifestEntries {
    ManifestStamp stamp;
    std::string stamp_error;
};

// Throws UpdateFailure for bytes that hold no XML document ("not XML") and for a manifest
// of more than kManifestMaxEntries entries, or of more nodes than so many entries hold, which
// is not read past them; everything else is in the value.
ManifestContents ReadManifest(std::string_view bytes);
