#pragma once
// Making a setup with NSIS's makensis, in a scratch folder of its own.
#include "tools/publish/installer_script.h"

#include <filesystem>
#include <string>
#include <vector>

namespace publish {

// Has makensis make the setup of files (tools/publish/installer_script.h) and puts it at
// output, whole or not at all. Throws PublishFailure (kFailed) when makensis cannot be run or
// fails, with what it said.
void MakeSetup(const std::string& makensis, const std::vector<InstalledFile>& files,
               const std::string& name, const std::string& title,
               const std::filesystem::path& output);

} // namespace publish
