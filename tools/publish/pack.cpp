/*
 * Streams files through fixed-size buffers to compress, patch, copy, hash or verify them, so a
 * source or package is never held whole in memory. The writing functions fill exactly the path
 * they are given and sync it; renaming into place is left to the caller or to PlaceWhole. System
 * errors surface as exceptions naming the path, except in PackageHolds, where a failure simply
 * means no.
 */
#include "tools/publish/pack.h"

#include "format/coder.h"
#include "format/package_stream.h"
#include "updater/engine/digest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace publish {
namespace {

// One mebibyte, which is also how often progress is called, and so how soon a callback that throws
// can stop the work.
constexpr std::size_t kChunk = 1 << 20;

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

// Owns one descriptor. A writer must call Close to have its data synced and late errors reported;
// the destructor only releases the descriptor, which suits readers and files being abandoned after
// an exception.
class Fd {
public:
    Fd(const std::filesystem::path& path, int flags, const char* what) : path_(path) {
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            Fail(what, path, errno);
        }
    }
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    // Fills buffer as far as the file goes; returns the count, 0 at the end.
    std::size_t Read(std::uint8_t* buffer, std::size_t size) {
        std::size_t done = 0;
        // A single read may return less than asked, so it is repeated until the buffer is full or
        // the file ends. Callers can therefore take a count of 0 as the end, and a short count
        // only comes with the last piece.
        while (done < size) {
            const ssize_t n = ::read(fd_, buffer + done, size - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                Fail("cannot read", path_, errno);
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void Write(const std::uint8_t* data, std::size_t size) {
        // The system may accept only part of the data: if 600 of 1000 bytes are taken, the next
        // round offers the remaining 400.
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                Fail("cannot write", path_, errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // Makes the data durable before the file is renamed into place, so a crash cannot leave
    // a served package empty.
    void Close() {
        const int fd = fd_;
        // Given up before anything can throw, so the destructor does not close the same number a
        // second time, when another thread may already have been handed it.
        fd_ = -1;
        if (::fsync(fd) != 0) {
            // Saved first, because close may overwrite errno and hide the reason the sync failed.
            const int error = errno;
            ::close(fd);
            Fail("cannot write", path_, error);
        }
        if (::close(fd) != 0) {
            Fail("cannot write", path_, errno);
        }
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Only regular files: a FIFO would block and a device would never end.
void RequireRegular(const std::filesystem::path& path) {
    // Follows symbolic links, so a link to a regular file is accepted.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        Fail("cannot open", path, error.value());
    }
    if (std::filesystem::is_directory(status)) {
        Fail("cannot open", path, EISDIR);
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw std::runtime_error("cannot open " + path.string() + ": not a regular file");
    }
}

} // namespace

PackedFile PackFile(const std::filesystem::path& source, const std::filesystem::path& package,
                    const ProgressFn& progress) {
    RequireRegular(source);
    Fd in(source, O_RDONLY, "cannot open");
    // Only used to choose the encoder's settings; the size reported in the result is counted from
    // the bytes really read.
    const auto expected = std::filesystem::file_size(source);

    Fd out(package, O_WRONLY | O_CREAT | O_TRUNC, "cannot create");
    PackedFile packed;
    pv::LzmaEncoder encoder(PackageEncoderSettings(expected),
                            [&](std::span<const std::uint8_t> bytes) {
                                out.Write(bytes.data(), bytes.size());
                                packed.package_size += bytes.size();
                            });
    Md5Context md5;
    std::vector<std::uint8_t> buffer(kChunk);
    // The digest, the size and the package all come from the same reading, so they agree with each
    // other even if the source changes meanwhile. The caller compares them with what it expected.
    while (const std::size_t count = in.Read(buffer.data(), buffer.size())) {
        md5.Update(buffer.data(), count);
        encoder.Write({buffer.data(), count});
        packed.size += count;
        if (progress) {
            progress(count);
        }
    }
    encoder.Finish();
    // Must follow Finish, which can still add bytes to the count. A stream 3 bytes short of the
    // minimum gets 3 zero bytes after its end, and the recorded size becomes the minimum.
    if (packed.package_size < kShortestPackageSize) {
        const std::uint8_t zeros[kShortestPackageSize] = {};
        out.Write(zeros, kShortestPackageSize - packed.package_size);
        packed.package_size = kShortestPackageSize;
    }
    out.Close();
    packed.md5 = Md5Text(md5.Final());
    return packed;
}

std::uint64_t MakePatch(std::span<const std::uint8_t> old, const std::filesystem::path& source,
                        const std::filesystem::path& patch, std::uint64_t limit) {
    RequireRegular(source);
    Fd in(source, O_RDONLY, "cannot open");
    const auto size = std::filesystem::file_size(source);
    const pv::LzmaEncoderSettings settings =
        PatchEncoderSettings(old, static_cast<std::uint32_t>(size));
    std::uint64_t written = 0;
    {
        Fd out(patch, O_WRONLY | O_CREAT | O_TRUNC, "cannot create");
        // A patch past the limit is worth less than the package: the encoder is left, with
        // nothing more of it written, as soon as a piece of the source takes it there.
        pv::LzmaEncoder encoder(settings, [&](std::span<const std::uint8_t> bytes) {
            // Counted even when not written, since the total is what tells the loop to stop. With
            // a limit of 100, outputs of 60, 30 and 20 bring it to 110: the last is dropped and
            // the patch given up. Exactly 100 is still kept.
            written += bytes.size();
            if (written <= limit)
                out.Write(bytes.data(), bytes.size());
        });
        std::vector<std::uint8_t> buffer(kChunk);
        while (written <= limit) {
            const std::size_t count = in.Read(buffer.data(), buffer.size());
            if (count == 0) {
                encoder.Finish();
                break;
            }
            encoder.Write({buffer.data(), count});
        }
        // Finish can also take the total past the limit, so it is tested again here. A patch given
        // up skips the sync, and its descriptor is closed by the end of this block, before the
        // file is removed.
        if (written <= limit)
            out.Close();
    }
    if (written > limit) {
        std::error_code ignored;
        std::filesystem::remove(patch, ignored);
        return 0;
    }
    return written;
}

// Copies the bytes as they are without decoding them, so the caller must already know that the
// source package is the right one.
std::uint64_t CopyPackage(const std::filesystem::path& from, const std::filesystem::path& to) {
    RequireRegular(from);
    Fd in(from, O_RDONLY, "cannot open");
    Fd out(to, O_WRONLY | O_CREAT | O_TRUNC, "cannot create");
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t size = 0;
    while (const std::size_t count = in.Read(buffer.data(), buffer.size())) {
        out.Write(buffer.data(), count);
        size += count;
    }
    out.Close();
    return size;
}

void CopyInto(const std::filesystem::path& from, const std::filesystem::path& path) {
    // CopyPackage sees only the temporary path, so the final name never shows a half-written copy.
    PlaceWhole(path, [&](const std::filesystem::path& temp) { CopyPackage(from, temp); });
}

// An empty file gives the digest of no bytes, without a call to progress. An exception from
// progress ends the reading and reaches the caller.
std::string DigestFile(const std::filesystem::path& path, const ProgressFn& progress) {
    RequireRegular(path);
    Fd in(path, O_RDONLY, "cannot open");
    Md5Context md5;
    std::vector<std::uint8_t> buffer(kChunk);
    while (const std::size_t count = in.Read(buffer.data(), buffer.size())) {
        md5.Update(buffer.data(), count);
        if (progress) {
            progress(count);
        }
    }
    return Md5Text(md5.Final());
}

bool PackageHolds(const std::filesystem::path& package, std::uint64_t size,
                  const std::string& md5) {
    std::error_code error;
    // Cheap tests come before decoding. The upper bound keeps the later cast to 32 bits exact. If
    // file_size fails it returns the largest value, which passes this test, and the opening below
    // then decides.
    if (size > UINT32_MAX || !std::filesystem::is_regular_file(package, error) ||
        std::filesystem::file_size(package, error) < kShortestPackageSize) {
        return false;
    }
    try {
        Fd in(package, O_RDONLY, "cannot open");
        Md5Context digest;
        PackageStream stream(
            static_cast<std::uint32_t>(size),
            [&](const std::uint8_t* piece, std::size_t count) { digest.Update(piece, count); });
        std::vector<std::uint8_t> buffer(kChunk);
        while (const std::size_t count = in.Read(buffer.data(), buffer.size()))
            stream.Write(buffer.data(), count);
        // Finish runs first, as the count and digest are complete only after it. All three must
        // agree: a clean end, the exact size and the same digest.
        return stream.Finish(/*pad=*/false) == DecodeResult::Written && stream.Decoded() == size &&
               Md5Text(digest.Final()) == md5;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace publish
