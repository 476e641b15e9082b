/*
 * Spreads the jobs over worker threads that draw indexes from one shared counter, while the
 * calling thread redraws the progress until the last worker has left. The mutex guards the
 * finished count, the running count and the first failure; the byte count is atomic because jobs
 * advance it without the lock.
 */
#include "tools/publish/job_pool.h"

#include "tools/publish/signals.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace publish {

void RunJobs(std::vector<Job>& jobs, unsigned threads, const JobPlace& place, Progress& progress) {
    std::vector<Job*> order;
    for (auto& job : jobs) {
        order.push_back(&job);
    }
    // Sorts pointers, so the caller's vector keeps its order: sizes 5, 90, 40 run as 90, 40, 5.
    std::stable_sort(order.begin(), order.end(),
                     [](const Job* a, const Job* b) { return a->size > b->size; });

    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes_done{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t files_done = 0;
    std::size_t running = threads;
    std::exception_ptr failure;

    // The one catch of a worker thread: its job's failure goes to the thread that waits.
    auto worker = [&] {
        for (;;) {
            {
                // This lock's block ends before the job runs, and before the exit path below locks
                // the same mutex again.
                std::lock_guard lock(mutex);
                if (failure) {
                    break;
                }
            }
            const std::size_t i = next++;
            if (i >= order.size()) {
                break;
            }
            std::exception_ptr error;
            try {
                RunJob(*order[i], place, bytes_done);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            // A failed job counts as done too.
            ++files_done;
            if (error && !failure) {
                failure = error;
            }
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    };

    std::vector<std::thread> pool;
    {
        const StopSignalsBlocked blocked;
        for (unsigned i = 0; i < threads; ++i) {
            pool.emplace_back(worker);
        }
    }
    {
        std::unique_lock lock(mutex);
        // Bytes advance without a notification, so the timed wait redraws at least about every 200
        // ms; a spurious wakeup only redraws early.
        while (running > 0) {
            progress.Update(files_done, bytes_done);
            changed.wait_for(lock, std::chrono::milliseconds(200));
        }
        progress.Update(files_done, bytes_done);
    }
    for (auto& thread : pool) {
        thread.join();
    }
    progress.Finish();
    // After the joins no worker can touch the failure, so it is read without the lock.
    ThrowIfStopped(place.stop);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace publish
