#pragma once
#include "platform/framework/framework.h"

#include <string>

// The launcher's one dialog. Its initialisation starts the updater and destroys the dialog
// before it is ever shown, so the user sees at most the failure message.
class LauncherDialog : public CDialog {
public:
    enum { IDD = 102 };
    LauncherDialog();

protected:
    BOOL OnInitDialog() override;

private:
    HICON m_hIcon;
};

// The text shown when starting the updater answered the value (31 or less), with the value
// in place of "%d".
std::string LaunchFailureText(int value);
