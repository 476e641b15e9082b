// The update dialog halfway through a download, on the screen for a test that looks at it
// from outside: the dialog's own look steps and notification handler run, as in the Linux
// look test, with no settings and no server.
//
//   dialog_look.exe FOLDER
//
// Writes FOLDER\layout.txt once the dialog is on the screen: "window L T R B" and, for each
// control, "ID L T R B" relative to the window. Writes FOLDER\iconic.txt when the dialog has
// been minimised, and ends then, or when the dialog is closed.
#include "tests/skin/looked_at_update_dialog.h"
#include "updater/res/resource_ids.h"

#include <cstdio>
#include <string>

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string Line(const char* name, const RECT& r, const RECT& origin) {
    char line[128];
    std::snprintf(line, sizeof line, "%s %ld %ld %ld %ld\n", name, r.left - origin.left,
                  r.top - origin.top, r.right - origin.left, r.bottom - origin.top);
    return line;
}

std::string Layout(HWND dialog) {
    RECT window;
    GetWindowRect(dialog, &window);
    const RECT screen{0, 0, 0, 0};
    std::string text = Line("window", window, screen);
    const int ids[] = {IDCANCEL,           IDC_MINIMISE,     IDC_FILE_PROGRESS,
                       IDC_TOTAL_PROGRESS, IDC_STATUS_FIRST, IDC_STATUS_SECOND};
    for (int id : ids) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        text += Line(std::to_string(id).c_str(), r, window);
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_look FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    LookedAtUpdateDialog dialog;
    if (!dialog.Create(IDD_UPDATE_DIALOG))
        return 1;
    dialog.NotifyHalfwayThroughADownload();
    UpdateWindow(dialog.m_hWnd);
    if (!WriteFile(folder + "\\layout.txt", Layout(dialog.m_hWnd)))
        return 1;

    MSG message;
    while (IsWindow(dialog.m_hWnd) && GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (IsWindow(dialog.m_hWnd) && IsIconic(dialog.m_hWnd)) {
            WriteFile(folder + "\\iconic.txt", "iconic\n");
            break;
        }
    }
    if (IsWindow(dialog.m_hWnd))
        dialog.DestroyWindow();
    return 0;
}
