#include "updater/engine/fetch/transfer_pool.h"

#include "platform/services/net.h"
#include "product/texts.h"

#include <algorithm>

TransferPool::TransferPool(std::vector<Transfer> transfers, std::vector<CInternetSession*> sessions,
                           CancelSignal& cancel, Runner run)
    : cancel_(cancel), run_(std::move(run)), sessions_(std::move(sessions)),
      transfers_(std::move(transfers)) {
    waking_.emplace(cancel_, [this] {
        // Taken and left, so that a worker about to wait sees the flag or hears this.
        { std::lock_guard<std::mutex> lock(mutex_); }
        worker_wait_.notify_all();
    });
    const std::size_t connections = std::min(sessions_.size(), transfers_.size());
    // With one connection nothing runs ahead: each package is asked for in its turn, as one
    // transfer after another always did.
    ahead_ = sessions_.size() == 1 ? 1 : transfers_.size();
    live_ = static_cast<int>(connections);
    for (std::size_t c = 0; c < connections; ++c)
        threads_.emplace_back([this, c] { Connect(*sessions_[c]); });
}

TransferPool::~TransferPool() {
    Stop();
}

void TransferPool::Turn(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    turn_ = index;
    transfers_[index].in_turn = true;
    connections_.notify_all();
}

void TransferPool::Stop() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_.store(1, std::memory_order_relaxed);
        connections_.notify_all();
        connections_.wait_for(lock, std::chrono::milliseconds(500), [&] { return running_ == 0; });
        if (running_ > 0)
            for (std::size_t c = 0; c < threads_.size(); ++c)
                sessions_[c]->Abort();
    }
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

template <class F> void TransferPool::Change(F change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    worker_wait_.notify_all();
}

void TransferPool::Answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    answered_ = true;
}

void TransferPool::Fetching(Transfer& t) {
    Change([&] { t.fetching = true; });
}

void TransferPool::Opened(Transfer& t, bool has_length, std::uint32_t length) {
    Change([&] {
        t.opened = true;
        t.has_length = has_length;
        t.length = length;
    });
}

void TransferPool::Progress(Transfer& t, std::uint64_t received) {
    Change([&] { Tell(t, received); });
}

void TransferPool::Reopened(Transfer& t, std::uint32_t length) {
    Change([&] {
        t.progress.push_back({true, length});
        t.told = 0;
    });
}

void TransferPool::Reused(Transfer& t) {
    Change([&] { t.reused = true; });
}

void TransferPool::Log(Transfer& t, std::string line) {
    Change([&] { t.log_lines.push_back(std::move(line)); });
}

void TransferPool::Ended(Transfer& t, std::uint64_t received, std::vector<std::string> log_lines) {
    Change([&] {
        t.ended = true;
        t.received = received;
        for (std::string& line : log_lines)
            t.log_lines.push_back(std::move(line));
    });
}

void TransferPool::Failed(Transfer& t, UpdateFailure failure) {
    Change([&] {
        if (t.arrived != t.told)
            Tell(t, t.arrived);
        t.failure.emplace(std::move(failure));
    });
}

TransferPool::Retry TransferPool::WaitToRetry(Transfer& t, std::size_t& retries, std::uint64_t from,
                                              const std::string& why, int asked_seconds) {
    if (retries == std::size(kRetryWaits) || cancel_.IsCancelled() || Stopping())
        return Retry::Spent;
    const int seconds = std::max(kRetryWaits[retries++], asked_seconds);
    Log(t, texts::Fill(texts::kLogRetry, {std::to_string(seconds), std::to_string(from), why}));
    std::unique_lock<std::mutex> lock(mutex_);
    return connections_.wait_for(lock, std::chrono::seconds(seconds), [&] { return Stopping(); })
               ? Retry::Stopped
               : Retry::Go;
}

bool TransferPool::GiveBack(Transfer& t, bool waited) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_ <= 1 || Stopping() || (waited && !answered_))
        return false;
    // Counted out at once, so that two turned away together never leave none.
    --live_;
    t.stage = Transfer::Stage::Waiting;
    first_waiting_ = std::min(first_waiting_, static_cast<std::size_t>(&t - transfers_.data()));
    return true;
}

// Under the lock.
void TransferPool::Tell(Transfer& t, std::uint64_t received) {
    if (!t.in_turn && !t.progress.empty() && !t.progress.back().restart)
        t.progress.back().bytes = received;
    else
        t.progress.push_back({false, received});
    t.told = received;
}

// The next task to start, in the queue's order, once it may: the memory its decoder needs is
// free (or nothing else holds any) and a task before it under the same temporary file has
// settled. kNone when every task has settled or the pass stops.
std::size_t TransferPool::Take(std::unique_lock<std::mutex>& lock) {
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
            const bool turn =
                t.after == Transfer::kNone || transfers_[t.after].stage == Transfer::Stage::Settled;
            if (turn && (t.memory <= memory_free_ || memory_free_ == kMemory)) {
                t.stage = Transfer::Stage::Running;
                ++running_;
                return first_waiting_;
            }
        }
        // A transfer that ends may free memory, settle a task waited for, or give one back.
        connections_.wait(lock);
    }
}

void TransferPool::Connect(CInternetSession& session) {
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
        Ran ran = run_(t, session, *this);
        stays = ran.stays;
        if (finishing.joinable())
            finishing.join();
        lock.lock();
        if (!ran.finishing) {
            Settle(t, memory);
            continue;
        }
        finishing = std::thread([this, &t, memory, finish = std::move(ran.finishing)] {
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
void TransferPool::Settle(Transfer& t, std::uint64_t memory) {
    memory_free_ += memory;
    --running_;
    if (t.stage == Transfer::Stage::Running)
        t.stage = Transfer::Stage::Settled;
    connections_.notify_all();
}
