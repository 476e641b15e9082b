// Creates dialog 102 from the resources linked into it (the script tools/build/resources.py
// made from the program's templates) and prints, in UTF-8, what Windows made of it: the
// dialog's caption and styles, then each control's id, class, visibility and text, then which
// of the program's bitmaps and its icon load, with their sizes. A test compares that with the
// templates the Linux programs are built from.
#include <windows.h>

#include "wide_text.h"

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

INT_PTR CALLBACK KeepDefaults(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

BOOL CALLBACK PrintControl(HWND hwnd, LPARAM) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    std::printf("control %d %s %s \"%s\"\n", GetDlgCtrlID(hwnd), Utf8(name).c_str(),
                GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE ? "visible" : "hidden",
                Utf8(Text(hwnd)).c_str());
    return TRUE;
}

} // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HINSTANCE self = GetModuleHandleW(nullptr);
    HWND dialog = CreateDialogParamW(self, MAKEINTRESOURCEW(102), nullptr, KeepDefaults, 0);
    if (!dialog) {
        std::printf("dialog 102: not created (error %lu)\n", GetLastError());
        return 1;
    }
    DWORD style = GetWindowLongW(dialog, GWL_STYLE);
    std::printf("dialog 102: \"%s\" %s\n", Utf8(Text(dialog)).c_str(),
                style & WS_CAPTION ? "titled" : "untitled");
    EnumChildWindows(dialog, PrintControl, 0);
    DestroyWindow(dialog);
    for (int id = 129; id <= 133; ++id) {
        HBITMAP bitmap = LoadBitmapW(self, MAKEINTRESOURCEW(id));
        BITMAP info = {};
        if (bitmap && GetObjectW(bitmap, sizeof info, &info))
            std::printf("bitmap %d: %ldx%ld\n", id, info.bmWidth, info.bmHeight);
        if (bitmap)
            DeleteObject(bitmap);
    }
    std::printf("icon 128: %s\n", LoadIconW(self, MAKEINTRESOURCEW(128)) ? "loaded" : "missing");
    return 0;
}
