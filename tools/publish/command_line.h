#pragma once
// Reading a command's words.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

// Reads a command's words into operands, handing each option to take: OPTION VALUE or
// OPTION=VALUE for an option that takes a value (valued), a flag alone, and "--" before
// operands that begin with "--". An option with a value given twice is refused: the last would
// win without a word, and the first may be the one meant. The first problem of the line, found
// here or by take, is thrown as a usage PublishFailure.
void ReadWords(const std::vector<std::string>& args, std::initializer_list<std::string_view> valued,
               std::initializer_list<std::string_view> flags,
               const std::function<void(const std::string& option, const std::string& value)>& take,
               std::vector<std::string>& operands);

// value as a decimal count of at most max, or none.
std::optional<unsigned> ReadCount(const std::string& value, unsigned max);

// A path from the command line, host text, in code page 936 as the updater's functions take
// it, or none when code page 936 cannot write it.
std::optional<std::string> NarrowName(const std::string& host);

// Writes "pelluvar-publish: " and problem as a line of standard error.
void Say(const std::string& problem);

} // namespace publish
