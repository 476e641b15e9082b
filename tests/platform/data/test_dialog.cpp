// A dialog template registered the way the programs register theirs: the update dialog's
// layout, which the dialog-unit tests measure.
#include "platform/win32/user/dialog_template.h"

namespace {

const pv::DialogTemplate kUpdateLayout{
    .style = 0x86000842,
    .exStyle = 0x00040000,
    .cx = 262,
    .cy = 117,
    .fontFace = "宋体",
    .pointSize = 9,
    .items =
        {
            {2, "button", "", 195, 43, 46, 13, 0x50010000, 0},
            {1000, "msctls_progress32", "", 5, 23, 235, 9, 0x50800001, 0x20},
            {1003, "msctls_progress32", "", 5, 33, 235, 9, 0x50800001, 0x20},
            {1001, "static", "准备下载...", 9, 43, 162, 8, 0x40020000, 0},
            {1004, "static", "...", 9, 52, 162, 8, 0x40020000, 0},
            {1005, "button", "", 218, 3, 12, 14, 0x50010000, 0},
        },
};
const pv::DialogRegistration kRegistration(102, kUpdateLayout);

} // namespace
