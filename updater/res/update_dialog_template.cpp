// Dialog template 102, the update dialog: a pop-up without caption or border that stays on
// top, with the two progress bars, the two hidden status lines and the two buttons. The
// dialog sizes itself to its background bitmap, so the template's size is only its start.
#include "platform/win32/user/dialog_template.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "updater/res/resource_ids.h"

namespace {

constexpr DWORD kPushButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;        // BS_PUSHBUTTON
constexpr DWORD kProgressBar = WS_CHILD | WS_VISIBLE | WS_BORDER | 0x01; // PBS_SMOOTH
constexpr DWORD kStatusLine = WS_CHILD | WS_GROUP;                       // SS_LEFT, hidden

const pv::DialogTemplate kUpdateDialog{
    .style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_CENTER | DS_SETFONT | DS_SYSMODAL,
    .exStyle = WS_EX_APPWINDOW,
    .cx = 262,
    .cy = 117,
    .title = "",
    .fontFace = "宋体",
    .pointSize = 9,
    .items =
        {
            {IDCANCEL, "button", "", 195, 43, 46, 13, kPushButton, 0},
            {IDC_FILE_PROGRESS, "msctls_progress32", "", 5, 23, 235, 9, kProgressBar,
             WS_EX_TRANSPARENT},
            {IDC_TOTAL_PROGRESS, "msctls_progress32", "", 5, 33, 235, 9, kProgressBar,
             WS_EX_TRANSPARENT},
            {IDC_STATUS_FIRST, "static", "准备下载...", 9, 43, 162, 8, kStatusLine, 0},
            {IDC_STATUS_SECOND, "static", "...", 9, 52, 162, 8, kStatusLine, 0},
            {IDC_MINIMISE, "button", "", 218, 3, 12, 14, kPushButton, 0},
        },
};

const pv::DialogRegistration kRegistration(IDD_UPDATE_DIALOG, kUpdateDialog);

} // namespace
