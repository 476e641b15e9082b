// An application for the framework's tests, run as its own process:
//
//   pv-app-helper modeless ...  a modeless main dialog that closes itself once the loop runs;
//                               prints the application's names, command line and a setting
//   pv-app-helper modal ...     a modal main dialog whose initialisation shows a message box
//                               and destroys the dialog; InitInstance answers FALSE
#include "platform/framework/framework.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kDialogId = 300;
const pv::DialogTemplate kTemplate = {
    WS_POPUP | DS_CENTER,
    0,
    0,
    0,
    100,
    40,
    "helper",
    "",
    0,
    {{IDCANCEL, "button", "Cancel", 10, 10, 40, 14, WS_CHILD | WS_VISIBLE, 0}}};
const pv::DialogRegistration kRegistration(kDialogId, kTemplate);

class MainDialog : public CDialog {
public:
    bool modal = false;
    MainDialog() : CDialog(kDialogId) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (modal) {
            AfxMessageBox("启动失败");
            DestroyWindow();
        } else {
            PostMessage(WM_CLOSE);
        }
        return TRUE;
    }
    void OnClose() {
        std::puts("closing");
        DestroyWindow();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MainDialog, CDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

class HelperApp : public CWinApp {
public:
    MainDialog* dialog = nullptr;

    BOOL InitInstance() override {
        CWinApp::InitInstance();
        std::printf("app %s exe %s profile %s\n", m_pszAppName, m_pszExeName, m_pszProfileName);
        std::printf("command line [%s]\n", m_lpCmdLine);
        std::printf("site1 %s\n", GetProfileString("Download", "site1", "none").c_str());
        dialog = new MainDialog;
        m_pMainWnd = dialog;
        if (std::strncmp(m_lpCmdLine, "modal", 5) == 0) {
            dialog->modal = true;
            std::printf("modal %d\n", static_cast<int>(dialog->DoModal()));
            return FALSE;
        }
        dialog->Create(kDialogId);
        return TRUE;
    }
    int ExitInstance() override {
        std::printf("main window %s\n", m_pMainWnd ? "kept" : "cleared");
        delete dialog;
        return CWinApp::ExitInstance();
    }
};

HelperApp theApp;

} // namespace

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
