#include "updater/engine/plan/digest_cache.h"

#include "format/decimal.h"
#include "platform/base/errors.h"
#include "updater/engine/digest.h"
#include "updater/engine/whole_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kMagic[] = "PelluvarDigestCache 2";
// A file whose times lie this close before its read began may have changed again within the
// same tick of its clock, unseen: its digest is never taken from the cache. The coarsest tick
// of the file systems trusted here is a second (ext2 to ext4 with small inodes); the rest is
// room for the file system's coarse clock lagging the system clock.
constexpr std::int64_t kSettledNs = 3'000'000'000;
constexpr std::int64_t kDayNs = 86'400'000'000'000;
// An entry that no check has used for this long belongs to no manifest any more.
constexpr std::int64_t kUnusedNs = 30 * kDayNs;

// Whether a file, not a folder, is still at path: all that keeping an unused entry asks. Its
// identity would cost an open, two queries and a close on Windows for every entry that the
// check did not look at, which is nearly all of them after a manifest that lists few files.
bool FileIsThere(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

bool DigestCache::KeepsChangeTimes(std::string_view file_system) {
    // Local file systems whose status-change time moves with every change of a file and
    // cannot be set by a program. FAT and exFAT keep none (Linux shows the modification time
    // in its place), and network and user-space file systems take their times from elsewhere.
    static constexpr std::string_view kTrusted[] = {
        "ext4", "xfs", "btrfs", "tmpfs", "f2fs", "zfs", "overlay", "NTFS", "ReFS",
    };
    return std::find(std::begin(kTrusted), std::end(kTrusted), file_system) != std::end(kTrusted);
}

DigestCache::DigestCache(std::string path, std::string folder, Options options)
    : path_(std::move(path)), folder_(std::move(folder)), options_(std::move(options)) {
    trusted_ = KeepsChangeTimes(options_.file_system.empty() ? pv::FileSystemName(folder_)
                                                             : options_.file_system);
    if (trusted_)
        entries_ = ReadCacheFile();
}

std::int64_t DigestCache::Now() const {
    return options_.clock ? options_.clock() : pv::FileClockNow();
}

std::size_t DigestCache::Reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

DigestCache::Entries DigestCache::ReadCacheFile() const {
    // A cache that cannot be read, for whatever reason (memory included), is a damaged one: the
    // files are read as without it, and the check goes on.
    try {
        std::string text;
        Entries entries;
        if (!ReadWholeFile(path_, text) || !Parse(text, entries))
            return {};
        return entries;
    } catch (const std::exception&) {
        return {};
    }
}

bool DigestCache::Parse(const std::string& text, Entries& entries) const {
    // The last line vouches for everything before it, so a cut or changed file is all ignored.
    const std::size_t last = text.rfind("end ");
    if (last == std::string::npos || (last > 0 && text[last - 1] != '\n'))
        return false;
    const std::string_view body(text.data(), last);
    const std::string_view trailer = std::string_view(text).substr(last + 4);
    const std::size_t space = trailer.find(' ');
    std::uint64_t count = 0;
    if (space == std::string_view::npos ||
        ReadDecimal(trailer.substr(0, space), count) != Decimal::Read ||
        trailer.substr(space + 1, 32) != Md5TextOf(body))
        return false;

    // Parsed by hand: ten thousand lines through streams cost more than the check they save.
    const char* at = text.c_str();
    const char* const stop = text.c_str() + last;
    // The number that runs from at to the next blank; at goes past the blank.
    auto number = [&](auto& value) {
        const char* blank = static_cast<const char*>(std::memchr(at, ' ', stop - at));
        if (blank == nullptr ||
            ReadDecimal(std::string_view(at, static_cast<std::size_t>(blank - at)), value) !=
                Decimal::Read)
            return false;
        at = blank + 1;
        return true;
    };
    auto line = [&](std::string_view expected) {
        const char* end_of_line = static_cast<const char*>(std::memchr(at, '\n', stop - at));
        if (end_of_line == nullptr ||
            std::string_view(at, static_cast<std::size_t>(end_of_line - at)) != expected)
            return false;
        at = end_of_line + 1;
        return true;
    };
    if (!line(kMagic) || !line("folder " + folder_))
        return false;
    // Save never writes more: a larger count is damage, and room reserved for it could take
    // gigabytes before a single line is read.
    if (count > kMaxEntries)
        return false;
    entries.reserve(count);
    while (at < stop) {
        Entry e;
        if (!number(e.identity.device) || !number(e.identity.inode) || !number(e.identity.size) ||
            !number(e.identity.modified_ns) || !number(e.identity.changed_ns) ||
            !number(e.read_ns) || !number(e.used_ns) || !number(e.uses))
            return false;
        if (stop - at < 34 || !IsDigestText(std::string_view(at, 32)) || at[32] != ' ')
            return false;
        e.digest.assign(at, 32);
        at += 33;
        const char* end_of_line = static_cast<const char*>(std::memchr(at, '\n', stop - at));
        if (end_of_line == nullptr || end_of_line == at)
            return false;
        std::string name(at, end_of_line);
        at = end_of_line + 1;
        entries[std::move(name)] = std::move(e);
    }
    return entries.size() == count;
}

std::string DigestCache::NameOf(const std::string& path) const {
    if (path.size() <= folder_.size() || path.compare(0, folder_.size(), folder_) != 0)
        return "";
    std::string name = path.substr(folder_.size());
    // A line of the cache holds the name: one that would break a line is never remembered.
    if (name.find_first_of("\r\n") != std::string::npos)
        return "";
    return name;
}

bool DigestCache::Serves(const Entry& e, std::int64_t now) const {
    const pv::FileIdentity& id = e.identity;
    // A time of 0 or before 1970 is one that the file system did not keep.
    if (id.modified_ns <= 0 || id.changed_ns <= 0)
        return false;
    if (id.modified_ns > e.read_ns - kSettledNs || id.changed_ns > e.read_ns - kSettledNs)
        return false;
    // A read in the future means a clock that was set back: nothing about it is certain.
    if (e.read_ns > now || now - e.read_ns >= options_.limits.days * kDayNs)
        return false;
    return static_cast<std::int64_t>(e.uses) + 1 < options_.limits.checks;
}

std::string DigestCache::Lookup(const std::string& path, bool* exists) {
    pv::FileIdentity identity;
    const bool found = pv::GetFileIdentity(path, identity);
    if (exists)
        *exists = found;
    if (!found || !trusted_)
        return "";
    const std::string name = NameOf(path);
    if (name.empty())
        return "";
    const std::int64_t now = Now();
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(name);
    if (it == entries_.end() || !(it->second.identity == identity) || !Serves(it->second, now))
        return "";
    Entry& e = it->second;
    // A manifest that lists a file twice is still one check of it.
    if (!e.used) {
        e.used = true;
        ++e.uses;
        e.used_ns = now;
        touched_ = true;
    }
    return e.digest;
}

void DigestCache::Remember(const std::string& path, const pv::FileIdentity& before,
                           std::int64_t read_ns, const std::string& digest) {
    {
        std::lock_guard lock(mutex_);
        ++reads_;
    }
    if (!trusted_)
        return;
    const std::string name = NameOf(path);
    pv::FileIdentity after;
    if (name.empty() || !pv::GetFileIdentity(path, after) || !(after == before))
        return;
    // Kept even when it cannot serve yet (changed just before the read): it then stands for
    // the file until the next read replaces it, and nothing older can come back in its place.
    const std::int64_t now = Now();
    std::lock_guard lock(mutex_);
    entries_[name] = Entry{before, digest, read_ns, now, 0, true};
    touched_ = true;
}

void DigestCache::Save() {
    if (!trusted_)
        return;
    const std::int64_t now = Now();
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // Nothing looked at, nothing to tell: a manifest that lists none of the folder's files
        // leaves the cache as it is.
        if (!touched_)
            return;
        // What another updater of this folder wrote since this one read the cache is kept for
        // the files this one did not look at.
        for (auto& [name, theirs] : ReadCacheFile()) {
            auto it = entries_.find(name);
            if (it == entries_.end())
                entries_.emplace(name, std::move(theirs));
            else if (!it->second.used && theirs.used_ns > it->second.used_ns)
                it->second = std::move(theirs);
        }
        for (auto it = entries_.begin(); it != entries_.end();) {
            const Entry& e = it->second;
            const bool stale = !e.used && (now - e.used_ns > kUnusedNs || e.used_ns > now ||
                                           !FileIsThere(folder_ + it->first));
            it = stale ? entries_.erase(it) : std::next(it);
        }
        std::vector<const Entries::value_type*> kept;
        kept.reserve(entries_.size());
        for (const auto& entry : entries_)
            kept.push_back(&entry);
        if (kept.size() > kMaxEntries) {
            std::nth_element(
                kept.begin(), kept.begin() + kMaxEntries, kept.end(),
                [](const auto* a, const auto* b) { return a->second.used_ns > b->second.used_ns; });
            kept.resize(kMaxEntries);
        }
        text.reserve(64 + kept.size() * 128);
        text += kMagic;
        text += "\nfolder " + folder_ + "\n";
        char numbers[256];
        for (const auto* entry : kept) {
            const Entry& e = entry->second;
            const int n = std::snprintf(
                numbers, sizeof numbers, "%llu %llu %llu %lld %lld %lld %lld %lu ",
                static_cast<unsigned long long>(e.identity.device),
                static_cast<unsigned long long>(e.identity.inode),
                static_cast<unsigned long long>(e.identity.size),
                static_cast<long long>(e.identity.modified_ns),
                static_cast<long long>(e.identity.changed_ns), static_cast<long long>(e.read_ns),
                static_cast<long long>(e.used_ns), static_cast<unsigned long>(e.uses));
            text.append(numbers, static_cast<std::size_t>(n));
            text += e.digest;
            text += ' ';
            text += entry->first;
            text += '\n';
        }
        text += "end " + std::to_string(kept.size()) + ' ' + Md5TextOf(text) + "\n";
    }
    ReplaceWholeFile(path_, text);
}

std::string GetFileMd5(const std::string& path, DigestCache* cache) {
    if (cache == nullptr || !cache->Trusted())
        return GetFileMd5(path);
    std::string digest = cache->Lookup(path);
    if (!digest.empty())
        return digest;
    // The instant comes before the identity: a change after it shows in the file's times or
    // falls within the margin that keeps the digest from serving.
    const std::int64_t read_ns = cache->Now();
    pv::FileIdentity before;
    const bool known = pv::GetFileIdentity(path, before);
    digest = GetFileMd5(path);
    if (known)
        cache->Remember(path, before, read_ns, digest);
    return digest;
}
