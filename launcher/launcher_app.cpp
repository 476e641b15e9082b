#include "launcher/launcher_app.h"

#include "launcher/launcher_dialog.h"

BOOL LauncherApp::InitInstance() {
    CWinApp::InitInstance();
    LauncherDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The dialog has gone: the program ends without a message loop of its own.
    return FALSE;
}
