#pragma once
// The single-instance guard that the update dialog's initialisation takes first: which of its
// ends the command line calls for, with the box and the closing left to the dialog.

// What the guard found.
enum class CommandLineGuard {
    Go,             // this updater is the only one with this command line
    AlreadyRunning, // another updater with the same command line runs: this one ends quietly
    Empty,          // no command line: the updater was not started by the lobby
};

// Logs the command line and creates the instance guard, a mutex named by the whole command
// line, owned until the process ends.
CommandLineGuard GuardCommandLine(const char* command_line);
