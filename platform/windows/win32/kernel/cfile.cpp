/*
 * Reads an existing file through a Win32 handle, reporting a failure to open, read or measure it
 * as pv::FileError with the path and the system's reason. The constructor opens the handle, Read
 * and GetLength need it open, and INVALID_HANDLE_VALUE in handle_ marks it closed.
 */
#include "platform/win32/kernel/files.h"

#include "platform/base/error_text.h"
#include "platform/base/errors.h"

namespace {

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& path, DWORD error) {
    const std::string words = pv::SystemErrorText(error);
    throw pv::FileError(what + " " + path + ": " + words, words);
}

} // namespace

CFile::CFile(LPCSTR path, UINT flags) {
    path_ = path == nullptr ? "" : path;
    if ((flags & ~static_cast<UINT>(shareDenyWrite | shareDenyNone)) != 0)
        ThrowFileError("cannot open", path_, ERROR_INVALID_PARAMETER);
    // shareDenyNone wins if both flags are set; with neither, others may only read, as with
    // shareDenyWrite.
    const DWORD share = (flags & shareDenyNone) != 0
                            ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                            : FILE_SHARE_READ;
    handle_ = CreateFileA(path_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
        ThrowFileError("cannot open", path_, GetLastError());
}

CFile::~CFile() {
    Close();
}

UINT CFile::Read(void* buffer, UINT count) {
    if (handle_ == INVALID_HANDLE_VALUE)
        ThrowFileError("cannot read", path_, ERROR_INVALID_HANDLE);
    char* out = static_cast<char*>(buffer);
    UINT done = 0;
    // ReadFile may deliver less than asked, so it repeats until count is reached or 0 bytes mark
    // the end: with 10 bytes left and count 16, the result is 10.
    while (done < count) {
        DWORD n = 0;
        if (!ReadFile(handle_, out + done, count - done, &n, nullptr))
            ThrowFileError("cannot read", path_, GetLastError());
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size{};
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &size))
        ThrowFileError("cannot read the length of", path_,
                       handle_ == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError());
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::Close() {
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
    // Lets the destructor run after an explicit Close without closing the handle twice.
    handle_ = INVALID_HANDLE_VALUE;
}
