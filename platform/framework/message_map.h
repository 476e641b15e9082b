/*
 * Lets a window class state in a static table which messages it handles and with which member
 * functions. BEGIN_MESSAGE_MAP opens a function that holds the table, the ON_ macros add entries
 * whose lambdas unpack wParam and lParam, and END_MESSAGE_MAP closes the table and links it to the
 * base class's map. CWnd searches a table from its top and then follows the link, so the first
 * match in the most derived class wins. The macros must appear in that order, because together
 * they form one function body.
 */
#pragma once
// Message maps: the table a window class declares of the messages it handles, and the
// run-time class names of the classes that declare them. The entry macros expand inside a
// window class's map, where the window, drawing and input declarations are in scope.
#include "platform/base/wintypes.h"

class CWnd;

namespace pv {

struct FrameworkAccess;

// One line of a message map: a message (or, for WM_COMMAND, a notification code and a range
// of control ids) and the function that unpacks its parameters for the handler.
struct MessageMapEntry {
    UINT message;
    // Compared only for WM_COMMAND, against the high word of wParam.
    UINT code;
    // Both ends of the range are included; ON_COMMAND puts the same id in both.
    UINT firstId;
    UINT lastId;
    // A lambda without captures converts to this plain function pointer. A null value marks the
    // end of the table.
    LRESULT (*call)(CWnd* self, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    // A function rather than a pointer to the map, so the base's map is built when first asked
    // for, whatever order the source files are initialised in. Null, as in CWnd's own map, ends
    // the search.
    const MessageMap* (*base)();
    const MessageMapEntry* entries;
};

} // namespace pv

// The name of a class at run time, for the classes that declare it.
struct CRuntimeClass {
    const char* m_lpszClassName;
    // CWnd ends the chain with null.
    const CRuntimeClass* m_pBaseClass;
};

#define RUNTIME_CLASS(theClass) (&theClass::classRuntime)
// Leaves the access level at public for whatever follows it in the class.
#define DECLARE_DYNAMIC(theClass)                                                                  \
public:                                                                                            \
    static const CRuntimeClass classRuntime;                                                       \
    const CRuntimeClass* GetRuntimeClass() const override;
// Only the address of the base's object is stored, so it does not matter which of the two is
// initialised first.
#define IMPLEMENT_DYNAMIC(theClass, baseClass)                                                     \
    const CRuntimeClass theClass::classRuntime = {#theClass, RUNTIME_CLASS(baseClass)};            \
    const CRuntimeClass* theClass::GetRuntimeClass() const {                                       \
        return RUNTIME_CLASS(theClass);                                                            \
    }

// Marks a member function as a message handler; it changes nothing.
#define afx_msg

// Leaves the access level at protected. GetThisMessageMap is static so that a derived class's map
// can refer to it without an object; GetMessageMap is virtual so that a search starts at the
// object's own class.
#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const pv::MessageMap* GetThisMessageMap();                                              \
    const pv::MessageMap* GetMessageMap() const override;

// The two aliases let the entry macros and END_MESSAGE_MAP refer to the classes without naming
// them again. The array stays open at the end, so nothing but entries may follow.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const pv::MessageMap* theClass::GetMessageMap() const {                                        \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const pv::MessageMap* theClass::GetThisMessageMap() {                                          \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const pv::MessageMapEntry entries[] = {
// The loops in CWnd stop at the null call of this last entry; without it they would run past the
// array. If the base class declares no map, the name finds the one of its nearest ancestor that
// does.
#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, nullptr }                                                                        \
    }                                                                                              \
    ;                                                                                              \
    static const pv::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries};                 \
    return &map;                                                                                   \
    }

// The cast to ThisClass is unchecked. It holds because the search begins at the object's own
// virtual GetMessageMap and moves only towards its bases. The body must return a value, and a
// comma outside parentheses would split it into two macro arguments.
#define PV_MSG_ENTRY(msg, body)                                                                    \
    {msg, 0, 0, 0, [](CWnd* w, WPARAM wParam, LPARAM lParam) -> LRESULT {                          \
         auto* self = static_cast<ThisClass*>(w);                                                  \
         (void)self;                                                                               \
         (void)wParam;                                                                             \
         (void)lParam;                                                                             \
         body                                                                                      \
     }},

// A matching entry ends the search, so default processing does not run unless the handler asks for
// it, for instance through CWnd::Default.
#define ON_WM_PAINT() PV_MSG_ENTRY(WM_PAINT, self->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND()                                                                         \
    PV_MSG_ENTRY(WM_ERASEBKGND,                                                                    \
                 return self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));)
// The client width is in the low word and the height in the high word: 0x00C80140 gives 320 by
// 200.
#define ON_WM_SIZE()                                                                               \
    PV_MSG_ENTRY(WM_SIZE,                                                                          \
                 self->OnSize(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),       \
                              static_cast<short>(HIWORD(lParam)));                                 \
                 return 0;)
#define ON_WM_QUERYDRAGICON()                                                                      \
    PV_MSG_ENTRY(WM_QUERYDRAGICON, return reinterpret_cast<LRESULT>(self->OnQueryDragIcon());)
// GET_X_LPARAM keeps the sign: a low word of 0xFFFB is -5, which occurs when a window has captured
// the mouse and it moves left of the client area.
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
// The handler answers by changing the structure in place. When its first argument is FALSE, Win32
// passes a single RECT here, so only the first rectangle may be touched.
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
// BN_CLICKED is 0, the code ON_COMMAND already matches.
#define ON_BN_CLICKED(id, memberFn) ON_COMMAND(id, memberFn)
