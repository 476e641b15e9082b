#include "updater/engine/plan/digest_read_ahead.h"

#include "updater/engine/plan/digest_cache.h"

#include <algorithm>

DigestReadAhead::DigestReadAhead(std::vector<std::string> paths,
                                 std::vector<std::string> remembered, DigestCache* cache)
    : paths_(std::move(paths)), slots_(paths_.size()), cache_(cache) {
    std::size_t to_read = 0;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (paths_[i].empty())
            continue;
        if (!remembered[i].empty()) {
            slots_[i].digest = std::move(remembered[i]);
            slots_[i].state = Slot::Done;
            continue;
        }
        ++to_read;
    }
    // Not started for an unchanged client.
    if (to_read > 1)
        thread_ = std::thread([this] { Run(); });
}

DigestReadAhead::~DigestReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::string DigestReadAhead::Get(std::size_t i, const std::string& path) {
    if (paths_[i] != path)
        return GetFileMd5(path, cache_);
    std::unique_lock lock(mutex_);
    // A file listed twice is read for its first entry, which the plan has passed.
    consumer_ = std::max(consumer_, i);
    changed_.notify_all();
    for (;;) {
        Slot& slot = slots_[i];
        if (slot.state == Slot::Done)
            break;
        if (slot.state == Slot::Free) {
            Compute(i, lock);
            continue;
        }
        // The other thread has it: read the next free file meanwhile, or wait.
        const std::size_t next = NextFree(i + 1);
        if (next < slots_.size())
            Compute(next, lock);
        else
            changed_.wait(lock);
    }
    if (slots_[i].failure)
        std::rethrow_exception(slots_[i].failure);
    return slots_[i].digest;
}

std::size_t DigestReadAhead::NextFree(std::size_t from) const {
    const std::size_t end = std::min(slots_.size(), consumer_ + kWindow);
    for (std::size_t j = from; j < end; ++j)
        if (slots_[j].state == Slot::Free && !paths_[j].empty())
            return j;
    return slots_.size();
}

void DigestReadAhead::Compute(std::size_t i, std::unique_lock<std::mutex>& lock) {
    slots_[i].state = Slot::Taken;
    lock.unlock();
    std::string digest;
    std::exception_ptr failure;
    try {
        digest = GetFileMd5(paths_[i], cache_);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    slots_[i].digest = std::move(digest);
    slots_[i].failure = failure;
    slots_[i].state = Slot::Done;
    changed_.notify_all();
}

void DigestReadAhead::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        const std::size_t next = NextFree(consumer_);
        if (next < slots_.size())
            Compute(next, lock);
        else if (consumer_ + 1 >= slots_.size())
            return;
        else
            changed_.wait(lock);
    }
}
