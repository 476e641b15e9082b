// Keys and signatures travel as base64 text; the code is the same whichever library checks
// the signature.
#include "platform/services/signature.h"

namespace pv {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one character to its 6-bit value, 0 to 63, or to -1 for anything outside the alphabet. '='
// gives -1 too, so padding in a wrong place fails in Base64Decode.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The unsigned char cast keeps a byte above 0x7F from sign-extending over the other bits.
        // A lone "M" (0x4D) makes v 0x4D0000, whose top sextets 19 and 16 give "TQ==".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (text.empty() || text.size() % 4 != 0)
        return false;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        // Padding counts only in the last group; elsewhere '=' reaches Sextet and fails.
        if (last && text[i + 3] == '=')
            pad = text[i + 2] == '=' ? 2 : 1;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            // Padding stands for zero bits: "TQ==" gives 0x4D0000 and yields one byte, while
            // "TR==" gives 0x4D1000 and is refused below.
            int s = k >= 4 - pad ? 0 : Sextet(text[i + k]);
            if (s < 0)
                return false;
            v = (v << 6) | static_cast<unsigned>(s);
        }
        // Bits that padding discards must be zero, so each text has one decoding only.
        if ((pad == 1 && (v & 0xFF)) || (pad == 2 && (v & 0xFFFF)))
            return false;
        out += static_cast<char>(v >> 16);
        if (pad < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(v & 0xFF);
    }
    // Assigned only after the whole text has decoded, so a failure leaves the caller's bytes as
    // they were.
    bytes = std::move(out);
    return true;
}

} // namespace pv
