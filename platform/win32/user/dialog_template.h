#pragma once
// Dialog templates as data in code: what a dialog resource holds (styles, font, size, and the
// controls with their ids, classes, texts, rectangles and styles), registered by id the way
// embedded resources are. Sizes and positions are in dialog units: a quarter of the dialog
// font's average character width across, an eighth of its height down.
#include "platform/win32/gdi/gdi.h"

#include <vector>

// Dialog styles.
constexpr DWORD DS_SYSMODAL = 0x0002;
// The system gives every dialog this style, whatever its template says.
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_CENTER = 0x0800;

namespace pv {

struct DialogItem {
    WORD id = 0;
    const char* className = ""; // "button", "static", "msctls_progress32", ...
    const char* text = "";      // code page 936
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    const char* title = "";
    // Used with DS_SETFONT; otherwise the dialog has the system font.
    const char* fontFace = "";
    WORD pointSize = 0;
    std::vector<DialogItem> items;
};

// Made next to a template, at static initialisation, in a library of pelluvar_resources()
// (which links it whole). A second template with the same id stops the program with a
// message naming the id.
class DialogRegistration {
public:
    DialogRegistration(unsigned id, const DialogTemplate& dialog);
};

// The template registered with the id, or null.
const DialogTemplate* FindDialogTemplate(unsigned id);

// A new font for the dialog: its DS_SETFONT face at its point size on the 96 dots per inch
// screen ("宋体" at 9 points is 12 pixels), or the system font's equal. Delete it with
// DeleteObject.
HFONT CreateDialogFont(const DialogTemplate& dialog);

// Dialog units to pixels as MapDialogRect does it: each edge on its own, with MulDiv's
// rounding; x through base.cx / 4, y through base.cy / 8.
RECT DialogUnitsToPixels(const RECT& units, SIZE base);
// An item's rectangle in the dialog's client area, in pixels, as the dialog manager places
// controls: its position and its size each converted on their own, so that a control is as
// wide wherever it stands (unlike DialogUnitsToPixels of its edges).
RECT DialogItemRect(const DialogItem& item, SIZE base);

} // namespace pv
