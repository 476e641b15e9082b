#pragma once
// Windows build: the real Win32 declarations, and our extensions the class library calls
// (platform/win32/user/message.h says what they do).
#include "platform/windows/system.h"

namespace pv {

// Our window layer is told while a modal loop runs; the real one needs no telling.
class ModalLoopScope {
public:
    ModalLoopScope() = default;
    // User-provided, so that a scope the code declares and never names is not "unused".
    ~ModalLoopScope() {}
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

} // namespace pv
