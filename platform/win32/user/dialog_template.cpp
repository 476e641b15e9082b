/*
 * Keeps a registry of dialog templates by id and turns a template's measures into a font and pixel
 * rectangles. Registration objects fill the registry before the program looks anything up; it
 * stores pointers, so a template must outlive every lookup.
 */
#include "platform/win32/user/dialog_template.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace pv {
namespace {

// Made on first use, so registrations in different source files work in whatever order they are
// initialised. It is never deleted, so it also stays usable during shutdown.
std::map<unsigned, const DialogTemplate*>& Templates() {
    // Filled during static initialisation, read-only afterwards.
    static auto* templates = new std::map<unsigned, const DialogTemplate*>;
    return *templates;
}

} // namespace

DialogRegistration::DialogRegistration(unsigned id, const DialogTemplate& dialog) {
    if (!Templates().emplace(id, &dialog).second) {
        std::fprintf(stderr, "two dialog templates have the id %u\n", id);
        std::abort();
    }
}

const DialogTemplate* FindDialogTemplate(unsigned id) {
    auto it = Templates().find(id);
    return it == Templates().end() ? nullptr : it->second;
}

HFONT CreateDialogFont(const DialogTemplate& dialog) {
    LOGFONTA lf;
    if (dialog.style & DS_SETFONT) {
        // Negative asks for the height of the characters, not of the cell: 9 points at 96 dots per
        // inch give -12.
        lf.lfHeight = -MulDiv(dialog.pointSize, GetDeviceCaps(nullptr, LOGPIXELSY), 72);
        std::strncpy(lf.lfFaceName, dialog.fontFace ? dialog.fontFace : "", LF_FACESIZE - 1);
    } else {
        GetObjectA(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    }
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    return CreateFontIndirectA(&lf);
}

RECT DialogUnitsToPixels(const RECT& units, SIZE base) {
    return RECT{MulDiv(units.left, base.cx, 4), MulDiv(units.top, base.cy, 8),
                MulDiv(units.right, base.cx, 4), MulDiv(units.bottom, base.cy, 8)};
}

// With base.cx 6, an item at x 1 with cx 1 spans 2 to 4, as 1.5 rounds to 2 twice. Converting its
// edges 1 and 2 instead would give 2 to 3, a narrower control.
RECT DialogItemRect(const DialogItem& item, SIZE base) {
    const int x = MulDiv(item.x, base.cx, 4);
    const int y = MulDiv(item.y, base.cy, 8);
    return RECT{x, y, x + MulDiv(item.cx, base.cx, 4), y + MulDiv(item.cy, base.cy, 8)};
}

} // namespace pv
