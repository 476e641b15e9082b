#pragma once
// pelluvar-publish's commands, one file each (command_NAME.cpp), given the words after the
// command's name. Each ends normally when it is done and throws PublishFailure when it is not.
#include <string>
#include <vector>

namespace publish {

void Md5Command(const std::vector<std::string>& args);
void PackCommand(const std::vector<std::string>& args);
void UnpackCommand(const std::vector<std::string>& args);
void PublishCommand(const std::vector<std::string>& args);
// windows_bin: where the Windows build puts the programs a setup takes unless the client has
// its own.
void InstallerCommand(const std::vector<std::string>& args, const std::string& windows_bin);
void KeygenCommand(const std::vector<std::string>& args);

} // namespace publish
