#pragma once
// One file of the plan on its way in: fetched by the download pass into its temporary file,
// moved into place by the installation pass.
#include <cstdint>
#include <string>

struct DownloadTask {
    std::int32_t sequence = 0; // 1 for the first task queued, never reused
    std::int32_t size = 0;     // bytes of the decoded file: the manifest's filesize
    bool fetched = false;      // its temporary file is in place
    std::string digest;        // expected digest text of the decoded file
    std::string remote_name;   // the name on the server, in URLs, notifications and messages
    std::string local_name;    // path below the temporary and the install folder
    // A patch from the installed file, tried before the whole package: the digest of the
    // version it starts from (empty for none) and its size on the server.
    std::string patch_from;
    std::uint32_t patch_size = 0;
    // Its package is also at its address by content, where caches may answer for it.
    bool content_addressed = false;
};

// Where a task's file waits in the download folder between the two passes.
std::string TemporaryPath(const std::string& temp_folder, const DownloadTask& task);

// Creates every missing folder along a path, the last element (the file name) left out;
// failures are ignored (opening the file below then reports them).
void CreateFolders(const std::string& path);
