// What a window holds for its program: the long values, its class name and text, and the
// named properties.
#include "platform/win32/user/window.h"

#include "platform/win32/user/message.h"
#include "platform/win32/user/window_internal.h"

#include <algorithm>
#include <cstring>

using namespace pv;

// Zero may be a stored value, a dead window or an unknown index; of these, the index case sets
// ERROR_INVALID_INDEX here.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    LockedWindow w(hwnd);
    if (!w) {
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        // Going through LONG makes a style with its top bit set come back negative, as a signed
        // 32-bit value.
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    case GWLP_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Stores the value and returns the old one, and does nothing more: a changed style isn't repainted
// and the client area isn't worked out again here.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    LockedWindow w(hwnd);
    if (!w) {
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWL_STYLE:
        previous = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWLP_ID:
        previous = w->id;
        w->id = value;
        return previous;
    case GWLP_USERDATA:
        previous = w->userData;
        w->userData = value;
        return previous;
    case GWLP_WNDPROC:
        // A program that replaces the procedure keeps this old value and hands it to
        // CallWindowProcA for the messages it doesn't treat itself.
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return previous;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// The result is cut to LONG, so a pointer kept in the user data or the procedure address needs the
// Ptr form where pointers are wider.
LONG GetWindowLongA(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

namespace {
// Cuts the text to fit and always ends it with a null once there is room for one. "Cancel" into a
// buffer of 5 gives "Canc" and returns 4, the length without the null.
int CopyOut(const std::string& text, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}
} // namespace

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    LockedWindow w(hwnd);
    return w ? CopyOut(w->className, buffer, size) : 0;
}

// Reads the stored text directly and sends no WM_GETTEXT; the default procedure answers that
// message by calling this, so sending it from here would go round in circles. A dead window still
// leaves an empty string in the buffer.
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    LockedWindow w(hwnd);
    if (!w) {
        if (buffer && size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return CopyOut(w->text, buffer, size);
}

// The terminating null isn't counted, so a buffer for the whole text needs one more byte.
int GetWindowTextLengthA(HWND hwnd) {
    LockedWindow w(hwnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}

// Goes through the window's procedure, so a control can repaint itself. The text is stored only
// when the message reaches DefWindowProcA, whose TRUE is the success reported here.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// Names match without regard to case, so setting "Icon" after "icon" replaces the one entry. A
// null value is stored like any other, and GetPropA then answers the same as for a missing name.
BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE value) {
    if (!name) {
        return FALSE;
    }
    LockedWindow w(hwnd);
    if (!w) {
        return FALSE;
    }
    for (auto& [key, v] : w->props) {
        if (pv::EqualNoCase(key, name)) {
            v = value;
            return TRUE;
        }
    }
    w->props.emplace_back(name, value);
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    if (!name) {
        return nullptr;
    }
    LockedWindow w(hwnd);
    if (!w) {
        return nullptr;
    }
    for (auto& [key, v] : w->props) {
        if (pv::EqualNoCase(key, name)) {
            return v;
        }
    }
    return nullptr;
}

// Hands the value back and frees nothing; whatever it refers to is left to the caller. It is read
// before the erase, which ends the iterator's life.
HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    if (!name) {
        return nullptr;
    }
    LockedWindow w(hwnd);
    if (!w) {
        return nullptr;
    }
    for (auto it = w->props.begin(); it != w->props.end(); ++it) {
        if (pv::EqualNoCase(it->first, name)) {
            HANDLE v = it->second;
            w->props.erase(it);
            return v;
        }
    }
    return nullptr;
}
