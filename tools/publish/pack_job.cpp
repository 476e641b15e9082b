/*
 * Decides on a worker thread how a job gets its package, trying the cheapest way first: keep the
 * one in place, copy one with equal content, or compress the source. New packages go only to the
 * job's temporary path, to be placed later by other code. The job and its part belong to this
 * call, while the record, the stop flag and the byte counter are shared.
 */
#include "tools/publish/pack_job.h"

#include "format/server.h"
#include "tools/publish/failure.h"
#include "tools/publish/pack.h"
#include "tools/publish/patches.h"
#include "tools/publish/signals.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace publish {
namespace {

void PackJob(Job& job, const JobPlace& place, std::atomic<std::uint64_t>& bytes_done) {
    // Checked at every megabyte read, so a stop waits for one piece of work at most.
    const auto check = [stop = place.stop] { ThrowIfStopped(stop); };
    check();
    std::uint64_t reported = 0;
    const ProgressFn progress = [&](std::uint64_t n) {
        check();
        // Caps the count at the job's size. For a file of 100 bytes, hashing adds 100 and
        // compressing it afterwards adds 0; if nothing was read, done adds all 100 at once.
        const std::uint64_t counted = std::min(n, job.size - reported);
        reported += counted;
        bytes_done += counted;
    };
    const auto done = [&] { progress(job.size); };
    const PackageRecord& record = place.record;
    std::string source_md5;
    if (const RecordEntry* known = record.Trusted(job.name, job.package)) {
        // A different size already proves that the content changed, so the source is not hashed
        // here and source_md5 stays empty.
        if (known->size == job.size) {
            source_md5 = DigestFile(job.source, progress);
            if (source_md5 == known->md5) {
                job.md5 = source_md5;
                job.reused = true;
                return done();
            }
        }
    } else if (fs::exists(job.package)) {
        source_md5 = DigestFile(job.source, progress);
        if (PackageHolds(job.package, job.size, source_md5)) {
            job.md5 = source_md5;
            job.reused = true;
            return done();
        }
    }
    // Equal content needs equal size, so a file whose size is not in the record is spared an extra
    // reading.
    if (record.HasSize(job.size)) {
        if (source_md5.empty()) {
            source_md5 = DigestFile(job.source, progress);
        }
        if (const auto other = record.WithContent(job.size, source_md5, place.packages)) {
            job.package_size =
                CopyPackage(place.packages / PackageFileName(*other), job.part->Temporary());
            job.md5 = source_md5;
            job.copied_from = *other;
            return done();
        }
    }
    const PackedFile packed = PackFile(job.source, job.part->Temporary(), progress);
    // Catches a source that changed since its size was taken or since it was hashed above, before
    // its package can be placed.
    if (packed.size != job.size || (!source_md5.empty() && packed.md5 != source_md5)) {
        throw PublishFailure(kFailed,
                             job.source.string() + ": changed while it was being published");
    }
    job.md5 = packed.md5;
    job.package_size = packed.package_size;
    done();
}

} // namespace

void ThrowIfStopped(const std::atomic<int>* stop) {
    if (stop == nullptr) {
        return;
    }
    // Relaxed order is enough, as only the number itself is read and no other data depends on it.
    if (const int signal = stop->load(std::memory_order_relaxed); signal != 0) {
        throw PublishFailure::Stopped(signal, "stopped by " + SignalName(signal) +
                                                  "; nothing was published, and its temporary "
                                                  "files are removed");
    }
}

void RunJob(Job& job, const JobPlace& place, std::atomic<std::uint64_t>& bytes_done) {
    PackJob(job, place, bytes_done);
    // Has to come after PackJob: planning reads the job's md5 and reused flag, and limits new
    // patches by its package_size.
    if (place.history > 0)
        PlanPatches(job, place.tree, place.history, [stop = place.stop] { ThrowIfStopped(stop); });
}

} // namespace publish
