// The updater's command line: its atoi, the split into UpdateId and ManifestName, the value the
// dialog takes from the line it is given, and the manifest's address built from the name.
#include "updater/app/command_line.h"
#include "platform/base/text.h"
#include "tests/fuzz/fuzz_support.h"
#include "updater/app/update_address.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace {

// The C library's reading of a decimal number, held to the 32-bit limits: what the
// Windows runtime's atoi answers.
std::int32_t ReferenceAtoi(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Every occurrence removed, for a text without two-byte characters.
std::string RemoveAll(std::string text, const std::string& what) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size())
        out += text.substr(from, at - from);
    return out + text.substr(from);
}

// Every occurrence that MbFind finds, searching on from the end of the last one, removed: the
// definition of the split's removal, however it is done.
std::string RemoveEveryFound(const std::string& text, const std::string& what) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = pv::MbFind(text, what, from)) != std::string::npos;
         from = at + what.size())
        out += text.substr(from, at - from);
    return out + text.substr(from);
}

// The escapes' digits, which are written in upper case.
bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The command line reaches the updater as a C string.
    std::string line = pvfuzz::Bytes(data, size);
    line.resize(std::min(line.size(), line.find('\0')));

    const std::int32_t atoi = WindowsAtoi(line.c_str());
    pvfuzz::Require(atoi == ReferenceAtoi(line.c_str()), "atoi as the C library reads it");

    const UpdateCommand command = SplitUpdateCommand(line);
    const std::string digits = DecimalText(command.update_id);
    pvfuzz::Require(command.update_id == atoi, "UpdateId is the line's atoi");
    pvfuzz::Require(WindowsAtoi(digits.c_str()) == atoi, "UpdateId's text reads back");
    pvfuzz::Require(command.manifest_name.size() <= line.size() &&
                        (line.size() - command.manifest_name.size()) % digits.size() == 0,
                    "ManifestName is the line without whole occurrences of UpdateId");
    // The definition searches from the start for every match, which costs the square of the
    // line's length: kept to lines where that is cheap, as the two checks around it hold for all.
    if (line.size() <= 256)
        pvfuzz::Require(command.manifest_name == RemoveEveryFound(line, digits),
                        "every occurrence MbFind finds goes, left to right");
    if (std::none_of(line.begin(), line.end(), [](char c) { return c & 0x80; }))
        pvfuzz::Require(command.manifest_name == RemoveAll(line, digits),
                        "without two-byte characters every occurrence goes");

    // The dialog splits the C string the framework gives it, and passes the value on as it is.
    const UpdateCommand given = SplitUpdateCommand(line.c_str());
    pvfuzz::Require(given.update_id == atoi && given.manifest_name == command.manifest_name,
                    "the dialog gets the split as it is");

    // Whatever the name holds, the request stays inside xml/ and names the manifest.
    const std::string base = "http://127.0.0.1/update1916/";
    const std::string address = ManifestAddress(base, command.manifest_name);
    pvfuzz::Require(address.compare(0, base.size() + 4, base + "xml/") == 0 &&
                        address.size() >= base.size() + 8 &&
                        address.compare(address.size() - 4, 4, ".xml") == 0,
                    "the address is xml/NAME.xml");
    const std::string encoded = address.substr(base.size() + 4, address.size() - base.size() - 8);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(encoded[i]);
        pvfuzz::Require(c >= 0x80 || std::isalnum(c) || (c != 0 && std::strchr("-._~%", c)),
                        "only unreserved bytes go as they are", encoded);
        if (c == '%') {
            pvfuzz::Require(i + 2 < encoded.size() && IsHex(encoded[i + 1]) &&
                                IsHex(encoded[i + 2]),
                            "a percent sign starts an escape", encoded);
            decoded += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    pvfuzz::Require(decoded == command.manifest_name, "the address names the manifest");
    return 0;
}
