/*
 * Holds an flock on one file for the object's lifetime.
 */
#include "tools/publish/tree_lock.h"

#include "tools/publish/failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace publish {

TreeLock::TreeLock(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        throw PublishFailure(kFailed,
                             "cannot create " + path.string() + ": " + std::strerror(errno));
    }
    // LOCK_NB makes a second publisher fail at once instead of waiting its turn.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        throw PublishFailure(kBusy, "another pelluvar-publish is writing " +
                                        path.parent_path().string() + "; nothing was published");
    }
}

// Closing the descriptor drops the lock, as the process's death would; the file stays for the next
// publisher.
TreeLock::~TreeLock() {
    ::close(fd_);
}

} // namespace publish
