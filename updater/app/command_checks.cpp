#include "updater/app/command_checks.h"

#include "platform/framework/framework.h"
#include "platform/win32/kernel/mutex.h"
#include "product/texts.h"
#include "updater/app/command_line.h"
#include "updater/engine/update/update_engine.h"
#include "updater/log/update_log.h"

bool GuardCommandLine(CWnd* dialog, const char* command_line) {
    Log(command_line);

    // The handle is never closed: the guard holds until the process ends, however it ends.
    HANDLE guard = CreateMutexA(nullptr, TRUE, command_line);
    if (guard && GetLastError() == ERROR_ALREADY_EXISTS) {
        dialog->SendMessage(WM_CLOSE);
        return false;
    }

    if (*command_line == '\0') {
        const char* text = texts::kNoLobbyStarted;
        Log(text);
        dialog->MessageBox(text, nullptr, MB_OK);
        dialog->SendMessage(WM_CLOSE);
        return false;
    }
    return true;
}

std::int32_t ParseUpdateCommand(const char* command_line, UpdateEngine& engine) {
    UpdateCommand command = SplitUpdateCommand(command_line);
    engine.ManifestName = command.manifest_name;
    engine.UpdateId = command.update_id;
    if (engine.UpdateId == 0)
        AfxMessageBox(texts::kBadCommandLine, MB_OK);
    return engine.UpdateId;
}
