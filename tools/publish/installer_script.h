#pragma once
// The NSIS script of a player's setup (tools/publish/installer.h).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

// One file the setup installs: its name in the install folder ("/"-separated, UTF-8) and
// where it is read from.
struct InstalledFile {
    std::string name;
    std::filesystem::path source;
    std::uint64_t size = 0;
};

// The NSIS script (UTF-8) of a setup that installs files into a folder named name, shown as
// title. makensis expands what looks like its own variables in every path it reads, so the
// script names no path of ours: makensis reads files[i] from kStagedFolder/i and writes the
// setup to kMadeSetup, both beside the script. Names and the title stand in it literally.
inline constexpr char kStagedFolder[] = "files";
inline constexpr char kMadeSetup[] = "made.exe";
std::string InstallerScript(const std::vector<InstalledFile>& files, const std::string& name,
                            const std::string& title);

} // namespace publish
