#pragma once
// The real Win32 headers, as every header of the Windows build that stands in for one of
// platform/win32/ includes them. Our own declarations of the same calls and constants can
// never be seen beside these (the constants are macros here), so on Windows each header of
// platform/win32/ that code above the layer includes is replaced by one that includes this
// and declares only our extensions.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef STRICT
#define STRICT
#endif
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

// <windowsx.h> would bring these, and with them a SubclassWindow macro that renames the
// member CWnd::SubclassWindow.
#ifndef GET_X_LPARAM
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#endif
#ifndef GET_Y_LPARAM
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
#endif
