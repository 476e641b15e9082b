#pragma once
// Reading INI files with the rules of the Windows private-profile functions that the programs
// rely on. Files are only ever read; bytes pass through unconverted (code page 936).
//
// - Sections and keys match without regard to ASCII case; two-byte characters are compared
//   as they are. The first section of a name and the first key in it count.
// - Blanks and tabs around section names, keys and values are trimmed; a value wrapped in
//   one pair of double quotes loses that pair.
// - Lines whose first non-blank character is ';' are comments. A ';' later in a line is part
//   of the value.
// - A missing file, section or key gives the default (null is empty; its trailing blanks
//   are dropped). A key that is present with an empty value is empty, not the default.
// - The file name is a narrow path, taken as it is (relative to the current directory when
//   it is relative).
#include "platform/base/wintypes.h"

#include <cstddef>
#include <string>

// Copies the value into buffer, cut to size - 1 bytes (never in the middle of a two-byte
// character), and returns the number of bytes copied without the terminator. A null section
// or key is not supported: it answers the empty text with ERROR_INVALID_PARAMETER.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                               DWORD size, LPCSTR file);

namespace pv {

// The same read into a std::string, through a buffer of the given size (4096 is the
// framework's GetProfileString buffer).
std::string ReadProfileString(const char* file, const char* section, const char* key,
                              const char* default_value, std::size_t size = 4096);

} // namespace pv
