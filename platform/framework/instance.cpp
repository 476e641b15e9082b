// The window layer's programs are one module, whose resources are found without a handle
// (platform/win32/gdi/resource.h). The Windows build answers the real module.
#include "platform/framework/framework_internal.h"

namespace pv {

HINSTANCE ProgramInstance() {
    return nullptr;
}

} // namespace pv
