#pragma once
// Test texts in UTF-8 are written u8"", which C++20 types as char8_t; narrow literals are
// code page 936 (the build's execution character set). Needs nothing of the system, so tests
// built for Windows too can use it.
#include <string>
#include <string_view>

namespace pvtest {

inline std::string U8(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

} // namespace pvtest
