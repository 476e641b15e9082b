#include "updater/engine/downloader.h"

#include "platform/base/text.h"
#include "platform/services/net.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/profile.h"
#include "updater/engine/digest.h"
#include "updater/engine/names.h"
#include "updater/engine/update_sink.h"
#include "updater/log/executable.h"

#include <array>
#include <cstdlib>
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

// The application's name, which every request carries as its user agent: the executable's
// file name without its extension.
std::string ApplicationName() {
    std::string name = ExecutableName();
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// A whole number from the own INI file, from 1 to most; anything else is the default.
int ReadNumber(const char* ini_path, const char* section, const char* key, int default_value,
               long most) {
    if (!ini_path)
        return default_value;
    std::string text =
        pv::ReadProfileString(ini_path, section, key, std::to_string(default_value).c_str());
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || value < 1 || value > most)
        return default_value;
    return static_cast<int>(value);
}

// Seconds from section `Download`, at most a day.
int ReadSeconds(const char* ini_path, const char* key, int default_seconds) {
    return ReadNumber(ini_path, "Download", key, default_seconds, 24 * 3600);
}

// A count from section `Setup`, at most 10,000.
int ReadCount(const char* ini_path, const char* key, int default_count) {
    return ReadNumber(ini_path, "Setup", key, default_count, 10000);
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
                      const char* install_folder, const char* ini_path) {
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
    session_ = std::make_unique<CInternetSession>(ApplicationName());
    session_->SetStallTimeout(
        ReadSeconds(ini_path, "StallTimeout", CInternetSession::kDefaultStallTimeout));
    manifest_timeout_ = ReadSeconds(ini_path, "ManifestTimeout", kDefaultManifestTimeout);
    digest_cache_ =
        !ini_path || pv::ReadProfileString(ini_path, "Setup", "DigestCache", "1") != "0";
    DigestCacheLimits& limits = digest_cache_options_.limits;
    limits = DigestCacheLimits{};
    limits.days = ReadCount(ini_path, "DigestCacheDays", limits.days);
    limits.checks = ReadCount(ini_path, "DigestCacheChecks", limits.checks);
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
    worker_ = std::thread([this] { WorkerThread(this); });
}

void Downloader::ClearTasks() {
    std::lock_guard<std::mutex> lock(tasks_lock_);
    tasks_.clear();
    tasks_.shrink_to_fit();
}

std::uint32_t Downloader::WorkerThread(Downloader* self) {
    std::int32_t result = self->DownloadAll();
    if (result != 0)
        return static_cast<std::uint32_t>(result);
    // A window closed while the pass ended must not see files installed behind it.
    if (self->IsCancelled() || self->IsInstallRefused())
        return 2;
    result = self->Install();
    if (result == 0)
        self->ClearTasks();
    return static_cast<std::uint32_t>(result);
}

void Downloader::Shutdown() {
    RefuseInstall();
    Cancel();
    if (session_)
        session_->Abort();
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
    std::string path = temp_folder_ + "/" + LocalName(task.local_name) + ".dtm";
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
    return temp_folder_ + "/" + name + ".dtm";
}

std::string Downloader::PackageUrl(const DownloadTask& task) const {
    return base_url_ + "7Zip//" + pv::UrlEncodePath(pv::GbkToUtf8(LocalName(task.remote_name))) +
           ".tl";
}
