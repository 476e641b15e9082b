/*
 * Binds Win32 windows to CWnd objects and carries their messages to handlers. AfxWndProc looks up
 * the object in a table shared by the threads, Dispatch records the message and calls WindowProc,
 * and OnWndMsg searches the message maps; what is left unhandled goes to the window's former
 * procedure or to DefWindowProcA. Attach and Detach keep the table and m_hWnd in step, and
 * SubclassWindow also replaces the window's procedure.
 */
#include "platform/framework/wnd.h"

#include "platform/framework/app.h"
#include "platform/framework/dialog.h"
#include "platform/framework/framework_internal.h"
#include "platform/win32/user/window_controls.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pv {
namespace {

std::mutex& BoundMutex() {
    static std::mutex m;
    return m;
}

// Window handles and the objects bound to them, for every thread.
std::unordered_map<HWND, CWnd*>& Bound() {
    // Never deleted, so the table still exists when static window objects are destroyed at program
    // exit.
    static auto* bound = new std::unordered_map<HWND, CWnd*>;
    return *bound;
}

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
    // Runs before ~CWnd, which then finds a null handle and leaves the window alone.
    ~StandIn() override { m_hWnd = nullptr; }
};
thread_local std::map<HWND, std::unique_ptr<StandIn>> t_standIns;

} // namespace

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    return Dispatch(w, hwnd, message, wParam, lParam);
}

LRESULT Dispatch(CWnd* w, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    struct Scope {
        // Messages nest when a handler sends another one. The destructor removes the entry even if
        // a handler throws.
        Scope(UINT m, WPARAM wp, LPARAM lp) { t_current.push_back({m, wp, lp}); }
        ~Scope() { t_current.pop_back(); }
    };
    LRESULT result;
    {
        Scope scope(message, wParam, lParam);
        result = w->WindowProc(message, wParam, lParam);
    }
    // An object that already let go of the window while handling the message fails the handle test
    // and is not detached twice.
    if (message == WM_NCDESTROY && w->m_hWnd == hwnd) {
        // The last message: the object lets go, and after PostNcDestroy it is the program's
        // alone (it may even be gone), so nothing here touches it again.
        w->Detach();
        CWinApp* app = AfxGetApp();
        if (app && app->m_pMainWnd == w) {
            // Cleared before PostNcDestroy, in which the object may delete itself. Losing the main
            // window also ends the message loop, through WM_QUIT.
            app->m_pMainWnd = nullptr;
            PostQuitMessage(0);
        }
        w->PostNcDestroy();
    }
    return result;
}

} // namespace pv

using namespace pv;

const CRuntimeClass CWnd::classRuntime = {"CWnd", nullptr};
const CRuntimeClass* CWnd::GetRuntimeClass() const {
    return &classRuntime;
}

// Destroying the window sends its last messages while only the CWnd part of the object is left, so
// handlers of derived classes no longer run; a class that needs them must destroy its window
// earlier. If the call fails, as it does from another thread, the object just lets go.
CWnd::~CWnd() {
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

BOOL CWnd::Attach(HWND hwnd) {
    // An object holds one window at a time, and emplace below refuses a window that already has an
    // object.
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

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (!hwnd) {
        return nullptr;
    }
    {
        // Released before the window calls below: the mutex is not recursive, and
        // FromHandlePermanent locks it for each message.
        std::lock_guard lock(BoundMutex());
        Bound().erase(hwnd);
    }
    // A window that outlives its object gets its own procedure back.
    if (m_pfnSuper &&
        GetWindowLongPtrA(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc)) {
        // Done only while AfxWndProc is still in place; a procedure installed on top of it later
        // is left there.
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd)) {
        return FALSE;
    }
    // Runs when m_hWnd is already valid but the window still has its old procedure.
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // Keeping AfxWndProc as the former procedure would make DefWindowProc come back to this object
    // without end.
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

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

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

const MessageMap* CWnd::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // A wParam of 0x00000065 is code 0 from id 101, a click on that control.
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

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        // The general search must not see WM_COMMAND: it compares the message alone and would call
        // the first command entry whatever its id.
        return FALSE;
    }
    if (message == WM_DRAWITEM && lParam) {
        // Drawing requests go back to the control's own object.
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        CWnd* child = FromHandlePermanent(dis->hwndItem);
        // If the control has no bound object or declines, the request falls to this window's own
        // map. The test against this keeps a control from passing a request to itself.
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

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// Uses the parameters as they arrived, so changes a handler made to its own arguments have no
// effect. Outside a message it returns 0.
LRESULT CWnd::Default() {
    if (t_current.empty()) {
        return 0;
    }
    // A copy, because default processing can send further messages, and the growing vector would
    // leave a reference dangling.
    Current c = t_current.back();
    return DefWindowProc(c.message, c.wParam, c.lParam);
}
