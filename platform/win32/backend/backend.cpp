#include "platform/win32/backend/backend.h"

#include "platform/win32/backend/gtk/gtk_backend.h"
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/gdi/screen.h"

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
    static Backend* backend = [] {
        Backend* chosen = ChooseBackend().release();
        RecordScreenSize(chosen->ScreenSize());
        return chosen;
    }();
    return *backend;
}

} // namespace pv
