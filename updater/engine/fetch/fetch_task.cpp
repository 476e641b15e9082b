#include "updater/engine/fetch/fetch_task.h"

#include "platform/win32/kernel/files.h"
#include "updater/engine/fetch/package_transfer.h"
#include "updater/engine/fetch/patch_apply.h"

TransferPool::Ran FetchTask(const FetchContext& context, Transfer& transfer,
                            CInternetSession& session, TransferPool& pool) {
    const DownloadTask& task = *transfer.task;
    try {
        // A temporary file left by an earlier run is taken when it is the file.
        if (_access(transfer.temporary.c_str(), 0) == 0 &&
            FileDigest(task.remote_name, transfer.temporary) == task.digest) {
            pool.Reused(transfer);
            return {};
        }
        pool.Fetching(transfer);
        // A patch from the installed file, when there is one, spares the whole package; one
        // that cannot be had or does not make the file leaves the whole package to be fetched.
        bool patch_told = false;
        if (!task.patch_from.empty() &&
            ApplyPatch(context, transfer, session, pool, patch_told) != PatchOutcome::Unusable)
            return {};
        return FetchPackage(context, transfer, session, pool, patch_told);
    } catch (UpdateFailure& failure) {
        pool.Failed(transfer, std::move(failure));
    } catch (const std::exception& e) {
        // What no stage foresaw (memory, most likely) fails the task without a story.
        pool.Failed(transfer, UpdateFailure(task.remote_name, e.what(), {}));
    }
    return {};
}
