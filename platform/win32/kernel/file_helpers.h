#pragma once
// Our file calls beside Win32's, declared once for both targets: implemented over our own
// Win32 in this folder, and over kernel32 and the C runtime in platform/windows/win32/kernel/.
#include "platform/base/wintypes.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pv {

// The system's text for an errno value.
std::string ErrnoText(int error);

// Creates every missing folder of a path, the last element included. TRUE when the path is a
// folder at the end.
BOOL CreateFolderPath(LPCSTR path);
// Creates every missing folder of a path but its last element, for a file about to be put
// there. TRUE when the folder that will hold it is a folder at the end.
BOOL CreateParentFolders(LPCSTR path);

// The C runtime's fopen for narrow names, close-on-exec. A "w" mode takes the file for itself
// first (failing with EWOULDBLOCK while CFile readers or another writer hold it) and empties it
// only then. "r" and "a" take nothing: appenders such as logs of two runs share a file. On
// Windows a stream is always binary, whatever the mode says: our writers put in the bytes they
// mean, line ends included. Opening never waits for another process, as on Windows: a pipe
// that nobody reads fails to open for writing (ENXIO) instead of waiting for a reader. Returns
// null with errno set on failure.
std::FILE* OpenStream(const char* path, const char* mode);

// Whether the stream writes to a file on a disk or to a pipe, not to a device, a console or a
// socket, which a program that means to keep a file never wants.
bool StreamIsFileOrPipe(std::FILE* stream);

// Writes what the stream holds through to the disk (fflush, then fsync or FlushFileBuffers),
// so that a file renamed into place after it is whole after a power cut: renaming with
// MOVEFILE_WRITE_THROUGH flushes nothing on Windows. False, with errno set, when it could not.
bool FlushStreamToDisk(std::FILE* stream);

// Moves the stream's position to offset bytes from the file's start, beyond 2 GiB too. False,
// with errno set, when it could not.
bool SeekStream(std::FILE* stream, std::uint64_t offset);

// Cuts the stream's file to its first size bytes, what it held buffered written first. False,
// with errno set, when it could not.
bool TruncateStream(std::FILE* stream, std::uint64_t size);

// The running executable's full path as a narrow name (see GetModuleFileNameA).
std::string ModulePath();

// The POSIX permission bits of what is at the path; -1 when nothing is there, or where the
// system keeps no such bits (Windows, where a file's access list moves with it and running a
// program needs no bit of its own).
int GetFileMode(const char* path);
// Sets them; FALSE when nothing is there or they cannot be set.
BOOL SetFileMode(const char* path, int mode);

// What tells one state of a file from another without reading it: the file itself (device
// and inode) and its size, last change of content and last change of status, in nanoseconds
// of the system clock. A file rewritten with its old modification time restored still shows a
// new status-change time. On Windows the volume's serial number and the file's index stand in
// for device and inode, and the times are the system's file times (100 ns since 1601).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};
// False when nothing, or a folder, is at the path.
bool GetFileIdentity(const std::string& path, FileIdentity& identity);
// The system clock in nanoseconds, as file times are given.
std::int64_t FileClockNow();

// The kind of file system that holds the path, in the system's own words: "NTFS", "ReFS" or
// "FAT32" on Windows; "ext4" (for ext2, ext3 and ext4 alike), "xfs", "btrfs", "tmpfs", "vfat",
// "nfs" and the like on Linux, "0x" and the type's number for one without a name here. Empty
// when nothing can be learnt of it (on Windows, also when nothing is at the path).
std::string FileSystemName(const std::string& path);

// Every file below a folder, in its subfolders too, as narrow paths that begin with folder and
// a separator; in no particular order. Empty when the folder cannot be read; a name that code
// page 936 cannot write is left out.
std::vector<std::string> FilesBelow(const std::string& folder);

// This process's id, as the system gives it.
std::uint32_t CurrentProcessId();

} // namespace pv
