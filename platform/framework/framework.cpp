/*
 * Binds C++ objects to window handles and runs the program's message flow. A message reaches
 * AfxWndProc or DialogClassProc, which look up the object in a map shared by all threads; Dispatch
 * then calls its WindowProc, which tries the message maps and falls back to the procedure saved in
 * m_pfnSuper. WM_NCDESTROY unbinds the object, and losing the main window posts the quit message.
 * Dialogs add creation from templates and a nested modal loop, while the application object
 * supplies the outer loop. The application object must exist before AfxWinMain runs.
 */
#include "platform/framework/framework.h"

#include "platform/base/cmdline.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/profile.h"
#include "platform/win32/user/sysmetrics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pv {

// Hands DialogClassProc a reference to an object's m_pfnSuper, so that it can set the fallback
// procedure directly.
struct FrameworkAccess {
    static WNDPROC& Super(CWnd* w) { return w->m_pfnSuper; }
};

namespace {

// Guards the map from Bound. The mutex is not recursive, so code holding it must not call
// FromHandlePermanent, Attach or Detach, nor send messages that would look up an object.
std::mutex& BoundMutex() {
    static std::mutex m;
    return m;
}

// Window handles and the objects bound to them, for every thread.
std::unordered_map<HWND, CWnd*>& Bound() {
    // Allocated once and not deleted, so a CWnd with static lifetime can still unbind itself while
    // the program exits.
    static auto* bound = new std::unordered_map<HWND, CWnd*>;
    return *bound;
}

// The dialog object whose window this thread is creating: its first message binds them.
thread_local CWnd* t_creating = nullptr;

struct Current {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The messages being handled on this thread, innermost last, for CWnd::Default.
thread_local std::vector<Current> t_current;

// An object for a window that no object is bound to, such as GetParent answers. It never
// destroys the window it stands for.
class StandIn : public CWnd {
public:
    explicit StandIn(HWND hwnd) { m_hWnd = hwnd; }
    // Runs before ~CWnd, which would destroy the window if the handle were still set.
    ~StandIn() override { m_hWnd = nullptr; }
};
thread_local std::map<HWND, std::unique_ptr<StandIn>> t_standIns;

// The current application object: set by the CWinApp constructor and cleared by its destructor.
CWinApp* g_app = nullptr;

// Gives the program's file name without directory and last extension: "C:\apps\viewer.exe" becomes
// "viewer", and "a.b.exe" becomes "a.b".
std::string ExecutableBaseName() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    std::size_t dot = name.rfind('.');
    // A dot at the very start is part of the name, so ".tool" is not cut down to nothing.
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs one message through the object, keeping it on t_current meanwhile so that Default can find
// it. Messages can nest, since a handler may send others; the Scope destructor pops the entry even
// when a handler throws.
LRESULT Dispatch(CWnd* w, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    struct Scope {
        Scope(UINT m, WPARAM wp, LPARAM lp) { t_current.push_back({m, wp, lp}); }
        ~Scope() { t_current.pop_back(); }
    };
    LRESULT result;
    {
        Scope scope(message, wParam, lParam);
        result = w->WindowProc(message, wParam, lParam);
    }
    // The handler may have detached the object itself, so the handle is compared again before
    // letting go. The object must still be alive when WindowProc returns from this message.
    if (message == WM_NCDESTROY && w->m_hWnd == hwnd) {
        // The last message: the object lets go, and after PostNcDestroy it is the program's
        // alone (it may even be gone), so nothing here touches it again.
        w->Detach();
        // This has to happen before PostNcDestroy, which may delete the object. Clearing the
        // pointer keeps AfxGetMainWnd from answering a dead window, and the quit message ends Run
        // with code 0.
        if (g_app && g_app->m_pMainWnd == w) {
            g_app->m_pMainWnd = nullptr;
            PostQuitMessage(0);
        }
        w->PostNcDestroy();
    }
    return result;
}

// The procedure SubclassWindow installs. A window whose object is already unbound gets plain
// default handling.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return Dispatch(w, hwnd, message, wParam, lParam);
}

// What a dialog does with messages its object leaves alone. The Cancel command is posted, not
// sent, so WM_CLOSE finishes first and OnCancel runs from a later message.
LRESULT DefDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // A dialog closed from its frame or Alt+F4 is cancelled.
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_INITDIALOG:
        return TRUE;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Window procedure of the dialog class. The first message of a window without an object takes the
// one CreateFromTemplate left in t_creating, so even messages sent during creation reach the
// dialog object.
LRESULT DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w && t_creating) {
        // Emptied at once: another dialog-class window created before CreateWindowExA returns must
        // not claim the same object.
        w = std::exchange(t_creating, nullptr);
        w->Attach(hwnd);
        // The fallback for CWnd::DefWindowProc. Without it unhandled messages would go to
        // DefWindowProcA, where WM_CLOSE destroys the window instead of cancelling.
        FrameworkAccess::Super(w) = DefDialogProc;
    }
    if (!w) {
        return DefDialogProc(hwnd, message, wParam, lParam);
    }
    return Dispatch(w, hwnd, message, wParam, lParam);
}

constexpr const char* kDialogClass = "#32770";

// Safe to call for every dialog and from several threads: call_once registers the class the first
// time and makes concurrent callers wait until that is done.
void RegisterDialogClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WindowClassOptions options;
        options.hasBackground = true;
        options.background = kFaceColour;
        RegisterWindowClass(kDialogClass, DialogClassProc, options);
    });
}

// The dialog base units of a font: the average width of the Latin letters, and the height.
SIZE BaseUnits(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    SIZE extent;
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32A(dc, letters, 52, &extent);
    SelectObject(dc, previous);
    DeleteDC(dc);
    // The 52 letters are 26 pairs, so this halves the width per pair, rounding up: 364 gives 14,
    // then 15 / 2 = 7, and 338 gives 13, then 14 / 2 = 7.
    return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

// Climbs from a child to the first window without WS_CHILD, so that DoModal disables a whole
// top-level window and not just a control. Null stays null.
HWND TopLevelOf(HWND hwnd) {
    while (hwnd && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
        hwnd = ::GetParent(hwnd);
    }
    return hwnd;
}

// Offers the message to the objects of its window and the window's parents, innermost
// first, up to the top-level window.
BOOL PreTranslateThroughParents(MSG* msg) {
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(msg)) {
            return TRUE;
        }
        // For an owned popup GetParent answers the owner, so without this stop a dialog's keys
        // would also be offered to the objects of the window behind it.
        if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) {
            break;
        }
    }
    return FALSE;
}

} // namespace
} // namespace pv

using namespace pv;

// The root of the runtime class chain, hence the null base.
const CRuntimeClass CWnd::classRuntime = {"CWnd", nullptr};
const CRuntimeClass* CWnd::GetRuntimeClass() const {
    return &classRuntime;
}

// By now the derived parts are gone, so messages sent during the destruction reach CWnd's own
// virtual methods. A class that needs its handlers then must destroy the window in its own
// destructor, as CDialog does.
CWnd::~CWnd() {
    // A successful DestroyWindow unbinds the object through WM_NCDESTROY. When it fails, the
    // object unbinds itself here so that the map keeps no dangling pointer.
    if (m_hWnd && !::DestroyWindow(m_hWnd)) {
        Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    std::lock_guard lock(BoundMutex());
    auto it = Bound().find(hwnd);
    return it == Bound().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) {
        return nullptr;
    }
    if (CWnd* w = FromHandlePermanent(hwnd)) {
        return w;
    }
    for (auto it = t_standIns.begin(); it != t_standIns.end();) {
        if (!::IsWindow(it->first)) {
            it = t_standIns.erase(it);
        } else {
            ++it;
        }
    }
    if (!::IsWindow(hwnd)) {
        return nullptr;
    }
    auto& standIn = t_standIns[hwnd];
    if (!standIn) {
        standIn = std::make_unique<StandIn>(hwnd);
    }
    return standIn.get();
}

// Binds one object to one window. It answers FALSE, changing nothing, if the object already has a
// window, the handle is dead, or another object holds the handle.
BOOL CWnd::Attach(HWND hwnd) {
    if (m_hWnd || !::IsWindow(hwnd)) {
        return FALSE;
    }
    std::lock_guard lock(BoundMutex());
    if (!Bound().emplace(hwnd, this).second) {
        return FALSE;
    }
    m_hWnd = hwnd;
    return TRUE;
}

// Unbinds the object and returns the handle; the window itself lives on. Calling it again is
// harmless and answers null.
HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (!hwnd) {
        return nullptr;
    }
    {
        std::lock_guard lock(BoundMutex());
        Bound().erase(hwnd);
    }
    // A window that outlives its object gets its own procedure back.
    if (m_pfnSuper &&
        GetWindowLongPtrA(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc)) {
        // Done only while AfxWndProc is still the window's procedure. If someone has subclassed
        // the window since, writing the old procedure back would cut theirs out.
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    m_hWnd = nullptr;
    return hwnd;
}

// Binds the object to an existing window and routes the window's messages through AfxWndProc,
// keeping the former procedure as the fallback.
BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd)) {
        return FALSE;
    }
    // Runs when m_hWnd is already set but the procedure is not yet replaced, so messages sent from
    // here still go to the window's former procedure.
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // Saving AfxWndProc as its own fallback would make each unhandled message recurse without end.
    if (old != &AfxWndProc) {
        m_pfnSuper = old;
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND item = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return item ? SubclassWindow(item) : FALSE;
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

// The object's message maps come first; whatever they leave goes to the default procedure, whose
// answer becomes the result.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

// Passes the message to the procedure the window had before binding, so a subclassed button still
// behaves like a button. CallWindowProcA is needed because a saved procedure may be a handle and
// not a plain function address.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) {
        return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}
void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

// The end of every map chain: the null base stops the walk over the maps, and the entry with a
// null call stops the walk over the entries.
const MessageMap* CWnd::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// Looks for a command handler from the most derived map to the base, and the first match wins. For
// a wParam of 2 the code is 0 (BN_CLICKED) and the id 2 (IDCANCEL), which finds CDialog's OnCancel
// unless a derived map has its own entry.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    UINT code = HIWORD(wParam);
    UINT id = LOWORD(wParam);
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->call; ++e) {
            if (e->message == WM_COMMAND && e->code == code && id >= e->firstId &&
                id <= e->lastId) {
                e->call(this, wParam, 0);
                return TRUE;
            }
        }
    }
    return FALSE;
}

// Answers TRUE when a handler took the message, with its answer in result; FALSE sends WindowProc
// on to the default procedure. Commands are matched by OnCommand alone and do not reach the
// general search below.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_DRAWITEM && lParam) {
        // Drawing requests go back to the control's own object.
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        CWnd* child = FromHandlePermanent(dis->hwndItem);
        // A child that declines leaves the request to this window's own map. The comparison with
        // this keeps a window from notifying itself.
        if (child && child != this && child->OnChildNotify(message, wParam, lParam, result)) {
            return TRUE;
        }
    }
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->call; ++e) {
            if (e->message == message) {
                *result = e->call(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

// Runs DoDataExchange in the given direction; the answer is TRUE whatever the exchange did.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// Sends the message now being handled to the default procedure with its original parameters, even
// if the handler changed its own copies. It belongs inside a handler, on the object handling the
// message; with no message in progress it answers 0.
LRESULT CWnd::Default() {
    if (t_current.empty()) {
        return 0;
    }
    // Copied out, because the default procedure can send further messages, and the vector may then
    // move its elements.
    Current c = t_current.back();
    return DefWindowProc(c.message, c.wParam, c.lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}
// A null insertAfter is the same as HWND_TOP, so the window is raised unless flags has
// SWP_NOZORDER.
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}
void CWnd::GetWindowRect(RECT* rect) const {
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::ClientToScreen(POINT* point) const {
    ::ClientToScreen(m_hWnd, point);
}
// A RECT is laid out as two POINTs, so the count of 2 converts both corners in one call.
void CWnd::ClientToScreen(RECT* rect) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}
void CWnd::ScreenToClient(POINT* point) const {
    ::ScreenToClient(m_hWnd, point);
}
void CWnd::ScreenToClient(RECT* rect) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}
void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::ValidateRect(const RECT* rect) {
    ::ValidateRect(m_hWnd, rect);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}

namespace {
// Removes bits first and then adds, so a bit in both masks ends up set: style 5 with remove 1 and
// add 2 becomes 6. Answers FALSE when nothing changes. Nonzero flags, such as SWP_FRAMECHANGED,
// are passed to SetWindowPos without moving, sizing or activating the window.
BOOL ModifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags) {
    DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, index));
    DWORD changed = (style & ~remove) | add;
    if (changed == style) {
        return FALSE;
    }
    SetWindowLongA(hwnd, index, static_cast<LONG>(changed));
    if (flags) {
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    }
    return TRUE;
}
} // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    return ModifyLong(m_hWnd, GWL_STYLE, remove, add, flags);
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}
void CWnd::SetWindowText(LPCSTR text) {
    ::SetWindowTextA(m_hWnd, text);
}
int CWnd::GetWindowText(LPSTR buffer, int size) const {
    return ::GetWindowTextA(m_hWnd, buffer, size);
}
std::string CWnd::GetWindowText() const {
    // The extra character is room for the terminator GetWindowTextA writes: "abc" needs 4. The
    // resize then cuts the string to the characters really copied.
    std::string text(static_cast<std::size_t>(GetWindowTextLength()) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthA(m_hWnd);
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetWindow(UINT relation) const {
    return FromHandle(::GetWindow(m_hWnd, relation));
}
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
HICON CWnd::GetIcon(BOOL big) const {
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}
void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}
CFont* CWnd::GetFont() const {
    auto font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
    return font ? CFont::FromHandle(font) : nullptr;
}
CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}

// Hands out a new CDC that the caller must give back through ReleaseDC on the same window object;
// that call frees both the handle and the CDC.
CDC* CWnd::GetDC() {
    HDC hdc = ::GetDC(m_hWnd);
    if (!hdc) {
        return nullptr;
    }
    auto* dc = new CDC;
    dc->Attach(hdc);
    return dc;
}

CDC* CWnd::GetWindowDC() {
    HDC hdc = ::GetWindowDC(m_hWnd);
    if (!hdc) {
        return nullptr;
    }
    auto* dc = new CDC;
    dc->Attach(hdc);
    return dc;
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) {
        return 0;
    }
    // The handle is taken out before the delete, because a window's DC has to be returned with
    // ReleaseDC and not deleted.
    HDC hdc = dc->Detach();
    delete dc;
    return ::ReleaseDC(m_hWnd, hdc);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// The base handlers from here on hand the message to Default, so an override can call its base
// version to get the window's normal behaviour.
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseLeave() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) {
    Default();
}
void CWnd::OnNcPaint() {
    Default();
}

// Binding happens once, although the exchange can run again, for instance on OK. It stops the
// program both when the control is missing and when SubclassWindow refuses it, as it does if
// another object is bound to it.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) {
        return;
    }
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (!item || !control.SubclassWindow(item)) {
        std::fprintf(stderr, "the dialog has no control %d to bind\n", id);
        std::abort();
    }
}

// CDialog

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // The window goes while the CDialog part still exists, so its last messages find CDialog's
    // map; the font follows, since the controls were given it.
    if (m_hWnd) {
        CWnd::DestroyWindow();
    }
    if (font_) {
        DeleteObject(font_);
    }
}

// Builds the window and its controls hidden, sends WM_INITDIALOG, and shows the dialog last.
// Answers FALSE if the template is missing, the object already has a window, or the window did not
// survive initialisation.
BOOL CDialog::CreateFromTemplate(UINT templateId, HWND owner) {
    const DialogTemplate* dialog = FindDialogTemplate(templateId);
    if (!dialog || m_hWnd) {
        return FALSE;
    }
    m_nIDHelp = templateId;
    RegisterControlClasses();
    RegisterDialogClass();
    if (font_) {
        DeleteObject(font_);
    }
    font_ = CreateDialogFont(*dialog);
    SIZE base = BaseUnits(font_);
    RECT client = DialogUnitsToPixels(RECT{0, 0, dialog->cx, dialog->cy}, base);
    int width = client.right;
    int height = client.bottom;
    // CreateWindowExA takes the outer size, so a bordered client of 200 by 100 asks for 202 by
    // 102. On a screen 1024 wide, centring then gives x = (1024 - 202) / 2 = 411.
    if (dialog->style & WS_BORDER) {
        width += 2;
        height += 2;
    }
    int x;
    int y;
    if (dialog->style & DS_CENTER) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    } else {
        RECT at = DialogUnitsToPixels(RECT{dialog->x, dialog->y, 0, 0}, base);
        POINT origin{at.left, at.top};
        // Template positions are relative to the owner's client area; without an owner they are
        // taken as screen positions.
        if (owner) {
            ::ClientToScreen(owner, &origin);
        }
        x = origin.x;
        y = origin.y;
    }
    DWORD exStyle = dialog->exStyle | ((dialog->style & DS_SYSMODAL) ? WS_EX_TOPMOST : 0);
    t_creating = this;
    HWND hwnd = CreateWindowExA(exStyle, kDialogClass, dialog->title, dialog->style & ~WS_VISIBLE,
                                x, y, width, height, owner, nullptr, nullptr, nullptr);
    // Normally emptied by the first message already; this covers a creation that failed before one
    // arrived.
    t_creating = nullptr;
    if (!hwnd) {
        return FALSE;
    }
    ::SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    HWND first = nullptr;
    for (const DialogItem& item : dialog->items) {
        RECT r = DialogItemRect(item, base);
        HWND control = CreateWindowExA(
            item.exStyle, item.className, item.text, item.style | WS_CHILD, r.left, r.top,
            r.right - r.left, r.bottom - r.top, hwnd,
            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.id)), nullptr, nullptr);
        if (control) {
            ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
            // Keeps the first control that was created; WM_INITDIALOG carries it as wParam.
            first = first ? first : control;
        }
    }
    ::SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    // OnInitDialog may have destroyed the window, so the handle is tested before it is used again.
    if (::IsWindow(hwnd) && (dialog->style & WS_VISIBLE)) {
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    return ::IsWindow(hwnd);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_pParentWnd = parent;
    modal_ = false;
    return CreateFromTemplate(templateId, parent ? parent->m_hWnd : nullptr);
}

// Returns when EndDialog has been called, the window has been destroyed, or WM_QUIT arrives. The
// object can be run again afterwards, since the state is reset here and the window is gone.
INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main && main != this ? main->m_hWnd : nullptr;
    }
    owner = TopLevelOf(owner);
    // An owner that was disabled before, say by an outer dialog, must not be enabled when this one
    // ends.
    bool disabledHere = owner && ::IsWindowEnabled(owner);
    if (disabledHere) {
        ::EnableWindow(owner, FALSE);
    }
    modal_ = true;
    // Must precede the creation: if OnInitDialog calls EndDialog, the flag has to survive so that
    // the loop is skipped.
    ended_ = false;
    result_ = -1;
    if (CreateFromTemplate(m_nIDHelp, owner)) {
        ModalLoopScope scope;
        // Dispatch clears m_hWnd when the window is destroyed, which ends the loop even without
        // EndDialog.
        while (m_hWnd && !ended_) {
            MSG msg;
            if (!GetMessageA(&msg, nullptr, 0, 0)) {
                // The nested loop has consumed WM_QUIT, so it is posted again with the same exit
                // code for the enclosing loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (!PreTranslateThroughParents(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    modal_ = false;
    if (m_hWnd) {
        CWnd::DestroyWindow();
    }
    if (disabledHere) {
        ::EnableWindow(owner, TRUE);
    }
    return result_;
}

// For a modal dialog this just sets the flag: the window stays until the current message returns
// and DoModal leaves its loop.
void CDialog::EndDialog(int result) {
    result_ = result;
    if (modal_) {
        ended_ = true;
    } else if (m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // Has to run before EndDialog, while the controls can still be read.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Gives key messages, from WM_KEYDOWN to WM_SYSKEYUP, to the system's dialog handling of Tab,
// Enter and Escape. TRUE means the message has been processed there, so the loop must not dispatch
// it again.
BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP) {
        return ::IsDialogMessageA(m_hWnd, msg);
    }
    return FALSE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

// Controls

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// The parent's OnWndMsg calls this when it receives WM_DRAWITEM for the button. Answering TRUE
// ends the handling, so the parent's own map does not see the request.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) {
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    }
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    *result = TRUE;
    return TRUE;
}

void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) {
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    }
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    *result = TRUE;
    return TRUE;
}

void CProgressCtrl::SetRange(short low, short high) {
    // Both limits travel as 16-bit halves of lParam, low limit in the low word: 0 to 100 is sent
    // as 0x00640000. Wider limits need SetRange32.
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(low, high));
}
void CProgressCtrl::SetRange32(int low, int high) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}
void CProgressCtrl::GetRange(int& low, int& high) const {
    PBRANGE range;
    // The message's return value can carry just one limit, so both are read from the structure, at
    // full 32 bits.
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    low = range.iLow;
    high = range.iHigh;
}
// Answers the position the bar had before the call.
int CProgressCtrl::SetPos(int pos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos), 0));
}
int CProgressCtrl::GetPos() const {
    return static_cast<int>(SendMessage(PBM_GETPOS, 0, 0));
}

// Device contexts

CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) {
    Attach(::BeginPaint(hwnd_, &m_ps));
}
CPaintDC::~CPaintDC() {
    // The DC belongs to the BeginPaint and EndPaint pair, so the object lets go of it before
    // EndPaint ends the painting.
    Detach();
    ::EndPaint(hwnd_, &m_ps);
}

// A null window gives the DC of the whole screen. The handle is kept so that the destructor
// releases the DC against the same window.
CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetDC(hwnd_));
}
CClientDC::~CClientDC() {
    ::ReleaseDC(hwnd_, Detach());
}

CWindowDC::CWindowDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetWindowDC(hwnd_));
}
CWindowDC::~CWindowDC() {
    ::ReleaseDC(hwnd_, Detach());
}

// The application

CWinApp::CWinApp(LPCSTR appName) {
    // Makes this the object AfxGetApp answers, which is how AfxWinMain finds the application.
    g_app = this;
    exeName_ = ExecutableBaseName();
    appName_ = appName ? appName : exeName_;
    // These pointers look into the member strings and stay valid only while those strings are
    // unchanged.
    m_pszExeName = exeName_.c_str();
    m_pszAppName = appName_.c_str();
    m_pszProfileName = strdup((exeName_ + ".INI").c_str());
    m_lpCmdLine = commandLine_.data();
}

CWinApp::~CWinApp() {
    // Frees whatever the pointer holds by then, so code that replaces the profile name must free
    // the old one and supply memory from malloc, such as a strdup result.
    std::free(const_cast<char*>(m_pszProfileName));
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

// Pumps messages until WM_QUIT, for which GetMessageA answers 0. That message stays in m_msgCur,
// and ExitInstance takes the exit code from its wParam.
int CWinApp::Run() {
    while (GetMessageA(&m_msgCur, nullptr, 0, 0)) {
        if (!PreTranslateMessage(&m_msgCur)) {
            TranslateMessage(&m_msgCur);
            DispatchMessageA(&m_msgCur);
        }
    }
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    return static_cast<int>(m_msgCur.wParam);
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    return PreTranslateThroughParents(msg);
}

std::string CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    return ReadProfileString(m_pszProfileName, section, entry, defaultValue ? defaultValue : "",
                             4096);
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

LPCSTR AfxGetAppName() {
    if (g_app) {
        return g_app->m_pszAppName;
    }
    // Without an application object the name comes from the executable; it is static so that the
    // returned pointer stays valid.
    static const std::string name = ExecutableBaseName();
    return name.c_str();
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
    // Adds the exclamation icon when the caller chose none: MB_YESNO, 0x04, becomes 0x34.
    if (!(type & MB_ICONMASK)) {
        type |= MB_ICONEXCLAMATION;
    }
    CWnd* main = AfxGetMainWnd();
    HWND owner = main && ::IsWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
    return ::MessageBoxA(owner, text, AfxGetAppName(), type);
}

// Startup order matters: the command line is stored before InitInstance, which may read it. If
// InitInstance answers FALSE, the message loop is skipped, a main window already made is
// destroyed, and ExitInstance supplies the exit code.
int AfxWinMain(int argc, char** argv) {
    SetCommandLine(argc, argv);
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "the program has no application object\n");
        return 1;
    }
    app->m_lpCmdLine = const_cast<char*>(CommandLine().c_str());
    if (!app->InitInstance()) {
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) {
            app->m_pMainWnd->DestroyWindow();
        }
        return app->ExitInstance();
    }
    return app->Run();
}
