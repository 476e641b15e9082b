// Giving events in turn: the worker's side of the pool. Transfers run ahead of the worker, but
// what the dialog, the log and the lobby hear of each task comes in the queue's order, as one
// transfer after another would tell it.
#include "updater/engine/fetch/transfer_pool.h"
#include "updater/engine/update_sink.h"
#include "updater/log/update_log.h"

bool TransferPool::GiveTurn(std::size_t index, const Notify& notify_dialog,
                            std::uint32_t& bytes_done) {
    Transfer& t = transfers_[index];
    DownloadTask& task = *t.task;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto wait = [&](auto ready) {
        worker_wait_.wait(lock, [&] { return cancel_.IsCancelled() || ready(); });
        return !cancel_.IsCancelled();
    };
    // What the transfer logged on its way (its retries), given before what follows it.
    const auto log_pending = [&] {
        const std::vector<std::string> lines = std::move(t.log_lines);
        t.log_lines.clear();
        lock.unlock();
        for (const std::string& line : lines)
            ::Log(line);
        lock.lock();
    };
    // Notifications wait on the dialog: the transfers go on meanwhile.
    const auto notify = [&](std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text) {
        lock.unlock();
        notify_dialog(a, b, code, text);
        lock.lock();
    };
    const auto fail = [&] {
        UpdateFailure failure = std::move(*t.failure);
        t.failure.reset();
        throw failure;
    };

    // A temporary file from an earlier run costs no notification.
    if (!wait([&] { return t.reused || t.fetching || t.failure; }))
        return false;
    if (t.reused) {
        task.fetched = true;
        return true;
    }
    if (!t.fetching)
        fail();
    notify(0, 0, NotifyFileStart, nullptr);
    if (!wait([&] { return t.opened || t.failure; }))
        return false;
    if (!t.opened) {
        log_pending();
        fail();
    }
    // Without a length the file bar runs against the file's own size.
    notify(0, t.has_length ? t.length : static_cast<std::uint32_t>(task.size), NotifyFileSize,
           task.remote_name.c_str());
    // A 32-bit count that wraps, as the progress messages carry it.
    const std::uint32_t before = bytes_done;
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
                notify(0, static_cast<std::uint32_t>(step.bytes), NotifyFileSize,
                       task.remote_name.c_str());
                continue;
            }
            const std::uint64_t received = step.bytes;
            bytes_done = before + static_cast<std::uint32_t>(received);
            notify(static_cast<std::uint32_t>(received), bytes_done, NotifyProgress,
                   task.remote_name.c_str());
            continue;
        }
        if (!t.ended)
            fail();
        break;
    }
    // Count the file with its decoded size, which is what the overall range adds up.
    bytes_done = before + static_cast<std::uint32_t>(task.size);
    notify(static_cast<std::uint32_t>(t.received), bytes_done, NotifyProgress,
           task.remote_name.c_str());
    log_pending();
    lock.unlock();
    if (cancel_.IsCancelled())
        return false;
    task.fetched = true;
    notify_dialog(0, 0, NotifyFileDone, task.remote_name.c_str());
    return true;
}
