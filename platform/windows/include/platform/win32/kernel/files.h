#pragma once
// Windows build: the real Win32 declarations, and our extensions that code above the layer
// calls (platform/win32/kernel/files.h says what they do).
#include "platform/windows/system.h"

#include <string>

namespace pv {

// The running executable's full path as a narrow name (see GetModuleFileNameA).
std::string ModulePath();

} // namespace pv
