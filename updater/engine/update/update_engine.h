#pragma once
// The update after the plan: the queue of the plan's files and the worker that runs the
// download pass (updater/engine/fetch) and then, if it was done, the installation pass
// (updater/engine/install), and tells the lobby. The dialog opens the engine with the
// settings, queues the plan, and Start runs the worker. The worker reports only through
// UpdateSink::UpdateNotify and the log: inside the stages a failure is an UpdateFailure,
// caught only at the edge of the thread it arose on, which logs it and sends the notification.
//
// Threads: everything but the two passes runs on the user-interface thread. Tasks are all
// queued before Start; the passes then read the list without the lock. During the download
// pass up to the settings' number of connections, each a thread with an HTTP session of its
// own, fetch and decode packages in the queue's order, running ahead of the worker; they
// tell nobody anything, but leave each task's events with the worker, which gives them in the
// task's turn. So the dialog, the log and the lobby see what one transfer after another would
// show. The cancel flag and the last notification's code are the only values the worker shares
// with the user-interface thread while it runs. The engine is never freed while its worker
// runs: Shutdown, which the destructor calls, stops the worker and waits for it.
#include "platform/base/wintypes.h"
#include "updater/engine/fetch/cancel_signal.h"
#include "updater/engine/fetch/download_pass.h"
#include "updater/engine/fetch/transfer.h"
#include "updater/engine/plan/plan.h"
#include "updater/engine/settings.h"
#include "updater/engine/task.h"
#include "updater/log/executable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CInternetSession;
class Lobby;
class UpdateSink;

class UpdateEngine {
public:
    UpdateEngine();
    ~UpdateEngine();
    UpdateEngine(const UpdateEngine&) = delete;
    UpdateEngine& operator=(const UpdateEngine&) = delete;

    // Keeps the target, the base URL (with a "/" added when it lacks one), the two folders (the
    // install folder ending in its separator, which names below it follow at once) and
    // the settings, creates the temporary folder when it is missing (one level), and creates
    // an internet session for each connection with the settings' stall time. False, changing
    // nothing, when no target is given.
    bool Open(UpdateSink* target, const char* base_url, const char* temp_folder,
              const char* install_folder, const Settings& settings = {});

    // The lobby the installation pass tells of its end; with none (the default) it tells
    // nobody. Set before Start; the lobby must outlive the worker.
    void SetLobby(Lobby* lobby) { lobby_ = lobby; }

    // Queues a task; the local name is the remote name when none is given. False, with
    // nothing queued, when there is no remote name or a text is longer than 63 bytes, as the
    // plan refuses them.
    bool AddTask(const char* remote_name, std::uint32_t size, const char* digest,
                 const char* local_name = nullptr);
    // Gives the task queued last a patch from the installed file: false, changing nothing,
    // when there is no task or the digest is longer than 63 bytes.
    bool SetLastTaskPatch(const ManifestPatch& patch);
    // Queues a task for each of the plan's files, in order, with its patch.
    void Queue(const UpdatePlan& plan);

    // Starts the worker. Called once, after every task has been queued.
    void Start();
    // Deletes every task. The task counter keeps counting.
    void ClearTasks();

    // The download pass. Every file that cannot be had (an error status, an error page, a body
    // cut short) fails the pass at that file, once the files before it have been told; the
    // transfers ahead of it stop and leave nothing half written. Each package is decoded into
    // its temporary file while it arrives. Worker thread only.
    PassResult DownloadAll();
    // The installation pass, told to the dialog and the lobby. Worker thread only.
    void Install();

    // The user-interface thread's Cancel: the worker stops at once, and the transfers at their
    // next block (one waiting on a silent server is cut off within a second).
    void Cancel() { cancel_.Cancel(); }
    bool IsCancelled() const { return cancel_.IsCancelled(); }
    // From now on no installation pass starts; one under way finishes. For the window's end,
    // which must not see files installed behind it. Safe from any thread.
    void RefuseInstall() { install_refused_.store(1, std::memory_order_relaxed); }
    bool IsInstallRefused() const { return install_refused_.load(std::memory_order_relaxed) != 0; }
    // The code of the last notification the download pass sent (0 before the first); the
    // installation pass's are not counted.
    std::int32_t LastNotification() const {
        return last_notification_.load(std::memory_order_relaxed);
    }
    // What the run came to, for the last line of its log. Written by the worker before the
    // notification that ends its pass (NotifyFailed, NotifyInstallDone), read once it has been
    // handled or the worker has ended: the files the installation pass moved into place (-1
    // until it has ended) and those it left out, and the text of the failure.
    int GetInstalledCount() const { return installed_count_; }
    int GetLeftOutCount() const { return left_out_count_; }
    const std::string& GetFailureText() const { return failure_text_; }

    // For the program's exit: sets the cancel flag, aborts a transfer in progress (the download
    // pass then ends as cancelled, without a failure notification) and waits until the worker
    // has ended. An installation pass under way finishes its moves first. Safe to repeat.
    void Shutdown();

    // The session of the manifest's request and of the first connection; null before Open.
    CInternetSession* GetSession() const {
        return sessions_.empty() ? nullptr : sessions_[0].get();
    }

    std::size_t GetTaskCount() const { return tasks_.size(); }
    const DownloadTask& GetTask(std::size_t index) const { return *tasks_[index]; }
    std::int32_t GetTaskCounter() const { return task_counter_; }
    const std::string& GetBaseUrl() const { return base_url_; }
    const Settings& GetSettings() const { return settings_; }
    // The install and download folders as the plan sees them, for the check's context.
    InstallPlace Place() const { return {install_folder_, temp_folder_, OwnIniName()}; }

    // The clock that progress is paced by, in milliseconds (GetTickCount64 when empty); tests
    // set their own. The transfers' threads look at it, each once for every block received, so
    // it must be safe from any thread. Set before Start.
    void SetProgressClock(std::function<std::int64_t()> clock) {
        progress_clock_ = std::move(clock);
    }
    static constexpr std::int64_t kProgressInterval = ::kProgressInterval;

    // The update's id from the command line, which the installation pass tells the lobby (0
    // tells nobody). Set before Start.
    void SetUpdateId(std::int32_t update_id) { update_id_ = update_id; }

private:
    // The worker's body.
    void Work();
    // Sends a notification; the download pass's codes are kept as the last first.
    void Notify(std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text);
    void NotifyUncounted(std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text);

    std::int32_t task_counter_ = 0;
    // A 32-bit count that wraps, as the progress messages carry it.
    std::uint32_t bytes_done_ = 0;
    std::atomic<std::int32_t> last_notification_{0};
    std::vector<std::unique_ptr<DownloadTask>> tasks_;
    std::mutex tasks_lock_;
    std::thread worker_thread_;
    CancelSignal cancel_;
    std::atomic<std::int32_t> install_refused_{0};
    UpdateSink* target_ = nullptr;
    Lobby* lobby_ = nullptr;
    std::int32_t update_id_ = 0;
    std::string base_url_;
    std::string temp_folder_;
    std::string install_folder_;
    // One session for each connection, made by Open; the first also fetched the manifest.
    std::vector<std::unique_ptr<CInternetSession>> sessions_;
    Settings settings_;
    std::function<std::int64_t()> progress_clock_;
    int installed_count_ = -1;
    int left_out_count_ = 0;
    std::string failure_text_;
};
