#pragma once
// What the framework's parts share among themselves and show no program.
#include "platform/framework/wnd.h"

namespace pv {

struct FrameworkAccess {
    static WNDPROC& Super(CWnd* w) { return w->m_pfnSuper; }
};

// The executable's module, which holds the program's resources.
HINSTANCE ProgramInstance();

// The procedure of a window whose messages go through the object bound to it.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Hands a message to the object bound to the window; after the window's last message the
// object lets go of it and is not touched again.
LRESULT Dispatch(CWnd* w, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Offers the message to the objects of its window and the window's parents, innermost
// first, up to the top-level window.
BOOL PreTranslateThroughParents(MSG* msg);

} // namespace pv
