/*
 * Shows a modal box through the current backend, keeping the owner's top-level window disabled
 * around that call, and maps a button set to its leftmost answer.
 */
#include "platform/win32/user/message_box.h"

#include "platform/win32/backend/backend.h"
#include "platform/win32/user/window_internal.h"

namespace pv {

int FirstButton(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    // MB_OK, MB_OKCANCEL and unknown button sets land here: 0x31 masks to 1 and gives IDOK.
    default:
        return IDOK;
    }
}

} // namespace pv

using namespace pv;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (owner) {
        {
            // The lock ends with this block, so it is not held while the box is up.
            LockedWindow w(owner);
            if (!w) {
                return 0;
            }
            owner = RootLocked(*w)->handle;
        }
        if (!IsWindowThreadListening(owner)) {
            return 0;
        }
    }
    // EnableWindow answers whether the window was disabled already; then it stays so.
    bool disabledHere = owner && !EnableWindow(owner, FALSE);
    int answer =
        CurrentBackend().ShowMessageBox(owner, text ? text : "", caption ? caption : "Error", type);
    if (disabledHere) {
        EnableWindow(owner, TRUE);
    }
    return answer;
}
