#pragma once
// The running executable's path and what the updater names after it: its folder, where the
// log, the own INI file and every installed file go, and its file name. Here, beside the log,
// because the log is the one library every part of the updater links.
#include <string>

// The full path, as a narrow name; empty when it cannot be read.
std::string ExecutablePath();

// The folder of the executable, ending in a separator.
std::string ExecutableFolder();

// The executable's file name, with its extension.
std::string ExecutableName();

// The executable's file name without its extension (pv::FileStem): the application's name,
// which requests carry as their user agent.
std::string ExecutableStem();

// The updater's own INI file's name beside it: the stem with ".INI".
std::string OwnIniName();
