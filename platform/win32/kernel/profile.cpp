/*
 * Looks up one key of an INI file and copies its value, or the caller's default, into a buffer.
 * Each call reads the whole file anew, walks it line by line until the key in the wanted section
 * is found, and cuts the result to the buffer. Nothing is kept between calls, so a changed file
 * shows at the next call. The std::string form runs through the buffer form, so both follow the
 * same rules.
 */
#include "platform/win32/kernel/profile.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The '\r' is here because lines are split at '\n' alone: in a file with CRLF line ends Trim takes
// the '\r' off.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive for ASCII letters only: the second byte of a two-byte character can look
// like a letter and must be compared as it is.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // One index serves both names: they have the same length, and a pair in a must be met by
        // the same two bytes in b. The pairs C4 41 and C4 61 stay different, although 41 and 61
        // alone are 'A' and 'a'. A lead byte with nothing after it is compared as a single byte.
        if (pv::IsGbkLead(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// An empty file gives an empty string, a failed read gives nullopt; the caller turns only the
// latter into ERROR_FILE_NOT_FOUND.
std::optional<std::string> ReadWhole(const char* file) {
    try {
        CFile in(file, CFile::modeRead | CFile::shareDenyNone);
        std::string content;
        char piece[8192];
        while (UINT n = in.Read(piece, sizeof piece))
            content.append(piece, n);
        return content;
    } catch (const pv::FileError&) {
        return std::nullopt;
    }
}

std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key) {
    bool in_section = false;
    bool seen_section = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // The last line may lack its '\n'; the rest is then empty and the loop ends after this
        // line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // The next header ends the wanted section, so a later section of the same name is not
            // searched.
            if (in_section)
                return std::nullopt;
            // For "[ Main ]" close is 7, so the six characters from index 1 are taken and trimmed
            // to "Main". Without a ']' the rest of the line is the name.
            std::size_t close = line.find(']');
            std::string_view name = Trim(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            in_section = !seen_section && SameName(name, section);
            seen_section = seen_section || in_section;
            continue;
        }
        if (!in_section)
            continue;
        // The first '=' splits the line, so a value may itself contain '='. A line without one is
        // skipped.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), key))
            continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // Trimming came first, so blanks inside the quotes survive. The size check keeps a lone
        // '"' from counting as both ends of a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                               DWORD size, LPCSTR file) {
    if (buffer == nullptr || size == 0)
        return 0;
    std::string value;
    // The buffer is known to hold at least one byte here, so even this failure leaves it
    // terminated.
    if (section == nullptr || key == nullptr || file == nullptr) {
        buffer[0] = '\0';
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<std::string> content = ReadWhole(file);
    std::optional<std::string> found;
    if (content)
        found = FindValue(*content, section, key);
    if (found) {
        value = std::move(*found);
        SetLastError(ERROR_SUCCESS);
    } else {
        // A string_view must not be built from a null pointer, hence the empty text for a null
        // default.
        std::string_view fallback = default_value == nullptr ? "" : default_value;
        while (!fallback.empty() && fallback.back() == ' ')
            fallback.remove_suffix(1);
        value = fallback;
        // Only an unreadable file is an error; a missing section or key still leaves
        // ERROR_SUCCESS.
        SetLastError(content ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    }
    // One byte is kept for the terminator: with size 4, "abcdef" becomes "abc" and the answer is
    // 3.
    value = pv::MbCut(value, size - 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
}

namespace pv {

std::string ReadProfileString(const char* file, const char* section, const char* key,
                              const char* default_value, std::size_t size) {
    // At least one byte, so that the call below has room for its terminator; resize then drops the
    // terminator and the unused rest.
    std::string buffer(size == 0 ? 1 : size, '\0');
    DWORD n = GetPrivateProfileStringA(section, key, default_value, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), file);
    buffer.resize(n);
    return buffer;
}

} // namespace pv
