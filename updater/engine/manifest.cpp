#include "updater/engine/manifest.h"

#include "platform/services/net.h"
#include "platform/services/signature.h"
#include "platform/services/xml.h"
#include "platform/win32/kernel/files.h"
#include "updater/engine/digest.h"
#include "updater/engine/digest_cache.h"
#include "updater/engine/downloader.h"
#include "updater/engine/lobby.h"
#include "updater/engine/manifest_stamp.h"
#include "updater/engine/names.h"
#include "updater/log/update_log.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace {

// Far beyond any client's manifest (ten thousand entries take about 1.5 MB), and small
// enough that a server cannot make the updater hold whatever it sends.
constexpr std::size_t kManifestMaxBytes = 32u << 20;

// What a task record holds of a text, its terminating zero left out.
constexpr std::size_t kTaskTextMax = 63;

void ReadText(const pv::XmlNode& node, const char* name, std::string& value) {
    if (!node.GetAttribute(name, value))
        throw std::runtime_error(std::string("a file entry has no ") + name);
}

// An unsigned 32-bit decimal, blanks around the digits allowed; nothing else converts.
void ReadSize(const pv::XmlNode& node, const char* name, std::uint32_t& value) {
    std::string text;
    ReadText(node, name, text);
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    std::size_t end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos)
        throw std::runtime_error(std::string("empty ") + name);
    std::uint64_t number = 0;
    for (std::size_t i = begin; i <= end; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            throw std::runtime_error(std::string("not a size: ") + name);
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number > 0xFFFFFFFFull)
            throw std::runtime_error(std::string("size too large: ") + name);
    }
    value = static_cast<std::uint32_t>(number);
}

// The check's one failure message, naming the file read last.
void ShowFailure(const ManifestEntry& entry, ManifestHost& dialog) {
    std::string text = "更新游戏文件：" + entry.filename + "失败！";
    dialog.ShowMessage(text.c_str(), "连接服务器失败", MessageKind::Warning);
}

// A manifest that the configured key does not vouch for. Unlike the check's other failures it
// is logged, so that an operator can tell a forged or unsigned manifest from a dead server.
class UnsignedManifest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The publisher's public keys, decoded once the check begins, so that a broken setting stops
// every update instead of quietly turning the check off. Two keys, separated by a comma, let
// an operator move to a new key while players still hold manifests signed with the old one.
std::vector<std::string> DecodeManifestKeys(std::string_view manifest_key) {
    std::vector<std::string> keys;
    for (;;) {
        const std::size_t comma = manifest_key.find(',');
        std::string_view text = manifest_key.substr(0, comma);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        std::string key;
        if (!pv::Base64Decode(text, key) || key.size() != 32)
            throw UnsignedManifest("ManifestKey is not the base64 text of one or two 32-byte keys");
        keys.push_back(std::move(key));
        if (comma == std::string_view::npos)
            break;
        manifest_key.remove_prefix(comma + 1);
    }
    if (keys.size() > 2)
        throw UnsignedManifest("ManifestKey is not the base64 text of one or two 32-byte keys");
    return keys;
}

// The manifest's name, as the updater's command line gave it: the last part of its address
// without ".xml".
std::string ManifestNameOf(const std::string& url) {
    std::string name = url.substr(url.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
        name.resize(name.size() - 4);
    return name;
}

// Takes a verified manifest's stamp, or refuses a manifest older than one already taken under
// its name, or one that has expired. Nothing is written for a refused one.
void AcceptStamp(const pv::XmlDocument& document, const std::string& url,
                 const std::string& download_folder) {
    ManifestStamp stamp;
    try {
        stamp = ReadManifestStamp(document);
    } catch (const std::runtime_error& e) {
        throw UnsignedManifest(e.what());
    }
    if (stamp.expires_ns != 0 && pv::FileClockNow() >= stamp.expires_ns)
        throw UnsignedManifest("the manifest expired at " + UtcTimeText(stamp.expires_ns) +
                               " (serial " + std::to_string(stamp.serial) + ")");
    SeenSerials seen(download_folder + "/" + SeenSerials::kFileName);
    const std::string name = ManifestNameOf(url);
    std::uint64_t highest = 0;
    const bool known = seen.Get(name, highest);
    if (known && stamp.serial < highest)
        throw UnsignedManifest("an older manifest than one already seen: serial " +
                               std::to_string(stamp.serial) + ", already seen " +
                               std::to_string(highest));
    if (!known || stamp.serial > highest)
        seen.Record(name, stamp.serial);
}

// Fetches url + ".sig" on the manifest's session and checks it against the body's exact bytes:
// any one of the keys may have signed it.
void VerifyManifest(CInternetSession& session, const std::string& url, const std::string& body,
                    const std::vector<std::string>& keys) {
    const std::string sig_url = url + ".sig";
    pv::HttpResponse response;
    try {
        response = pv::HttpGet(session, sig_url.c_str());
    } catch (const std::exception& e) {
        throw UnsignedManifest(std::string("no signature: ") + e.what());
    }
    if (response.status != 200)
        throw UnsignedManifest("no signature: status " + std::to_string(response.status));
    std::string signature;
    if (!pv::Base64Decode(response.body, signature) || signature.size() != 64)
        throw UnsignedManifest("the signature is not the base64 text of 64 bytes");
    for (const std::string& key : keys)
        if (pv::Ed25519Verify(key, body, signature))
            return;
    throw UnsignedManifest("the signature does not match the manifest");
}

// The part of folder below base, without separators at either end; empty when folder is not
// below base.
std::string RelativeFolder(const std::string& folder, const std::string& base) {
    if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0)
        return "";
    std::string rest = LocalName(folder.substr(base.size()));
    while (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    return rest;
}

// The own INI file's name beside the executable: its name with ".INI" for its extension.
const std::string& OwnIniName() {
    static const std::string name = [] {
        std::string own = pv::ModulePath();
        own.erase(0, own.find_last_of('/') + 1);
        const std::size_t dot = own.find_last_of('.');
        return (dot == std::string::npos || dot == 0 ? own : own.substr(0, dot)) + ".INI";
    }();
    return name;
}

bool IsUpdaterOwnName(const std::string& name, const Downloader& engine) {
    if (NameIsOrLiesBelow(name, "Tressvane.Log") || NameIsOrLiesBelow(name, OwnIniName()))
        return true;
    const std::string downloads = RelativeFolder(engine.GetTempFolder(), engine.GetInstallFolder());
    return !downloads.empty() && NameIsOrLiesBelow(name, downloads);
}

// The reason a manifest request failed, without the address that the log line names already.
std::string Reason(const std::string& url, const std::string& what) {
    if (what.compare(0, url.size() + 2, url + ": ") == 0)
        return what.substr(url.size() + 2);
    return what;
}

} // namespace

namespace {

// The file an entry stands for in the install folder. Throws for an entry that must fail the
// check: a name or digest that does not fit a task (more than 63 bytes), or a name that would
// leave the install folder or land on the updater's own files.
std::string LocalPathOf(const ManifestEntry& entry, ManifestHost& dialog) {
    // A task holds 63 bytes of each text, and a name must not reach outside the install
    // folder: such an entry fails the check rather than being cut or followed.
    if (entry.filename.size() > kTaskTextMax || entry.md5.size() > kTaskTextMax)
        throw std::runtime_error("name or digest too long for a task: " + entry.filename);
    if (!IsContainedName(entry.filename))
        throw std::runtime_error("name outside the install folder: " + entry.filename);
    // The log, the settings and the download folder are the updater's own while it runs: a
    // file installed over them would lose the run's lines or feed the next run's downloads.
    if (IsUpdaterOwnName(entry.filename, dialog.GetEngine()))
        throw std::runtime_error("name of the updater's own file: " + entry.filename);
    if (IsLobbyName(entry.filename))
        return dialog.GetInstallFolder() + LobbyExeName + ".exe";
    return dialog.GetInstallFolder() + LocalName(entry.filename);
}

// Digests of the files the plan will compare, read ahead on a second thread in the order the
// plan takes them, so that reading the next file overlaps comparing this one. The plan's own
// thread reads too when it would otherwise wait. Results, failures included, come back as if
// the plan had read each file itself when it reached it.
class DigestReadAhead {
public:
    // paths: one per entry, empty where the plan reads no file; remembered: the digests the
    // cache answered for, which cost no read.
    DigestReadAhead(std::vector<std::string> paths, std::vector<std::string> remembered,
                    DigestCache* cache)
        : paths_(std::move(paths)), slots_(paths_.size()), cache_(cache) {
        std::size_t to_read = 0;
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            if (paths_[i].empty())
                continue;
            if (!remembered[i].empty()) {
                slots_[i].digest = std::move(remembered[i]);
                slots_[i].state = Slot::Done;
                continue;
            }
            ++to_read;
        }
        // Not started for an unchanged client.
        if (to_read > 1)
            thread_ = std::thread([this] { Run(); });
    }
    ~DigestReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    DigestReadAhead(const DigestReadAhead&) = delete;
    DigestReadAhead& operator=(const DigestReadAhead&) = delete;

    // The digest of entry i's file, at path; throws what reading it threw.
    std::string Get(std::size_t i, const std::string& path) {
        if (paths_[i] != path)
            return CachedFileMd5(cache_, path);
        std::unique_lock lock(mutex_);
        // A file listed twice is read for its first entry, which the plan has passed.
        consumer_ = std::max(consumer_, i);
        changed_.notify_all();
        for (;;) {
            Slot& slot = slots_[i];
            if (slot.state == Slot::Done)
                break;
            if (slot.state == Slot::Free) {
                Compute(i, lock);
                continue;
            }
            // The other thread has it: read the next free file meanwhile, or wait.
            const std::size_t next = NextFree(i + 1);
            if (next < slots_.size())
                Compute(next, lock);
            else
                changed_.wait(lock);
        }
        if (slots_[i].failure)
            std::rethrow_exception(slots_[i].failure);
        return slots_[i].digest;
    }

private:
    struct Slot {
        enum State { Free, Taken, Done } state = Free;
        std::string digest;
        std::exception_ptr failure;
    };
    // Reading never runs further ahead of the plan than this, so an entry that stops the check
    // leaves most of a large client unread.
    static constexpr std::size_t kWindow = 32;

    std::size_t NextFree(std::size_t from) const {
        const std::size_t end = std::min(slots_.size(), consumer_ + kWindow);
        for (std::size_t j = from; j < end; ++j)
            if (slots_[j].state == Slot::Free && !paths_[j].empty())
                return j;
        return slots_.size();
    }

    void Compute(std::size_t i, std::unique_lock<std::mutex>& lock) {
        slots_[i].state = Slot::Taken;
        lock.unlock();
        std::string digest;
        std::exception_ptr failure;
        try {
            digest = CachedFileMd5(cache_, paths_[i]);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        slots_[i].digest = std::move(digest);
        slots_[i].failure = failure;
        slots_[i].state = Slot::Done;
        changed_.notify_all();
    }

    void Run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const std::size_t next = NextFree(consumer_);
            if (next < slots_.size())
                Compute(next, lock);
            else if (consumer_ + 1 >= slots_.size())
                return;
            else
                changed_.wait(lock);
        }
    }

    const std::vector<std::string> paths_;
    std::vector<Slot> slots_;
    DigestCache* cache_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t consumer_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// The digest of a file that was there when the check looked, or none when it has gone since
// (an antivirus's quarantine, the lobby removing it): it is then missing, as if it had never
// been there. A file that is still there and cannot be read fails the check.
std::optional<std::string>
DigestUnlessGone(const std::string& local,
                 const std::function<std::string(const std::string&)>& digest_of) {
    try {
        return digest_of ? digest_of(local) : GetFileMd5(local);
    } catch (const std::exception&) {
        if (!PathFileExistsA(local.c_str()))
            return std::nullopt;
        throw;
    }
}

} // namespace

PlanResult PlanEntry(const ManifestEntry& entry, ManifestHost& dialog,
                     const std::function<std::string(const std::string&)>& digest_of,
                     const KnownFile* known) {
    if (entry.filesize == 0) {
        dialog.ShowMessage(entry.filename.c_str(), "文件大小错误, FileSize== 0",
                           MessageKind::Plain);
        return PlanResult::Stopped;
    }
    const std::string local = known ? known->local : LocalPathOf(entry, dialog);
    const bool exists = known ? known->exists : PathFileExistsA(local.c_str()) != FALSE;
    if (exists && DigestUnlessGone(local, digest_of) == std::optional(entry.md5))
        return PlanResult::Current;

    dialog.AddTotalBytes(entry.filesize);
    dialog.GetEngine().AddTask(entry.filename.c_str(), entry.filesize, entry.md5.c_str());
    dialog.ShowDialog();
    return PlanResult::Queued;
}

namespace {

std::unique_ptr<pv::XmlDocument> ParseManifest(const std::string& body) {
    std::unique_ptr<pv::XmlDocument> document = pv::XmlDocument::Parse(body);
    if (!document)
        throw std::runtime_error("not XML");
    return document;
}

int PlanDocument(const pv::XmlDocument& document, ManifestHost& dialog, DigestCache* cache,
                 ManifestEntry& entry) {
    int result = 0;
    const std::vector<pv::XmlNode> nodes = document.SelectNodes("/manifest/filelist/file");
    // Every entry is read first, so that the files to compare are known ahead; an entry
    // that cannot be read fails the check when the plan reaches it, as if read just then.
    struct Read {
        ManifestEntry entry;
        std::exception_ptr failure;
    };
    std::vector<Read> read;
    read.reserve(nodes.size());
    for (const pv::XmlNode& node : nodes) {
        try {
            if (!node.IsElement())
                throw std::runtime_error("not an element");
            ReadText(node, "filename", entry.filename);
            ReadSize(node, "filesize", entry.filesize);
            ReadText(node, "fileversion", entry.fileversion);
            ReadText(node, "md5", entry.md5);
            read.push_back({entry, nullptr});
        } catch (...) {
            read.push_back({entry, std::current_exception()});
            break;
        }
    }
    // Where each entry's file is, up to the first entry that stops or fails the check, as the
    // plan never goes past it. A file that the manifest lists again shares with its first entry
    // all that is learnt of it, so that a duplicate costs no more than the look at its name.
    std::vector<std::optional<KnownFile>> known(read.size());
    std::vector<std::size_t> first_of(read.size());
    std::unordered_map<std::string_view, std::size_t> first_entry;
    std::size_t planned = 0;
    for (; planned < read.size(); ++planned) {
        if (read[planned].failure || read[planned].entry.filesize == 0)
            break;
        KnownFile file;
        try {
            file.local = LocalPathOf(read[planned].entry, dialog);
        } catch (const std::exception&) {
            break;
        }
        known[planned] = std::move(file);
        first_of[planned] = first_entry.emplace(known[planned]->local, planned).first->second;
    }
    // Whether each file is there, with one look at it when the cache vouches for it: an
    // unchanged client costs no more than that.
    std::vector<std::string> remembered(read.size());
    auto look = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (first_of[i] != i)
                continue;
            KnownFile& file = *known[i];
            bool seen = false;
            if (cache)
                remembered[i] = cache->Lookup(file.local, &seen);
            file.exists = seen || PathFileExistsA(file.local.c_str());
        }
    };
    // A look at a file is mostly the system's time: a large client is looked at from two
    // threads.
    constexpr std::size_t kSplitFrom = 1024;
    if (planned >= kSplitFrom) {
        const std::size_t half = planned / 2;
        std::thread second([&] { look(half, planned); });
        look(0, half);
        second.join();
    } else {
        look(0, planned);
    }
    // The files read ahead: those that are there, each for its first entry.
    std::vector<std::string> paths(read.size());
    for (std::size_t i = 0; i < planned; ++i) {
        known[i]->exists = known[first_of[i]]->exists;
        if (first_of[i] == i && known[i]->exists)
            paths[i] = known[i]->local;
    }
    DigestReadAhead digests(std::move(paths), std::move(remembered), cache);
    for (std::size_t i = 0; i < read.size(); ++i) {
        entry = read[i].entry;
        if (read[i].failure)
            std::rethrow_exception(read[i].failure);
        switch (PlanEntry(
            entry, dialog,
            [&, i](const std::string& path) { return digests.Get(first_of[i], path); },
            known[i] ? &*known[i] : nullptr)) {
        case PlanResult::Stopped:
            return 0;
        case PlanResult::Queued:
            result = 1;
            break;
        case PlanResult::Current:
            break;
        }
    }
    return result;
}

} // namespace

int PlanManifest(const std::string& body, ManifestHost& dialog, DigestCache* cache,
                 ManifestEntry& entry) {
    return PlanDocument(*ParseManifest(body), dialog, cache, entry);
}

int CheckManifest(const char* url, ManifestHost& dialog, std::string_view manifest_key) {
    Log(std::string("分析UEL：") + url);
    int result = 0;
    // One entry at a time; after a failure it still names the file read last.
    ManifestEntry entry;
    // Digests remembered from earlier runs, written back however the check ends.
    std::unique_ptr<DigestCache> cache;
    const Downloader& engine = dialog.GetEngine();
    if (engine.UsesDigestCache()) {
        cache =
            std::make_unique<DigestCache>(engine.GetTempFolder() + "/" + DigestCache::kFileName,
                                          engine.GetInstallFolder(), engine.DigestCacheOptions());
    }
    struct SaveCache {
        DigestCache* cache;
        ~SaveCache() {
            if (cache)
                cache->Save();
        }
    } save_cache{cache.get()};
    try {
        CInternetSession* session = dialog.GetEngine().GetSession();
        if (!session)
            throw std::runtime_error("the engine has no session");
        const std::vector<std::string> keys =
            manifest_key.empty() ? std::vector<std::string>() : DecodeManifestKeys(manifest_key);
        pv::HttpResponse response =
            pv::HttpGet(*session, url, dialog.GetEngine().GetManifestTimeout(), kManifestMaxBytes);
        if (response.status != 200)
            throw std::runtime_error("HTTP " + std::to_string(response.status));
        if (!keys.empty())
            VerifyManifest(*session, url, response.body, keys);
        const std::unique_ptr<pv::XmlDocument> document = ParseManifest(response.body);
        if (!keys.empty())
            AcceptStamp(*document, url, engine.GetTempFolder());
        result = PlanDocument(*document, dialog, cache.get(), entry);
    } catch (const UnsignedManifest& e) {
        Log(std::string("清单签名未通过验证：") + url + " (" + e.what() + ")");
        ShowFailure(entry, dialog);
        return 0;
    } catch (const std::exception& e) {
        // The box names a file at most; the operator needs to know what the server did.
        Log(std::string("清单读取失败：") + url + " (" + Reason(url, e.what()) + ")");
        ShowFailure(entry, dialog);
        return 0;
    } catch (...) {
        Log(std::string("清单读取失败：") + url);
        ShowFailure(entry, dialog);
        return 0;
    }
    return result;
}
