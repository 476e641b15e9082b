#pragma once
// The one reader of the decimals a manifest and the updater's own files hold: sizes, patch sizes,
// serials. A number beyond its type is refused as such rather than wrapped, so that a serial
// written by a publisher always reads back as the same serial.
#include <cstdint>
#include <string_view>

enum class Decimal { Read, NotANumber, TooLarge };

// Digits alone (no sign, no blank, at least one), read into value when they make a number no
// greater than largest; value is left alone otherwise.
Decimal ReadDecimal(std::string_view digits, std::uint64_t largest, std::uint64_t& value);
