#pragma once
// Windows build: the real Win32 declarations, and our extension the class library reads
// its profile with (platform/win32/kernel/profile.h says what it does).
#include "platform/windows/system.h"

#include <cstddef>
#include <string>

namespace pv {

std::string ReadProfileString(const char* file, const char* section, const char* key,
                              const char* default_value, std::size_t size = 4096);

} // namespace pv
