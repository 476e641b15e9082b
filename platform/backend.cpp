#include "platform/backend.h"

#include "platform/gtk_backend.h"
#include "platform/headless.h"

#include <cstdlib>
#include <cstring>

namespace pv {

namespace {

std::unique_ptr<Backend> ChooseBackend() {
    const char* asked = std::getenv("PELLUVAR_BACKEND");
    const char* display = std::getenv("DISPLAY");
    if ((asked && std::strcmp(asked, "headless") == 0) || !display || !*display) {
        return MakeHeadlessBackend();
    }
    if (auto desktop = MakeGtkBackend()) {
        return desktop;
    }
    return MakeHeadlessBackend();
}

} // namespace

Backend& CurrentBackend() {
    // Chosen once and never destroyed: threads may still wait on it while the process ends.
    static Backend* backend = ChooseBackend().release();
    return *backend;
}

} // namespace pv
