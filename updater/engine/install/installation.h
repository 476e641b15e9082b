#pragma once
// The installation pass: every task's temporary file checked against its digest, as the last
// word, and moved into place. It never fails: a file that cannot be trusted or moved is left
// out, and the next run fetches or installs it.
#include "updater/engine/task.h"

#include <memory>
#include <string>
#include <vector>

struct InstallResult {
    int installed = 0; // files moved into place
    int left_out = 0;  // those rejected by their digest or not moved
};

// Logs each file left out and a summary; own_name is the running executable's.
InstallResult InstallFiles(const std::vector<std::unique_ptr<DownloadTask>>& tasks,
                           const std::string& temp_folder, const std::string& install_folder,
                           const std::string& own_name);
