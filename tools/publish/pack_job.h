#pragma once
// One job's work on a worker thread: its package, and then its patches.
#include "tools/publish/jobs.h"
#include "tools/publish/record.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace publish {

// Where a job's work goes, shared by every job of a publish.
struct JobPlace {
    const PackageRecord& record;
    std::filesystem::path packages;
    // The server tree that patches go into, and how many older versions they are made from
    // (none without history).
    std::filesystem::path tree;
    unsigned history = 0;
    // Nonzero once the publish should stop: the signal that asked (tools/publish/signals.h).
    const std::atomic<int>* stop = nullptr;
};

// Throws the publish's PublishFailure::Stopped once stop holds a signal.
void ThrowIfStopped(const std::atomic<int>* stop);

// Fills in md5 and either reused or a package at its part: the one in place when the record or
// its decoding shows that it holds the file, a copy of one that holds the same content under
// another name (a file moved to another folder), or the file compressed anew; then plans its
// patches. Counts each byte of the file once in bytes_done, however many times it is read.
void RunJob(Job& job, const JobPlace& place, std::atomic<std::uint64_t>& bytes_done);

} // namespace publish
