#pragma once
// Files and folders with narrow names. A narrow name is code page 936 bytes; it becomes a
// UTF-8 host path only at the system call, where `\` and `/` both separate. Names that are
// not valid code page 936 fail with ERROR_INVALID_NAME (or a FileError where one is thrown).
//
// Every descriptor opened here is close-on-exec, so a program we start inherits none.
#include "platform/base/wintypes.h"
#include "platform/win32/kernel/file_helpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL (or READONLY when no one may
// write it) for anything else, INVALID_FILE_ATTRIBUTES when nothing is there.
DWORD GetFileAttributesA(LPCSTR path);
// TRUE when anything, file or folder, is at the path.
BOOL PathFileExistsA(LPCSTR path);
// FILE_ATTRIBUTE_DIRECTORY when the path is a folder, else FALSE.
BOOL PathIsDirectoryA(LPCSTR path);

// One folder; its parent must exist. An existing path fails with ERROR_ALREADY_EXISTS.
// The security attributes are not used and must be null.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security_attributes);

// Renames a file. With MOVEFILE_REPLACE_EXISTING an existing destination file is replaced;
// without it the move fails with ERROR_ALREADY_EXISTS. With MOVEFILE_COPY_ALLOWED a move
// across file systems copies: the data goes to a temporary name in the destination's folder,
// reaches the disk, and is then renamed over the destination, so a crash leaves either the
// old destination or the complete new one, never half a file. The source goes last. With
// MOVEFILE_WRITE_THROUGH the move has reached the disk when it returns: the file's data is
// flushed before it is renamed, and the folder that holds the new name after.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

// Removes a file; a folder, or nothing at the path, fails (ERROR_ACCESS_DENIED,
// ERROR_FILE_NOT_FOUND).
BOOL DeleteFileA(LPCSTR path);

// The running executable's full path for a null module (the only module there is); the
// one answer every path beside the executable is built from. Returns the length written,
// or, when the buffer is too small, size with the text cut (ERROR_INSUFFICIENT_BUFFER).
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// The length of the current directory without the terminator, or, when the buffer is too
// small, the size needed including it (and the buffer is left alone).
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);

// The C runtime's: 0 when the path is there with the access asked (0 exists, 2 write,
// 4 read, 6 both), else -1 with errno set.
int _access(const char* path, int mode);
// The C runtime's: 0 when the folder was created, else -1 with errno set.
int _mkdir(const char* path);

// A file opened for reading with writing by others refused, as the framework's CFile with
// modeRead | shareDenyWrite. Our writers (pv::OpenStream with a "w" mode) hold an exclusive
// lock while they write; a reader here takes a shared one and so cannot open a file that is
// being written, and a writer cannot start on a file that is being read. Reads are buffered.
// Every failure throws pv::FileError with the path and the cause.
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

    // Up to count bytes; fewer only at the end of the file, 0 there.
    UINT Read(void* buffer, UINT count);
    ULONGLONG GetLength() const;
    void Close();
    const std::string& GetFilePath() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
    // Left uninitialised: zeroing it cost more than reading a small file.
    std::unique_ptr<char[]> buffer_;
    std::size_t buffer_pos_ = 0;
    std::size_t buffer_end_ = 0;
};

namespace pv {

// The host path of a narrow name: UTF-8, every `\` a `/`. Throws TextError.
std::string HostPath(std::string_view narrow);
// A host path as a narrow name. Throws TextError for what code page 936 cannot write.
std::string NarrowPath(std::string_view host);

// The Win32 error for an errno value.
DWORD ErrorFromErrno(int error);

} // namespace pv
