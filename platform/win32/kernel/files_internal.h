#pragma once
// What the files' calls share: names made host paths and errno made the last error.
#include "platform/base/wintypes.h"

#include <string>

namespace pv::files {

// Converts a narrow name for a Win32-style call; on a name that does not convert, sets
// ERROR_INVALID_NAME and answers false.
bool ToHost(LPCSTR narrow, std::string& host);

// Sets the last error for an errno value and answers FALSE.
BOOL FailWith(int error);

} // namespace pv::files
