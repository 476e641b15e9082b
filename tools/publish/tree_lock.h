#pragma once
// One publisher at a time per tree: a second one would interleave renames, and a prune could
// remove what the other has just written.
#include <filesystem>

namespace publish {

class TreeLock {
public:
    // Takes the lock at path, or throws PublishFailure: kBusy while another publish holds it.
    explicit TreeLock(const std::filesystem::path& path);
    ~TreeLock();
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace publish
