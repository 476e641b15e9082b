#pragma once
// The system's own text for an error code, as the files of this folder report causes.
#include "platform/windows/system.h"

#include <string>

namespace pv {

// Without its line break; the code's number when the system has no text for it.
std::string SystemErrorText(DWORD code);

} // namespace pv
