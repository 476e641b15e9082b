#include "platform/win32/kernel/files.h"

#include "platform/win32/kernel/files_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a host path, for names created beside it.
std::string FolderOf(const std::string& host) {
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return host.substr(0, slash);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Puts the names of a folder's entries on the disk.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Puts a file at `to` by way of a temporary name in to's folder. Returns 0 or an errno.
int CopyThenRename(const std::string& from, const std::string& to, bool replace) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EXDEV : errno;
        ::close(in);
        return error;
    }
    std::string temp = FolderOf(to) + "/.pv-move-XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    static constexpr std::size_t kChunk = 1 << 16;
    std::string chunk(kChunk, '\0');
    for (;;) {
        ssize_t n = ::read(in, chunk.data(), kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, chunk.data(), static_cast<std::size_t>(n))) {
            error = errno;
            break;
        }
    }
    ::close(in);
    if (error == 0 && ::fchmod(out, st.st_mode & 07777) != 0)
        error = errno;
    // The data must be on the disk before its name is, or a crash could leave an empty file
    // under the destination's name.
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        int r = replace
                    ? ::rename(temp.c_str(), to.c_str())
                    : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (r != 0)
            error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    SyncFolder(FolderOf(to));
    if (::unlink(from.c_str()) != 0)
        return errno;
    return 0;
}

} // namespace

using pv::files::FailWith;
using pv::files::ToHost;

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if ((flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) !=
        0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string source, target;
    if (!ToHost(from, source) || !ToHost(to, target))
        return FALSE;
    struct stat src {};
    if (::lstat(source.c_str(), &src) != 0)
        return FailWith(errno);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat dst {};
    if (::lstat(target.c_str(), &dst) == 0) {
        if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
            return TRUE;
        if (!replace)
            return FailWith(EEXIST);
        // Only a file is ever replaced, and never by a folder.
        if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode))
            return FailWith(EACCES);
    }
    const bool write_through = (flags & MOVEFILE_WRITE_THROUGH) != 0;
    // The data goes to the disk before the name does, or a power cut could leave the new name
    // on an empty or partly written file.
    if (write_through && S_ISREG(src.st_mode)) {
        const int data = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (data < 0)
            return FailWith(errno);
        const int synced = ::fsync(data) == 0 ? 0 : errno;
        ::close(data);
        if (synced != 0)
            return FailWith(synced);
    }
    int r = replace
                ? ::rename(source.c_str(), target.c_str())
                : ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (r == 0) {
        // And the new name itself, which lives in the folder.
        if (write_through)
            SyncFolder(FolderOf(target));
        return TRUE;
    }
    int error = errno;
    if (error == ENOENT)
        error = ENOTDIR; // the source is there, so the destination's folder is not
    if (error != EXDEV || (flags & MOVEFILE_COPY_ALLOWED) == 0)
        return FailWith(error);
    error = CopyThenRename(source, target, replace);
    if (error != 0)
        return FailWith(error == ENOENT ? ENOTDIR : error);
    return TRUE;
}
