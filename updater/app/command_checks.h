#pragma once
// What the update dialog's initialisation makes of the command line: the single-instance
// guard with the empty command line's refusal, and the split into UpdateId and ManifestName.
#include <cstdint>

class CWnd;
class UpdateEngine;

// Logs the command line and creates the instance guard, a mutex named by the whole command
// line, owned until the process ends. False ("stop") when another updater with the same
// command line runs, or when the command line is empty (after its message); the dialog has
// been sent WM_CLOSE by then. True to go on.
bool GuardCommandLine(CWnd* dialog, const char* command_line);

// Fills the engine's ManifestName and UpdateId from the command line and returns UpdateId.
// A zero UpdateId has been reported in a message box; the caller then closes the dialog.
std::int32_t ParseUpdateCommand(const char* command_line, UpdateEngine& engine);
