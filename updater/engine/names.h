#pragma once
// Manifest names as the engine handles them. A name is code page 936 text whose separators
// may be "\" or "/"; below the install and the temporary folder it becomes a host path.
// This is the one place where names are mapped and checked.
#include "platform/base/ascii.h"
#include <string>
#include <string_view>

// A manifest name as a path below a folder: every "\" becomes "/", stepping over the
// two-byte characters of code page 936 (whose second byte may be a "\").
std::string LocalName(std::string_view name);

// Whether the text holds a control character: a byte below 0x20, or 0x7F. No name may hold one,
// in a manifest or published: a line break in a name would end the log's line and begin one the
// server wrote, and would break the player's box. Code page 936 never has such a byte inside a
// two-byte character, so each byte is judged alone.
bool HasControl(std::string_view text);

// The text as a log line or a box may show it: each control character as "<" and its two hex
// digits and ">" ("<0D>"), which no name that Windows can hold contains.
std::string ShownName(std::string_view text);

// Whether a manifest name stays inside the folder it is joined to: not empty, not absolute,
// no drive prefix, no ".." element and no empty last element, after mapping "\" to "/".
bool IsContainedName(std::string_view name);

// Whether a contained name is target or lies below it, both compared by their elements with
// "." and empty ones dropped and ASCII letters in any case, as the names reach the same file
// on a system that does not tell cases apart.
bool NameIsOrLiesBelow(std::string_view name, std::string_view target);

// Whether a contained name reaches one of the files the updater itself writes while it runs,
// which a file of the client must never replace: the log, the own INI file (own_ini_name) and
// everything in the download folder (download_folder, below the install folder; empty when it
// lies elsewhere).
bool IsUpdaterOwnName(std::string_view name, std::string_view own_ini_name,
                      std::string_view download_folder);
