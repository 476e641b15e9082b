#pragma once
// The one reader of the decimals that the server's files, the updater's own files and the
// publisher's command line and files hold: sizes, patch sizes, serials, counts, process ids
// and times. Digits alone make a number: no blank, no "+", no base prefix. A number beyond its
// type is refused as such rather than wrapped or cut, so that what a publisher wrote reads
// back as the same number or not at all.
#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

enum class Decimal { Read, NotANumber, TooLarge };

// Digits alone (at least one), read into value when they make a number no greater than
// largest; value is left alone otherwise.
Decimal ReadDecimal(std::string_view digits, std::uint64_t largest, std::uint64_t& value);

template <class T>
concept DecimalNumber = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool> &&
                        sizeof(T) <= sizeof(std::uint64_t);

// Digits into any integer type, within its range; for a signed type, a "-" before the digits
// makes a number below zero. TooLarge for a number beyond either end of the range.
template <DecimalNumber T> Decimal ReadDecimal(std::string_view text, T& value) {
    using Limits = std::numeric_limits<T>;
    const bool negative = Limits::is_signed && !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    // Below zero, a signed type reaches one further than above it.
    const std::uint64_t largest = static_cast<std::uint64_t>(Limits::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    const Decimal read = ReadDecimal(text, largest, magnitude);
    if (read == Decimal::Read)
        value = static_cast<T>(negative ? 0 - magnitude : magnitude);
    return read;
}
