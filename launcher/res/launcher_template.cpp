// The launcher's dialog template. Its window is destroyed in its initialisation, so none of
// this is ever seen; it keeps the shape an installer's small progress note would have.
#include "platform/win32/user/dialog_template.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_controls.h"

namespace {

const pv::DialogTemplate kLauncher = {
    WS_POPUP | WS_CLIPSIBLINGS | DS_CENTER | DS_SETFONT,
    WS_EX_APPWINDOW,
    0,
    0,
    186,
    40,
    "Build",
    "宋体",
    9,
    {{1000, "static", "正在启动更新程序...", 7, 14, 172, 8, WS_CHILD | WS_VISIBLE | SS_CENTER, 0}}};

const pv::DialogRegistration kRegistration(102, kLauncher);

} // namespace
