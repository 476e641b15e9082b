#pragma once
// The application framework the programs are written against: the application object and
// its message loop, windows as objects with message maps and default processing, dialogs
// made from the templates of platform/win32/user/dialog_template.h (modeless and modal) with data
// exchange binding controls to objects, owner-draw requests reflected to the control
// objects, and the button, static and progress bar classes.
//
// A window object is bound to its handle while the window lives. When the window is
// destroyed the object lets go of the handle (m_hWnd becomes null) and, last of all, its
// PostNcDestroy runs; the framework touches the object no more after that, so a handler may
// destroy its own window. The object itself belongs to the program.
#include "platform/framework/gdi_classes.h"
#include "platform/win32/user/dialog_template.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/message_box.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_controls.h"
#include "platform/win32/user/window_input.h"
#include "platform/win32/user/window_paint.h"

#include <cstdint>
#include <string>

using HCURSOR = HICON;
using INT_PTR = std::intptr_t;

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int px, int py) {
        x = px;
        y = py;
    }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    BOOL PtInRect(POINT p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void DeflateRect(int dx, int dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
};

class CWnd;

namespace pv {

struct FrameworkAccess;

// One line of a message map: a message (or, for WM_COMMAND, a notification code and a range
// of control ids) and the function that unpacks its parameters for the handler.
struct MessageMapEntry {
    UINT message;
    UINT code;
    UINT firstId;
    UINT lastId;
    LRESULT (*call)(CWnd* self, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* (*base)();
    const MessageMapEntry* entries;
};

} // namespace pv

// The name of a class at run time, for the classes that declare it.
struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
};

#define RUNTIME_CLASS(theClass) (&theClass::classRuntime)
#define DECLARE_DYNAMIC(theClass)                                                                  \
public:                                                                                            \
    static const CRuntimeClass classRuntime;                                                       \
    const CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNAMIC(theClass, baseClass)                                                     \
    const CRuntimeClass theClass::classRuntime = {#theClass, RUNTIME_CLASS(baseClass)};            \
    const CRuntimeClass* theClass::GetRuntimeClass() const {                                       \
        return RUNTIME_CLASS(theClass);                                                            \
    }

// Marks a member function as a message handler; it changes nothing.
#define afx_msg

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const pv::MessageMap* GetThisMessageMap();                                              \
    const pv::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const pv::MessageMap* theClass::GetMessageMap() const {                                        \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const pv::MessageMap* theClass::GetThisMessageMap() {                                          \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const pv::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, nullptr }                                                                        \
    }                                                                                              \
    ;                                                                                              \
    static const pv::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries};                 \
    return &map;                                                                                   \
    }

#define PV_MSG_ENTRY(msg, body)                                                                    \
    {msg, 0, 0, 0, [](CWnd* w, WPARAM wParam, LPARAM lParam) -> LRESULT {                          \
         auto* self = static_cast<ThisClass*>(w);                                                  \
         (void)self;                                                                               \
         (void)wParam;                                                                             \
         (void)lParam;                                                                             \
         body                                                                                      \
     }},

#define ON_WM_PAINT() PV_MSG_ENTRY(WM_PAINT, self->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND()                                                                         \
    PV_MSG_ENTRY(WM_ERASEBKGND,                                                                    \
                 return self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));)
#define ON_WM_SIZE()                                                                               \
    PV_MSG_ENTRY(WM_SIZE,                                                                          \
                 self->OnSize(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),       \
                              static_cast<short>(HIWORD(lParam)));                                 \
                 return 0;)
#define ON_WM_QUERYDRAGICON()                                                                      \
    PV_MSG_ENTRY(WM_QUERYDRAGICON, return reinterpret_cast<LRESULT>(self->OnQueryDragIcon());)
#define ON_WM_MOUSEMOVE()                                                                          \
    PV_MSG_ENTRY(WM_MOUSEMOVE,                                                                     \
                 self->OnMouseMove(static_cast<UINT>(wParam),                                      \
                                   CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));            \
                 return 0;)
#define ON_WM_LBUTTONDOWN()                                                                        \
    PV_MSG_ENTRY(WM_LBUTTONDOWN,                                                                   \
                 self->OnLButtonDown(static_cast<UINT>(wParam),                                    \
                                     CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));          \
                 return 0;)
#define ON_WM_LBUTTONUP()                                                                          \
    PV_MSG_ENTRY(WM_LBUTTONUP,                                                                     \
                 self->OnLButtonUp(static_cast<UINT>(wParam),                                      \
                                   CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));            \
                 return 0;)
#define ON_WM_MOUSELEAVE() PV_MSG_ENTRY(WM_MOUSELEAVE, self->OnMouseLeave(); return 0;)
#define ON_WM_CLOSE() PV_MSG_ENTRY(WM_CLOSE, self->OnClose(); return 0;)
#define ON_WM_DESTROY() PV_MSG_ENTRY(WM_DESTROY, self->OnDestroy(); return 0;)
#define ON_WM_NCCALCSIZE()                                                                         \
    PV_MSG_ENTRY(WM_NCCALCSIZE, self->OnNcCalcSize(static_cast<BOOL>(wParam),                      \
                                                   reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam));  \
                 return 0;)
#define ON_WM_NCPAINT() PV_MSG_ENTRY(WM_NCPAINT, self->OnNcPaint(); return 0;)
// A handler of its own shape: LRESULT (WPARAM, LPARAM).
#define ON_MESSAGE(msg, memberFn) PV_MSG_ENTRY(msg, return self->memberFn(wParam, lParam);)
// WM_COMMAND from a control (a click) or a menu; the handler takes nothing.
#define ON_COMMAND(id, memberFn)                                                                   \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id),                                  \
     [](CWnd* w, WPARAM, LPARAM) -> LRESULT {                                                      \
         static_cast<ThisClass*>(w)->memberFn();                                                   \
         return 0;                                                                                 \
     }},
#define ON_BN_CLICKED(id, memberFn) ON_COMMAND(id, memberFn)

class CDataExchange;

class CWnd {
public:
    HWND m_hWnd = nullptr;

    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // Destroys a window the object still holds.
    virtual ~CWnd();

    static const CRuntimeClass classRuntime;
    virtual const CRuntimeClass* GetRuntimeClass() const;

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object bound to the window, or else a stand-in that lives as long as the window.
    static CWnd* FromHandle(HWND hwnd);
    // The object bound to the window, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Binds the object to an existing window and routes its messages through the object:
    // PreSubclassWindow runs first, then the window's own procedure becomes the default.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    virtual BOOL DestroyWindow();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();
    virtual void DoDataExchange(CDataExchange* dx);
    // A message the parent received about this child (WM_DRAWITEM); TRUE when handled here.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // The default processing of the message being handled.
    LRESULT Default();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    BOOL ShowWindow(int command);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    void GetWindowRect(RECT* rect) const;
    void GetClientRect(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    void ClientToScreen(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ScreenToClient(RECT* rect) const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void ValidateRect(const RECT* rect);
    void UpdateWindow();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    void SetWindowText(LPCSTR text);
    int GetWindowText(LPSTR buffer, int size) const;
    std::string GetWindowText() const;
    int GetWindowTextLength() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    CWnd* GetWindow(UINT relation) const;
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    CWnd* SetCapture();
    // Device contexts for the client area; give them back with ReleaseDC.
    CDC* GetDC();
    CDC* GetWindowDC();
    int ReleaseDC(CDC* dc);
    // A caption of null is the application's name.
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    // Default handlers: each gives the message its default processing.
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    HCURSOR OnQueryDragIcon();
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnClose();
    void OnDestroy();
    void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
    void OnNcPaint();

protected:
    static const pv::MessageMap* GetThisMessageMap();
    virtual const pv::MessageMap* GetMessageMap() const;
    // Looks the message up in the map chain; TRUE when a handler took it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // The procedure a subclassed window had, which gives the default processing.
    WNDPROC m_pfnSuper = nullptr;

private:
    friend struct pv::FrameworkAccess;
};

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Binds the dialog's control with the id to the object (once; PreSubclassWindow runs then).
// A template without the control is a program error: it stops with a message naming the id.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modeless: creates the window from the template and initialises it (OnInitDialog) before
    // returning. FALSE when the template is missing or the window is gone by then.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Modal: the owner is disabled and a nested loop runs until EndDialog or until the
    // dialog's window is destroyed. Answers the EndDialog value, or -1 when there was none.
    virtual INT_PTR DoModal();
    // Ends a modal dialog with the result; hides a modeless one.
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDHelp = 0; // the template id
    CWnd* m_pParentWnd = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

private:
    BOOL CreateFromTemplate(UINT templateId, HWND owner);
    HFONT font_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    INT_PTR result_ = -1;
};

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    // Called for every owner-draw request of a BS_OWNERDRAW button.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    // Called for every owner-draw request of an SS_OWNERDRAW static.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    void SetRange(short low, short high);
    void SetRange32(int low, int high);
    void GetRange(int& low, int& high) const;
    int SetPos(int pos);
    int GetPos() const;
};

// Device contexts tied to a window: the paint's (BeginPaint / EndPaint), the client area's,
// the whole window's.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

private:
    HWND hwnd_;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND hwnd_;
};

class CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

private:
    HWND hwnd_;
};

// The program's one application object, constructed statically. AfxWinMain runs it:
// InitInstance; if it answers FALSE, ExitInstance at once; else Run, the message loop, which
// ends on the quit message (posted with 0 when the main window is destroyed) and then calls
// ExitInstance. The exit code is what ExitInstance answers.
class CWinApp {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance();
    virtual int Run();
    // Answers the quit message's code.
    virtual int ExitInstance();
    virtual BOOL PreTranslateMessage(MSG* msg);

    // The profile file (m_pszProfileName) through a buffer of 4096.
    std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);

    // The main window; its destruction ends the loop and clears this.
    CWnd* m_pMainWnd = nullptr;
    // The executable's base name, and the application's name (the same unless given).
    LPCSTR m_pszExeName = nullptr;
    LPCSTR m_pszAppName = nullptr;
    // The executable's name with ".INI"; allocated with malloc, so a program may free it and
    // put its own (malloc'd, for example by strdup) in its place.
    LPCSTR m_pszProfileName = nullptr;
    // The text after the program's name (platform/base/cmdline.h).
    LPSTR m_lpCmdLine = nullptr;
    HINSTANCE m_hInstance = nullptr;
    MSG m_msgCur;

private:
    std::string appName_;
    std::string exeName_;
    std::string commandLine_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
// A box owned by the main window, captioned with the application's name; with no icon
// asked for, it has the exclamation icon.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// What a program's main() returns: sets the command line and runs the application object.
int AfxWinMain(int argc, char** argv);
