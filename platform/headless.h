#pragma once
// The headless backend: an in-memory screen of pv::kScreenWidth x pv::kScreenHeight, used
// when there is no display or when PELLUVAR_BACKEND=headless. A top-level window that becomes
// visible writes one line to standard error, {"event":"shown","class":...,"title":...} in
// UTF-8. With PELLUVAR_SNAPSHOT=FILE the screen is written to FILE as a PNG once the
// program's main window (the first top-level window it shows) has been painted for the first
// time, and again just before that window is destroyed.
#include "platform/backend.h"
#include "platform/gdi.h"

#include <memory>
#include <string>
#include <string_view>

namespace pv {

// Everything the headless backend keeps, in one place.
struct HeadlessState {
    std::mutex mutex;
    // The program's main window: the first top-level window it shows.
    HWND mainWindow = nullptr;
    std::string snapshotPath;
    // The main window has been shown; the snapshot waits for its first paints.
    bool snapshotDue = false;
};

HeadlessState& Headless();
std::unique_ptr<Backend> MakeHeadlessBackend();

// The screen as the user would see it: the desktop and every visible top-level window in Z
// order. Read it on the thread that owns the windows, which is the one that paints them.
COLORREF ScreenPixel(int x, int y);

// A new bitmap of the whole screen as ScreenPixel sees it.
HBITMAP ComposeScreen();

// A JSON string literal (with its quotes) of code page 936 text, in UTF-8.
std::string JsonText(std::string_view gbk);
// Writes one line to standard error in a single write, so lines of threads never mix.
void WriteErrorLine(const std::string& line);

} // namespace pv
