// The dialog of the class library's tests: the update dialog's layout, with styles the tests
// look for.
#include "platform/win32/user/dialog_template.h"
#include "platform/win32/user/window_controls.h"

namespace {

// The update dialog's template, as the updater declares it.
const pv::DialogTemplate kTemplate = {
    0x86000842, // WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_CENTER | DS_SETFONT |
                // DS_SYSMODAL
    WS_EX_APPWINDOW,
    0,
    0,
    262,
    117,
    "",
    "宋体",
    9,
    {
        {2, "button", "", 195, 43, 46, 13, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
        {1000, "msctls_progress32", "", 5, 23, 235, 9,
         WS_CHILD | WS_VISIBLE | WS_BORDER | PBS_SMOOTH, WS_EX_TRANSPARENT},
        {1003, "msctls_progress32", "", 5, 33, 235, 9,
         WS_CHILD | WS_VISIBLE | WS_BORDER | PBS_SMOOTH, WS_EX_TRANSPARENT},
        {1001, "static", "准备下载...", 9, 43, 162, 8, WS_CHILD | WS_GROUP | SS_LEFT, 0},
        {1004, "static", "...", 9, 52, 162, 8, WS_CHILD | WS_GROUP | SS_LEFT, 0},
        {1005, "button", "", 218, 3, 12, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
    }};
const pv::DialogRegistration kRegistration(9102, kTemplate);

} // namespace
