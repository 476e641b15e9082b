// The digest cache: what it may answer without reading a file, and every reason it must not.
#include "platform/win32/kernel/files.h"
#include "tests/engine/engine_fixture.h"
#include "updater/engine/digest.h"
#include "updater/engine/digest_cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

using pvtest::Md5Of;

// A digest the file does not have: answered only by a cache that did not read the file.
const std::string kRemembered(32, 'a');

class DigestCacheTest : public ::testing::Test {
protected:
    DigestCacheTest() { pvtest::WriteFile(file, "the file's content"); }

    std::string CacheText(const std::string& for_folder, std::int64_t written_ns) const {
        return pvtest::DigestCacheText(for_folder, written_ns, {{file.string(), kRemembered}});
    }
    std::string Answer() {
        DigestCache cache(cache_path.string(), folder);
        return CachedFileMd5(&cache, file.string());
    }

    pvtest::TempDir dir;
    const fs::path file = dir / "client.pak";
    const fs::path cache_path = dir / "DigestCache.dat";
    const std::string folder = dir.path().string() + "/";
    const std::int64_t later = pv::FileClockNow() + 60'000'000'000;
};

TEST_F(DigestCacheTest, AnUnchangedSettledFileIsAnsweredWithoutReadingIt) {
    pvtest::WriteFile(cache_path, CacheText(folder, later));
    EXPECT_EQ(Answer(), kRemembered);
}

TEST_F(DigestCacheTest, AnythingThatIsNotCertainReadsTheFile) {
    const std::string sound = CacheText(folder, later);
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
        {"written for another folder", CacheText(folder + "other/", later)},
        {"written as the file last changed", CacheText(folder, pv::FileClockNow())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(cache_path);
        if (!c.cache.empty())
            pvtest::WriteFile(cache_path, c.cache);
        EXPECT_EQ(Answer(), Md5Of("the file's content"));
    }
}

TEST_F(DigestCacheTest, AFileRewrittenBehindTheUpdatersBackIsReadAgain) {
    pvtest::WriteFile(cache_path, CacheText(folder, later));
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Same size, and its modification time put back as `touch -r` would: only the status
    // change time tells.
    pvtest::WriteFile(file, "the file's CONTENT");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(Answer(), Md5Of("the file's CONTENT"));
}

TEST_F(DigestCacheTest, WhatWasReadIsKeptUnlessTheFileChangedWhileItWasRead) {
    const fs::path other = dir / "other.pak";
    pvtest::WriteFile(other, "another file");
    {
        DigestCache cache(cache_path.string(), folder);
        EXPECT_EQ(CachedFileMd5(&cache, file.string()), Md5Of("the file's content"));
        // Taken before a change that came during the read: nothing is remembered of it.
        pv::FileIdentity stale;
        ASSERT_TRUE(pv::GetFileIdentity(other.string(), stale));
        stale.changed_ns -= 1;
        cache.Remember(other.string(), stale, kRemembered);
        cache.Save();
    }
    const std::string text = pvtest::ReadFile(cache_path);
    EXPECT_NE(text.find(Md5Of("the file's content")), std::string::npos) << text;
    EXPECT_EQ(text.find(kRemembered), std::string::npos) << text;
    EXPECT_NE(text.find("end 1 "), std::string::npos) << text;
    // Nothing but the cache itself is left in the folder.
    EXPECT_FALSE(fs::exists(cache_path.string() + ".tmp"));
}

TEST_F(DigestCacheTest, ACacheThatCannotBeWrittenChangesNothing) {
    fs::create_directories(cache_path);
    DigestCache cache(cache_path.string(), folder);
    EXPECT_EQ(CachedFileMd5(&cache, file.string()), Md5Of("the file's content"));
    cache.Save();
    EXPECT_TRUE(fs::is_directory(cache_path));
}

} // namespace
