#pragma once
// The screen as drawing sees it: always 96 dots per inch and 32 bits per pixel, and the size
// that the window layer recorded when it chose its backend (the headless one's until then).
// Drawing reads this record and never asks a backend itself.
#include "platform/base/wintypes.h"

namespace pv {
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kScreenDpi = 96;
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;

SIZE ScreenSize();
void RecordScreenSize(SIZE size);
} // namespace pv
