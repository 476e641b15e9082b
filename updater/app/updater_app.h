#pragma once
// The updater's application object. It makes the updater's own INI file the profile, creates
// the update dialog hidden and modeless (its initialisation does the whole set-up), and at the
// end deletes the dialog, which stops the engine's worker first. The exit code is always 0:
// the loop only ever ends through the quit message posted when the dialog's window goes.
#include "platform/framework/framework.h"

class UpdateDialog;

class UpdaterApp : public CWinApp {
public:
    UpdaterApp() = default;
    ~UpdaterApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Makes the own INI file, the executable's path with ".INI", the profile.
    void UseOwnIniFile();

private:
    UpdateDialog* m_pDialog = nullptr;
};
