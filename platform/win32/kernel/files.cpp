/*
 * Carries out the narrow-name file calls with POSIX system calls. A name first becomes a UTF-8
 * host path, through ToHost where the Win32 last error is to be set, or through HostPath where the
 * caller reports failure by errno or by a plain result. Failures of the folder calls pass through
 * FailWith, which maps errno to a Win32 code; the stream calls leave errno for the caller. Paths
 * handed back, from FilesBelow and ModulePath, go the other way through NarrowPath.
 */
#include "platform/win32/kernel/files.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>

namespace pv {

std::string HostPath(std::string_view narrow) {
    std::string host = GbkToUtf8(narrow);
    // After the conversion: in code page 936 a 0x5C byte can be the second half of a
    // character, in UTF-8 it is always the backslash.
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

std::string NarrowPath(std::string_view host) {
    return Utf8ToGbk(host);
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    // A lock that another process holds makes a non-waiting flock fail with EWOULDBLOCK, so it
    // shows up as a sharing violation.
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EILSEQ:
        return ERROR_INVALID_NAME;
    // A value without a case of its own still yields an error, never ERROR_SUCCESS.
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

namespace files {

// On false the last error is already set, so callers just return their own failure value. An empty
// name is refused here and never reaches a system call.
bool ToHost(LPCSTR narrow, std::string& host) {
    if (narrow == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    try {
        host = HostPath(narrow);
    } catch (const TextError&) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (host.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// Returns FALSE in every case, so a BOOL function can end with it in one statement.
BOOL FailWith(int error) {
    SetLastError(ErrorFromErrno(error));
    return FALSE;
}
} // namespace files

using files::FailWith;
using files::ToHost;

namespace {

// Makes each prefix that ends before a slash, then the whole path: "a/b/c" is cut at 1, 3 and 5,
// giving "a", "a/b" and "a/b/c". Counting starts at 1 so that a leading slash does not produce an
// empty prefix, which mkdir would refuse. Folders made before a failure stay.
BOOL CreateHostFolders(const std::string& host) {
    for (std::size_t i = 1; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '/')
            continue;
        std::string prefix = host.substr(0, i);
        // EEXIST is the usual case for the upper folders, and also covers another process making
        // the folder at the same moment. It says nothing of what exists there, hence the stat
        // after the loop.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return FailWith(errno);
    }
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0)
        return FailWith(errno);
    // A plain file under the last name got past mkdir as EEXIST and is turned down here.
    if (!S_ISDIR(st.st_mode))
        return FailWith(EEXIST);
    return TRUE;
}

} // namespace

BOOL CreateFolderPath(LPCSTR path) {
    std::string host;
    if (!ToHost(path, host))
        return FALSE;
    return CreateHostFolders(host);
}

BOOL CreateParentFolders(LPCSTR path) {
    std::string host;
    if (!ToHost(path, host))
        return FALSE;
    // HostPath has made every backslash a slash, so one separator is enough to look for:
    // "logs\a.txt" leaves "logs".
    const std::size_t slash = host.find_last_of('/');
    // A name with no folder part, or one right below the root, needs no folder made.
    if (slash == std::string::npos || slash == 0)
        return TRUE;
    return CreateHostFolders(host.substr(0, slash));
}

std::FILE* OpenStream(const char* path, const char* mode) {
    std::string host;
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        host = HostPath(path);
    } catch (const TextError&) {
        errno = EILSEQ;
        return nullptr;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    // O_TRUNC is left out on purpose for "w": open would empty the file before the lock below is
    // held.
    int flags = O_CLOEXEC;
    const char* fdmode = nullptr;
    // Only the first letter and a plus anywhere in the mode count; a "b" or "t" changes nothing.
    switch (mode[0]) {
    case 'r':
        flags |= plus ? O_RDWR : O_RDONLY;
        fdmode = plus ? "r+" : "r";
        break;
    case 'w':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
        fdmode = plus ? "w+" : "w";
        break;
    case 'a':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        fdmode = plus ? "a+" : "a";
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    // Without O_NONBLOCK, opening a pipe waits until its other end is opened, which may be
    // never; once open, the stream reads and writes as any other.
    int fd = ::open(host.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0)
        return nullptr;
    // Takes the error by value and sets it again after close, which may overwrite errno.
    auto fail = [fd](int error) -> std::FILE* {
        ::close(fd);
        errno = error;
        return nullptr;
    };
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    // Opening a folder for reading only succeeds on Linux, so "r" needs this check.
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (mode[0] == 'w') {
        // Lock before emptying: a file that is being read must stay whole.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return fail(errno);
        // As fopen's truncation, which devices and pipes ignore.
        if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
            return fail(errno);
    }
    // fdopen does not truncate, even with "w". From here the stream owns the descriptor and fclose
    // closes it; only when fdopen fails must it be closed here.
    std::FILE* stream = ::fdopen(fd, fdmode);
    if (stream == nullptr)
        return fail(errno);
    return stream;
}

bool StreamIsFileOrPipe(std::FILE* stream) {
    struct stat st {};
    return ::fstat(::fileno(stream), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
}

// Follows symbolic links, so the identity is that of the target. The output is written only on
// success.
bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
    std::string host;
    try {
        host = HostPath(path);
    } catch (const TextError&) {
        return false;
    }
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
    identity.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    identity.changed_ns = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

// Same epoch and unit as the times in FileIdentity, so the values can be compared directly.
std::int64_t FileClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

std::string FileSystemName(const std::string& path) {
    std::string host;
    try {
        host = HostPath(path);
    } catch (const TextError&) {
        return "";
    }
    struct statfs st {};
    if (::statfs(host.c_str(), &st) != 0)
        return "";
    // The type numbers of the kernel's file systems, which statfs gives without their names.
    static constexpr struct {
        std::uint32_t type;
        const char* name;
    } kKnown[] = {
        {0xEF53, "ext4"},         {0x58465342, "xfs"},   {0x9123683E, "btrfs"},
        {0x01021994, "tmpfs"},    {0xF2F52010, "f2fs"},  {0x2FC12FC1, "zfs"},
        {0x794C7630, "overlay"},  {0x4D44, "vfat"},      {0x2011BAB0, "exfat"},
        {0x5346544E, "ntfs"},     {0x7366746E, "ntfs3"}, {0x65735546, "fuse"},
        {0x6969, "nfs"},          {0xFF534D42, "cifs"},  {0xFE534D42, "smb2"},
        {0x01021997, "9p"},       {0x9660, "iso9660"},   {0x15013346, "udf"},
        {0x73717368, "squashfs"}, {0x858458F6, "ramfs"},
    };
    // f_type is a signed type on some platforms, where a number with its top bit set, such as
    // 0x9123683E, could come out negative. Cutting it to 32 unsigned bits makes it match the
    // table.
    const auto type = static_cast<std::uint32_t>(st.f_type);
    for (const auto& known : kKnown)
        if (known.type == type)
            return known.name;
    // Enough for "0x", eight hex digits and the terminator, 11 characters in all.
    char number[16];
    std::snprintf(number, sizeof number, "0x%X", type);
    return number;
}

namespace {

// Walks the tree with two spellings of the same path side by side: host for the system calls,
// narrow for the results. A folder that cannot be opened adds nothing and does not stop the rest.
void ListBelow(const std::string& host, const std::string& narrow,
               std::vector<std::string>& files) {
    DIR* dir = opendir(host.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link counts as neither folder nor file and is
        // left out. A link back to an upper folder therefore cannot make the recursion endless.
        if (lstat((host + "/" + name).c_str(), &st) != 0)
            continue;
        std::string narrow_name;
        try {
            narrow_name = NarrowPath(name);
        } catch (const TextError&) {
            // For a folder, this leaves out everything below it too.
            continue;
        }
        if (S_ISDIR(st.st_mode))
            ListBelow(host + "/" + name, narrow + "/" + narrow_name, files);
        else if (S_ISREG(st.st_mode))
            files.push_back(narrow + "/" + narrow_name);
    }
    closedir(dir);
}

} // namespace

// The results begin with folder exactly as it was passed, backslashes included, while the parts
// below it are joined with "/": "a\b" gives "a\b/x.txt".
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::string host;
    if (files::ToHost(folder.c_str(), host))
        ListBelow(host, folder, files);
    return files;
}

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::string ModulePath() {
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", link.data(), link.size());
    if (n <= 0)
        throw FileError("cannot read the executable's path: " + ErrnoText(errno));
    // readlink writes no terminator and returns the length, so the zero padding is cut off here.
    link.resize(static_cast<std::size_t>(n));
    return NarrowPath(link);
}

// The order matters: fsync writes out only what the kernel already has, so the stream's own buffer
// must reach it first. If fflush fails, fsync is skipped and errno stays that of fflush.
bool FlushStreamToDisk(std::FILE* stream) {
    return std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
}

bool SeekStream(std::FILE* stream, std::uint64_t offset) {
    return ::fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Buffered bytes go out first, or a later flush would write them after the cut. The stream's
// position does not move; seek before writing on if it lies beyond the new end.
bool TruncateStream(std::FILE* stream, std::uint64_t size) {
    return std::fflush(stream) == 0 && ::ftruncate(::fileno(stream), static_cast<off_t>(size)) == 0;
}

int GetFileMode(const char* path) {
    std::string host;
    if (!ToHost(path, host))
        return -1;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0)
        return -1;
    // Drops the file type and keeps the permission bits with set-user-ID, set-group-ID and sticky:
    // 0100644 becomes 0644. No result can be mistaken for -1.
    return static_cast<int>(st.st_mode & 07777);
}

BOOL SetFileMode(const char* path, int mode) {
    std::string host;
    if (!ToHost(path, host))
        return FALSE;
    return ::chmod(host.c_str(), static_cast<mode_t>(mode)) == 0 ? TRUE : FALSE;
}

} // namespace pv
