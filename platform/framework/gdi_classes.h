#pragma once
// The framework's drawing classes over the handles of platform/win32/gdi/gdi.h. An object owns the
// handle it created or attached and deletes it when destroyed. FromHandle answers the object
// a program attached to a handle, or else a stand-in that lives as long as the handle, so
// SelectObject can answer the previous object and a program can put it back.
#include "platform/win32/gdi/gdi.h"

class CDC;

class CGdiObject {
public:
    HGDIOBJ m_hObject = nullptr;

    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual ~CGdiObject();

    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ handle);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int size, void* out) const;

    static CGdiObject* FromHandle(HGDIOBJ handle);
};

class CBitmap : public CGdiObject {
public:
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    // From the program's embedded resources (platform/win32/gdi/resource.h).
    BOOL LoadBitmap(UINT id);
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    int GetBitmap(BITMAP* out) const;

    static CBitmap* FromHandle(HBITMAP handle);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    BOOL CreateSolidBrush(COLORREF colour);

    static CBrush* FromHandle(HBRUSH handle);
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    BOOL CreateFontIndirect(const LOGFONTA* logfont);
    // A size in tenths of a point, at the screen's 96 dots per inch: 90 is 12 pixels.
    BOOL CreatePointFont(int tenths, LPCSTR face, CDC* dc = nullptr);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                    BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face);
    int GetLogFont(LOGFONTA* out) const;

    static CFont* FromHandle(HFONT handle);
};

class CDC {
public:
    HDC m_hDC = nullptr;

    CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC hdc);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    static CDC* FromHandle(HDC hdc);

    CBitmap* SelectObject(CBitmap* bitmap);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CGdiObject* SelectObject(CGdiObject* object);
    CGdiObject* SelectStockObject(int which);
    CBitmap* GetCurrentBitmap() const;
    CFont* GetCurrentFont() const;

    int SaveDC();
    BOOL RestoreDC(int saved);
    POINT SetViewportOrg(int x, int y);
    POINT GetViewportOrg() const;
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(const RECT* rect);
    int GetClipBox(RECT* box) const;

    BOOL BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop);
    BOOL TransparentBlt(int xDest, int yDest, int wDest, int hDest, CDC* src, int xSrc, int ySrc,
                        int wSrc, int hSrc, UINT keyColour);
    void FillRect(const RECT* rect, CBrush* brush);
    void FillSolidRect(const RECT* rect, COLORREF colour);
    void FillSolidRect(int x, int y, int width, int height, COLORREF colour);
    COLORREF GetPixel(int x, int y) const;
    COLORREF SetPixel(int x, int y, COLORREF colour);

    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    int GetDeviceCaps(int index) const;

    int DrawText(LPCSTR text, int count, RECT* rect, UINT format);
    int DrawText(LPCSTR text, RECT* rect, UINT format) { return DrawText(text, -1, rect, format); }
    SIZE GetTextExtent(LPCSTR text, int count) const;
    BOOL GetTextMetrics(TEXTMETRICA* metrics) const;
};
