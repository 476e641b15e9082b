#include "updater/app/command_checks.h"

#include "platform/win32/kernel/mutex.h"
#include "updater/log/update_log.h"

CommandLineGuard GuardCommandLine(const char* command_line) {
    Log(command_line);

    // The handle is never closed: the guard holds until the process ends, however it ends.
    HANDLE guard = CreateMutexA(nullptr, TRUE, command_line);
    if (guard && GetLastError() == ERROR_ALREADY_EXISTS)
        return CommandLineGuard::AlreadyRunning;
    if (*command_line == '\0')
        return CommandLineGuard::Empty;
    return CommandLineGuard::Go;
}
