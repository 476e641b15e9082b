#pragma once
// Windows build: the real Win32 declarations, the C runtime's _access, and our extensions
// that code above the layer calls (platform/win32/kernel/files.h says what they do; the
// differences are noted here).
#include "platform/windows/system.h"

#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>

// A file opened for reading with writing by others refused (modeRead | shareDenyWrite), or
// with nothing refused (shareDenyNone). Every failure throws pv::FileError with the path and
// the system's text for the cause.
class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        shareDenyWrite = 0x0020,
        shareDenyNone = 0x0040,
    };

    CFile() = default;
    CFile(LPCSTR path, UINT flags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile();

    UINT Read(void* buffer, UINT count);
    ULONGLONG GetLength() const;
    void Close();
    const std::string& GetFilePath() const { return path_; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string path_;
};

namespace pv {

// The C runtime's text for an errno value.
std::string ErrnoText(int error);

BOOL CreateFolderPath(LPCSTR path);
BOOL CreateParentFolders(LPCSTR path);

// Always binary, whatever the mode says: our writers put in the bytes they mean, line ends
// included. A "w" mode shares the file with no one while it is open.
std::FILE* OpenStream(const char* path, const char* mode);

std::string ModulePath();

// Always -1 and FALSE: access lists move with a file, and running needs no bit of its own.
int GetFileMode(const char* path);
BOOL SetFileMode(const char* path, int mode);

// The volume's serial number and the file's index stand in for device and inode; times are
// the system's file times (100 ns since 1601) in nanoseconds.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};
bool GetFileIdentity(const std::string& path, FileIdentity& identity);
std::int64_t FileClockNow();

} // namespace pv
