#pragma once
// Digests of installed files remembered between runs, so that a client that has not changed
// is checked without reading it. Each entry ties a digest to the file's name below the install
// folder and its identity (device, inode, size, modification and status-change times), and to
// the instant its read began. It is used only while every field still matches, and only for a
// file that had last changed more than a clock tick of the coarsest file system trusted here
// before that instant, so a change within the same tick as the read is never hidden.
//
// It trusts the status-change time, so it is used only on file systems that keep one
// (KeepsChangeTimes). And since damage that leaves a file's metadata alone (a disk error, a
// tool that puts times back) is invisible to it, every file is read again once its digest has
// served a number of checks or reached an age (DigestCacheLimits), whichever comes first.
//
// The cache serves every manifest of the install folder: a check keeps the entries of files it
// did not look at, and drops those whose file is gone or that no check used for 30 days. Two
// updaters of the same folder at once each write a whole cache under a name of their own and
// rename it into place, merging what the other wrote meanwhile, so the worst left is a cache
// that misses the other's newest entries. Anything else (a missing, damaged or foreign cache)
// reads the file, as without a cache.
//
// Threads: Lookup and Remember may be called from several threads at once.
#include "platform/win32/kernel/files.h"
#include "updater/engine/settings.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class DigestCache {
public:
    struct Options {
        DigestCacheLimits limits;
        // The file system the folder is taken to be on; empty: the system is asked.
        std::string file_system;
        // The clock that file times are compared with; pv::FileClockNow when empty.
        std::function<std::int64_t()> clock;
    };

    // The cache file at path, for the files below folder (which ends in a separator); a cache
    // written for another folder, or one that does not read back whole, is ignored.
    DigestCache(std::string path, std::string folder, Options options = {});

    // Whether the folder's file system keeps what the cache relies on; when it does not, the
    // cache answers nothing, remembers nothing and leaves its file alone.
    bool Trusted() const { return trusted_; }
    static bool KeepsChangeTimes(std::string_view file_system);

    // The remembered digest of the file at path, or empty. exists (when given) tells whether
    // a file, not a folder, was found there.
    std::string Lookup(const std::string& path, bool* exists = nullptr);
    // Remembers a digest read from the file whose identity was taken before the read, which
    // began at read_ns (Now(), taken before the identity); nothing is remembered when the file
    // changed meanwhile.
    void Remember(const std::string& path, const pv::FileIdentity& before, std::int64_t read_ns,
                  const std::string& digest);
    std::int64_t Now() const;
    // The files read, not answered, since the cache was opened.
    std::size_t Reads() const;

    // Writes the cache back through a temporary name of this process's own. A cache that
    // cannot be written changes nothing but the next run's speed.
    void Save();

    // The cache's file name in the download folder.
    static constexpr char kFileName[] = "DigestCache.dat";
    // Entries kept at most; the least recently used go first beyond it.
    static constexpr std::size_t kMaxEntries = 100000;

private:
    struct Entry {
        pv::FileIdentity identity;
        std::string digest;
        std::int64_t read_ns = 0; // when the read that gave the digest began
        std::int64_t used_ns = 0; // when a check last took it or read it
        std::uint32_t uses = 0;   // checks that took it since it was read
        bool used = false;        // taken or read in this run
    };
    using Entries = std::unordered_map<std::string, Entry>;

    bool Parse(const std::string& text, Entries& entries) const;
    Entries ReadCacheFile() const;
    std::string NameOf(const std::string& path) const;
    bool Serves(const Entry& entry, std::int64_t now) const;

    std::string path_;
    std::string folder_;
    Options options_;
    bool trusted_ = false;
    mutable std::mutex mutex_;
    Entries entries_;
    std::size_t reads_ = 0;
    bool touched_ = false; // something was taken or read: the counts and times changed
};

// The digest of the file at path through the cache when there is one, as GetFileMd5 without.
std::string GetFileMd5(const std::string& path, DigestCache* cache);
