// The executable's own module: its resources are the program's dialogs, bitmaps and icon.
#include "platform/framework/framework_internal.h"

namespace pv {

HINSTANCE ProgramInstance() {
    return GetModuleHandleA(nullptr);
}

} // namespace pv
