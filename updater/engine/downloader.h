#pragma once
// The update engine's queue and its worker. The dialog opens the engine with the settings,
// queues the plan's files (one task each), and Start runs the worker: the download pass
// (DownloadAll), then, if it was done, the installation pass (Install). The worker reports
// only through UpdateSink::UpdateNotify and the log: inside it a failure is an exception that
// carries its text, caught once at the pass's edge, which logs it and sends the notification.
//
// Threads: everything but the two passes runs on the user-interface thread. Tasks are all
// queued before Start; the passes then read the list without the lock. During the download
// pass up to the settings' number of connections, each a thread with an HTTP session of its
// own, fetch and decode packages in the queue's order, running ahead of the worker; they
// tell nobody anything, but leave each task's events with the worker, which gives them in the
// task's turn. So the dialog, the log and the lobby see what one transfer after another would
// show. The cancel flag and the last notification code are the only values the worker shares
// with the user-interface thread while it runs. The engine is never freed while its worker
// runs: Shutdown, which the destructor calls, stops the worker and waits for it.
#include "platform/base/wintypes.h"
#include "updater/engine/kept_package.h"
#include "updater/engine/plan/digest_cache.h"
#include "updater/engine/plan/plan.h"
#include "updater/engine/settings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CInternetSession;
class Lobby;
class UpdateSink;

// One file to fetch and install. Each text holds at most 63 bytes and its terminating zero.
struct DownloadTask {
    std::int32_t sequence = 0; // 1 for the first task queued, never reused
    std::int32_t size = 0;     // bytes of the decoded file: the manifest's filesize
    std::int32_t state = 0;    // 1 once its temporary file is in place
    char digest[64] = {};      // expected digest text of the decoded file
    char remote_name[64] = {}; // the name on the server, in URLs, notifications and messages
    char local_name[64] = {};  // path below the temporary and the install folder
    // A patch from the installed file, tried before the whole package: the digest of the
    // version it starts from (empty for none) and its size on the server.
    char patch_from[64] = {};
    std::uint32_t patch_size = 0;
    // Its package is also at its address by content, where caches may answer for it.
    bool content_addressed = false;
};

// How a pass ended.
enum class PassResult {
    Done,      // the installation pass is to run (after the download pass), or has run
    Failed,    // a failure notification has been sent
    Cancelled, // the cancel notification has been sent
};

class Downloader {
public:
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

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
    // nothing queued, when there is no remote name or a text is longer than 63 bytes.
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
    // The installation pass. Worker thread only.
    void Install();

    // The user-interface thread's Cancel: the worker stops at once, and the transfers at their
    // next block (one waiting on a silent server is cut off within a second).
    void Cancel();
    bool IsCancelled() const { return cancel_.load(std::memory_order_relaxed) != 0; }
    // From now on no installation pass starts; one under way finishes. For the window's end,
    // which must not see files installed behind it. Safe from any thread.
    void RefuseInstall() { install_refused_.store(1, std::memory_order_relaxed); }
    bool IsInstallRefused() const { return install_refused_.load(std::memory_order_relaxed) != 0; }
    // The code of the last notification the download pass sent (0 before the first).
    std::int32_t GetState() const { return state_.load(std::memory_order_relaxed); }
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
    std::uint32_t GetBytesDone() const { return bytes_done_; }
    const std::string& GetBaseUrl() const { return base_url_; }
    const std::string& GetTempFolder() const { return temp_folder_; }
    const std::string& GetInstallFolder() const { return install_folder_; }
    const Settings& GetSettings() const { return settings_; }
    // The install and download folders as the plan sees them.
    InstallPlace Place() const;
    // How the check's digest cache is opened: the settings' limits, and the clock it goes by,
    // which tests may set.
    DigestCache::Options& DigestCacheOptions() { return digest_cache_options_; }
    const DigestCache::Options& DigestCacheOptions() const { return digest_cache_options_; }

    // The clock that progress is paced by, in milliseconds (GetTickCount64 when empty); tests
    // set their own. The transfers' threads look at it, each once for every block received, so
    // it must be safe from any thread. Set before Start.
    void SetProgressClock(std::function<std::int64_t()> clock) {
        progress_clock_ = std::move(clock);
    }
    // A file's progress reaches the window at most once in this time, besides its first and its
    // last: the bars are repainted far less often than blocks arrive.
    static constexpr std::int64_t kProgressInterval = 33;

    // Written by start-up; UpdateId is read by the installation pass.
    std::string ManifestName;
    std::int32_t UpdateId = 0;

    // The most memory the transfers' decoders may hold at once. A transfer waits for its part
    // before it starts (the first in the queue's order always gets it), so several large files
    // never each hold a dictionary beyond this.
    static constexpr std::uint64_t kTransferMemory = 64u << 20;

private:
    struct OpenedPackage;
    struct Transfer;
    class TransferPool;
    // The worker's body.
    void Work();
    // Sends a notification; the download pass's codes are kept as the state first.
    void Notify(std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text);
    void NotifyUnstored(std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text);
    PassResult Fail(const std::string& text);
    PassResult Cancelled();
    // A task's transfer, on a connection's thread: its temporary file from an earlier run taken
    // as it is when its digest fits, else its package fetched, all but the end of its decoding
    // and the flush, which it leaves in finishing. False when the connection is to end because
    // the server would not answer it while it answered others.
    bool RunTransfer(Transfer& transfer, CInternetSession& session, TransferPool& pool,
                     std::function<void()>& finishing);
    // One package: its request answered with something that may be a package (its status and
    // its first block checked), then its bytes decoded into its temporary file.
    // With resume, only the rest of the kept version is asked for: the answer starts at the
    // first byte not kept, or at the package's first when the server sends it whole.
    // by_content: at the package's address by content, where caches may answer; a 404 there
    // throws, for the task to ask by its name.
    OpenedPackage OpenPackage(const DownloadTask& task, CInternetSession& session,
                              TransferPool& pool, bool by_content,
                              const KeptPackage::Kept* resume = nullptr);
    // The package's bytes into its temporary file (what was kept first, when the answer
    // continues it), a large package's also kept as they arrive, and a transfer that breaks off
    // continued where it stopped. Gives the end of the decoding and the flush, to be run on
    // another thread, or nothing when none is left: the pass stops, or the file was finished
    // here. A file made with bytes read back from what was kept is decoded to its end here and
    // checked against its digest: one that does not match is removed, and told as
    // EarlierBytesWrong, for the whole package to be asked for, unless the stream may not
    // start over.
    struct Streamed {
        enum class End { Received, Stopped, EarlierBytesWrong };
        End end;
        std::function<void()> finishing;
    };
    Streamed StreamPackage(Transfer& transfer, OpenedPackage& package, CInternetSession& session,
                           TransferPool& pool, std::shared_ptr<KeptPackage> kept,
                           bool may_start_over);
    // A task's patch applied to its installed file into its temporary file, the result's
    // digest checked. Made once the file is there and told; Unusable, logged for the task's
    // turn and with nothing left, when it could not be had or did not make the file; Stopped
    // when the pass stops. told is set once the patch's length has been told.
    enum class PatchOutcome { Made, Unusable, Stopped };
    PatchOutcome ApplyPatch(Transfer& transfer, CInternetSession& session, TransferPool& pool,
                            bool& told);
    // The worker's side: gives one task's events in its turn, waiting for those still to come,
    // and throws its failure. False when the pass is cancelled.
    bool GiveTurn(Transfer& transfer);
    std::int64_t ProgressNow() const;
    std::string TemporaryPath(const DownloadTask& task) const;
    std::string PackageUrl(const DownloadTask& task) const;

    std::int32_t task_counter_ = 0;
    // A 32-bit count that wraps, as the progress messages carry it.
    std::uint32_t bytes_done_ = 0;
    std::atomic<std::int32_t> state_{0};
    std::vector<std::unique_ptr<DownloadTask>> tasks_;
    std::mutex tasks_lock_;
    std::thread worker_;
    std::atomic<std::int32_t> cancel_{0};
    std::atomic<std::int32_t> install_refused_{0};
    UpdateSink* target_ = nullptr;
    Lobby* lobby_ = nullptr;
    std::string base_url_;
    std::string temp_folder_;
    std::string install_folder_;
    // One session for each connection, made by Open; the first also fetched the manifest.
    std::vector<std::unique_ptr<CInternetSession>> sessions_;
    // What the transfers leave for the worker, and the worker's wait for it (which Cancel ends).
    std::mutex events_mutex_;
    std::condition_variable events_changed_;
    TransferPool* pool_ = nullptr;
    Settings settings_;
    std::function<std::int64_t()> progress_clock_;
    int installed_count_ = -1;
    int left_out_count_ = 0;
    std::string failure_text_;
    DigestCache::Options digest_cache_options_;
};

// Creates every missing folder along a path, the last element (the file name) left out;
// failures are ignored (opening the file below then reports them).
void CreateFolders(const std::string& path);
