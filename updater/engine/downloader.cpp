#include "updater/engine/downloader.h"

#include "platform/base/text.h"
#include "platform/services/net.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "updater/engine/names.h"
#include "updater/engine/plan/digest.h"
#include "updater/engine/update_sink.h"
#include "updater/log/executable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t kTextField = sizeof(DownloadTask::digest);

bool FitsField(const char* text) {
    return std::strlen(text) < kTextField;
}

void CopyField(char (&field)[kTextField], const char* text) {
    std::strncpy(field, text, kTextField - 1);
    field[kTextField - 1] = '\0';
}

} // namespace

void CreateFolders(const std::string& path) {
    pv::CreateParentFolders(path.c_str());
}

Downloader::Downloader() = default;

Downloader::~Downloader() {
    Shutdown();
    ClearTasks();
}

bool Downloader::Open(UpdateSink* target, const char* base_url, const char* temp_folder,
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
    digest_cache_options_.limits = settings_.digest_cache_limits;
    return true;
}

InstallPlace Downloader::Place() const {
    return {install_folder_, temp_folder_, OwnIniName()};
}

void Downloader::Queue(const UpdatePlan& plan) {
    for (const ManifestEntry& file : plan.files) {
        if (!AddTask(file.filename.c_str(), file.filesize, file.md5.c_str()))
            continue;
        if (!file.patches.empty())
            SetLastTaskPatch(file.patches.front());
        tasks_.back()->content_addressed = file.content_addressed;
    }
}

bool Downloader::SetLastTaskPatch(const ManifestPatch& patch) {
    if (tasks_.empty() || !FitsField(patch.from_md5.c_str()))
        return false;
    DownloadTask& task = *tasks_.back();
    CopyField(task.patch_from, patch.from_md5.c_str());
    task.patch_size = patch.size;
    return true;
}

bool Downloader::AddTask(const char* remote_name, std::uint32_t size, const char* digest,
                         const char* local_name) {
    if (!remote_name)
        return false;
    if (!digest)
        digest = "";
    if (!local_name)
        local_name = remote_name;
    if (!FitsField(remote_name) || !FitsField(digest) || !FitsField(local_name))
        return false;
    auto task = std::make_unique<DownloadTask>();
    task->sequence = ++task_counter_;
    task->size = static_cast<std::int32_t>(size);
    task->state = 0;
    CopyField(task->digest, digest);
    CopyField(task->remote_name, remote_name);
    CopyField(task->local_name, local_name);
    std::lock_guard<std::mutex> lock(tasks_lock_);
    tasks_.push_back(std::move(task));
    return true;
}

void Downloader::Start() {
    if (worker_.joinable())
        return;
    bytes_done_ = 0;
    worker_ = std::thread([this] { Work(); });
}

void Downloader::ClearTasks() {
    std::lock_guard<std::mutex> lock(tasks_lock_);
    tasks_.clear();
    tasks_.shrink_to_fit();
}

void Downloader::Work() {
    if (DownloadAll() != PassResult::Done)
        return;
    // A window closed while the pass ended must not see files installed behind it.
    if (IsCancelled() || IsInstallRefused())
        return;
    Install();
    ClearTasks();
}

void Downloader::Cancel() {
    cancel_.store(1, std::memory_order_relaxed);
    // Taken and left, so that a worker about to wait sees the flag or hears this.
    { std::lock_guard<std::mutex> lock(events_mutex_); }
    events_changed_.notify_all();
}

void Downloader::Shutdown() {
    RefuseInstall();
    Cancel();
    for (const std::unique_ptr<CInternetSession>& session : sessions_)
        session->Abort();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void Downloader::Notify(std::uint32_t a, std::uint32_t b, std::int32_t code, const char* text) {
    state_.store(code, std::memory_order_relaxed);
    NotifyUnstored(a, b, code, text);
}

void Downloader::NotifyUnstored(std::uint32_t a, std::uint32_t b, std::int32_t code,
                                const char* text) {
    if (target_)
        target_->UpdateNotify(a, b, code, text);
}

std::string Downloader::TemporaryPath(const DownloadTask& task) const {
    std::string path = temp_folder_ + "/" + LocalName(task.local_name) + product::kTemporarySuffix;
    if (path.size() < static_cast<std::size_t>(MAX_PATH))
        return path;
    // The download folder is one level deeper than the install folder, so in a deep install
    // folder a file whose own path fits may have a temporary path that Windows refuses. Such a
    // file waits under a short name of its own instead, the same in every run: eight letters
    // of its name's digest. Two files of a client sharing 40 bits is most unlikely, and would
    // cost no more than a file that fails its digest check and is fetched again next time.
    Md5Context md5;
    md5.Update(task.local_name, std::strlen(task.local_name));
    const std::array<std::uint8_t, 16> digest = md5.Final();
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::uint64_t bits = 0;
    for (int i = 0; i < 5; ++i)
        bits = bits << 8 | digest[static_cast<std::size_t>(i)];
    std::string name;
    for (int i = 0; i < 8; ++i, bits >>= 5)
        name += kLetters[bits & 31];
    return temp_folder_ + "/" + name + product::kTemporarySuffix;
}

std::string Downloader::PackageUrl(const DownloadTask& task) const {
    // Two separators, as the address has always been asked for; servers take it as one.
    return base_url_ + product::kPackageFolder + "//" +
           pv::UrlEncodePath(pv::GbkToUtf8(LocalName(task.remote_name))) + product::kPackageSuffix;
}
