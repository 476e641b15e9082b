#include "platform/win32/kernel/files.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

namespace {

// Converts a narrow name for a Win32-style call; on a name that does not convert, sets
// ERROR_INVALID_NAME and answers false.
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

BOOL FailWith(int error) {
    SetLastError(ErrorFromErrno(error));
    return FALSE;
}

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

BOOL CreateFolderPath(LPCSTR path) {
    std::string host;
    if (!ToHost(path, host))
        return FALSE;
    for (std::size_t i = 1; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '/')
            continue;
        std::string prefix = host.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return FailWith(errno);
    }
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0)
        return FailWith(errno);
    if (!S_ISDIR(st.st_mode))
        return FailWith(EEXIST);
    return TRUE;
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
    int flags = O_CLOEXEC;
    const char* fdmode = nullptr;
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
    int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    auto fail = [fd](int error) -> std::FILE* {
        ::close(fd);
        errno = error;
        return nullptr;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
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
    std::FILE* stream = ::fdopen(fd, fdmode);
    if (stream == nullptr)
        return fail(errno);
    return stream;
}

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
    identity.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    identity.changed_ns = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

std::int64_t FileClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

std::string ModulePath() {
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", link.data(), link.size());
    if (n <= 0)
        throw FileError("cannot read the executable's path: " + ErrnoText(errno));
    link.resize(static_cast<std::size_t>(n));
    return NarrowPath(link);
}

} // namespace pv

DWORD GetFileAttributesA(LPCSTR path) {
    std::string host;
    if (!pv::ToHost(path, host))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        pv::FailWith(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

BOOL PathFileExistsA(LPCSTR path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

BOOL PathIsDirectoryA(LPCSTR path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    return static_cast<BOOL>(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CreateDirectoryA(LPCSTR path, LPVOID security_attributes) {
    if (security_attributes != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    if (!pv::ToHost(path, host))
        return FALSE;
    if (::mkdir(host.c_str(), 0777) != 0) {
        // A missing parent is a missing path, not a missing file.
        return pv::FailWith(errno == ENOENT ? ENOTDIR : errno);
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    std::string host;
    if (!pv::ToHost(path, host))
        return FALSE;
    if (::unlink(host.c_str()) != 0)
        return pv::FailWith(errno);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if ((flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) !=
        0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string source, target;
    if (!pv::ToHost(from, source) || !pv::ToHost(to, target))
        return FALSE;
    struct stat src {};
    if (::lstat(source.c_str(), &src) != 0)
        return pv::FailWith(errno);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat dst {};
    if (::lstat(target.c_str(), &dst) == 0) {
        if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
            return TRUE;
        if (!replace)
            return pv::FailWith(EEXIST);
        // Only a file is ever replaced, and never by a folder.
        if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode))
            return pv::FailWith(EACCES);
    }
    const bool write_through = (flags & MOVEFILE_WRITE_THROUGH) != 0;
    // The data goes to the disk before the name does, or a power cut could leave the new name
    // on an empty or partly written file.
    if (write_through && S_ISREG(src.st_mode)) {
        const int data = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (data < 0)
            return pv::FailWith(errno);
        const int synced = ::fsync(data) == 0 ? 0 : errno;
        ::close(data);
        if (synced != 0)
            return pv::FailWith(synced);
    }
    int r = replace
                ? ::rename(source.c_str(), target.c_str())
                : ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (r == 0) {
        // And the new name itself, which lives in the folder.
        if (write_through)
            pv::SyncFolder(pv::FolderOf(target));
        return TRUE;
    }
    int error = errno;
    if (error == ENOENT)
        error = ENOTDIR; // the source is there, so the destination's folder is not
    if (error != EXDEV || (flags & MOVEFILE_COPY_ALLOWED) == 0)
        return pv::FailWith(error);
    error = pv::CopyThenRename(source, target, replace);
    if (error != 0)
        return pv::FailWith(error == ENOENT ? ENOTDIR : error);
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path;
    try {
        path = pv::ModulePath();
    } catch (const std::exception&) {
        buffer[0] = '\0';
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (path.size() >= size) {
        std::string cut = pv::MbCut(path, size - 1);
        std::memcpy(buffer, cut.c_str(), cut.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    std::string host(PATH_MAX, '\0');
    if (::getcwd(host.data(), host.size()) == nullptr) {
        pv::FailWith(errno);
        return 0;
    }
    host.resize(std::strlen(host.c_str()));
    std::string path;
    try {
        path = pv::NarrowPath(host);
    } catch (const pv::TextError&) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (buffer == nullptr || path.size() + 1 > size)
        return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    std::string host;
    if (!pv::ToHost(path, host))
        return FALSE;
    if (::chdir(host.c_str()) != 0)
        return pv::FailWith(errno == ENOENT ? ENOTDIR : errno);
    return TRUE;
}

int _access(const char* path, int mode) {
    if (path == nullptr || (mode & ~6) != 0) {
        errno = EINVAL;
        return -1;
    }
    std::string host;
    try {
        host = pv::HostPath(path);
    } catch (const pv::TextError&) {
        errno = ENOENT;
        return -1;
    }
    int how = F_OK;
    if (mode & 2)
        how |= W_OK;
    if (mode & 4)
        how |= R_OK;
    return ::access(host.c_str(), how) == 0 ? 0 : -1;
}

int _mkdir(const char* path) {
    std::string host;
    try {
        host = pv::HostPath(path == nullptr ? "" : path);
    } catch (const pv::TextError&) {
        errno = ENOENT;
        return -1;
    }
    return ::mkdir(host.c_str(), 0777) == 0 ? 0 : -1;
}

namespace {

constexpr std::size_t kReadBuffer = 1 << 16;

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& path, int error) {
    throw pv::FileError(what + " " + path + ": " + pv::ErrnoText(error));
}

} // namespace

CFile::CFile(LPCSTR path, UINT flags) {
    path_ = path == nullptr ? "" : path;
    if ((flags & ~static_cast<UINT>(shareDenyWrite | shareDenyNone)) != 0)
        ThrowFileError("cannot open", path_, EINVAL);
    std::string host;
    try {
        host = pv::HostPath(path_);
    } catch (const pv::TextError&) {
        ThrowFileError("cannot open", path_, EILSEQ);
    }
    // Non-blocking only for the open itself, so that a pipe under the name cannot hang it.
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        ThrowFileError("cannot open", path_, errno);
    auto fail = [&](int error) {
        ::close(fd);
        ThrowFileError("cannot open", path_, error);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(errno);
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    if (!S_ISREG(st.st_mode))
        fail(EINVAL);
    if ((flags & shareDenyNone) == 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0)
        fail(errno);
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        fail(errno);
    fd_ = fd;
}

CFile::~CFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

UINT CFile::Read(void* buffer, UINT count) {
    if (fd_ < 0)
        ThrowFileError("cannot read", path_, EBADF);
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (buffer_pos_ < buffer_end_) {
            std::size_t n = std::min<std::size_t>(count - done, buffer_end_ - buffer_pos_);
            std::memcpy(out + done, buffer_.get() + buffer_pos_, n);
            buffer_pos_ += n;
            done += n;
            continue;
        }
        // Large reads go straight to the caller; small ones refill the buffer.
        const bool direct = count - done >= kReadBuffer;
        if (!direct && !buffer_)
            buffer_.reset(new char[kReadBuffer]);
        char* into = direct ? out + done : buffer_.get();
        std::size_t want = direct ? count - done : kReadBuffer;
        ssize_t n = ::read(fd_, into, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowFileError("cannot read", path_, errno);
        if (n == 0)
            break;
        if (direct) {
            done += static_cast<std::size_t>(n);
        } else {
            buffer_pos_ = 0;
            buffer_end_ = static_cast<std::size_t>(n);
        }
    }
    return static_cast<UINT>(done);
}

ULONGLONG CFile::GetLength() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        ThrowFileError("cannot read the length of", path_, fd_ < 0 ? EBADF : errno);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_pos_ = buffer_end_ = 0;
}
