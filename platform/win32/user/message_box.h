#pragma once
// Message boxes: modal, owned by a window or not, shown from any thread. The calling thread
// waits until the box is closed, still handling what other threads send it, and the owner
// (its top-level window) is disabled meanwhile. A box whose owner has been destroyed, or
// whose owner's thread no longer runs its loop, returns 0 at once without being shown. The
// headless backend answers every box at once with its first button
// (platform/win32/backend/headless/headless.h).
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"

// Buttons.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons.
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr UINT MB_ICONMASK = 0x000000F0;

// Answers beside IDOK and IDCANCEL (platform/win32/user/message.h).
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Texts are code page 936; a null caption is "Error", as on the platform.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace pv {

// The answer of the first (leftmost) button of a box of this type.
int FirstButton(UINT type);

} // namespace pv
