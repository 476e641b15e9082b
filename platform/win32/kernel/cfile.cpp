/*
 * Reads a regular file through a POSIX descriptor and a read-ahead buffer. The constructor
 * converts the name, opens it, checks what it got and takes a shared lock unless told not to; only
 * then does it store the descriptor, so a non-negative fd_ means the checks passed. Read empties
 * the buffer before it asks the descriptor for more, and Close resets both.
 */
#include "platform/win32/kernel/files.h"

#include "platform/base/error_text.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 65536 bytes: the buffer's size, and also the smallest remainder that bypasses it.
constexpr std::size_t kReadBuffer = 1 << 16;

// The log reads the host's words for the cause; the player, those of the system the programs
// are written for.
[[noreturn]] void ThrowFileError(const std::string& what, const std::string& path, int error) {
    throw pv::FileError(what + " " + path + ": " + pv::ErrnoText(error),
                        pv::SystemErrorText(pv::ErrorFromErrno(error)));
}

} // namespace

CFile::CFile(LPCSTR path, UINT flags) {
    path_ = path == nullptr ? "" : path;
    // modeRead is 0 and leaves no bit to test; any bit beside the two share flags ends in EINVAL.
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
    // A constructor that throws never runs its destructor, so the descriptor is closed here. The
    // error comes by value, before close can change errno.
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
    // With both share flags given, shareDenyNone wins and no lock is taken.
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
        // The descriptor's offset is already past these bytes, so they must go out before any new
        // read. With an empty buffer, a request for 100000 reads directly; if 70000 arrive, the
        // last 30000 come through the buffer.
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
        // End of file: the bytes gathered so far are the answer.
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
    // Keeps the destructor from closing a number that may since belong to another file.
    fd_ = -1;
    buffer_pos_ = buffer_end_ = 0;
}
