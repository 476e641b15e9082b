#pragma once
// The application object and its message loop.
#include "platform/framework/wnd.h"

#include <string>

// The program's one application object, constructed statically. AfxWinMain runs it:
// InitInstance; if it answers FALSE, ExitInstance at once; else Run, the message loop, which
// ends on the quit message (posted with 0 when the main window is destroyed) and then calls
// ExitInstance. The exit code is what ExitInstance answers.
class CWinApp {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance();
    virtual int Run();
    // Answers the quit message's code.
    virtual int ExitInstance();
    virtual BOOL PreTranslateMessage(MSG* msg);

    // The profile file (m_pszProfileName) through a buffer of 4096.
    std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);

    // The main window; its destruction ends the loop and clears this.
    CWnd* m_pMainWnd = nullptr;
    // The executable's base name, and the application's name (the same unless given).
    LPCSTR m_pszExeName = nullptr;
    LPCSTR m_pszAppName = nullptr;
    // The executable's name with ".INI"; allocated with malloc, so a program may free it and
    // put its own (malloc'd, for example by strdup) in its place.
    LPCSTR m_pszProfileName = nullptr;
    // The text after the program's name (platform/base/cmdline.h).
    LPSTR m_lpCmdLine = nullptr;
    HINSTANCE m_hInstance = nullptr;
    MSG m_msgCur;

private:
    std::string appName_;
    std::string exeName_;
    std::string commandLine_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
// The module the program's resources are loaded from (the application's m_hInstance).
HINSTANCE AfxGetInstanceHandle();
// A box owned by the main window, captioned with the application's name; with no icon
// asked for, it has the exclamation icon.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// What a program's main() returns: sets the command line and runs the application object.
int AfxWinMain(int argc, char** argv);
