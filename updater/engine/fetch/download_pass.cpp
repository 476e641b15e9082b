#include "updater/engine/fetch/download_pass.h"

#include "format/coder.h"
#include "format/package_stream.h"
#include "platform/base/ascii.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/file_helpers.h"
#include "product/texts.h"
#include "updater/engine/fetch/fetch_task.h"
#include "updater/engine/fetch/kept_package.h"
#include "updater/engine/fetch/patch_apply.h"
#include "updater/engine/plan/plan.h"
#include "updater/engine/update_sink.h"
#include "updater/log/update_log.h"

#include <algorithm>
#include <unordered_map>

namespace {

// A notification's text holds at most 511 bytes.
constexpr std::size_t kNotifyTextMax = 511;

// Each task's transfer as the pool schedules it: its temporary file, the memory its decoder
// holds, and the task before it under the same temporary file.
std::vector<Transfer> PlanTransfers(const FetchContext& context,
                                    const std::vector<std::unique_ptr<DownloadTask>>& tasks) {
    std::vector<Transfer> transfers(tasks.size());
    // Two tasks under one temporary file (names that differ in case alone, or one listed
    // twice) take their turns, as they would one after another.
    std::unordered_map<std::string, std::size_t> last_under;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        Transfer& t = transfers[i];
        t.task = tasks[i].get();
        t.temporary = TemporaryPath(context.temp_folder, *t.task);
        t.by_content = t.task->content_addressed;
        t.memory = PackageStream::MemoryFor(static_cast<std::uint32_t>(t.task->size));
        // A patch's window and the old version read into it come on top.
        if (!t.task->patch_from.empty())
            t.memory += PatchMemory(
                InstalledSize(InstalledPath(context.install_folder, t.task->local_name)),
                static_cast<std::uint32_t>(t.task->size));
        std::string key = t.temporary;
        std::transform(key.begin(), key.end(), key.begin(), pv::AsciiLower);
        const auto [earlier, first] = last_under.try_emplace(std::move(key), i);
        if (!first) {
            t.after = earlier->second;
            earlier->second = i;
        }
    }
    return transfers;
}

} // namespace

PassResult RunDownloadPass(const FetchContext& context,
                           const std::vector<std::unique_ptr<DownloadTask>>& tasks,
                           const std::vector<CInternetSession*>& sessions, CancelSignal& cancel,
                           const TransferPool::Notify& notify, std::uint32_t& bytes_done,
                           std::string& failure_text) {
    std::vector<Transfer> transfers = PlanTransfers(context, tasks);
    // What was kept of packages that this pass does not fetch, or long ago, only takes space.
    std::vector<std::string> temporaries;
    for (const Transfer& t : transfers)
        temporaries.push_back(t.temporary);
    KeptPackage::RemoveStale(context.temp_folder, temporaries, pv::FileClockNow());

    TransferPool pool(std::move(transfers), sessions, cancel,
                      [&context](Transfer& t, CInternetSession& session, TransferPool& p) {
                          return FetchTask(context, t, session, p);
                      });
    const DownloadTask* current = nullptr;
    const auto cancelled = [&] {
        pool.Stop();
        notify(0, 0, NotifyCancelled, nullptr);
        return PassResult::Cancelled;
    };
    const auto fail = [&](const std::string& text) {
        // The box that the failure brings up may stay a while: nothing runs on behind it.
        pool.Stop();
        failure_text = pv::MbCut(text, kNotifyTextMax);
        notify(0, 0, NotifyFailed, failure_text.c_str());
        return PassResult::Failed;
    };
    try {
        for (std::size_t i = 0; i < pool.Size(); ++i) {
            current = &pool.TaskAt(i);
            pool.Turn(i);
            if (!pool.GiveTurn(i, notify, bytes_done))
                return cancelled();
        }
        if (cancel.IsCancelled())
            return cancelled();
        notify(0, 0, NotifyDownloadsDone, nullptr);
        return PassResult::Done;
    } catch (const UpdateFailure& failure) {
        // The program is ending and cut the transfer off: that is a cancel, not a failure.
        if (failure.FromNetwork() && cancel.IsCancelled())
            return cancelled();
        // The player reads which file and, in the system's words, what went wrong; the
        // address or the path and the details are for the log.
        for (const std::string& line : failure.LogLines())
            Log(line);
        return fail(failure.Told());
    } catch (const std::exception&) {
        return fail(texts::Fill(texts::kDownloadFailed, {current ? current->remote_name : ""}));
    }
}
