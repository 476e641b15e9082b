#pragma once
// Windows build: the real Win32 declarations, the C runtime's _access, CFile over kernel32,
// and our file calls (file_helpers.h).
#include "platform/win32/kernel/file_helpers.h"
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
