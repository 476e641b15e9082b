#include "format/package_stream.h"

#include "format/coder.h"
#include "platform/services/lzma.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Decoded bytes go to the file in pieces of this size, which stay in the processor's cache
// between the decoder's copy and the write.
constexpr std::size_t kOutputPiece = 256 * 1024;

// What the decoder is given after a package whose stream has not ended by itself: the block of
// zeros that always stood behind a package in its receive buffer.
constexpr std::size_t kTrailingZeros = 8192;

// Written bytes are handed to the decoding thread in chunks of this size, and no more than
// this much waits for it: enough to keep it busy, little enough to keep memory flat.
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kMostQueued = 1024 * 1024;

// A range coder reads five bytes before it yields anything.
constexpr std::size_t kSmallestStream = 5;

// The output piece of a file of this size: a small file needs no more room than it holds, and
// most files of a client are small.
std::size_t OutputPiece(std::uint64_t output_size) {
    return static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(kOutputPiece, output_size)));
}

} // namespace

PackageStream::PackageStream(const std::string& output_path, std::uint32_t output_size, bool flush,
                             const StreamStart* start)
    : path_(output_path), remaining_(output_size), flush_(flush) {
    file_ = pv::OpenStream(output_path.c_str(), "wb");
    if (file_ == nullptr) {
        write_error_ = errno;
        return;
    }
    // Pieces are written whole: a second buffer would only copy them again.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    StartDecoder(output_size, start);
}

PackageStream::PackageStream(std::uint32_t output_size, Take take, const StreamStart* start)
    : take_(std::move(take)), remaining_(output_size) {
    StartDecoder(output_size, start);
}

void PackageStream::StartDecoder(std::uint32_t output_size, const StreamStart* start) {
    try {
        piece_ = OutputPiece(output_size);
        output_ = pv::MakeLargeBuffer(piece_);
        // A package's decoder may go one byte past the file, for LookPastSize.
        decoder_ =
            start ? std::make_unique<pv::LzmaDecoder>(start->properties, output_size, start->window)
                  : std::make_unique<pv::LzmaDecoder>(PackageProperties(),
                                                      std::uint64_t{output_size} + 1);
    } catch (const pv::LzmaError&) {
        cannot_start_ = true;
    } catch (const std::bad_alloc&) {
        cannot_start_ = true;
    }
}

std::uint64_t PackageStream::MemoryFor(std::uint32_t output_size) {
    // The decoder's probabilities and the coders' own state: tens of kilobytes.
    constexpr std::uint64_t kDecoderState = 64 * 1024;
    const std::uint64_t size = output_size;
    const std::uint64_t dictionary =
        std::max<std::uint64_t>(4096, std::min<std::uint64_t>(kPackageDictionary, size));
    const std::uint64_t piece = OutputPiece(size);
    // A package is seldom larger than its file; chunks gather, wait and are decoded one at a time.
    const std::uint64_t waiting = size < kChunk ? size + 8192 : kMostQueued + 3 * (kChunk + 8192);
    return kDecoderState + dictionary + piece + waiting;
}

PackageStream::~PackageStream() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            queue_.clear();
        }
        changed_.notify_all();
        thread_.join();
    }
    if (file_ != nullptr)
        std::fclose(file_);
}

void PackageStream::Write(const void* data, std::size_t size) {
    received_ += size;
    if (!decoder_)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    pending_.insert(pending_.end(), bytes, bytes + size);
    if (pending_.size() >= kChunk) {
        // The thread starts with the first full chunk: a package smaller than that, as most
        // are, is decoded by Finish on the writer's thread and costs no thread at all.
        if (!thread_.joinable())
            thread_ = std::thread([this] { DecodeQueued(); });
        Push(std::move(pending_));
        pending_ = Chunk();
        pending_.reserve(kChunk + 8192);
    }
}

void PackageStream::Push(Chunk chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < kMostQueued; });
    queued_ += chunk.size();
    queue_.push_back(std::move(chunk));
    changed_.notify_all();
}

void PackageStream::DecodeQueued() {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
            if (queue_.empty()) {
                // Every byte written has been decoded.
                if (pad_ && !ended_) {
                    static const std::uint8_t zeros[kTrailingZeros] = {};
                    lock.unlock();
                    Decode(zeros, sizeof zeros);
                }
                return;
            }
            chunk = std::move(queue_.front());
            queue_.pop_front();
            queued_ -= chunk.size();
            changed_.notify_all();
        }
        Decode(chunk.data(), chunk.size());
    }
}

void PackageStream::Decode(const std::uint8_t* in, std::size_t size) {
    if (!decoder_ || ended_)
        return;
    while (!ended_) {
        if (remaining_ == 0) {
            if (look_past_) {
                LookPast(in, size);
            } else {
                ended_ = true;
            }
            break;
        }
        const std::size_t room = std::min<std::uint64_t>(piece_, remaining_);
        const pv::LzmaDecoder::Step step = decoder_->Decode({in, size}, {output_.get(), room});
        in += step.consumed;
        size -= step.consumed;
        remaining_ -= step.produced;
        // Whatever the stream's state, what came out goes to the file: the installation's
        // digest check is the judge of a damaged or truncated package, not this step.
        if (step.produced > 0 && write_error_ == 0)
            WriteOutput(step.produced);
        // A piece that filled may leave decoded bytes inside the decoder even once the input
        // is used up: they are asked for before waiting for more input, which may never come.
        if (step.status == pv::LzmaStatus::EndMarker || step.status == pv::LzmaStatus::Damaged)
            ended_ = true;
        else if ((size == 0 && step.status != pv::LzmaStatus::LimitReached) ||
                 (step.consumed == 0 && step.produced == 0))
            break;
    }
}

void PackageStream::WriteOutput(std::size_t size) {
    if (take_) {
        take_(output_.get(), size);
        written_ += size;
        return;
    }
    std::size_t written = std::fwrite(output_.get(), 1, size, file_);
    // What filled the disk may be what is kept beside the file, which gives way to it once.
    // The piece is written again whole from where it began: how much of a failed write reached
    // the file is not what every C runtime says (Windows' may report none of what it wrote).
    if (written != size && make_room_) {
        std::exchange(make_room_, {})();
        std::clearerr(file_);
        written = pv::SeekStream(file_, written_) ? std::fwrite(output_.get(), 1, size, file_) : 0;
    }
    if (written != size)
        write_error_ = errno != 0 ? errno : EIO;
    else
        written_ += size;
}

void PackageStream::LookPast(const std::uint8_t* in, std::size_t size) {
    // One byte more is all it takes to know; the decoder was made to allow it.
    std::uint8_t extra = 0;
    const pv::LzmaDecoder::Step step = decoder_->Decode({in, size}, {&extra, 1});
    if (step.produced > 0)
        past_size_ = true;
    // Otherwise the input ran out first, and the next Write goes on from here.
    if (step.produced > 0 || step.status == pv::LzmaStatus::EndMarker ||
        step.status == pv::LzmaStatus::Damaged)
        ended_ = true;
}

DecodeResult PackageStream::Finish(bool pad, std::string* why) {
    if (file_ == nullptr && !take_)
        return Failed(why);
    if (decoder_) {
        // Without a thread of its own yet, the stream drains its queue on this thread: one way
        // to the end, padding included, whichever thread decodes.
        if (!pending_.empty())
            Push(std::move(pending_));
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            pad_ = pad;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        else
            DecodeQueued();
    }
    if (cannot_start_ || received_ < kSmallestStream) {
        if (file_ != nullptr)
            std::fclose(file_);
        file_ = nullptr;
        return DecodeResult::CannotDecode;
    }
    if (take_)
        return DecodeResult::Written;
    if (flush_ && write_error_ == 0 && !pv::FlushStreamToDisk(file_))
        write_error_ = errno;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 && write_error_ == 0)
        write_error_ = errno;
    return write_error_ != 0 ? Failed(why) : DecodeResult::Written;
}

DecodeResult PackageStream::Failed(std::string* why) const {
    if (why)
        *why = path_ + ": " + pv::ErrnoText(write_error_);
    return DecodeResult::CannotWrite;
}

DecodeResult DecodeToFile(const void* input, std::size_t input_length,
                          const std::string& output_path, std::uint32_t output_size,
                          std::string* why) {
    PackageStream stream(output_path, output_size);
    stream.Write(input, input_length);
    return stream.Finish(/*pad=*/false, why);
}
