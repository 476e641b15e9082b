#pragma once
// Narrow text is code page 936 (GBK) bytes in std::string. These routines stand in for the
// C runtime's ".936" multibyte locale, which glibc does not have.
#include <cstddef>
#include <string>
#include <string_view>

namespace pv {

// A lead byte of a two-byte code page 936 character.
inline bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// Conversions at the boundaries (file names, GUI, XML). Both throw TextError on bytes that
// do not convert, rather than passing garbage on.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Substring search that steps over two-byte characters as units, so a match never starts on
// a trail byte. Returns std::string::npos when there is none.
std::size_t MbFind(std::string_view text, std::string_view what, std::size_t from = 0);

// Every non-overlapping occurrence of what, found left to right with MbFind, removed.
std::string MbRemoveAll(std::string_view text, std::string_view what);

// At most max_bytes bytes of text, never ending in the middle of a two-byte character.
std::string MbCut(std::string_view text, std::size_t max_bytes);

// A path's last element without its extension: what follows the last "\\" or "/" (stepping
// over two-byte characters), up to its last ".", unless that dot begins it. "Pelluvar.exe" is
// "Pelluvar"; ".INI" and "Pelluvar" stay as they are.
std::string FileStem(std::string_view path);

} // namespace pv
