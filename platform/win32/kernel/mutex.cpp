#include "platform/win32/kernel/mutex.h"

#include "platform/base/errors.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/runtime_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class Mutex : public pv::KernelObject {
public:
    explicit Mutex(int fd) : fd_(fd) {}
    ~Mutex() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_;
};

// Lock files are never removed: removing one while another process has it open but not yet
// locked would let two processes each own "the" mutex.
std::string LockFileName(const char* name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(name, std::strlen(name), digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string file = "mutex-";
    for (unsigned int i = 0; i < size; ++i) {
        file += hex[digest[i] >> 4];
        file += hex[digest[i] & 0xF];
    }
    return file;
}

} // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security_attributes, BOOL /*initial_owner*/,
                    LPCSTR name) {
    if (security_attributes != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_SUCCESS);
        return pv::AddHandle(std::make_shared<Mutex>(-1));
    }
    std::string folder;
    try {
        folder = pv::RuntimeDir();
    } catch (const pv::FileError&) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::string file = LockFileName(name);
    if (file.empty()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::string path = folder + "/" + file;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(pv::ErrorFromErrno(errno));
        return nullptr;
    }
    // Holding the lock is what makes the mutex exist, so a creator takes it whether or not
    // it asked to own the mutex; only someone else holding it makes it "already exist".
    DWORD result = ERROR_SUCCESS;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            int error = errno;
            ::close(fd);
            SetLastError(pv::ErrorFromErrno(error));
            return nullptr;
        }
        result = ERROR_ALREADY_EXISTS;
    }
    HANDLE handle = pv::AddHandle(std::make_shared<Mutex>(fd));
    SetLastError(result);
    return handle;
}
