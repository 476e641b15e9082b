// The digest cache: what it may answer without reading a file, and every reason it must not.
#include "platform/win32/kernel/files.h"
#include "tests/engine/engine_fixture.h"
#include "updater/engine/digest.h"
#include "updater/engine/plan/digest_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A digest the file does not have: answered only by a cache that did not read the file.
const std::string kRemembered(32, 'a');

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kDay = 86'400 * kSecond;

class DigestCacheTest : public ::testing::Test {
protected:
    DigestCacheTest() { pvtest::WriteFile(file, "the file's content"); }

    // A cache on a file system that keeps change times, going by the test's clock.
    DigestCache::Options Options(DigestCacheLimits limits = {}) {
        DigestCache::Options options;
        options.limits = limits;
        options.file_system = "ext4";
        options.clock = [this] { return clock.load(); };
        return options;
    }
    std::string CacheText(const std::string& for_folder, std::int64_t read_ns,
                          unsigned uses = 0) const {
        return pvtest::DigestCacheText(for_folder, read_ns, {{file.string(), kRemembered}}, uses);
    }
    std::string Answer() {
        DigestCache cache(cache_path.string(), folder, Options());
        return GetFileMd5(file.string(), &cache);
    }
    std::int64_t ChangedAt(const fs::path& path) const {
        pv::FileIdentity identity;
        EXPECT_TRUE(pv::GetFileIdentity(path.string(), identity)) << path;
        return identity.changed_ns;
    }
    // One check of the files, as a run makes it: the number of them it read.
    std::size_t Check(const std::vector<fs::path>& files, DigestCacheLimits limits = {}) {
        DigestCache cache(cache_path.string(), folder, Options(limits));
        for (const fs::path& f : files)
            EXPECT_EQ(GetFileMd5(f.string(), &cache), Md5TextOf(pvtest::ReadFile(f))) << f;
        cache.Save();
        return cache.Reads();
    }

    pvtest::TempDir dir;
    const fs::path file = dir / "client.pak";
    const fs::path cache_path = dir / "DigestCache.dat";
    const std::string folder = dir.path().string() + "/";
    // A minute after the file was written: long settled.
    std::atomic<std::int64_t> clock{pv::FileClockNow() + kMinute};
};

TEST_F(DigestCacheTest, AnUnchangedSettledFileIsAnsweredWithoutReadingIt) {
    pvtest::WriteFile(cache_path, CacheText(folder, clock - kSecond));
    EXPECT_EQ(Answer(), kRemembered);
}

TEST_F(DigestCacheTest, AnythingThatIsNotCertainReadsTheFile) {
    const std::int64_t read = clock - kSecond;
    const std::string sound = CacheText(folder, read);
    struct Case {
        const char* label;
        std::string cache;
    } cases[] = {
        {"no cache", ""},
        {"a changed byte",
         [&] {
             std::string t = sound;
             t[t.find("folder") + 2] ^= 1;
             return t;
         }()},
        {"cut short", sound.substr(0, sound.size() / 2)},
        {"without its last line", sound.substr(0, sound.find("end "))},
        {"written for another folder", CacheText(folder + "other/", read)},
        {"of the earlier format", "PelluvarDigestCache 1\nfolder " + folder + "\nwritten " +
                                      std::to_string(read) + "\nend 0 " +
                                      Md5TextOf("PelluvarDigestCache 1\nfolder " + folder +
                                                "\nwritten " + std::to_string(read) + "\n") +
                                      "\n"},
        // Within a tick of a coarse clock of its change the file may have changed again unseen.
        {"read just after the file last changed", CacheText(folder, ChangedAt(file) + kSecond)},
        {"read at a time still to come", CacheText(folder, clock + kSecond)},
        {"read eight days ago", CacheText(folder, clock - 8 * kDay)},
        {"taken by nineteen checks since its read", CacheText(folder, read, 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(cache_path);
        if (!c.cache.empty())
            pvtest::WriteFile(cache_path, c.cache);
        EXPECT_EQ(Answer(), Md5TextOf("the file's content"));
    }
    // The last one short of the bound is still answered.
    pvtest::WriteFile(cache_path, CacheText(folder, read, 18));
    EXPECT_EQ(Answer(), kRemembered);
}

TEST_F(DigestCacheTest, ACountBeyondTheCachesLimitIsADamagedCache) {
    const std::int64_t read = clock - kSecond;
    const std::string sound = CacheText(folder, read);
    // The sound cache's lines, then others of files long gone, under a trailer that vouches
    // for them all and states count.
    auto cache = [&](std::size_t gone, std::uint64_t count) {
        std::string body = sound.substr(0, sound.find("end "));
        for (std::size_t i = 0; i < gone; ++i)
            body += "1 " + std::to_string(i) + " 1 1 1 " + std::to_string(read) + " " +
                    std::to_string(read) + " 0 " + kRemembered + " gone/" + std::to_string(i) +
                    "\n";
        return body + "end " + std::to_string(count) + " " + Md5TextOf(body) + "\n";
    };
    const std::size_t limit = DigestCache::kMaxEntries;
    struct Case {
        const char* label;
        std::size_t gone;
        std::uint64_t count;
        bool answered;
    } cases[] = {
        {"2^60 entries stated", 0, std::uint64_t{1} << 60, false},
        // Room for these would take gigabytes: the count alone makes the cache damaged.
        {"300,000,000 entries stated", 0, 300'000'000, false},
        {"one entry more than a cache holds, every one listed", limit, limit + 1, false},
        {"as many as a cache holds", limit - 1, limit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pvtest::WriteFile(cache_path, cache(c.gone, c.count));
        EXPECT_EQ(Answer(), c.answered ? kRemembered : Md5TextOf("the file's content"));
    }
}

TEST_F(DigestCacheTest, TheMarginRunsFromTheReadNotFromTheCachesWriting) {
    // The file changed a moment before the read began, as on a file system with one-second
    // times a write in place 0.4 s after the read would leave it unseen. However late the cache
    // is written, the digest read then never serves.
    const std::int64_t changed = ChangedAt(file);
    {
        clock = changed + 400'000'000;
        DigestCache cache(cache_path.string(), folder, Options());
        EXPECT_EQ(GetFileMd5(file.string(), &cache), Md5TextOf("the file's content"));
        clock = changed + 2140'000'000;
        cache.Save();
    }
    for (const std::int64_t later : {changed + kMinute, changed + kDay}) {
        clock = later;
        DigestCache cache(cache_path.string(), folder, Options());
        EXPECT_EQ(cache.Lookup(file.string()), "") << "vouched " << later - changed << " ns on";
    }
    // The next read, long after the change, serves the checks after it.
    clock = changed + kMinute;
    EXPECT_EQ(Check({file}), 1u);
    clock = changed + 2 * kMinute;
    EXPECT_EQ(Check({file}), 0u);
}

TEST_F(DigestCacheTest, EveryFileIsReadAgainWithinABoundedNumberOfChecksAndDays) {
    struct Case {
        const char* label;
        DigestCacheLimits limits;
        std::int64_t step; // between two checks
        std::vector<std::size_t> reads;
    } cases[] = {
        {"every third check", {7, 3}, kMinute, {1, 0, 0, 1, 0, 0, 1}},
        {"every seven days", {7, 100}, 3 * kDay, {1, 0, 0, 1, 0, 0, 1}},
        {"every check", {7, 1}, kMinute, {1, 1, 1}},
        {"the default: every twentieth check",
         {},
         kMinute,
         [] {
             std::vector<std::size_t> reads(41, 0);
             reads[0] = reads[20] = reads[40] = 1;
             return reads;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(cache_path);
        std::vector<std::size_t> reads;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            reads.push_back(Check({file}, c.limits));
            clock += c.step;
        }
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(DigestCacheTest, OnlyFileSystemsThatKeepChangeTimesAreTrusted) {
    struct Case {
        const char* name;
        bool trusted;
    } cases[] = {
        {"ext4", true},   {"xfs", true},     {"btrfs", true},  {"tmpfs", true},  {"NTFS", true},
        {"ReFS", true},   {"vfat", false},   {"exfat", false}, {"FAT32", false}, {"FAT", false},
        {"exFAT", false}, {"nfs", false},    {"cifs", false},  {"fuse", false},  {"ntfs3", false},
        {"ntfs", false},  {"0xABCD", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestCache::KeepsChangeTimes(c.name), c.trusted) << c.name;

    // On a file system that keeps none, a sound cache answers nothing and is left alone.
    const std::string sound = CacheText(folder, clock - kSecond);
    pvtest::WriteFile(cache_path, sound);
    DigestCache::Options fat = Options();
    fat.file_system = "vfat";
    DigestCache cache(cache_path.string(), folder, fat);
    EXPECT_FALSE(cache.Trusted());
    EXPECT_EQ(GetFileMd5(file.string(), &cache), Md5TextOf("the file's content"));
    cache.Save();
    EXPECT_EQ(pvtest::ReadFile(cache_path), sound);

    // The folder of these tests is on one that the system names, and which it trusts.
    const std::string here = pv::FileSystemName(folder);
    EXPECT_TRUE(DigestCache::KeepsChangeTimes(here)) << here;
}

TEST_F(DigestCacheTest, AFileRewrittenBehindTheUpdatersBackIsReadAgain) {
    pvtest::WriteFile(cache_path, CacheText(folder, clock - kSecond));
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Same size, and its modification time put back as `touch -r` would: only the status
    // change time tells.
    pvtest::WriteFile(file, "the file's CONTENT");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(Answer(), Md5TextOf("the file's CONTENT"));
}

TEST_F(DigestCacheTest, WhatWasReadIsKeptUnlessTheFileChangedWhileItWasRead) {
    const fs::path other = dir / "other.pak";
    pvtest::WriteFile(other, "another file");
    {
        DigestCache cache(cache_path.string(), folder, Options());
        EXPECT_EQ(GetFileMd5(file.string(), &cache), Md5TextOf("the file's content"));
        // Taken before a change that came during the read: nothing is remembered of it.
        pv::FileIdentity stale;
        ASSERT_TRUE(pv::GetFileIdentity(other.string(), stale));
        stale.changed_ns -= 1;
        cache.Remember(other.string(), stale, clock, kRemembered);
        cache.Save();
    }
    const std::string text = pvtest::ReadFile(cache_path);
    EXPECT_NE(text.find(Md5TextOf("the file's content") + " client.pak\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find(kRemembered), std::string::npos) << text;
    EXPECT_NE(text.find("end 1 "), std::string::npos) << text;
    // Nothing but the cache itself is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DigestCache.dat", "client.pak", "other.pak"}));
}

TEST_F(DigestCacheTest, ACacheThatCannotBeWrittenChangesNothing) {
    fs::create_directories(cache_path);
    DigestCache cache(cache_path.string(), folder, Options());
    EXPECT_EQ(GetFileMd5(file.string(), &cache), Md5TextOf("the file's content"));
    cache.Save();
    EXPECT_TRUE(fs::is_directory(cache_path));
}

// The lobby's own manifest and a game's take turns over one install folder.
class TwoManifests : public DigestCacheTest {
protected:
    TwoManifests() {
        for (const fs::path& f : {lobby[0], lobby[1], game[0], game[1]})
            pvtest::PutFile(f, f.filename().string());
    }
    const std::vector<fs::path> lobby{dir / "lobby.dat", dir / "data/lobby.pak"};
    const std::vector<fs::path> game{dir / "game.dat", dir / "game/cards.pak"};
};

TEST_F(TwoManifests, EachChecksFilesAreReadOnceWhateverRanBetween) {
    std::vector<std::size_t> reads;
    for (int round = 0; round < 3; ++round)
        for (const auto* files : {&lobby, &game}) {
            reads.push_back(Check(*files));
            clock += kMinute;
        }
    EXPECT_EQ(reads, (std::vector<std::size_t>{2, 2, 0, 0, 0, 0}));
    // A manifest that lists none of them leaves the cache as it was.
    const std::string before = pvtest::ReadFile(cache_path);
    EXPECT_EQ(Check({}), 0u);
    EXPECT_EQ(pvtest::ReadFile(cache_path), before);
}

TEST_F(TwoManifests, EntriesOfGoneOrLongUnusedFilesAreDropped) {
    Check(lobby);
    Check(game);
    // The game's files: one is removed, the other is left unchecked for 30 days.
    fs::remove(game[0]);
    clock += 31 * kDay;
    EXPECT_EQ(Check(lobby), 2u) << "read again: its digests are older than seven days";
    const std::string text = pvtest::ReadFile(cache_path);
    EXPECT_NE(text.find(" lobby.dat\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(" game.dat\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(" game/cards.pak\n"), std::string::npos) << text;
    EXPECT_NE(text.find("end 2 "), std::string::npos) << text;
}

TEST_F(TwoManifests, AnEntryWhoseFileIsNowAFolderIsDroppedAndTheOthersKept) {
    Check(lobby);
    Check(game);
    // What stands at an unchecked file's name is looked at without its identity: a folder there
    // is no file, while the game's other file, still there and unchanged, keeps its entry.
    fs::remove(game[0]);
    fs::create_directory(game[0]);
    clock += kMinute;
    EXPECT_EQ(Check(lobby), 0u);
    const std::string text = pvtest::ReadFile(cache_path);
    EXPECT_EQ(text.find(" game.dat\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" game/cards.pak\n"), std::string::npos) << text;
    EXPECT_NE(text.find("end 3 "), std::string::npos) << text;
    EXPECT_EQ(Check({game[1]}), 0u) << "its digest still serves";
}

TEST_F(TwoManifests, TwoUpdatersAtOnceKeepEachOthersEntries) {
    // Both read the cache before either writes it, as two updaters started together do.
    {
        DigestCache first(cache_path.string(), folder, Options());
        DigestCache second(cache_path.string(), folder, Options());
        for (const fs::path& f : lobby)
            GetFileMd5(f.string(), &first);
        for (const fs::path& f : game)
            GetFileMd5(f.string(), &second);
        first.Save();
        second.Save();
    }
    clock += kMinute;
    EXPECT_EQ(Check(lobby), 0u);
    EXPECT_EQ(Check(game), 0u);
}

TEST_F(TwoManifests, SavesRacingEachOtherNeverLeaveADamagedCache) {
    // Two updaters of the folder check and save over and over while a third reads the cache:
    // every cache it finds is whole, and ends up serving both.
    std::atomic<bool> done{false};
    std::atomic<int> damaged{0}, whole{0};
    std::thread reader([&] {
        while (!done) {
            std::string text;
            try {
                text = pvtest::ReadFile(cache_path);
            } catch (const std::runtime_error&) {
                continue; // not written yet
            }
            // A whole cache ends in a line with the digest of everything before it.
            const std::size_t last = text.rfind("end ");
            const std::size_t digest = text.find(' ', last + 4) + 1;
            const bool sound = last != std::string::npos && text.size() == digest + 33 &&
                               text.compare(digest, 32, Md5TextOf(text.substr(0, last))) == 0;
            (sound ? whole : damaged)++;
        }
    });
    // Bounds that never call for a read again, so that every read below is one a race caused.
    const DigestCacheLimits rarely{7, 1000};
    auto updater = [&](const std::vector<fs::path>& files) {
        for (int i = 0; i < 50; ++i) {
            DigestCache cache(cache_path.string(), folder, Options(rarely));
            for (const fs::path& f : files)
                EXPECT_EQ(GetFileMd5(f.string(), &cache), Md5TextOf(pvtest::ReadFile(f)));
            cache.Save();
        }
    };
    std::thread a(updater, lobby), b(updater, game);
    a.join();
    b.join();
    done = true;
    reader.join();
    EXPECT_EQ(damaged, 0) << whole << " whole";
    clock += kMinute;
    // At worst a race lost the other's newest entries, which one more check of each restores.
    Check(lobby, rarely);
    Check(game, rarely);
    clock += kMinute;
    EXPECT_EQ(Check(lobby, rarely), 0u);
    EXPECT_EQ(Check(game, rarely), 0u);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

} // namespace
