#pragma once
// The player's setup program: one Windows executable, made by NSIS's makensis, that puts a
// client folder as published on a player's machine together with the Windows updater, the
// launcher and what they need, and runs the launcher once so that the first update brings
// the client in line with the server at once.
//
// It installs for the current user only, by default into %LOCALAPPDATA%\Programs\NAME: the
// updater writes into the install folder at every update, which under Program Files would
// need elevation at every update or be redirected by file virtualisation.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

struct InstallerOptions {
    std::filesystem::path client_dir;
    std::filesystem::path output;
    // The install folder's name under %LOCALAPPDATA%\Programs and the uninstall entry's key.
    std::string name;
    // What the player sees: the shortcuts, the setup's caption, the entry in Apps and
    // Features (UTF-8). The name when empty.
    std::string title;
    // The Windows build's output: player-files.txt there lists what a player's install takes
    // from it (the programs, the DLLs, the licence texts).
    std::filesystem::path windows_bin;
    std::string makensis = "makensis";
};

struct InstallerReport {
    std::size_t files = 0;               // every file the setup installs
    std::vector<std::string> from_build; // those taken from windows_bin
    std::uint64_t bytes = 0;
};

// Throws PublishFailure: kRefused (nothing written) for input a setup cannot be made of,
// kFailed when makensis cannot be run or fails.
InstallerReport MakeInstaller(const InstallerOptions& options);

} // namespace publish
