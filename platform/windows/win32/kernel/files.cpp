// Our kernel extensions over the real kernel32.
#include "platform/win32/kernel/files.h"

#include "platform/base/error_text.h"
#include "platform/base/errors.h"
#include "platform/win32/kernel/profile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace pv {

std::string ErrnoText(int error) {
    return std::strerror(error);
}

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the first folder that can be made starts: past "C:\", "\\server\share\" or a
// leading separator. The bytes of code page 936 characters never take a separator's value
// in their first byte, and a second byte is skipped with its first.
std::size_t FirstFolder(const std::string& path) {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsSeparator(path[at]))
                at += IsDBCSLeadByteEx(936, static_cast<BYTE>(path[at])) ? 2 : 1;
            ++at;
        }
        return at;
    }
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    return IsSeparator(path[0]) ? 1 : 0;
}

// Creates each folder along path, then answers whether path is a folder.
BOOL CreateFolders(const std::string& path) {
    if (path.empty())
        return FALSE;
    for (std::size_t at = FirstFolder(path); at < path.size();) {
        while (at < path.size() && !IsSeparator(path[at]))
            at += IsDBCSLeadByteEx(936, static_cast<BYTE>(path[at])) ? 2 : 1;
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
        ++at;
    }
    return PathIsDirectoryA(path.c_str()) ? TRUE : FALSE;
}

// The folder part of path: empty for a bare name, and the root itself for a name right
// below it.
std::string ParentOf(const std::string& path) {
    std::size_t last = std::string::npos;
    for (std::size_t at = 0; at < path.size();) {
        if (IsSeparator(path[at]))
            last = at;
        at += IsDBCSLeadByteEx(936, static_cast<BYTE>(path[at])) ? 2 : 1;
    }
    if (last == std::string::npos)
        return {};
    return path.substr(0, std::max(last, FirstFolder(path)));
}

int ErrnoFromSystem(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_NAME:
        return EILSEQ;
    default:
        return EIO;
    }
}

// A file time (100 ns units since 1601) as nanoseconds since 1970, the POSIX epoch: in 64 bits
// nanoseconds since 1601 would not reach past 1893. A zero file time, which a file system that
// keeps no such time gives, stays 0 so that it never passes for a real one.
std::int64_t Nanoseconds(std::int64_t file_time) {
    constexpr std::int64_t kFrom1601To1970 = 116444736000000000;
    if (file_time == 0)
        return 0;
    return (file_time - kFrom1601To1970) * 100;
}

std::int64_t Nanoseconds(const FILETIME& time) {
    return Nanoseconds(static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

std::int64_t Nanoseconds(const LARGE_INTEGER& time) {
    return Nanoseconds(static_cast<std::int64_t>(time.QuadPart));
}

} // namespace

BOOL CreateFolderPath(LPCSTR path) {
    return path == nullptr ? FALSE : CreateFolders(path);
}

BOOL CreateParentFolders(LPCSTR path) {
    if (path == nullptr)
        return FALSE;
    const std::string parent = ParentOf(path);
    if (parent.empty())
        return TRUE;
    return CreateFolders(parent);
}

std::FILE* OpenStream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    DWORD access = 0;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = 0;
    int flags = _O_BINARY;
    const char* fdmode = nullptr;
    switch (mode[0]) {
    case 'r':
        access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
        disposition = OPEN_EXISTING;
        flags |= plus ? _O_RDWR : _O_RDONLY;
        fdmode = plus ? "r+b" : "rb";
        break;
    case 'w':
        access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
        share = 0;
        // Emptied only once it is ours alone: a file that is being read must stay whole.
        disposition = OPEN_ALWAYS;
        flags |= plus ? _O_RDWR : _O_WRONLY;
        fdmode = plus ? "w+b" : "wb";
        break;
    case 'a':
        access = FILE_APPEND_DATA | (plus ? GENERIC_READ : 0);
        disposition = OPEN_ALWAYS;
        flags |= (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
        fdmode = plus ? "a+b" : "ab";
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    HANDLE handle =
        CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        errno =
            code == ERROR_ACCESS_DENIED && PathIsDirectoryA(path) ? EISDIR : ErrnoFromSystem(code);
        return nullptr;
    }
    if (mode[0] == 'w' && !SetEndOfFile(handle)) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        errno = ErrnoFromSystem(code);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, fdmode);
    if (file == nullptr)
        _close(fd);
    return file;
}

std::string ModulePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            throw FileError("cannot read the executable's path: " +
                            SystemErrorText(GetLastError()));
        // A full buffer may hold a cut path: only a shorter answer is the whole of it.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool StreamIsFileOrPipe(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    const DWORD type = handle == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

bool FlushStreamToDisk(std::FILE* stream) {
    // _commit is the C runtime's FlushFileBuffers on the stream's handle.
    return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
}

bool SeekStream(std::FILE* stream, std::uint64_t offset) {
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool TruncateStream(std::FILE* stream, std::uint64_t size) {
    // _chsize_s takes a 64-bit size, where _chsize stops at 2 GiB; it returns the error
    // rather than setting errno.
    if (std::fflush(stream) != 0)
        return false;
    const errno_t error = _chsize_s(_fileno(stream), static_cast<__int64>(size));
    if (error != 0)
        errno = error;
    return error == 0;
}

int GetFileMode(const char*) {
    return -1;
}

BOOL SetFileMode(const char*, int) {
    return FALSE;
}

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
    // No access asked: the file's attributes can be read while others write it.
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const bool read = GetFileInformationByHandle(handle, &info) &&
                      GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(handle);
    if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified_ns = Nanoseconds(info.ftLastWriteTime);
    identity.changed_ns = Nanoseconds(basic.ChangeTime);
    return true;
}

std::int64_t FileClockNow() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return Nanoseconds(now);
}

std::string FileSystemName(const std::string& path) {
    // Asked through a handle, for the file system's name alone: asking the volume by its root
    // name reads its label too, which Wine reads from the device, complaining on standard error
    // when it may not.
    HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "";
    wchar_t name[MAX_PATH + 1] = {};
    const BOOL known = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr,
                                                     name, MAX_PATH + 1);
    CloseHandle(handle);
    if (!known)
        return "";
    // The names are ASCII.
    std::string narrow;
    for (const wchar_t* c = name; *c; ++c)
        narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
    return narrow;
}

namespace {

void ListBelow(const std::string& folder, std::vector<std::string>& files) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListBelow(folder + "\\" + name, files);
        else
            files.push_back(folder + "\\" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

} // namespace

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    ListBelow(folder, files);
    return files;
}

std::uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

std::string ReadProfileString(const char* file, const char* section, const char* key,
                              const char* default_value, std::size_t size) {
    std::string buffer(size == 0 ? 1 : size, '\0');
    const DWORD n = GetPrivateProfileStringA(section, key, default_value, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), file);
    buffer.resize(n);
    return buffer;
}

} // namespace pv
