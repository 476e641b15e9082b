#pragma once
// Starting a program as the shell's "open" does.
#include "platform/base/wintypes.h"

struct HWND__;
using HWND = HWND__*;

// Values up to 32 that the shell answers when a start fails.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_SHARE = 26;
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
constexpr int SE_ERR_DDETIMEOUT = 28;
constexpr int SE_ERR_DDEFAIL = 29;
constexpr int SE_ERR_DDEBUSY = 30;
constexpr int SE_ERR_NOASSOC = 31;

// Starts the program at file (a narrow path; a relative one is taken from the current
// directory) with parameters as its one argument (none when null or empty), detached: in a
// session of its own, not our child, with standard input from /dev/null and no descriptor
// of ours beyond standard output and error. Its current directory is directory when given,
// else ours. The verb must be null or "open"; window and show are not used. Answers, as the
// shell does, a value above 32 once the program runs, or 2 (no such file), 3 (no such
// folder), 5 (not executable), 11 (not a valid program: ERROR_BAD_FORMAT), 26 (the file is
// being written), 31 (a verb other than "open"), 0 (out of resources).
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int show);
