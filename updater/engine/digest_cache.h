#pragma once
// Digests of installed files remembered between runs, so that a client that has not changed
// is checked without reading it. Each entry ties a digest to the file's identity (device,
// inode, size, modification and status-change times); it is used only while every field still
// matches, and only for a file that had last changed at least two seconds before the cache
// was written, so a change in the same instant as the digest is never hidden. Anything else
// (a missing, damaged or foreign cache) reads the file, as without a cache.
//
// Threads: Lookup and Remember may be called from several threads at once.
#include "platform/win32/kernel/files.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class DigestCache {
public:
    // The cache file at path, for the files below folder; a cache written for another folder,
    // or one that does not read back whole, is ignored.
    DigestCache(std::string path, std::string folder);

    // The remembered digest of the file at path, or empty. exists (when given) tells whether
    // a file, not a folder, was found there.
    std::string Lookup(const std::string& path, bool* exists = nullptr);
    // Remembers a digest read from the file whose identity was taken before the read; nothing
    // is remembered when the file changed meanwhile.
    void Remember(const std::string& path, const pv::FileIdentity& before,
                  const std::string& digest);

    // Writes the digests used or read since the cache was opened, through a temporary name.
    // A cache that cannot be written changes nothing but the next run's speed.
    void Save();

    // The cache's file name in the download folder.
    static constexpr char kFileName[] = "DigestCache.dat";

private:
    struct Entry {
        pv::FileIdentity identity;
        std::string digest;
        bool used = false; // looked up or remembered in this run: written back
    };
    using Key = std::pair<std::uint64_t, std::uint64_t>; // device, inode
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<std::uint64_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
        }
    };

    void Load();

    std::string path_;
    std::string folder_;
    std::mutex mutex_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::size_t loaded_ = 0;
    std::size_t used_ = 0;
    std::int64_t written_ns_ = 0;
    bool changed_ = false;
};

// The digest of the file at path through the cache when there is one: GetFileMd5 otherwise.
std::string CachedFileMd5(DigestCache* cache, const std::string& path);
