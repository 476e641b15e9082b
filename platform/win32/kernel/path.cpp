/*
 * Finds and edits the parts of narrow paths, changing the caller's buffer in place. Scan gives the
 * offsets that most calls cut or test by, while PathAddBackslashA walks the path itself. Both
 * walks step over a two-byte character whole, because its second byte can equal a backslash. The
 * calls that lengthen a path need a buffer of MAX_PATH bytes.
 */
#include "platform/win32/kernel/path.h"

#include "platform/base/text.h"

#include <cstring>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Offsets of the last separator and of the last dot of the file name, walking the path
// character by character.
struct Marks {
    std::size_t separator = std::string::npos; // last separator not at the very end
    std::size_t dot = std::string::npos;       // last dot after that separator
    std::size_t length = 0;
};

Marks Scan(const char* path) {
    Marks m;
    std::size_t i = 0;
    while (path[i] != '\0') {
        // A lead byte right before the terminator counts as a single byte; stepping two would run
        // past the end.
        if (pv::IsGbkLead(static_cast<unsigned char>(path[i])) && path[i + 1] != '\0') {
            i += 2;
            continue;
        }
        if (IsSeparator(path[i]) && path[i + 1] != '\0') {
            m.separator = i;
            // A dot in a folder's name is no extension: "a.b/c" ends with no dot.
            m.dot = std::string::npos;
        } else if (path[i] == '.') {
            m.dot = i;
        }
        ++i;
    }
    m.length = i;
    return m;
}

} // namespace

LPCSTR PathFindFileNameA(LPCSTR path) {
    Marks m = Scan(path);
    return m.separator == std::string::npos ? path : path + m.separator + 1;
}

LPSTR PathFindFileNameA(LPSTR path) {
    return const_cast<LPSTR>(PathFindFileNameA(static_cast<LPCSTR>(path)));
}

BOOL PathRemoveFileSpecA(LPSTR path) {
    Marks m = Scan(path);
    if (m.separator == std::string::npos) {
        // A lone root stays; a bare name goes.
        if (m.length == 0 || (m.length == 1 && IsSeparator(path[0])))
            return FALSE;
        path[0] = '\0';
        return TRUE;
    }
    // A separator at offset 0 is the root and stays: "/a" becomes "/", while "a/b" becomes "a".
    path[m.separator == 0 ? 1 : m.separator] = '\0';
    return TRUE;
}

LPSTR PathAddBackslashA(LPSTR path) {
    std::size_t i = 0;
    bool ends_in_separator = false;
    while (path[i] != '\0') {
        if (pv::IsGbkLead(static_cast<unsigned char>(path[i])) && path[i + 1] != '\0') {
            i += 2;
            ends_in_separator = false;
            continue;
        }
        ends_in_separator = IsSeparator(path[i]);
        ++i;
    }
    if (ends_in_separator)
        return path + i;
    // The 2 is the separator and the terminator. On null the path is unchanged; otherwise the
    // result points at the terminator, ready for appending.
    if (i + 2 > static_cast<std::size_t>(MAX_PATH))
        return nullptr;
    path[i] = '/';
    path[i + 1] = '\0';
    return path + i + 1;
}

void PathRemoveExtensionA(LPSTR path) {
    Marks m = Scan(path);
    if (m.dot != std::string::npos)
        path[m.dot] = '\0';
}

BOOL PathAddExtensionA(LPSTR path, LPCSTR extension) {
    Marks m = Scan(path);
    if (m.dot != std::string::npos)
        return FALSE;
    const char* add = extension != nullptr && *extension != '\0' ? extension : ".exe";
    std::size_t length = std::strlen(path);
    // Checked before the copy, so a refused path stays as it was.
    if (length + std::strlen(add) + 1 > static_cast<std::size_t>(MAX_PATH))
        return FALSE;
    std::strcpy(path + length, add);
    return TRUE;
}
