#pragma once
// What the fetch stage's pieces share: where the pass fetches to, one task's transfer as its
// connection and the worker see it, the pace of progress, and a half-written file's removal.
#include "updater/engine/failure.h"
#include "updater/engine/fetch/cancel_signal.h"
#include "updater/engine/task.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Network blocks are read in this size.
inline constexpr unsigned kBlock = 8192;

// How long a transfer that broke off, or was turned away, waits before it asks again, once for
// each retry.
inline constexpr int kRetryWaits[] = {1, 3};

// A file's progress reaches the window at most once in this time, in milliseconds, besides its
// first and its last: the bars are repainted far less often than blocks arrive.
inline constexpr std::int64_t kProgressInterval = 33;

// The download pass's places and its clock, the same for every transfer.
struct FetchContext {
    std::string base_url; // ends in "/"
    std::string temp_folder;
    std::string install_folder; // ends in its separator
    const CancelSignal* cancel = nullptr;
    // Progress is paced by it, in milliseconds (GetTickCount64 when empty); safe from any thread.
    std::function<std::int64_t()> clock;

    bool IsCancelled() const { return cancel && cancel->IsCancelled(); }
    std::int64_t Now() const;
    std::string PackageUrl(const DownloadTask& task) const;
};

// The most that an honest package of a file can take: LZMA grows incompressible bytes by a
// few percent at worst, so anything far beyond that is not the file's package.
inline std::uint64_t MaxPackageSize(std::uint32_t file_size) {
    return std::uint64_t{file_size} + file_size / 8 + 65536;
}

// The digest text of the file at path, for the task of file; throws UpdateFailure when the file
// cannot be read.
std::string FileDigest(const std::string& file, const std::string& path);

// One task's transfer. Written by its connection's thread, read by the worker, under the
// pool's lock, except what is set before the connections start.
struct Transfer {
    DownloadTask* task = nullptr;
    std::string temporary;
    // An earlier task with the same temporary file, which must have settled before this one
    // starts (kNone for none), and the memory its decoder may hold.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t after = kNone;
    std::uint64_t memory = 0;
    // Whether its package is asked for at its address by content; by its name once that
    // address has none.
    bool by_content = false;

    enum class Stage { Waiting, Running, Settled };
    Stage stage = Stage::Waiting;
    bool reused = false;   // its temporary file from an earlier run is the file
    bool fetching = false; // its package is asked for
    bool opened = false;   // the answer may be its package
    bool has_length = false;
    std::uint32_t length = 0;
    // Progress to tell, in bytes received: each due block's once the task's turn has come, the
    // last only before; and, after a patch that did not make the file, the whole package's
    // length, from which the bytes count anew.
    struct Step {
        bool restart = false;
        std::uint64_t bytes = 0; // received, or the new length with restart
    };
    bool in_turn = false;
    std::deque<Step> progress;
    bool ended = false; // every byte received and decoded
    std::uint64_t received = 0;
    std::vector<std::string> log_lines;
    std::optional<UpdateFailure> failure;
    // The bytes of the progress last handed to the worker.
    std::uint64_t told = 0;
    // The connection's own, never read by the worker: the bytes of the package received so far,
    // at which a failure leaves the bars, whatever the pace last let through.
    std::uint64_t arrived = 0;
};

// The window hears of a file's progress at its first block, at its last, and between them at
// most once in kProgressInterval; a transfer that fails tells the bytes it received last of
// all, so that the bars under the failure show what arrived.
class ProgressPace {
public:
    // Whether progress at now is to be told; the first look always is.
    bool Due(std::int64_t now) {
        if (told_ && now - last_ < kProgressInterval)
            return false;
        last_ = now;
        told_ = true;
        return true;
    }

private:
    std::int64_t last_ = 0;
    bool told_ = false;
};

// Removes a temporary file that a failed or stopped transfer left half written, which could
// never pass its digest.
class PartialFile {
public:
    explicit PartialFile(std::string path) : path_(std::move(path)) {}
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    // The file is whole: it stays.
    void Keep() { whole_ = true; }

private:
    std::string path_;
    bool whole_ = false;
};
