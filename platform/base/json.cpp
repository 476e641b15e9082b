/*
 * Builds the literal in one pass over the bytes; UTF-8 sequences pass through unchecked.
 */
#include "platform/base/json.h"

#include <cstdio>

namespace pv {

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and get escaped as control
    // characters.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

} // namespace pv
