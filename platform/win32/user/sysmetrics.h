#pragma once
// The system metrics the programs read. The screen's size is the backend's (the headless
// one's is kScreenWidth x kScreenHeight); it is always 96 dots per inch, 32 bits per pixel.
#include "platform/base/wintypes.h"
#include "platform/win32/gdi/screen.h"

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// Zero for an index this layer does not know, as on Windows.
int GetSystemMetrics(int index);
