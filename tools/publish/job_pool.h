#pragma once
// The workers of a publish: they pack and patch, and touch nothing else; the thread that
// starts them waits, draws the progress and takes the stop signals.
#include "tools/publish/jobs.h"
#include "tools/publish/pack_job.h"
#include "tools/publish/progress.h"

#include <vector>

namespace publish {

// Runs every job on threads workers, the largest first, so that the last file to finish is a
// small one. The first failure of a job stops the others from starting theirs, and is thrown
// once all have ended, unless place.stop asked to stop, which is thrown instead.
void RunJobs(std::vector<Job>& jobs, unsigned threads, const JobPlace& place, Progress& progress);

} // namespace publish
