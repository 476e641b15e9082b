#pragma once
// JSON string literals, for the lines and files that tests and tools read back: the headless
// backend's announcements and the texts the build writes out.
#include <string>
#include <string_view>

namespace pv {

// utf8 as a JSON string literal, with its quotes: quotes, backslashes and control characters
// escaped, every other byte as it is.
std::string JsonString(std::string_view utf8);

} // namespace pv
