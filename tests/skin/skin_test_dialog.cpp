#include "skin_test_support.h"

namespace skintest {

namespace {

constexpr DWORD kBar = WS_CHILD | WS_VISIBLE | WS_BORDER | PBS_SMOOTH;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// In dialog units of the 9-point Song face, 3 pixels for every 2 units either way. The
// minimise button is larger than its strip's frame, the cancel button wider and lower.
const pv::DialogTemplate kTemplate = {
    WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_SETFONT,
    0,
    0,
    0,
    262,
    117,
    "",
    "宋体",
    9,
    {
        {kCancel, "button", "", 195, 43, 46, 13, kButton, 0},
        {kFileBar, "msctls_progress32", "", 5, 23, 235, 9, kBar, WS_EX_TRANSPARENT},
        {kTotalBar, "msctls_progress32", "", 5, 33, 235, 9, kBar, WS_EX_TRANSPARENT},
        {kStatus, "static", "", 9, 45, 60, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 0},
        {kHiddenStatus, "static", "...", 80, 45, 60, 8, WS_CHILD | WS_GROUP | SS_LEFT, 0},
        {kMinimise, "button", "", 200, 3, 40, 20, kButton, 0},
    }};
const pv::DialogRegistration kRegistration(kTestTemplate, kTemplate);

} // namespace

BEGIN_MESSAGE_MAP(SkinTestDialog, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_QUERYDRAGICON()
ON_MESSAGE(WM_TRANSPARENTBKGND, OnTransparentBkgnd)
ON_MESSAGE(WM_ICONERASEBKGND, OnIconEraseBkgnd)
END_MESSAGE_MAP()

} // namespace skintest
