#include "updater/app/updater_app.h"

#include "updater/app/settings_reader.h"
#include "updater/app/update_dialog.h"
#include "updater/res/resource_ids.h"

#include <cstdlib>
#include <cstring>

UpdaterApp::~UpdaterApp() {
    delete m_pDialog;
}

BOOL UpdaterApp::InitInstance() {
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();

    UseOwnIniFile();

    m_pDialog = new UpdateDialog;
    m_pMainWnd = m_pDialog;
    m_pDialog->Create(IDD_UPDATE_DIALOG, nullptr);
    // A window that could not be made at all would leave the loop waiting for nothing; one
    // closed by its own initialisation has posted the quit message already.
    if (m_pMainWnd == m_pDialog && !m_pDialog->GetSafeHwnd()) {
        m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
    return TRUE;
}

int UpdaterApp::ExitInstance() {
    delete m_pDialog;
    m_pDialog = nullptr;
    return CWinApp::ExitInstance();
}

void UpdaterApp::UseOwnIniFile() {
    std::free(const_cast<char*>(m_pszProfileName));
    m_pszProfileName = strdup(OwnIniPath().c_str());
}
