#pragma once
// ASCII letters compared without regard to case, as Win32 compares class names, property
// names and file names, and as HTTP compares header names. Every other byte compares as it is.
// The comparison goes byte by byte and knows nothing of code page 936: the texts it is for
// are ASCII wherever case matters.
#include <string_view>

namespace pv {

inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

} // namespace pv
