#pragma once
// The system's own words for an error code, as the programs put them in logs and messages.
#include "platform/base/wintypes.h"

#include <string>

namespace pv {

// FormatMessageA's text for code, without its line break; "error N" when the system has none.
std::string SystemErrorText(DWORD code);

} // namespace pv
