/*
 * Answers what a file's MD5 is from a text file kept between runs, and reads the file itself only
 * when no remembered answer still holds. The constructor loads that text once; CachedFileMd5 then
 * asks Lookup and, on an empty answer, reads the file and hands the result to Remember. Save
 * writes back the entries used in this run, so it belongs after the last lookup. Load takes only
 * the layout that Save writes, so the two must change together.
 */
#include "updater/engine/digest_cache.h"

#include "platform/base/errors.h"
#include "updater/engine/digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr char kMagic[] = "PelluvarDigestCache 1";
// A file that changed this close to the cache's writing may have changed again within the
// same tick of its clock, unseen: it is read again.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::string Md5OfText(const std::string& text) {
    Md5Context md5;
    md5.Update(text.data(), text.size());
    return Md5Text(md5.Final());
}

bool IsDigestText(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

DigestCache::DigestCache(std::string path, std::string folder)
    : path_(std::move(path)), folder_(std::move(folder)) {
    Load();
}

// All or nothing: entries are gathered in a local map and moved into the members at the very end,
// so every early return leaves the cache empty.
void DigestCache::Load() {
    std::string text;
    try {
        CFile file(path_.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        char block[65536];
        while (UINT n = file.Read(block, sizeof block))
            text.append(block, n);
    } catch (const pv::FileError&) {
        return;
    }
    // The last line vouches for everything before it, so a cut or changed file is all ignored.
    const std::size_t last = text.rfind("end ");
    if (last == std::string::npos || (last > 0 && text[last - 1] != '\n'))
        return;
    const std::string body = text.substr(0, last);
    std::istringstream trailer(text.substr(last + 4));
    std::size_t count = 0;
    std::string check;
    if (!(trailer >> count >> check) || check != Md5OfText(body))
        return;

    // Parsed by hand: ten thousand lines through streams cost more than the check they save.
    const char* at = body.c_str();
    // Compares a whole line and steps past it only on a match, so a cache for a folder whose name
    // merely begins with this one's is refused.
    auto line = [&](std::string_view expected) {
        const char* end = std::strchr(at, '\n');
        if (end == nullptr || std::string_view(at, static_cast<std::size_t>(end - at)) != expected)
            return false;
        at = end + 1;
        return true;
    };
    if (!line(kMagic) || !line("folder " + folder_))
        return;
    if (std::strncmp(at, "written ", 8) != 0)
        return;
    char* end = nullptr;
    const std::int64_t written = std::strtoll(at + 8, &end, 10);
    if (end == at + 8 || *end != '\n')
        return;
    at = end + 1;
    std::unordered_map<Key, Entry, KeyHash> entries;
    entries.reserve(count);
    while (*at != '\0') {
        Entry e;
        std::uint64_t* numbers[] = {&e.identity.device, &e.identity.inode, &e.identity.size};
        for (std::uint64_t* n : numbers) {
            *n = std::strtoull(at, &end, 10);
            if (end == at || *end != ' ')
                return;
            at = end + 1;
        }
        for (std::int64_t* n : {&e.identity.modified_ns, &e.identity.changed_ns}) {
            *n = std::strtoll(at, &end, 10);
            if (end == at || *end != ' ')
                return;
            at = end + 1;
        }
        // strnlen stops at the body's terminating zero, so a line cut short gives a short digest,
        // which IsDigestText refuses, and not a read past the end.
        e.digest.assign(at, strnlen(at, 32));
        at += e.digest.size();
        if (!IsDigestText(e.digest) || *at != '\n')
            return;
        ++at;
        entries[{e.identity.device, e.identity.inode}] = std::move(e);
    }
    // Two lines with the same device and inode fall together in the map, so duplicates fail this
    // count as missing lines do.
    if (entries.size() != count)
        return;
    written_ns_ = written;
    entries_ = std::move(entries);
    loaded_ = entries_.size();
}

std::string DigestCache::Lookup(const std::string& path, bool* exists) {
    pv::FileIdentity now;
    const bool found = pv::GetFileIdentity(path, now);
    if (exists)
        *exists = found;
    if (!found)
        return "";
    std::lock_guard lock(mutex_);
    const auto it = entries_.find({now.device, now.inode});
    if (it == entries_.end() || !(it->second.identity == now))
        return "";
    // With a cache written at 10,000,000,000 ns the limit is 8,000,000,000: a file changed at 8.0
    // s is answered, one changed at 8.5 s is read again. The limit is the loaded cache's time even
    // for entries remembered in this run.
    if (now.modified_ns > written_ns_ - kSettledNs || now.changed_ns > written_ns_ - kSettledNs)
        return "";
    // Counted once per entry, however often it is looked up, because Save compares used_ with
    // loaded_ and writes it as the number of lines.
    if (!it->second.used) {
        it->second.used = true;
        ++used_;
    }
    return it->second.digest;
}

void DigestCache::Remember(const std::string& path, const pv::FileIdentity& before,
                           const std::string& digest) {
    pv::FileIdentity after;
    if (!pv::GetFileIdentity(path, after) || !(after == before))
        return;
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[{before.device, before.inode}];
    // Must come before the assignment below, which sets used and would hide whether the entry was
    // already counted.
    if (!entry.used)
        ++used_;
    entry = Entry{before, digest, true};
    changed_ = true;
}

void DigestCache::Save() {
    std::ostringstream out;
    {
        std::lock_guard lock(mutex_);
        // Written again only when it would say something else: a new digest, or a file that
        // is no longer checked.
        if (!changed_ && used_ == loaded_)
            return;
        out << kMagic << "\n"
            << "folder " << folder_ << "\n"
            << "written " << pv::FileClockNow() << "\n";
        for (const auto& [key, e] : entries_)
            if (e.used)
                out << e.identity.device << ' ' << e.identity.inode << ' ' << e.identity.size << ' '
                    << e.identity.modified_ns << ' ' << e.identity.changed_ns << ' ' << e.digest
                    << "\n";
        out << "end " << used_ << ' ';
    }
    std::string text = out.str();
    // The digest covers what precedes the last "end ", the same cut that Load makes, so it can
    // only be added once the rest of the text stands.
    text += Md5OfText(text.substr(0, text.rfind("end "))) + "\n";
    const std::string temporary = path_ + ".tmp";
    std::FILE* file = pv::OpenStream(temporary.c_str(), "wb");
    if (file == nullptr)
        return;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the condition so that the stream is closed even after a short write;
    // buffered bytes may also fail only here.
    if (std::fclose(file) != 0 || !written) {
        DeleteFileA(temporary.c_str());
        return;
    }
    // The old cache stays in place until this move, so a failed write costs none of it.
    if (!MoveFileExA(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING))
        DeleteFileA(temporary.c_str());
}

std::string CachedFileMd5(DigestCache* cache, const std::string& path) {
    if (cache == nullptr)
        return GetFileMd5(path);
    std::string digest = cache->Lookup(path);
    if (!digest.empty())
        return digest;
    pv::FileIdentity before;
    // The identity is taken before the read so that Remember can tell whether the file changed
    // during it. Without an identity the digest is still returned, just not remembered.
    const bool known = pv::GetFileIdentity(path, before);
    digest = GetFileMd5(path);
    if (known)
        cache->Remember(path, before, digest);
    return digest;
}
