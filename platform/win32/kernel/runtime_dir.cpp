/*
 * Picks the per-user folder, creates it if needed and checks it before handing out its path. The
 * checks run on every call, also for a folder that was already there, so a caller gets either a
 * path that passed or a FileError.
 */
#include "platform/win32/kernel/runtime_dir.h"

#include "platform/base/errors.h"
#include "platform/win32/kernel/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

std::string RuntimeDir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string path = (xdg != nullptr && *xdg != '\0')
                           ? std::string(xdg) + "/pelluvar"
                           : "/tmp/pelluvar-" + std::to_string(::geteuid());
    // Only the last folder is made; its parent must exist.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError("cannot create the runtime folder " + path + ": " + ErrnoText(errno));
    // Judge what is there without following a link someone may have put in its place.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw FileError("cannot use the runtime folder " + path + ": " + ErrnoText(errno));
    // Asking the descriptor rather than the path judges the very folder that was opened. It is
    // closed before any throw below.
    struct stat st {};
    int r = ::fstat(fd, &st);
    ::close(fd);
    if (r != 0)
        throw FileError("cannot use the runtime folder " + path + ": " + ErrnoText(errno));
    if (st.st_uid != ::geteuid())
        throw FileError("the runtime folder " + path + " belongs to another user");
    // Mode 0755 passes, 0775 does not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw FileError("the runtime folder " + path + " may be written by others");
    return path;
}

} // namespace pv
