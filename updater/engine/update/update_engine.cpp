#include "updater/engine/update/update_engine.h"

#include "platform/services/net.h"
#include "platform/win32/kernel/files.h"
#include "product/texts.h"
#include "updater/engine/install/installation.h"
#include "updater/engine/lobby.h"
#include "updater/engine/update_sink.h"
#include "updater/log/executable.h"

#include <algorithm>
#include <cstring>

namespace {

// Each text of a task holds at most 63 bytes, as the plan has always refused longer ones.
constexpr std::size_t kLongestText = 63;

bool Fits(const char* text) {
    return std::strlen(text) <= kLongestText;
}

} // namespace

UpdateEngine::UpdateEngine() = default;

UpdateEngine::~UpdateEngine() {
    Shutdown();
    ClearTasks();
}

bool UpdateEngine::Open(UpdateSink* target, const char* base_url, const char* temp_folder,
                        const char* install_folder, const Settings& settings) {
    if (!target)
        return false;
    target_ = target;
    base_url_ = base_url ? base_url : "";
    temp_folder_ = temp_folder ? temp_folder : "";
    install_folder_ = install_folder ? install_folder : "";
    if (base_url_.empty() || base_url_.back() != '/')
        base_url_ += '/';
    if (!PathIsDirectoryA(temp_folder_.c_str()))
        CreateDirectoryA(temp_folder_.c_str(), nullptr);
    settings_ = settings;
    // Every request carries the application's name as its user agent. Each connection has a
    // session of its own, which keeps its connection to the server for its next package.
    const int connections = std::clamp(settings_.connections, 1, Settings::kMostConnections);
    pv::AllowConnectionsPerServer(connections);
    sessions_.clear();
    for (int i = 0; i < connections; ++i) {
        sessions_.push_back(std::make_unique<CInternetSession>(ExecutableStem()));
        sessions_.back()->SetStallTimeout(settings_.stall_timeout);
    }
    return true;
}

void UpdateEngine::Queue(const UpdatePlan& plan) {
    for (const ManifestEntry& file : plan.files) {
        if (!AddTask(file.filename.c_str(), file.filesize, file.md5.c_str()))
            continue;
        if (!file.patches.empty())
            SetLastTaskPatch(file.patches.front());
        tasks_.back()->content_addressed = file.content_addressed;
    }
}

bool UpdateEngine::SetLastTaskPatch(const ManifestPatch& patch) {
    if (tasks_.empty() || !Fits(patch.from_md5.c_str()))
        return false;
    DownloadTask& task = *tasks_.back();
    task.patch_from = patch.from_md5;
    task.patch_size = patch.size;
    return true;
}

bool UpdateEngine::AddTask(const char* remote_name, std::uint32_t size, const char* digest,
                           const char* local_name) {
    if (!remote_name)
        return false;
    if (!digest)
        digest = "";
    if (!local_name)
        local_name = remote_name;
    if (!Fits(remote_name) || !Fits(digest) || !Fits(local_name))
        return false;
    auto task = std::make_unique<DownloadTask>();
    task->sequence = ++task_counter_;
    task->size = static_cast<std::int32_t>(size);
    task->digest = digest;
    task->remote_name = remote_name;
    task->local_name = local_name;
    std::lock_guard<std::mutex> lock(tasks_lock_);
    tasks_.push_back(std::move(task));
    return true;
}

void UpdateEngine::Start() {
    if (worker_thread_.joinable())
        return;
    bytes_done_ = 0;
    worker_thread_ = std::thread([this] { Work(); });
}

void UpdateEngine::ClearTasks() {
    std::lock_guard<std::mutex> lock(tasks_lock_);
    tasks_.clear();
    tasks_.shrink_to_fit();
}

void UpdateEngine::Work() {
    if (DownloadAll() != PassResult::Done)
        return;
    // A window closed while the pass ended must not see files installed behind it.
    if (IsCancelled() || IsInstallRefused())
        return;
    Install();
    ClearTasks();
}

PassResult UpdateEngine::DownloadAll() {
    FetchContext context{base_url_, temp_folder_, install_folder_, &cancel_, progress_clock_};
    std::vector<CInternetSession*> sessions;
    for (const std::unique_ptr<CInternetSession>& session : sessions_)
        sessions.push_back(session.get());
    return RunDownloadPass(
        context, tasks_, sessions, cancel_,
        [this](std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text) {
            Notify(a, b, code, text);
        },
        bytes_done_, failure_text_);
}

void UpdateEngine::Install() {
    NotifyUncounted(0, 0, NotifyInstallStart, texts::kInstallStarting);
    const InstallResult installed =
        InstallFiles(tasks_, temp_folder_, install_folder_, ExecutableName());
    left_out_count_ = installed.left_out;
    installed_count_ = installed.installed;
    if (update_id_ != 0 && lobby_)
        lobby_->TellInstalled(update_id_);
    NotifyUncounted(0, 0, NotifyInstallDone, nullptr);
}

void UpdateEngine::Shutdown() {
    RefuseInstall();
    Cancel();
    for (const std::unique_ptr<CInternetSession>& session : sessions_)
        session->Abort();
    if (worker_thread_.joinable() && worker_thread_.get_id() != std::this_thread::get_id())
        worker_thread_.join();
}

void UpdateEngine::Notify(std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text) {
    last_notification_.store(code, std::memory_order_relaxed);
    NotifyUncounted(a, b, code, text);
}

void UpdateEngine::NotifyUncounted(std::uint32_t a, std::uint32_t b, std::int32_t code,
                                   const char* text) {
    if (target_)
        target_->UpdateNotify(a, b, code, text);
}
