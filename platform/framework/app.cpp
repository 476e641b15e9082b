/*
 * Runs the application object. Its constructor records it in g_app; AfxWinMain takes it from
 * there, gives it the command line and instance, and calls InitInstance, then either Run or
 * ExitInstance. The loop in Run offers each message to the target window and its parents before
 * translating and dispatching it. The Afx functions read the same global and have an answer for
 * when it is null.
 */
#include "platform/framework/app.h"

#include "platform/base/cmdline.h"
#include "platform/base/text.h"
#include "platform/framework/framework_internal.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pv {
namespace {

CWinApp* g_app = nullptr;

std::string ExecutableBaseName() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return FileStem(path);
}

} // namespace

BOOL PreTranslateThroughParents(MSG* msg) {
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(msg)) {
            return TRUE;
        }
        // The walk ends at the first window that is not a child, because GetParent would answer a
        // popup's owner, which is not to see the message.
        if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) {
            break;
        }
    }
    return FALSE;
}

} // namespace pv

using namespace pv;

CWinApp::CWinApp(LPCSTR appName) {
    g_app = this;
    exeName_ = ExecutableBaseName();
    appName_ = appName ? appName : exeName_;
    // These point into the object's own strings, so they hold only while those strings stay
    // unchanged.
    m_pszExeName = exeName_.c_str();
    m_pszAppName = appName_.c_str();
    m_pszProfileName = strdup((exeName_ + ".INI").c_str());
    // An empty, terminated string until AfxWinMain sets the real command line.
    m_lpCmdLine = commandLine_.data();
}

CWinApp::~CWinApp() {
    std::free(const_cast<char*>(m_pszProfileName));
    // Another object constructed later may have taken the place, and then it keeps it.
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    while (GetMessageA(&m_msgCur, nullptr, 0, 0)) {
        if (!PreTranslateMessage(&m_msgCur)) {
            TranslateMessage(&m_msgCur);
            DispatchMessageA(&m_msgCur);
        }
    }
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    // After Run, m_msgCur still holds the quit message, whose wParam is the exit code.
    return static_cast<int>(m_msgCur.wParam);
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    return PreTranslateThroughParents(msg);
}

std::string CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    return ReadProfileString(m_pszProfileName, section, entry, defaultValue ? defaultValue : "",
                             4096);
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_app ? g_app->m_hInstance : ProgramInstance();
}

LPCSTR AfxGetAppName() {
    if (g_app) {
        return g_app->m_pszAppName;
    }
    // Static, so the returned pointer outlives the call.
    static const std::string name = ExecutableBaseName();
    return name.c_str();
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
    if (!(type & MB_ICONMASK)) {
        type |= MB_ICONEXCLAMATION;
    }
    CWnd* main = AfxGetMainWnd();
    // The main window object may exist before its window is created or after it is destroyed; the
    // box then has no owner.
    HWND owner = main && ::IsWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
    return ::MessageBoxA(owner, text, AfxGetAppName(), type);
}

int AfxWinMain(int argc, char** argv) {
    SetCommandLine(argc, argv);
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "the program has no application object\n");
        return 1;
    }
    // Set before InitInstance, which may read both. The pointer leads into the stored line, so a
    // later SetCommandLine could invalidate it.
    app->m_lpCmdLine = const_cast<char*>(CommandLine().c_str());
    app->m_hInstance = ProgramInstance();
    if (!app->InitInstance()) {
        // No message loop will run, so a window InitInstance left behind is destroyed here.
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) {
            app->m_pMainWnd->DestroyWindow();
        }
        return app->ExitInstance();
    }
    return app->Run();
}
