#pragma once
// Windows build: the real Win32 declarations stand in for ours (platform/windows/README.md).
#include "platform/windows/system.h"
