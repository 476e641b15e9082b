/*
 * Accumulates digits left to right, refusing an excess before it can wrap.
 */
#include "format/decimal.h"

Decimal ReadDecimal(std::string_view digits, std::uint64_t largest, std::uint64_t& value) {
    if (digits.empty())
        return Decimal::NotANumber;
    std::uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return Decimal::NotANumber;
        const auto digit = static_cast<unsigned>(c - '0');
        // The first test keeps largest - digit from wrapping; with largest 255, 25 then 6 fails
        // because 25 > 24.
        if (digit > largest || number > (largest - digit) / 10)
            return Decimal::TooLarge;
        number = number * 10 + digit;
    }
    value = number;
    return Decimal::Read;
}
