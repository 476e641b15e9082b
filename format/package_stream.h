#pragma once
// The one loop that decodes packages and patches (format/coder.h): the updater's into the files
// it installs, the publisher's to check what a package holds and for its unpack command.
#include "platform/services/lzma.h"
#include "platform/win32/kernel/memory.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// How decoding a package into its file ended.
enum class DecodeResult {
    Written,      // the file has been written (a damaged stream too: see DecodeToFile)
    CannotWrite,  // the file could not be opened or written (a full disk); what was written stays
    CannotDecode, // the decoder could not start: the file exists and is empty
};

// Where a patch's stream starts (format/coder.h): its coder settings, and the old
// version that its window holds before the first byte.
struct StreamStart {
    pv::LzmaProperties properties;
    std::span<const std::uint8_t> window;
};

// Decodes a package while it arrives, straight into the file at output_path (narrow text),
// which is created or emptied at once: memory stays at the dictionary and one piece of output,
// whatever the file's size. Decoding stops after output_size bytes, at the stream's end marker
// or at damage; whatever is written after that is taken and ignored.
//
// Threads: the bytes are decoded on a thread of the stream's own, in the order written, so
// that receiving the next block overlaps decoding this one; Write waits only when a few
// megabytes are queued. A package that ends before the first chunk is handed over is decoded
// by Finish itself. Write and Finish belong to one thread.
class PackageStream {
public:
    // With flush, Finish writes the file through to the disk before it closes it, for a file
    // that is renamed into place later: a power cut must find its data there before its name.
    // With start, the stream is a patch's; its window is copied before the constructor returns.
    PackageStream(const std::string& output_path, std::uint32_t output_size, bool flush = false,
                  const StreamStart* start = nullptr);
    // Decoded bytes handed to take instead of a file, a piece at a time, on the thread that
    // decodes (the stream's own, or Finish's), which take must not leave by an exception; the
    // piece is only valid during the call. Finish gives Written or CannotDecode.
    using Take = std::function<void(const std::uint8_t* piece, std::size_t size)>;
    PackageStream(std::uint32_t output_size, Take take, const StreamStart* start = nullptr);
    ~PackageStream();
    PackageStream(const PackageStream&) = delete;
    PackageStream& operator=(const PackageStream&) = delete;

    // The most memory a stream for a file of this size holds at once: the decoder's dictionary
    // (no larger than the file), its state, a piece of output and what may wait for the
    // decoding thread. What lets several streams run side by side within a bound.
    static std::uint64_t MemoryFor(std::uint32_t output_size);

    // What frees room on the disk for the file: when a write fails, make_room is called once,
    // on the thread that decodes, and the write is tried again before it counts as failed. Set
    // before the first Write.
    void SetMakeRoom(std::function<void()> make_room) { make_room_ = std::move(make_room); }
    // Before the first Write: once output_size bytes are out, the stream is decoded on far
    // enough to tell whether it holds more, which PastSize then says. Nothing more is written;
    // a package that holds more is damaged or another file's, which a publisher must know and
    // an updater, whose digest check judges the file, need not pay for.
    void LookPastSize() { look_past_ = true; }

    // The next bytes of the package.
    void Write(const void* data, std::size_t size);
    // After the last bytes: the results of DecodeToFile. With pad, a stream that has not ended
    // is given the block of zeros that stood behind a package held whole.
    DecodeResult Finish(bool pad, std::string* why = nullptr);
    // After Finish, with LookPastSize: the stream decoded to more than output_size bytes.
    bool PastSize() const { return past_size_; }
    // After Finish: the bytes decoded and written or taken, output_size at most.
    std::uint64_t Decoded() const { return written_; }

private:
    using Chunk = std::vector<std::uint8_t>;
    void Decode(const std::uint8_t* in, std::size_t size);
    void Push(Chunk chunk);
    void DecodeQueued();
    void WriteOutput(std::size_t size);
    void LookPast(const std::uint8_t* in, std::size_t size);
    void StartDecoder(std::uint32_t output_size, const StreamStart* start);
    DecodeResult Failed(std::string* why) const;

    std::string path_;
    std::FILE* file_ = nullptr;
    Take take_; // instead of the file
    std::unique_ptr<pv::LzmaDecoder> decoder_;
    pv::LargeBuffer output_;
    std::size_t piece_ = 0; // the size of output_
    std::uint64_t remaining_;
    std::uint64_t received_ = 0;
    bool cannot_start_ = false;
    // The decoding thread's until it is joined (Finish's when there never was one).
    bool ended_ = false;
    bool look_past_ = false;
    bool past_size_ = false;
    int write_error_ = 0;
    std::uint64_t written_ = 0; // bytes of the file written whole (or taken) so far
    std::function<void()> make_room_;

    Chunk pending_; // small writes gathered into one chunk
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> queue_;
    std::size_t queued_ = 0;
    bool closing_ = false;
    bool pad_ = false;
    bool flush_ = false;
    std::thread thread_;
};

// Decodes a whole package held in memory into the file at output_path (narrow text), which is
// created or emptied. Decoding stops after output_size bytes or at the stream's end marker.
// On CannotWrite, why (when given) names the file and the system's cause. A damaged stream is
// not a failure here: the bytes decoded before the damage are written and the result is
// Written, as the installation's digest check is what rejects a bad file.
DecodeResult DecodeToFile(const void* input, std::size_t input_length,
                          const std::string& output_path, std::uint32_t output_size,
                          std::string* why = nullptr);
