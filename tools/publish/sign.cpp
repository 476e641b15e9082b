/*
 * Creates, loads and applies an Ed25519 private key held as text. WriteNewKey removes the file
 * when writing fails, so a partial key does not block the next attempt through O_EXCL.
 * ReadSigningKey makes a trial signature before it returns the text, so an unusable key is
 * reported at loading and not first in SignatureText.
 */
#include "tools/publish/sign.h"

#include "platform/services/signature.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace publish {
namespace {

// A key file is a few hundred bytes; anything much larger is not one.
constexpr std::uintmax_t kLargestKeyFile = 64 * 1024;

// The error number is a parameter so that callers can pass a saved errno or the value of an
// error_code.
std::runtime_error Failure(const fs::path& path, const std::string& what, int error) {
    return std::runtime_error(path.string() + ": " + what + ": " + std::strerror(error));
}

} // namespace

std::string WriteNewKey(const fs::path& path) {
    const pv::Ed25519KeyPair pair = pv::Ed25519Generate();
    // O_EXCL refuses any existing name, a link or a folder too, whoever runs this.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            throw KeyExists(path.string() + ": already exists; keygen never replaces a key");
        }
        throw Failure(path, "cannot be created", errno);
    }
    // The mode asked for above is narrowed by the umask only; make it exactly 0600.
    bool written = ::fchmod(fd, 0600) == 0;
    const char* at = pair.private_pem.data();
    std::size_t left = pair.private_pem.size();
    while (written && left > 0) {
        // One write may take only part of the key, so at and left advance by what was taken; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written counts as failure, which keeps the loop from spinning.
        written = n > 0;
        if (written) {
            at += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    written = written && ::fsync(fd) == 0;
    // Saved here because close and unlink below may overwrite errno.
    const int error = errno;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(path.c_str());
        throw Failure(path, "cannot be written", error);
    }
    return pv::Base64Encode(pair.public_raw);
}

std::string ReadSigningKey(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        if (error) {
            throw Failure(path, "cannot read the signing key", error.value());
        }
        throw std::runtime_error(path.string() + ": the signing key is not a file");
    }
    // On failure file_size returns the largest uintmax_t, so a file whose size cannot be read is
    // refused here too.
    if (fs::file_size(path, error) > kLargestKeyFile) {
        throw std::runtime_error(path.string() +
                                 ": is not an Ed25519 private key as keygen writes it");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(path, "cannot read the signing key", errno);
    }
    const std::string key{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        throw Failure(path, "cannot read the signing key", errno);
    }
    try {
        // Only whether this throws matters; the signature of the empty message is dropped.
        pv::Ed25519Sign(key, "");
    } catch (const std::runtime_error&) {
        throw std::runtime_error(path.string() +
                                 ": is not an Ed25519 private key as keygen writes it");
    }
    return key;
}

std::string SignatureText(const std::string& private_key, const std::string& bytes) {
    return pv::Base64Encode(pv::Ed25519Sign(private_key, bytes)) + "\n";
}

} // namespace publish
