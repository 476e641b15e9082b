#pragma once
// The connections of one download pass: threads that take the tasks in the queue's order, each
// on a session of its own, within a bound on the decoders' memory, and collect each task's
// events until the worker gives them in the task's turn (turn.cpp).
//
// Threads: the pool's lock guards every transfer's events and the schedule. The connections
// wait on one condition for a task they may take; the worker waits on another for its task's
// next event, which a cancel (CancelSignal) also ends.
#include "updater/engine/fetch/transfer.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CInternetSession;

class TransferPool {
public:
    // The most memory the transfers' decoders may hold at once. A transfer waits for its part
    // before it starts (the first in the queue's order always gets it), so several large files
    // never each hold a dictionary beyond this.
    static constexpr std::uint64_t kMemory = 64u << 20;

    // What a transfer came to on its connection: the end of its decoding and the flush, to run
    // beside the connection's next transfer (empty when none is left), and whether the
    // connection stays (false once it gave its task back, see GiveBack).
    struct Ran {
        bool stays = true;
        std::function<void()> finishing;
    };
    using Runner = std::function<Ran(Transfer&, CInternetSession&, TransferPool&)>;

    // Starts a connection on each session, as many as there are transfers at most, each running
    // run for the tasks it takes.
    TransferPool(std::vector<Transfer> transfers, std::vector<CInternetSession*> sessions,
                 CancelSignal& cancel, Runner run);
    ~TransferPool();
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    std::size_t Size() const { return transfers_.size(); }
    const DownloadTask& TaskAt(std::size_t index) const { return *transfers_[index].task; }

    // The worker's turn has come to this task.
    void Turn(std::size_t index);
    // The worker's side: gives one task's events in its turn through notify, waiting for those
    // still to come, and throws its failure. False when the pass is cancelled. bytes_done is the
    // overall count, which it moves on.
    using Notify = std::function<void(std::uint32_t, std::uint32_t, std::int32_t, const char*)>;
    bool GiveTurn(std::size_t index, const Notify& notify, std::uint32_t& bytes_done);

    // Ends every transfer: those receiving stop at their next block and remove what they
    // wrote; one that waits on a silent server is cut off after a moment. Then the connections
    // end. Safe to repeat.
    void Stop();
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed) != 0; }

    // What the connections tell of a transfer.
    void Answered();
    void Fetching(Transfer& t);
    void Opened(Transfer& t, bool has_length, std::uint32_t length);
    void Progress(Transfer& t, std::uint64_t received);
    // The answer after a patch that did not make the file: the bars start again from it.
    void Reopened(Transfer& t, std::uint32_t length);
    void Reused(Transfer& t);
    void Log(Transfer& t, std::string line);
    void Ended(Transfer& t, std::uint64_t received, std::vector<std::string> log_lines);
    void Failed(Transfer& t, UpdateFailure failure);

    // Before a transfer asks again, from byte from, after it broke off or was turned away:
    // logs why, in the task's turn, and waits the retry's time, or the seconds the server
    // asked for when they are longer. Spent when no retry is left or the pass is ending,
    // Stopped when the pass stops during the wait.
    enum class Retry { Go, Spent, Stopped };
    Retry WaitToRetry(Transfer& t, std::size_t& retries, std::uint64_t from, const std::string& why,
                      int asked_seconds = 0);

    // A request that the server turned away, or left unanswered (waited: for the stall time)
    // while it has answered another connection, goes back to the queue for another connection,
    // and its connection ends: a server that takes fewer connections than the settings still
    // serves every file, even once the connection it serves has nothing left to ask. Each time
    // one connection fewer is left, and the last does not give up; a server that answers
    // nobody within the stall time fails the task after that time, as one transfer would.
    bool GiveBack(Transfer& t, bool waited);

private:
    void Tell(Transfer& t, std::uint64_t received);
    template <class F> void Change(F change);
    std::size_t Take(std::unique_lock<std::mutex>& lock);
    void Connect(CInternetSession& session);
    void Settle(Transfer& t, std::uint64_t memory);

    CancelSignal& cancel_;
    Runner run_;
    std::vector<CInternetSession*> sessions_;
    std::mutex mutex_;
    // The worker's wait for its task's next event.
    std::condition_variable worker_wait_;
    // The connections' wait for a task they may take, and Stop's for the transfers to end.
    std::condition_variable connections_;
    std::vector<Transfer> transfers_;
    std::vector<std::thread> threads_;
    std::size_t first_waiting_ = 0;
    std::size_t turn_ = 0;
    std::size_t ahead_ = 0;
    std::uint64_t memory_free_ = kMemory;
    int running_ = 0;
    int live_ = 0;
    // Whether the server has answered any connection, for telling a busy server from a dead one.
    bool answered_ = false;
    std::atomic<std::int32_t> stopping_{0};
    // Last: a cancel wakes the worker only while everything above is there.
    std::optional<CancelSignal::Waking> waking_;
};
