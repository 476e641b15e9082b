#pragma once
// The shell's path utilities on narrow (code page 936) paths in caller buffers of MAX_PATH
// bytes. Both `\` and `/` separate; two-byte characters are stepped over as units, so the
// second byte of one is never taken for a separator or a dot. A separator these functions
// add is the host's, `/`.
#include "platform/base/wintypes.h"

// The file name part: the text after the last separator (the whole path when there is none).
LPSTR PathFindFileNameA(LPSTR path);
LPCSTR PathFindFileNameA(LPCSTR path);
// Removes the file name and the separator before it ("/a/b.exe" gives "/a", "/b" gives "/").
// TRUE when something was removed.
BOOL PathRemoveFileSpecA(LPSTR path);
// Makes the path end in a separator. Answers the terminator's address, or null when the
// path would not fit MAX_PATH.
LPSTR PathAddBackslashA(LPSTR path);
// Removes the file name's extension, from its last dot.
void PathRemoveExtensionA(LPSTR path);
// Adds the extension (".exe" when null) unless the file name has one. TRUE when added.
BOOL PathAddExtensionA(LPSTR path, LPCSTR extension);
