#pragma once
// What the updater makes of its command line: a value, which the dialog acts on.
#include <cstdint>
#include <string>

// The Windows C runtime's atoi: ASCII white space skipped, an optional sign, the decimal
// digits up to the first other character; 0 without digits; saturated at the 32-bit limits
// where glibc's would wrap.
std::int32_t WindowsAtoi(const char* text);

// The value in decimal as itoa with base 10 writes it: "-" for a negative value, then the
// digits without leading zeros.
std::string DecimalText(std::int32_t value);

// The command line split into UpdateId (its atoi value) and ManifestName (the command line
// with every occurrence of UpdateId's decimal text removed, found left to right, stepping
// over two-byte characters, without overlap).
struct UpdateCommand {
    std::int32_t update_id = 0;
    std::string manifest_name;
};
UpdateCommand SplitUpdateCommand(const std::string& command_line);
