#pragma once
// The wall clock in local time, as the programs stamp their logs, a steady clock for spans, and
// waiting.
#include "platform/base/wintypes.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;     // 1 to 12
    WORD wDayOfWeek; // 0 for Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// In the process's time zone (TZ, else the system's).
void GetLocalTime(LPSYSTEMTIME time);

// Milliseconds since the system started: a clock that never goes back, for measuring spans.
ULONGLONG GetTickCount64();

// Suspends the calling thread for at least that long.
void Sleep(DWORD milliseconds);
