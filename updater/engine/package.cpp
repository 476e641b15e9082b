#include "updater/engine/package.h"

#include "platform/files.h"
#include "platform/lzma.h"
#include "platform/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Decoded bytes go to the file in pieces of this size, which stay in the processor's cache
// between the decoder's copy and the write.
constexpr std::size_t kOutputPiece = 256 * 1024;

// What the decoder is given after a package whose stream has not ended by itself: the block of
// zeros that always stood behind a package in its receive buffer.
constexpr std::size_t kTrailingZeros = 8192;

// A range coder reads five bytes before it yields anything.
constexpr std::size_t kSmallestStream = 5;

} // namespace

PackageStream::PackageStream(const std::string& output_path, std::uint32_t output_size)
    : path_(output_path), remaining_(output_size) {
    file_ = pv::OpenStream(output_path.c_str(), "wb");
    if (file_ == nullptr) {
        write_error_ = errno;
        return;
    }
    // Pieces are written whole: a second buffer would only copy them again.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    try {
        output_ = pv::MakeLargeBuffer(kOutputPiece);
        decoder_ = std::make_unique<pv::LzmaDecoder>(
            pv::LzmaProperties{kPackageProperties[0], kPackageProperties[1], kPackageProperties[2],
                               kPackageProperties[3], kPackageProperties[4]},
            output_size);
    } catch (const pv::LzmaError&) {
        cannot_start_ = true;
    } catch (const std::bad_alloc&) {
        cannot_start_ = true;
    }
}

PackageStream::~PackageStream() {
    if (file_ != nullptr)
        std::fclose(file_);
}

void PackageStream::Write(const void* data, std::size_t size) {
    received_ += size;
    Decode(static_cast<const std::uint8_t*>(data), size);
}

void PackageStream::Decode(const std::uint8_t* in, std::size_t size) {
    if (!decoder_ || ended_)
        return;
    while (!ended_) {
        if (remaining_ == 0) {
            ended_ = true;
            break;
        }
        const std::size_t room = std::min<std::uint64_t>(kOutputPiece, remaining_);
        const pv::LzmaDecoder::Step step = decoder_->Decode({in, size}, {output_.get(), room});
        in += step.consumed;
        size -= step.consumed;
        remaining_ -= step.produced;
        // Whatever the stream's state, what came out goes to the file: the installation's
        // digest check is the judge of a damaged or truncated package, not this step.
        if (step.produced > 0 && write_error_ == 0 &&
            std::fwrite(output_.get(), 1, step.produced, file_) != step.produced)
            write_error_ = errno != 0 ? errno : EIO;
        if (step.status == pv::LzmaStatus::EndMarker || step.status == pv::LzmaStatus::Damaged)
            ended_ = true;
        else if (size == 0 || (step.consumed == 0 && step.produced == 0))
            break;
    }
}

std::int32_t PackageStream::Finish(bool pad, std::string* why) {
    if (file_ == nullptr)
        return Failed(why);
    if (cannot_start_ || received_ < kSmallestStream) {
        std::fclose(file_);
        file_ = nullptr;
        return -2;
    }
    if (pad && !ended_) {
        static const std::uint8_t zeros[kTrailingZeros] = {};
        Decode(zeros, sizeof zeros);
    }
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 && write_error_ == 0)
        write_error_ = errno;
    return write_error_ != 0 ? Failed(why) : 0;
}

std::int32_t PackageStream::Failed(std::string* why) const {
    if (why)
        *why = path_ + ": " + pv::ErrnoText(write_error_);
    return -1;
}

std::int32_t DecodeToFile(const void* input, std::size_t input_length,
                          const std::string& output_path, std::uint32_t output_size,
                          std::string* why) {
    PackageStream stream(output_path, output_size);
    stream.Write(input, input_length);
    return stream.Finish(/*pad=*/false, why);
}
