#include "platform/framework/gdi_classes.h"

#include "platform/framework/app.h"
#include "platform/win32/gdi/handle_wrappers.h"
#include "platform/win32/gdi/resource.h"

#include <cstdlib>
#include <cstring>

using pv::gdi::Kind;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A stand-in object for a handle nobody attached. It lets go of the handle before it dies, so
// destroying it never deletes the object the handle names.
std::shared_ptr<void> MakeTemporary(const void* handle) {
    // Once m_hObject is null, the DeleteObject call in the destructor returns at its first test.
    // The pointer is stored as a CGdiObject*, so the cast back from void* has to name that same
    // type; the virtual destructor then finds the derived class.
    auto object = [](CGdiObject* o) {
        return std::shared_ptr<void>(o, [](void* p) {
            auto* g = static_cast<CGdiObject*>(p);
            g->m_hObject = nullptr;
            delete g;
        });
    };
    CGdiObject* o = nullptr;
    // The class follows the kind of the handle, so that the dynamic_cast in ObjectFor succeeds
    // when a bitmap, brush or font is asked for through its own class.
    switch (pv::gdi::KindOf(handle)) {
    case Kind::Bitmap:
        o = new CBitmap;
        break;
    case Kind::Brush:
        o = new CBrush;
        break;
    case Kind::Font:
        o = new CFont;
        break;
    // CDC does not derive from CGdiObject, so a device context needs its own deleter and returns
    // here instead of reaching the shared code below.
    case Kind::Dc: {
        auto* dc = new CDC;
        dc->m_hDC = static_cast<HDC>(const_cast<void*>(handle));
        return std::shared_ptr<void>(dc, [](void* p) {
            auto* d = static_cast<CDC*>(p);
            d->m_hDC = nullptr;
            delete d;
        });
    }
    // Other kinds get the plain base object, which CGdiObject::FromHandle can answer but the
    // FromHandle of a derived class cannot.
    default:
        o = new CGdiObject;
        break;
    }
    o->m_hObject = const_cast<void*>(handle);
    return object(o);
}

// The object standing for handle: the attached one when it is a T, else the stand-in.
template <typename T, typename Base> T* ObjectFor(const void* handle) {
    Guard g(pv::gdi::Lock());
    pv::gdi::Wrappers* w = pv::gdi::FindWrappers(handle);
    if (!w) {
        return nullptr;
    }
    if (auto* attached = dynamic_cast<T*>(static_cast<Base*>(w->permanent))) {
        return attached;
    }
    if (!w->temporary) {
        w->temporary = MakeTemporary(handle);
    }
    // Null when the handle is of another kind, for example a font handle given to
    // CBrush::FromHandle.
    return dynamic_cast<T*>(static_cast<Base*>(w->temporary.get()));
}

// The caller holds the lock and passes the pointer as the root class, CGdiObject or CDC, because
// ObjectFor casts the void* back to exactly that type. A later object for the same handle replaces
// the earlier one.
void Register(const void* handle, void* object) {
    // A stock object is shared by every device context and outlives any program object
    // attached to it (an empty compatible bitmap is the stock one), so it keeps its
    // stand-in; otherwise a previous object answered by SelectObject could die with the
    // program object while another device context still holds the handle.
    if (pv::gdi::IsStock(const_cast<void*>(handle))) {
        return;
    }
    if (pv::gdi::Wrappers* w = pv::gdi::FindWrappers(handle)) {
        w->permanent = object;
    }
}

// Clears the entry only while it still names this object. If another object has attached itself to
// the handle since, that registration stays.
void Unregister(const void* handle, void* object) {
    pv::gdi::Wrappers* w = pv::gdi::FindWrappers(handle);
    if (w && w->permanent == object) {
        w->permanent = nullptr;
    }
}

} // namespace

// Deletes the handle still held, so a program that wants the handle to outlive the object must
// call Detach first.
CGdiObject::~CGdiObject() {
    DeleteObject();
}

// Refuses null, handles of no known kind, and device contexts, which belong to CDC. Expects an
// object that holds no handle yet, since m_hObject is simply replaced.
BOOL CGdiObject::Attach(HGDIOBJ handle) {
    Guard g(pv::gdi::Lock());
    if (!handle || pv::gdi::KindOf(handle) == Kind::None || pv::gdi::KindOf(handle) == Kind::Dc) {
        return FALSE;
    }
    m_hObject = handle;
    Register(handle, static_cast<CGdiObject*>(this));
    return TRUE;
}

// The handle is needed to find the entry, so it is unregistered before m_hObject is cleared.
// Deleting the handle is then up to the caller.
HGDIOBJ CGdiObject::Detach() {
    Guard g(pv::gdi::Lock());
    HGDIOBJ h = m_hObject;
    if (h) {
        Unregister(h, static_cast<CGdiObject*>(this));
    }
    m_hObject = nullptr;
    return h;
}

// Detach runs before the handle is destroyed, so the entry no longer names this object by then.
// The object ends up empty even if the Win32 call fails, and a second call returns FALSE.
BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) {
        return FALSE;
    }
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int size, void* out) const {
    return ::GetObjectA(m_hObject, size, out);
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle) {
    return ObjectFor<CGdiObject, CGdiObject>(handle);
}

// A failed creation gives a null handle, which Attach refuses with FALSE. The other creating and
// loading functions rely on the same thing and make no test of their own.
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                           const void* bits) {
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

int CBitmap::GetBitmap(BITMAP* out) const {
    return ::GetObjectA(m_hObject, sizeof *out, out);
}

CBitmap* CBitmap::FromHandle(HBITMAP handle) {
    return ObjectFor<CBitmap, CGdiObject>(handle);
}

// A constructor returns no result, so a failed creation shows only as a null m_hObject.
CBrush::CBrush(COLORREF colour) {
    CreateSolidBrush(colour);
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    return Attach(::CreateSolidBrush(colour));
}

CBrush* CBrush::FromHandle(HBRUSH handle) {
    return ObjectFor<CBrush, CGdiObject>(handle);
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* logfont) {
    return Attach(::CreateFontIndirectA(logfont));
}

BOOL CFont::CreatePointFont(int tenths, LPCSTR face, CDC* dc) {
    LOGFONTA lf;
    const int dpi = ::GetDeviceCaps(dc ? dc->m_hDC : nullptr, LOGPIXELSY);
    // There are 72 points to the inch and the size is in tenths, hence 720: 120 tenths at 96 dots
    // per inch give 120 * 96 / 720 = 16, stored as -16. The negative sign asks for a character
    // height rather than a cell height.
    lf.lfHeight = -std::abs(MulDiv(tenths, dpi, 720));
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    if (face) {
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    }
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight,
                       BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                       BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face) {
    return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline,
                                strikeOut, charSet, outPrecision, clipPrecision, quality,
                                pitchAndFamily, face));
}

int CFont::GetLogFont(LOGFONTA* out) const {
    return ::GetObjectA(m_hObject, sizeof *out, out);
}

CFont* CFont::FromHandle(HFONT handle) {
    return ObjectFor<CFont, CGdiObject>(handle);
}

// Deletes the device context still held. One that was only borrowed, such as the context
// BeginPaint hands out, must be detached before the object dies.
CDC::~CDC() {
    if (m_hDC) {
        ::DeleteDC(Detach());
    }
}

// The counterpart of CGdiObject::Attach: it takes only handles of the kind Dc.
BOOL CDC::Attach(HDC hdc) {
    Guard g(pv::gdi::Lock());
    if (!hdc || pv::gdi::KindOf(hdc) != Kind::Dc) {
        return FALSE;
    }
    m_hDC = hdc;
    Register(hdc, this);
    return TRUE;
}

HDC CDC::Detach() {
    Guard g(pv::gdi::Lock());
    HDC h = m_hDC;
    if (h) {
        Unregister(h, this);
    }
    m_hDC = nullptr;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr));
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) {
        return FALSE;
    }
    return ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC hdc) {
    return ObjectFor<CDC, CDC>(hdc);
}

// Answers the object of the bitmap that was selected until now, so the caller can select it back
// later. A null argument leaves the device context as it is.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    if (!bitmap) {
        return nullptr;
    }
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->m_hObject)));
}

CBrush* CDC::SelectObject(CBrush* brush) {
    if (!brush) {
        return nullptr;
    }
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush->m_hObject)));
}

CFont* CDC::SelectObject(CFont* font) {
    if (!font) {
        return nullptr;
    }
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font->m_hObject)));
}

// For an object known only by its base class. The answer has the base type too, though it may
// point to a CBitmap, CBrush or CFont.
CGdiObject* CDC::SelectObject(CGdiObject* object) {
    if (!object) {
        return nullptr;
    }
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject));
}

// What comes back is the previous object of the same kind as the stock one: selecting NULL_BRUSH
// answers the brush that was selected before.
CGdiObject* CDC::SelectStockObject(int which) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(which)));
}

CBitmap* CDC::GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

CFont* CDC::GetCurrentFont() const {
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

int CDC::SaveDC() {
    return ::SaveDC(m_hDC);
}
BOOL CDC::RestoreDC(int saved) {
    return ::RestoreDC(m_hDC, saved);
}

POINT CDC::SetViewportOrg(int x, int y) {
    POINT previous;
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

POINT CDC::GetViewportOrg() const {
    POINT origin;
    ::GetViewportOrgEx(m_hDC, &origin);
    return origin;
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
    return ::IntersectClipRect(m_hDC, left, top, right, bottom);
}

int CDC::IntersectClipRect(const RECT* rect) {
    return ::IntersectClipRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
}

int CDC::GetClipBox(RECT* box) const {
    return ::GetClipBox(m_hDC, box);
}

// A null src is passed on as a null handle, which suits raster operations that read no source,
// such as PATBLT.
BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, src ? src->m_hDC : nullptr, xSrc, ySrc, rop);
}

BOOL CDC::TransparentBlt(int xDest, int yDest, int wDest, int hDest, CDC* src, int xSrc, int ySrc,
                         int wSrc, int hSrc, UINT keyColour) {
    return ::TransparentBlt(m_hDC, xDest, yDest, wDest, hDest, src ? src->m_hDC : nullptr, xSrc,
                            ySrc, wSrc, hSrc, keyColour);
}

void CDC::FillRect(const RECT* rect, CBrush* brush) {
    ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
    // As the framework does it: through the background colour, which it leaves changed.
    ::SetBkColor(m_hDC, colour);
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF colour) {
    // The right and bottom edges are exclusive: x 10 and width 5 give right 15, and columns 10 to
    // 14 are painted.
    const RECT r{x, y, x + width, y + height};
    FillSolidRect(&r, colour);
}

COLORREF CDC::GetPixel(int x, int y) const {
    return ::GetPixel(m_hDC, x, y);
}
COLORREF CDC::SetPixel(int x, int y, COLORREF colour) {
    return ::SetPixel(m_hDC, x, y, colour);
}
COLORREF CDC::SetTextColor(COLORREF colour) {
    return ::SetTextColor(m_hDC, colour);
}
COLORREF CDC::GetTextColor() const {
    return ::GetTextColor(m_hDC);
}
COLORREF CDC::SetBkColor(COLORREF colour) {
    return ::SetBkColor(m_hDC, colour);
}
COLORREF CDC::GetBkColor() const {
    return ::GetBkColor(m_hDC);
}
int CDC::SetBkMode(int mode) {
    return ::SetBkMode(m_hDC, mode);
}
int CDC::GetBkMode() const {
    return ::GetBkMode(m_hDC);
}
int CDC::GetDeviceCaps(int index) const {
    return ::GetDeviceCaps(m_hDC, index);
}

// The rectangle is not const because DrawTextA writes the measured size into it when format
// contains DT_CALCRECT.
int CDC::DrawText(LPCSTR text, int count, RECT* rect, UINT format) {
    return ::DrawTextA(m_hDC, text, count, rect, format);
}

SIZE CDC::GetTextExtent(LPCSTR text, int count) const {
    SIZE size;
    ::GetTextExtentPoint32A(m_hDC, text, count, &size);
    return size;
}

BOOL CDC::GetTextMetrics(TEXTMETRICA* metrics) const {
    return ::GetTextMetricsA(m_hDC, metrics);
}

// The id travels inside the name pointer and only its low 16 bits count: 0x10065 would load
// resource 0x65.
BOOL CBitmap::LoadBitmap(UINT id) {
    return Attach(::LoadBitmapA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(static_cast<WORD>(id))));
}
