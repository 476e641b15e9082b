#include "updater/engine/downloader.h"

#include "platform/base/ascii.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/services/net.h"
#include "platform/win32/kernel/clock.h"
#include "platform/win32/kernel/file_helpers.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "product/texts.h"
#include "updater/engine/kept_package.h"
#include "updater/engine/package.h"
#include "updater/engine/patch.h"
#include "updater/engine/plan/digest.h"
#include "updater/engine/update_sink.h"
#include "updater/engine/whole_file.h"
#include "updater/log/update_log.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr UINT kBlock = 8192;
// A notification's text holds at most 511 bytes.
constexpr std::size_t kNotifyTextMax = 511;
// A first block shorter than this is no package: LZMA's smallest stream is longer.
constexpr UINT kShortestPackage = 22;

// The most that an honest package of a file can take: LZMA grows incompressible bytes by a
// few percent at worst, so anything far beyond that is not the file's package.
std::uint64_t MaxPackageSize(std::uint32_t file_size) {
    return std::uint64_t{file_size} + file_size / 8 + 65536;
}

// A task that cannot be had, with what the log is to say of it; the player reads only which
// file failed.
class TaskFailure : public std::runtime_error {
public:
    explicit TaskFailure(std::vector<std::string> log_lines)
        : std::runtime_error(log_lines.empty() ? "the package cannot be had" : log_lines.front()),
          log_lines_(std::move(log_lines)) {}
    const std::vector<std::string>& LogLines() const { return log_lines_; }

private:
    std::vector<std::string> log_lines_;
};

// A request that the server left unanswered (no connection, nothing back, or an answer that it
// is too busy), with the failure it would be on its own, and whether it waited out the stall
// time rather than being turned away at once.
struct Unanswered {
    std::exception_ptr failure;
    bool waited;
    // The seconds the server asked to be left alone for (Retry-After), 0 when it did not say.
    int retry_after = 0;
};

// An answer to a range that does not continue what was kept: the package is asked for again
// from its first byte.
struct StartOver {};

// A package that its address by content does not hold (404): it is asked for by its name.
struct NotThere {
    std::string url;
};

// How long a transfer that broke off waits before it goes on, once for each retry.
constexpr int kRetryWaits[] = {1, 3};

// The seconds of a Retry-After header, up to the longest of the retries' waits: a server
// that asks for longer is waited for that long, and the retry then fails as any would. Its
// date form counts as not saying, since the local clock may be far off the server's.
int RetryAfterSeconds(const std::string& value) {
    constexpr int kLongest = *std::max_element(std::begin(kRetryWaits), std::end(kRetryWaits));
    if (value.empty() || value.size() > 9 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::min(std::stoi(value), kLongest);
}

// Whether a Content-Range of "bytes FROM-LAST/LENGTH" runs from from to the end of a package
// of length bytes.
bool RangeFits(const std::string& range, std::uint64_t from, std::uint64_t length) {
    return range == "bytes " + std::to_string(from) + "-" + std::to_string(length - 1) + "/" +
                        std::to_string(length);
}

// What a failure says, for the log.
std::string WhatOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "";
    }
}

// Statuses with which servers refuse a connection beyond what they allow.
bool IsRefusal(DWORD status) {
    return status == 429 || status == 503;
}

// Pages that servers answer with a success status where a package should be. Each is logged
// in its own words, naming the file or the package's address, and then with its first block.
enum class PageNames { File, PackageAddress };
struct ErrorPage {
    std::string_view start;
    const char* log_form;
    PageNames names;
};
const ErrorPage kErrorPages[] = {
    {"<html>", texts::kLogErrorPageHtml, PageNames::File},
    {"<!DOCTYPE HTML PUBLIC", texts::kLogErrorPageDoctype, PageNames::PackageAddress},
    {"<!DOCTYPE html PUBLIC ", texts::kLogErrorPageXhtml, PageNames::File},
};

// The size of an installed file, 0 when it cannot be opened.
std::uint64_t InstalledSize(const std::string& path) {
    try {
        return CFile(path.c_str(), CFile::modeRead).GetLength();
    } catch (const pv::FileError&) {
        return 0;
    }
}

// The window hears of a file's progress at its first block, at its last, and between them at
// most once in Downloader::kProgressInterval; a transfer that fails tells the bytes it received
// last of all, so that the bars under the failure show what arrived.
class ProgressPace {
public:
    // Whether progress at now is to be told; the first look always is.
    bool Due(std::int64_t now) {
        if (told_ && now - last_ < Downloader::kProgressInterval)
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
    ~PartialFile() {
        if (!kept_)
            DeleteFileA(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

} // namespace

struct Downloader::OpenedPackage {
    std::string url;
    std::unique_ptr<CHttpFile> file;
    // The whole package's length, whatever part of it the answer holds.
    bool has_length = false;
    DWORD length = 0;
    // The byte the answer's body starts at: 0, or the first not kept for an answered range.
    std::uint64_t from = 0;
    // What names this version of the package on the server: its ETag, else its date.
    std::string identity;
    char first[kBlock];
    UINT first_size = 0;
};

// One task's transfer. Written by its connection's thread, read by the worker, under the
// engine's events lock, except what is set before the connections start.
struct Downloader::Transfer {
    DownloadTask* task = nullptr;
    std::string temporary;
    // An earlier task with the same temporary file, which must have settled before this one
    // starts (kNone for none), and the memory its decoder may hold.
    std::size_t after = kNone;
    std::uint64_t memory = 0;
    // Whether its package is asked for at its address by content; by its name once that
    // address has none.
    bool by_content = false;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    enum class Stage { Waiting, Running, Settled };
    Stage stage = Stage::Waiting;
    bool kept = false;     // its temporary file from an earlier run is the file
    bool fetching = false; // its package is asked for
    bool opened = false;   // the answer may be its package
    bool has_length = false;
    DWORD length = 0;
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
    std::exception_ptr failure;
    // The bytes of the progress last handed to the worker.
    std::uint64_t told = 0;
    // The connection's own, never read by the worker: the bytes of the package received so far,
    // at which a failure leaves the bars, whatever the pace last let through.
    std::uint64_t arrived = 0;
};

// The connections of one download pass: threads that take the tasks in the queue's order, each
// on a session of its own, and settle them for the worker.
class Downloader::TransferPool {
public:
    explicit TransferPool(Downloader& engine)
        : engine_(engine), mutex_(engine.events_mutex_), worker_(engine.events_changed_),
          transfers_(engine.tasks_.size()), memory_free_(kTransferMemory) {
        // Two tasks under one temporary file (names that differ in case alone, or one listed
        // twice) take their turns, as they would one after another.
        std::unordered_map<std::string, std::size_t> last_under;
        for (std::size_t i = 0; i < transfers_.size(); ++i) {
            Transfer& t = transfers_[i];
            t.task = engine.tasks_[i].get();
            t.temporary = engine.TemporaryPath(*t.task);
            t.by_content = t.task->content_addressed;
            t.memory = PackageStream::MemoryFor(static_cast<std::uint32_t>(t.task->size));
            // A patch's window and the old version read into it come on top.
            if (t.task->patch_from[0] != '\0')
                t.memory += PatchMemory(
                    InstalledSize(InstalledPath(engine.install_folder_, t.task->local_name)),
                    static_cast<std::uint32_t>(t.task->size));
            std::string key = t.temporary;
            std::transform(key.begin(), key.end(), key.begin(), pv::AsciiLower);
            const auto [earlier, first] = last_under.try_emplace(std::move(key), i);
            if (!first) {
                t.after = earlier->second;
                earlier->second = i;
            }
        }
        // What was kept of packages that this pass does not fetch, or long ago, only takes space.
        std::vector<std::string> temporaries;
        for (const Transfer& t : transfers_)
            temporaries.push_back(t.temporary);
        KeptPackage::RemoveStale(engine.temp_folder_, temporaries, pv::FileClockNow());
        const std::size_t connections = std::min(engine.sessions_.size(), transfers_.size());
        // With one connection nothing runs ahead: each package is asked for in its turn, as one
        // transfer after another always did.
        ahead_ = engine.sessions_.size() == 1 ? 1 : transfers_.size();
        live_ = static_cast<int>(connections);
        for (std::size_t c = 0; c < connections; ++c)
            threads_.emplace_back([this, c] { Connect(*engine_.sessions_[c]); });
    }

    ~TransferPool() { Stop(); }
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    Transfer& operator[](std::size_t index) { return transfers_[index]; }

    // The worker's turn has come to this task.
    void Turn(std::size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        turn_ = index;
        transfers_[index].in_turn = true;
        connections_.notify_all();
    }

    // Ends every transfer: those receiving stop at their next block and remove what they
    // wrote; one that waits on a silent server is cut off after a moment. Then the connections
    // end. Safe to repeat.
    void Stop() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stopping_.store(1, std::memory_order_relaxed);
            connections_.notify_all();
            connections_.wait_for(lock, std::chrono::milliseconds(500),
                                  [&] { return running_ == 0; });
            if (running_ > 0)
                for (std::size_t c = 0; c < threads_.size(); ++c)
                    engine_.sessions_[c]->Abort();
        }
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed) != 0; }

    // What the connections tell of a transfer.
    void Answered() {
        std::lock_guard<std::mutex> lock(mutex_);
        answered_ = true;
    }
    void Fetching(Transfer& t) {
        Change([&] { t.fetching = true; });
    }
    void Opened(Transfer& t, bool has_length, DWORD length) {
        Change([&] {
            t.opened = true;
            t.has_length = has_length;
            t.length = length;
        });
    }
    void Progress(Transfer& t, std::uint64_t received) {
        Change([&] { Tell(t, received); });
    }
    // The answer after a patch that did not make the file: the bars start again from it.
    void Reopened(Transfer& t, DWORD length) {
        Change([&] {
            t.progress.push_back({true, length});
            t.told = 0;
        });
    }
    void Kept(Transfer& t) {
        Change([&] { t.kept = true; });
    }
    void Log(Transfer& t, std::string line) {
        Change([&] { t.log_lines.push_back(std::move(line)); });
    }
    // Before a transfer asks again, from byte from, after it broke off or was turned away:
    // logs why, in the task's turn, and waits the retry's time, or the seconds the server
    // asked for when they are longer. Spent when no retry is left or the pass is ending,
    // Stopped when the pass stops during the wait.
    enum class Retry { Go, Spent, Stopped };
    Retry WaitToRetry(Transfer& t, std::size_t& retries, std::uint64_t from, const std::string& why,
                      int asked_seconds = 0) {
        if (retries == std::size(kRetryWaits) || engine_.IsCancelled() || Stopping())
            return Retry::Spent;
        const int seconds = std::max(kRetryWaits[retries++], asked_seconds);
        Log(t, texts::Fill(texts::kLogRetry, {std::to_string(seconds), std::to_string(from), why}));
        std::unique_lock<std::mutex> lock(mutex_);
        return connections_.wait_for(lock, std::chrono::seconds(seconds),
                                     [&] { return Stopping(); })
                   ? Retry::Stopped
                   : Retry::Go;
    }
    void Ended(Transfer& t, std::uint64_t received, std::vector<std::string> log_lines) {
        Change([&] {
            t.ended = true;
            t.received = received;
            for (std::string& line : log_lines)
                t.log_lines.push_back(std::move(line));
        });
    }
    void Failed(Transfer& t, std::exception_ptr failure) {
        Change([&] {
            if (t.arrived != t.told)
                Tell(t, t.arrived);
            t.failure = std::move(failure);
        });
    }
    // A request that the server turned away, or left unanswered while it has answered another
    // connection, goes back to the queue for another connection, and its connection ends: a
    // server that takes fewer connections than the settings still serves every file, even once
    // the connection it serves has nothing left to ask. Each time one connection fewer is left,
    // and the last does not give up; a server that answers nobody within the stall time fails
    // the task after that time, as one transfer would.
    bool GiveBack(Transfer& t, const Unanswered& unanswered) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (live_ <= 1 || Stopping() || (unanswered.waited && !answered_))
            return false;
        // Counted out at once, so that two turned away together never leave none.
        --live_;
        t.stage = Transfer::Stage::Waiting;
        first_waiting_ = std::min(first_waiting_, static_cast<std::size_t>(&t - transfers_.data()));
        return true;
    }

private:
    // Under the lock.
    void Tell(Transfer& t, std::uint64_t received) {
        if (!t.in_turn && !t.progress.empty() && !t.progress.back().restart)
            t.progress.back().bytes = received;
        else
            t.progress.push_back({false, received});
        t.told = received;
    }

    template <class F> void Change(F change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        worker_.notify_all();
    }

    // The next task to start, in the queue's order, once it may: the memory its decoder needs
    // is free (or nothing else holds any) and a task before it under the same temporary file
    // has settled. kNone when every task has settled or the pass stops.
    std::size_t Take(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            if (Stopping())
                return Transfer::kNone;
            while (first_waiting_ < transfers_.size() &&
                   transfers_[first_waiting_].stage != Transfer::Stage::Waiting)
                ++first_waiting_;
            if (first_waiting_ == transfers_.size() && running_ == 0)
                return Transfer::kNone;
            if (first_waiting_ < transfers_.size() && first_waiting_ < turn_ + ahead_) {
                Transfer& t = transfers_[first_waiting_];
                const bool turn = t.after == Transfer::kNone ||
                                  transfers_[t.after].stage == Transfer::Stage::Settled;
                if (turn && (t.memory <= memory_free_ || memory_free_ == kTransferMemory)) {
                    t.stage = Transfer::Stage::Running;
                    ++running_;
                    return first_waiting_;
                }
            }
            // A transfer that ends may free memory, settle a task waited for, or give one back.
            connections_.wait(lock);
        }
    }

    void Connect(CInternetSession& session) {
        // The last package's decoding and flush, which go on beside this connection's next
        // transfer: one each, so that at most two streams per connection hold memory.
        std::thread finishing;
        std::unique_lock<std::mutex> lock(mutex_);
        bool stays = true;
        while (stays) {
            const std::size_t index = Take(lock);
            if (index == Transfer::kNone)
                break;
            Transfer& t = transfers_[index];
            const std::uint64_t memory = std::min(t.memory, memory_free_);
            memory_free_ -= memory;
            lock.unlock();
            std::function<void()> finish;
            stays = engine_.RunTransfer(t, session, *this, finish);
            if (finishing.joinable())
                finishing.join();
            lock.lock();
            if (!finish) {
                Settle(t, memory);
                continue;
            }
            finishing = std::thread([this, &t, memory, finish = std::move(finish)] {
                finish();
                std::lock_guard<std::mutex> settling(mutex_);
                Settle(t, memory);
            });
        }
        // One that gave its task back was counted out then.
        if (stays)
            --live_;
        lock.unlock();
        if (finishing.joinable())
            finishing.join();
    }

    // Under the lock: a transfer has ended, or has gone back to wait for another connection.
    void Settle(Transfer& t, std::uint64_t memory) {
        memory_free_ += memory;
        --running_;
        if (t.stage == Transfer::Stage::Running)
            t.stage = Transfer::Stage::Settled;
        connections_.notify_all();
    }

    Downloader& engine_;
    std::mutex& mutex_;
    std::condition_variable& worker_;
    // The connections' wait for a task they may take, and Stop's for the transfers to end.
    std::condition_variable connections_;
    std::vector<Transfer> transfers_;
    std::vector<std::thread> threads_;
    std::size_t first_waiting_ = 0;
    std::size_t turn_ = 0;
    std::size_t ahead_ = 0;
    std::uint64_t memory_free_;
    int running_ = 0;
    int live_ = 0;
    // Whether the server has answered any connection, for telling a busy server from a dead one.
    bool answered_ = false;
    std::atomic<std::int32_t> stopping_{0};
};

PassResult Downloader::Cancelled() {
    if (pool_)
        pool_->Stop();
    Notify(0, 0, NotifyCancelled, nullptr);
    return PassResult::Cancelled;
}

PassResult Downloader::Fail(const std::string& text) {
    // The box that the failure brings up may stay a while: nothing runs on behind it.
    if (pool_)
        pool_->Stop();
    std::string cut = pv::MbCut(text, kNotifyTextMax);
    failure_text_ = cut;
    Notify(0, 0, NotifyFailed, cut.c_str());
    return PassResult::Failed;
}

std::int64_t Downloader::ProgressNow() const {
    if (progress_clock_)
        return progress_clock_();
    return static_cast<std::int64_t>(GetTickCount64());
}

Downloader::OpenedPackage Downloader::OpenPackage(const DownloadTask& task,
                                                  CInternetSession& session, TransferPool& pool,
                                                  bool by_content,
                                                  const KeptPackage::Kept* resume) {
    OpenedPackage package;
    package.url = by_content ? base_url_ + ContentPath(task.digest) : PackageUrl(task);
    const std::uint64_t sent = GetTickCount64();
    // Half the stall time tells a request that waited it out from one turned away at once.
    const auto waited = [&] {
        return GetTickCount64() - sent >=
               static_cast<std::uint64_t>(session.GetStallTimeout()) * 500;
    };
    // The rest of the version that was kept, or else the whole package.
    const std::string headers = resume ? "Range: bytes=" + std::to_string(resume->size) +
                                             "-\r\nIf-Range: " + resume->identity + "\r\n"
                                       : "";
    try {
        // What lies at its address by content never changes: caches may answer for it.
        package.file = session.OpenURL(package.url.c_str(), 1,
                                       INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII |
                                           (by_content ? 0 : INTERNET_FLAG_RELOAD),
                                       headers.c_str());
    } catch (const pv::InternetError& e) {
        // Redirects that lead nowhere lead there again: asking once more cannot help.
        if (e.GetKind() == pv::InternetError::Kind::Redirects)
            throw;
        throw Unanswered{std::current_exception(), waited()};
    }
    pool.Answered();
    DWORD status = 0;
    const bool has_status =
        package.file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status);
    if (resume && (status == 416 || status == 206)) {
        std::string range;
        package.file->QueryInfo(HTTP_QUERY_CONTENT_RANGE, range);
        if (status == 416 || !RangeFits(range, resume->size, resume->length))
            throw StartOver{};
        package.from = resume->size;
        package.has_length = true;
        package.length = static_cast<DWORD>(resume->length);
        package.identity = resume->identity;
        package.first_size = package.file->Read(package.first, kBlock);
        return package;
    }
    if (by_content && has_status && status == 404)
        throw NotThere{package.url};
    // A server that cannot take the range (one that refuses the version's name it gave
    // itself, or fails on ranges alone) may still send the whole package.
    if (resume && has_status && status != 200)
        throw StartOver{};
    // An error status is no package, whatever its body looks like; nor is a part of one that
    // was never asked for, whose first bytes are not the package's.
    if (has_status && (status < 200 || status > 299 || status == 206)) {
        TaskFailure failure(
            {texts::Fill(texts::kLogErrorStatus, {std::to_string(status), package.url})});
        if (IsRefusal(status)) {
            std::string retry_after;
            package.file->QueryInfo(HTTP_QUERY_RETRY_AFTER, retry_after);
            throw Unanswered{std::make_exception_ptr(failure), waited(),
                             RetryAfterSeconds(retry_after)};
        }
        throw failure;
    }
    package.has_length = package.file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                                 package.length) &&
                         package.length > 0;
    // A package that no honest encoder makes is not read at all, however much the server
    // says it holds.
    const std::uint64_t limit = MaxPackageSize(static_cast<std::uint32_t>(task.size));
    if (package.has_length && package.length > limit)
        throw TaskFailure(
            {texts::Fill(texts::kLogPackageTooLarge, {package.url, std::to_string(limit)})});
    std::string etag;
    std::string last_modified;
    package.file->QueryInfo(HTTP_QUERY_ETAG, etag);
    package.file->QueryInfo(HTTP_QUERY_LAST_MODIFIED, last_modified);
    package.identity = KeptPackage::IdentityOf(etag, last_modified);

    package.first_size = package.file->Read(package.first, kBlock);
    if (package.first_size < kShortestPackage)
        throw TaskFailure({});
    const std::string_view first(package.first, package.first_size);
    for (const ErrorPage& page : kErrorPages) {
        if (!first.starts_with(page.start))
            continue;
        const std::string named = page.names == PageNames::File
                                      ? std::string(task.remote_name)
                                      : base_url_ + product::kPackageFolder + "/" +
                                            task.remote_name + product::kPackageSuffix;
        // The page as text, up to its first zero byte.
        throw TaskFailure({texts::Fill(page.log_form, {named}),
                           std::string(package.first, strnlen(package.first, package.first_size))});
    }
    return package;
}

Downloader::Streamed Downloader::StreamPackage(Transfer& transfer, OpenedPackage& opened,
                                               CInternetSession& session, TransferPool& pool,
                                               std::shared_ptr<KeptPackage> kept,
                                               bool may_start_over) {
    const DownloadTask& task = *transfer.task;
    const std::uint32_t size = static_cast<std::uint32_t>(task.size);
    // Each block is decoded into the temporary file as it arrives, so neither the package nor
    // the file is ever held whole.
    CreateFolders(transfer.temporary);
    auto partial = std::make_unique<PartialFile>(transfer.temporary);
    std::unique_ptr<PackageStream> package;
    // No body, whatever length its answer states, may run on past what any package of the
    // file takes.
    const std::uint64_t limit = MaxPackageSize(size);
    std::uint64_t& received = transfer.arrived;
    received = 0;
    // Whether the stream holds bytes read back from what was kept.
    bool earlier_bytes = false;
    // Takes an answer from its first block on. One that continues what this run has received
    // goes on into the same stream; any other starts the stream anew, after the kept bytes when
    // it continues them.
    const auto take = [&](OpenedPackage& answer) {
        if (!package || answer.from != received) {
            // The stream of an answer before it holds the file until it is gone. Renamed into
            // place by the installation pass: through to the disk first.
            package.reset();
            package = std::make_unique<PackageStream>(transfer.temporary, size, /*flush=*/true);
            // The file comes before its kept package: a disk without room for both keeps none.
            package->SetMakeRoom([kept] { kept->Drop(); });
            received = answer.from;
            earlier_bytes = false;
            if (answer.from > 0) {
                if (!kept->ReadBytes(answer.from, [&](const char* bytes, std::size_t n) {
                        package->Write(bytes, n);
                    }))
                    throw StartOver{};
                kept->Continue(answer.from);
                earlier_bytes = true;
            } else if (!answer.identity.empty() && answer.has_length &&
                       answer.length >= KeptPackage::kSmallest) {
                kept->Begin(answer.identity, answer.length);
            } else {
                kept->Remove();
            }
        }
        package->Write(answer.first, answer.first_size);
        kept->Append(answer.first, answer.first_size);
        received += answer.first_size;
    };
    take(opened);
    ProgressPace pace;
    std::size_t retries = 0;
    char block[kBlock];
    for (;;) {
        if (pace.Due(ProgressNow()))
            pool.Progress(transfer, received);
        if (opened.has_length && received >= opened.length)
            break;
        // A transfer cut short could never pass its digest: what it wrote goes, what it
        // received stays kept.
        if (IsCancelled() || pool.Stopping())
            return {Streamed::End::Stopped, {}};
        UINT n = 0;
        try {
            n = opened.file->Read(block, kBlock);
            if (n == 0 && opened.has_length)
                throw pv::InternetError(opened.url + ": the response ended " +
                                            std::to_string(opened.length - received) +
                                            " bytes short of its length",
                                        pv::NetFailureWords(pv::NetFailure::Reset));
        } catch (const pv::InternetError& broke) {
            // A transfer that broke off goes on where it stopped, after a wait, a few times; a
            // server that does not answer the retry costs one of them too.
            std::exception_ptr failure = std::current_exception();
            std::string why = broke.what();
            const bool continues = opened.has_length && !opened.identity.empty();
            const KeptPackage::Kept at{opened.identity, opened.length, received};
            opened.file.reset();
            OpenedPackage again;
            int asked_seconds = 0;
            for (;;) {
                if (session.IsAborted())
                    std::rethrow_exception(failure);
                const TransferPool::Retry retry = pool.WaitToRetry(
                    transfer, retries, continues ? received : 0, why, asked_seconds);
                if (retry == TransferPool::Retry::Spent)
                    std::rethrow_exception(failure);
                if (retry == TransferPool::Retry::Stopped)
                    return {Streamed::End::Stopped, {}};
                try {
                    try {
                        again = OpenPackage(task, session, pool, transfer.by_content,
                                            continues ? &at : nullptr);
                    } catch (const StartOver&) {
                        again = OpenPackage(task, session, pool, transfer.by_content, nullptr);
                    }
                    break;
                } catch (const Unanswered& unanswered) {
                    failure = unanswered.failure;
                    why = WhatOf(failure);
                    asked_seconds = unanswered.retry_after;
                }
            }
            opened = std::move(again);
            take(opened);
            continue;
        }
        if (n == 0)
            break; // a body without a length ends when the server says it has ended
        if (received + n > limit)
            throw TaskFailure(
                {texts::Fill(texts::kLogPackageTooLarge, {opened.url, std::to_string(limit)})});
        package->Write(block, n);
        kept->Append(block, n);
        received += n;
    }
    // The connection goes back to the session for the next package.
    opened.file->Close();
    opened.file.reset();
    // The package is whole: nothing of it needs keeping.
    kept->Remove();

    // The rest of the decoding and the flush, which need no connection.
    const auto finish = [&transfer, &pool, received,
                         partial = std::shared_ptr<PartialFile>(std::move(partial)),
                         package = std::shared_ptr<PackageStream>(std::move(package))](
                            const char* digest) {
        // A package that does not decode is no failure of the pass: the installation's digest
        // check is what rejects the file, and the log says what went wrong.
        std::vector<std::string> log_lines;
        std::string why;
        const DecodeResult decoded = package->Finish(/*pad=*/true, &why);
        if (decoded == DecodeResult::CannotWrite)
            log_lines.push_back(texts::kLogCannotWrite);
        else if (decoded == DecodeResult::CannotDecode)
            log_lines.push_back(texts::kLogCannotDecode);
        if (decoded != DecodeResult::Written && !why.empty())
            log_lines.push_back(texts::Fill(texts::kLogDecodeWriteFailed, {why}));
        if (decoded == DecodeResult::Written && digest && GetFileMd5(transfer.temporary) != digest)
            return false;
        // What a failed decode left could never pass its digest: it only takes space.
        if (decoded == DecodeResult::Written)
            partial->Keep();
        pool.Ended(transfer, received, std::move(log_lines));
        return true;
    };
    if (!earlier_bytes || !may_start_over)
        return {Streamed::End::Received, [finish] { finish(nullptr); }};
    // Bytes that an earlier run kept may not be the start of what the server has now (a disk
    // that lost them, a server that changed the version behind the same name): the file they
    // make is checked here, while the whole package may still be asked for in this run.
    if (!finish(task.digest))
        return {Streamed::End::EarlierBytesWrong, {}};
    return {Streamed::End::Received, {}};
}

Downloader::PatchOutcome Downloader::ApplyPatch(Transfer& transfer, CInternetSession& session,
                                                TransferPool& pool, bool& told) {
    const DownloadTask& task = *transfer.task;
    const std::uint32_t size = static_cast<std::uint32_t>(task.size);
    const std::string url = base_url_ + PatchPath(task.digest, task.patch_from);
    // Whatever a patch that fails wrote could never pass its digest.
    PartialFile partial(transfer.temporary);
    try {
        // The version the patch starts from is the installed file, as the plan found it. Room
        // for it is made first, so that reading it never holds it twice.
        const std::string installed = InstalledPath(install_folder_, task.local_name);
        const std::uint64_t old_size = InstalledSize(installed);
        if (old_size == 0)
            throw std::runtime_error("the installed file cannot be read");
        if (!PatchCanStartFrom(old_size))
            throw std::runtime_error("the installed file is too large to start a patch from");
        std::string old;
        old.reserve(static_cast<std::size_t>(old_size));
        if (!ReadWholeFile(installed, old) || Md5TextOf(old) != task.patch_from)
            throw std::runtime_error("the installed file is not the version the patch starts from");
        // A patch never changes at its address: caches may answer for it.
        std::unique_ptr<CHttpFile> file = session.OpenURL(
            url.c_str(), 1, INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII, "");
        DWORD status = 0;
        if (file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status) &&
            (status < 200 || status > 299))
            throw std::runtime_error("status " + std::to_string(status));
        DWORD length = 0;
        if (file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length) &&
            length != task.patch_size)
            throw std::runtime_error(std::to_string(length) + " bytes, where the manifest lists " +
                                     std::to_string(task.patch_size));
        pool.Opened(transfer, true, task.patch_size);
        told = true;
        CreateFolders(transfer.temporary);
        const StreamStart start{PatchProperties(old.size(), size),
                                {reinterpret_cast<const std::uint8_t*>(old.data()), old.size()}};
        PackageStream stream(transfer.temporary, size, /*flush=*/true, &start);
        // The stream's window holds its own copy.
        std::string().swap(old);
        std::uint64_t received = 0;
        ProgressPace pace;
        char block[kBlock];
        for (;;) {
            if (IsCancelled() || pool.Stopping())
                return PatchOutcome::Stopped;
            const UINT n = file->Read(block, kBlock);
            if (n == 0)
                break;
            received += n;
            if (received > task.patch_size)
                throw std::runtime_error("longer than the manifest lists");
            stream.Write(block, n);
            if (pace.Due(ProgressNow()))
                pool.Progress(transfer, received);
        }
        file->Close();
        if (received != task.patch_size)
            throw std::runtime_error("the answer ended after " + std::to_string(received) +
                                     " bytes");
        std::string why;
        if (stream.Finish(/*pad=*/true, &why) != DecodeResult::Written)
            throw std::runtime_error(why.empty() ? "it does not decode" : why);
        if (GetFileMd5(transfer.temporary) != task.digest)
            throw std::runtime_error("the file it makes has another digest");
        partial.Keep();
        pool.Ended(transfer, received, {});
        return PatchOutcome::Made;
    } catch (const std::exception& e) {
        if (IsCancelled() || pool.Stopping())
            return PatchOutcome::Stopped;
        pool.Log(transfer, texts::Fill(texts::kLogPatchFailed, {url + ": " + e.what()}));
        return PatchOutcome::Unusable;
    }
}

bool Downloader::RunTransfer(Transfer& transfer, CInternetSession& session, TransferPool& pool,
                             std::function<void()>& finishing) {
    const DownloadTask& task = *transfer.task;
    try {
        // A temporary file left by an earlier run is taken when it is the file.
        if (_access(transfer.temporary.c_str(), 0) == 0 &&
            GetFileMd5(transfer.temporary) == task.digest) {
            pool.Kept(transfer);
            return true;
        }
        pool.Fetching(transfer);
        // A patch from the installed file, when there is one, spares the whole package; one
        // that cannot be had or does not make the file leaves the whole package to be fetched.
        bool patch_told = false;
        if (task.patch_from[0] != '\0' &&
            ApplyPatch(transfer, session, pool, patch_told) != PatchOutcome::Unusable)
            return true;
        // What an earlier run received of the package: only the rest is asked for. A length that
        // no package of the file has names another file's.
        auto kept = std::make_shared<KeptPackage>(transfer.temporary);
        KeptPackage::Kept earlier = kept->Read();
        if (earlier.length > MaxPackageSize(static_cast<std::uint32_t>(task.size))) {
            kept->Remove();
            earlier = {};
        }
        std::size_t retries = 0;
        // Whether the bars have been told of an answer: a later one starts them again.
        bool told = patch_told;
        bool started_over = false;
        for (;;) {
            try {
                OpenedPackage package = OpenPackage(task, session, pool, transfer.by_content,
                                                    earlier.size > 0 ? &earlier : nullptr);
                if (told)
                    pool.Reopened(transfer, package.has_length ? package.length
                                                               : static_cast<DWORD>(task.size));
                else
                    pool.Opened(transfer, package.has_length, package.length);
                told = true;
                Streamed streamed =
                    StreamPackage(transfer, package, session, pool, kept, !started_over);
                if (streamed.end == Streamed::End::EarlierBytesWrong) {
                    // Once: the whole package from its first byte makes the file, or the
                    // installation's digest check says it does not.
                    pool.Log(transfer, texts::Fill(texts::kLogKeptBytesWrong, {package.url}));
                    kept->Remove();
                    earlier = {};
                    started_over = true;
                    continue;
                }
                finishing = std::move(streamed.finishing);
                break;
            } catch (const StartOver&) {
                if (earlier.size == 0)
                    throw;
                kept->Remove();
                earlier = {};
            } catch (const NotThere& missing) {
                transfer.by_content = false;
                pool.Log(transfer,
                         texts::Fill(texts::kLogContentMissing, {missing.url, PackageUrl(task)}));
            } catch (const Unanswered& unanswered) {
                if (pool.GiveBack(transfer, unanswered))
                    return false;
                // The last connection turned away at once (by a server that still counts a
                // connection just closed, or one restarting) asks again after a wait, as a
                // transfer that broke off does.
                if (unanswered.waited)
                    throw;
                const TransferPool::Retry retry = pool.WaitToRetry(
                    transfer, retries, 0, WhatOf(unanswered.failure), unanswered.retry_after);
                if (retry == TransferPool::Retry::Spent)
                    throw;
                if (retry == TransferPool::Retry::Stopped)
                    return true;
            }
        }
    } catch (const Unanswered& unanswered) {
        pool.Failed(transfer, unanswered.failure);
    } catch (...) {
        pool.Failed(transfer, std::current_exception());
    }
    return true;
}

bool Downloader::GiveTurn(Transfer& t) {
    DownloadTask& task = *t.task;
    std::unique_lock<std::mutex> lock(events_mutex_);
    const auto wait = [&](auto ready) {
        events_changed_.wait(lock, [&] { return IsCancelled() || ready(); });
        return !IsCancelled();
    };
    // What the transfer logged on its way (its retries), given before what follows it.
    const auto log_pending = [&] {
        const std::vector<std::string> lines = std::move(t.log_lines);
        t.log_lines.clear();
        lock.unlock();
        for (const std::string& line : lines)
            Log(line);
        lock.lock();
    };
    // Notifications wait on the dialog: the transfers go on meanwhile.
    const auto notify = [&](std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text) {
        lock.unlock();
        Notify(a, b, code, text);
        lock.lock();
    };

    // A kept temporary file costs no notification.
    if (!wait([&] { return t.kept || t.fetching || t.failure; }))
        return false;
    if (t.kept) {
        task.state = 1;
        return true;
    }
    if (!t.fetching)
        std::rethrow_exception(t.failure);
    notify(0, 0, NotifyFileStart, nullptr);
    if (!wait([&] { return t.opened || t.failure; }))
        return false;
    if (!t.opened) {
        log_pending();
        std::rethrow_exception(t.failure);
    }
    // Without a length the file bar runs against the file's own size.
    notify(0, t.has_length ? t.length : static_cast<std::uint32_t>(task.size), NotifyFileSize,
           task.remote_name);
    // A 32-bit count that wraps, as the progress messages carry it.
    const std::uint32_t before = bytes_done_;
    for (;;) {
        if (!wait([&] {
                return !t.progress.empty() || !t.log_lines.empty() || t.ended || t.failure;
            }))
            return false;
        if (!t.log_lines.empty() && !t.ended) {
            log_pending();
            continue;
        }
        if (!t.progress.empty()) {
            // A transfer that ran ahead tells the bytes it had by its turn at once.
            const Transfer::Step step = t.progress.front();
            t.progress.pop_front();
            if (step.restart) {
                notify(0, static_cast<std::uint32_t>(step.bytes), NotifyFileSize, task.remote_name);
                continue;
            }
            const std::uint64_t received = step.bytes;
            bytes_done_ = before + static_cast<std::uint32_t>(received);
            notify(static_cast<std::uint32_t>(received), bytes_done_, NotifyProgress,
                   task.remote_name);
            continue;
        }
        if (!t.ended)
            std::rethrow_exception(t.failure);
        break;
    }
    // Count the file with its decoded size, which is what the overall range adds up.
    bytes_done_ = before + static_cast<std::uint32_t>(task.size);
    notify(static_cast<std::uint32_t>(t.received), bytes_done_, NotifyProgress, task.remote_name);
    log_pending();
    lock.unlock();
    if (IsCancelled())
        return false;
    task.state = 1;
    Notify(0, 0, NotifyFileDone, task.remote_name);
    return true;
}

PassResult Downloader::DownloadAll() {
    const DownloadTask* current = nullptr;
    TransferPool pool(*this);
    pool_ = &pool;
    struct Forget {
        TransferPool*& pool;
        ~Forget() { pool = nullptr; }
    } forget{pool_};
    // The player reads which file and, in the system's words, what went wrong; the address or
    // the path and the details are for the log.
    const auto fail_because = [&](const char* details, const std::string& words) {
        Log(texts::Fill(texts::kLogDownloadFailed, {details}));
        const std::string name = current ? current->remote_name : "";
        return Fail(words.empty() ? texts::Fill(texts::kDownloadFailed, {name})
                                  : texts::Fill(texts::kDownloadFailedBecause, {name, words}));
    };
    try {
        for (std::size_t i = 0; i < tasks_.size(); ++i) {
            current = tasks_[i].get();
            pool.Turn(i);
            if (!GiveTurn(pool[i]))
                return Cancelled();
        }
        if (IsCancelled())
            return Cancelled();
        Notify(0, 0, NotifyDownloadsDone, nullptr);
        return PassResult::Done;
    } catch (const pv::InternetError& e) {
        // The program is ending and cut the transfer off: that is a cancel, not a failure.
        if (IsCancelled())
            return Cancelled();
        return fail_because(e.what(), e.Words());
    } catch (const pv::FileError& e) {
        return fail_because(e.what(), e.Words());
    } catch (const TaskFailure& e) {
        for (const std::string& line : e.LogLines())
            Log(line);
        return Fail(texts::Fill(texts::kDownloadFailed, {current ? current->remote_name : ""}));
    } catch (const std::exception&) {
        return Fail(texts::Fill(texts::kDownloadFailed, {current ? current->remote_name : ""}));
    }
}
