/*
 * Reads the number at the front of a command line, then cuts that number's decimal text out of the
 * whole line to leave the name.
 */
#include "updater/app/command_line.h"

#include "platform/base/text.h"

#include <limits>

std::int32_t WindowsAtoi(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Held in 64 bits so that kMax + 1, the magnitude of kMin, fits before the sign is applied.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Past the limit it stays past the limit; stop growing before int64 could overflow.
        if (value > kMax + 1)
            value = kMax + 1;
    }
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(value > kMax ? kMax : value < kMin ? kMin : value);
}

std::string DecimalText(std::int32_t value) {
    return std::to_string(value);
}

UpdateCommand SplitUpdateCommand(const std::string& command_line) {
    UpdateCommand command;
    command.update_id = WindowsAtoi(command_line.c_str());
    // "12ab12" gives 12 and "ab"; "007x" gives 7 and "00x"; without leading digits the id is 0, so
    // "a0b" becomes "ab".
    command.manifest_name = pv::MbRemoveAll(command_line, DecimalText(command.update_id));
    return command;
}
