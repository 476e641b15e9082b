#include "platform/backend.h"

#include "platform/headless.h"

namespace pv {

Backend& CurrentBackend() {
    // Chosen once and never destroyed: threads may still wait on it while the process ends.
    static Backend* backend = MakeHeadlessBackend().release();
    return *backend;
}

} // namespace pv
