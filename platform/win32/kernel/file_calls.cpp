// Attributes, folders, deletion, the module's name and the current directory, as the Win32
// and C runtime calls the programs make.
#include "platform/win32/kernel/files.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files_internal.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

using pv::files::FailWith;
using pv::files::ToHost;

DWORD GetFileAttributesA(LPCSTR path) {
    std::string host;
    if (!ToHost(path, host))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        FailWith(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    // A directory is reported as just that, even when it is not writable.
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // Read-only means that no write bit is set for owner, group or others: 0444 is read-only, 0644
    // is normal. Whether this process may write is not tested.
    return (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

BOOL PathFileExistsA(LPCSTR path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

BOOL PathIsDirectoryA(LPCSTR path) {
    DWORD attributes = GetFileAttributesA(path);
    // The failure value has every bit set, so without this test a missing path would pass for a
    // directory.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    // The answer is the attribute bit itself, so callers should test for nonzero rather than
    // compare with TRUE.
    return static_cast<BOOL>(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security_attributes) {
    if (security_attributes != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    if (!ToHost(path, host))
        return FALSE;
    // The process's umask takes its bits away from 0777.
    if (::mkdir(host.c_str(), 0777) != 0) {
        // A missing parent is a missing path, not a missing file.
        return FailWith(errno == ENOENT ? ENOTDIR : errno);
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    std::string host;
    if (!ToHost(path, host))
        return FALSE;
    if (::unlink(host.c_str()) != 0)
        return FailWith(errno);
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
    // The terminator needs a byte too: a 9-byte path fits a size of 10, a 10-byte path is cut. A
    // cut path returns size itself, while a complete one returns its length, which is always
    // smaller.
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
        FailWith(errno);
        return 0;
    }
    // Drops the unused zeros after the text, which would otherwise count as part of the path.
    host.resize(std::strlen(host.c_str()));
    std::string path;
    try {
        path = pv::NarrowPath(host);
    } catch (const pv::TextError&) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    // A buffer too small is left untouched and the answer is the size needed, terminator included.
    // For a 20-byte path, size 20 answers 21 and size 21 answers 20, so a result below size means
    // the path was copied. A null buffer just asks for the size.
    if (buffer == nullptr || path.size() + 1 > size)
        return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    std::string host;
    if (!ToHost(path, host))
        return FALSE;
    // A folder that does not exist is reported as a missing path, as in CreateDirectoryA.
    if (::chdir(host.c_str()) != 0)
        return FailWith(errno == ENOENT ? ENOTDIR : errno);
    return TRUE;
}

// Mode 0 asks whether the path exists, 2 whether it can be written, 4 whether it can be read, and
// 6 both; other bits are refused. Unlike the Win32 calls above, this one and _mkdir report failure
// through errno.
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
    // F_OK is zero, so the other tests can simply be added to it.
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
