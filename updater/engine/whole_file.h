#pragma once
// Small files of the updater's own that are read and written whole (the digest cache, the
// serials of signed manifests): read with writers kept out, and replaced through a temporary
// name so that a reader, or a second updater, sees the old file or the new one, never a mix.
#include <string>

// The whole file at path; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);

// Writes text to path through a temporary name of this writer's own beside it, renamed into
// place; false, with nothing left behind, when it could not be written.
bool ReplaceWholeFile(const std::string& path, const std::string& text);
