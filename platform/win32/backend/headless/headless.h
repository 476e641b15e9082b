#pragma once
// The headless backend: an in-memory screen of pv::kScreenWidth x pv::kScreenHeight, used
// when there is no display or when PELLUVAR_BACKEND=headless. A top-level window that becomes
// visible writes one line to standard error, {"event":"shown","class":...,"title":...} in
// UTF-8. With PELLUVAR_SNAPSHOT=FILE the screen is written to FILE as a PNG once the
// program's main window (the first top-level window it shows) has been painted for the first
// time, and again just before that window is destroyed. Every message box is written to
// standard error as {"event":"messagebox","caption":...,"text":...,"type":...} (texts in
// UTF-8, type the integer flags) and answered at once with its first button, unless a test
// holds boxes open to answer them itself.
#include "platform/win32/backend/backend.h"
#include "platform/win32/gdi/gdi.h"

#include <condition_variable>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

struct MessageBoxInfo {
    int id = 0;
    HWND owner = nullptr;
    std::string text; // code page 936
    std::string caption;
    UINT type = 0;
};

// Everything the headless backend keeps, in one place.
struct HeadlessState {
    std::mutex mutex;
    // The program's main window: the first top-level window it shows.
    HWND mainWindow = nullptr;
    std::string snapshotPath;
    // The main window has been shown; the snapshot waits for its first paints.
    bool snapshotDue = false;

    struct OpenBox {
        MessageBoxInfo info;
        int answer = -1;
        std::shared_ptr<MessageQueue> queue;
    };
    bool holdBoxes = false;
    int nextBoxId = 1;
    std::vector<OpenBox> boxes;
    std::condition_variable boxOpened;
};

HeadlessState& Headless();
std::unique_ptr<Backend> MakeHeadlessBackend();

// The screen as the user would see it: the desktop and every visible top-level window in Z
// order. Read it on the thread that owns the windows, which is the one that paints them.
COLORREF ScreenPixel(int x, int y);

// For tests: while boxes are held, each stays open (its thread running a modal loop) until
// AnswerMessageBox closes it.
void HoldMessageBoxes(bool hold);
// The oldest open box, waiting at most `seconds` for one; false when none came.
bool WaitForMessageBox(MessageBoxInfo& box, int seconds);
// Closes a held box with the answer; false when no such box is open.
bool AnswerMessageBox(int id, int answer);

// A new bitmap of the whole screen as ScreenPixel sees it.
HBITMAP ComposeScreen();

// A JSON string literal (with its quotes) of code page 936 text, in UTF-8.
std::string JsonText(std::string_view gbk);
// Writes one line to standard error in a single write, so lines of threads never mix.
void WriteErrorLine(const std::string& line);

} // namespace pv
