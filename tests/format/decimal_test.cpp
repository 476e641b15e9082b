/*
 * Checks how decimal text becomes a number, both with a limit passed by the caller and with the
 * limits of the variable's own type. Three outcomes are told apart: read, too large, and not a
 * number. Only the first may change the variable, so the tests fill it beforehand and look at it
 * again after a failure.
 */
#include "format/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// The largest value itself is still read, leading zeros are allowed, and a sign, a space or a
// trailing letter makes the text no number at all.
TEST(ReadDecimal, ReadsDigitsAloneUpToTheLargestGiven) {
    struct Case {
        const char* text;
        std::uint64_t largest;
        Decimal read;
        std::uint64_t value; // when read
    } cases[] = {
        {"0", 9, Decimal::Read, 0},
        {"007", 9, Decimal::Read, 7},
        {"9999", 9999, Decimal::Read, 9999},
        {"10000", 9999, Decimal::TooLarge, 0},
        {"4294967295", 0xFFFFFFFFu, Decimal::Read, 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu, Decimal::TooLarge, 0},
        {"18446744073709551615", UINT64_MAX, Decimal::Read, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, Decimal::TooLarge, 0},
        {"99999999999999999999999", UINT64_MAX, Decimal::TooLarge, 0},
        {"", UINT64_MAX, Decimal::NotANumber, 0},
        {" 1", UINT64_MAX, Decimal::NotANumber, 0},
        {"1 ", UINT64_MAX, Decimal::NotANumber, 0},
        {"+1", UINT64_MAX, Decimal::NotANumber, 0},
        {"-1", UINT64_MAX, Decimal::NotANumber, 0},
        {"0x10", UINT64_MAX, Decimal::NotANumber, 0},
        {"1e3", UINT64_MAX, Decimal::NotANumber, 0},
        {"12a", UINT64_MAX, Decimal::NotANumber, 0},
    };
    for (const Case& c : cases) {
        // A value that no case expects, so that a write on failure shows.
        std::uint64_t value = 12345;
        EXPECT_EQ(ReadDecimal(c.text, c.largest, value), c.read) << c.text;
        EXPECT_EQ(value, c.read == Decimal::Read ? c.value : 12345) << c.text;
    }
}

// std::to_string has no overload for 8-bit types and promotes them to int, so 255 becomes "255"
// and not a single character.
template <class T> std::string Text(T value) {
    return std::to_string(value);
}

// The decimal one above digits, however long.
std::string PlusOne(std::string digits) {
    // Works on the text because one above the largest 64-bit value has no type to hold it. Nines
    // turn to zeros from the right until a digit can take the carry: "1299" becomes "1300".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    // Reached when all digits were nines: "999" has become "000" and gets its leading 1.
    return "1" + digits;
}

// Each type's range is its own: its ends read, one past either end is too large, and a value
// that does not read leaves the variable alone.
template <class T> void ExpectTypeRange() {
    using Limits = std::numeric_limits<T>;
    T value = 1;
    EXPECT_EQ(ReadDecimal(Text(Limits::max()), value), Decimal::Read);
    EXPECT_EQ(value, Limits::max());
    const std::string past = PlusOne(Text(Limits::max()));
    value = 1;
    EXPECT_EQ(ReadDecimal(past, value), Decimal::TooLarge) << past;
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ReadDecimal(Text(Limits::min()), value), Decimal::Read);
    EXPECT_EQ(value, Limits::min());
    value = 1;
    // The branch depends on the type: for an unsigned one the minimum is "0", with no sign to cut
    // off, and a minus makes the text no number instead of one out of range.
    if constexpr (Limits::is_signed) {
        // The sign is taken off, the digits raised by one and the sign put back: for 32 bits,
        // -2147483648 gives "-2147483649".
        const std::string below = "-" + PlusOne(Text(Limits::min()).substr(1));
        EXPECT_EQ(ReadDecimal(below, value), Decimal::TooLarge) << below;
        EXPECT_EQ(ReadDecimal("-0", value), Decimal::Read);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(ReadDecimal("-", value), Decimal::NotANumber);
        EXPECT_EQ(ReadDecimal("--1", value), Decimal::NotANumber);
    } else {
        EXPECT_EQ(ReadDecimal("-1", value), Decimal::NotANumber);
        EXPECT_EQ(value, 1);
    }
}

TEST(ReadDecimal, ReadsIntoEachTypeWithinItsRange) {
    ExpectTypeRange<std::uint8_t>();
    ExpectTypeRange<std::uint32_t>();
    ExpectTypeRange<std::uint64_t>();
    ExpectTypeRange<unsigned>();
    ExpectTypeRange<std::int32_t>();
    ExpectTypeRange<std::int64_t>();
}

TEST(ReadDecimal, ReadsNumbersBelowZeroIntoSignedTypes) {
    std::int64_t value = 0;
    // The digits alone are one more than the largest positive value, so this fails if they are
    // read as a positive number first and negated afterwards.
    EXPECT_EQ(ReadDecimal("-9223372036854775808", value), Decimal::Read);
    EXPECT_EQ(value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(ReadDecimal("-1700000000123456789", value), Decimal::Read);
    EXPECT_EQ(value, -1700000000123456789);
    std::int32_t small = 0;
    EXPECT_EQ(ReadDecimal("-2147483649", small), Decimal::TooLarge);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(ReadDecimal("- 1", small), Decimal::NotANumber);
}

} // namespace
