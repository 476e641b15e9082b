#pragma once
// Digests of the files the plan will compare, read ahead on a second thread in the order the
// plan takes them, so that reading the next file overlaps comparing this one. The plan's own
// thread reads too when it would otherwise wait. Results, failures included, come back as if
// the plan had read each file itself when it reached it. It only computes: it touches no
// window and writes no log.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DigestCache;

class DigestReadAhead {
public:
    // paths: one per entry, empty where the plan reads no file; remembered: the digests the
    // cache answered for, which cost no read.
    DigestReadAhead(std::vector<std::string> paths, std::vector<std::string> remembered,
                    DigestCache* cache);
    ~DigestReadAhead();
    DigestReadAhead(const DigestReadAhead&) = delete;
    DigestReadAhead& operator=(const DigestReadAhead&) = delete;

    // The digest of entry i's file, at path; throws what reading it threw.
    std::string Get(std::size_t i, const std::string& path);

private:
    struct Slot {
        enum State { Free, Taken, Done } state = Free;
        std::string digest;
        std::exception_ptr failure;
    };
    // Reading never runs further ahead of the plan than this, so an entry that stops the check
    // leaves most of a large client unread.
    static constexpr std::size_t kWindow = 32;

    std::size_t NextFree(std::size_t from) const;
    void Compute(std::size_t i, std::unique_lock<std::mutex>& lock);
    void Run();

    const std::vector<std::string> paths_;
    std::vector<Slot> slots_;
    DigestCache* cache_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t consumer_ = 0;
    bool stop_ = false;
    std::thread thread_;
};
