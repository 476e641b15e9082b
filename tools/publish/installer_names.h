#pragma once
// The names a player's setup takes and makes: its own, the title the player sees, the client's
// files as Windows holds them, and the files that the setup and the updater make beside them.
#include <string>
#include <vector>

namespace publish {

inline constexpr char kUninstaller[] = "Uninstall.exe";

// What the updater makes in the install folder besides the client's files: its log and its own
// next copy.
const std::vector<std::string>& UpdaterFiles();

// Windows compares names without regard to ASCII case: two names that differ only so are one
// file there.
std::string Folded(std::string name);

// Why a name the client folder holds cannot be a file on Windows, or empty.
std::string CheckWindowsName(const std::string& name);

// Why name cannot name the install folder and the uninstall entry's key, or empty.
std::string CheckSetupName(const std::string& name);

// Why title cannot name the shortcuts and the setup's caption, or empty.
std::string CheckTitle(const std::string& title);

// Whether a file of the client (its name folded) would stand where the setup or the updater
// makes one: the uninstaller, the updater's own files, or the download folder (its default
// name; one that Pelluvar.INI renames holds files the setup did not install, which the
// uninstaller asks about).
bool MadeByTheSetup(const std::string& folded);

} // namespace publish
