// The check's plan of large and repetitive manifests, with digests read ahead, looked at from
// two threads and remembered between runs.
#include "tests/engine/check_fixture.h"

#include <map>

namespace {

using namespace checktest;

TEST_F(CheckTest, DigestsRememberedFromAnEarlierRunAreTakenUnlessTurnedOff) {
    // The cache vouches for a digest the file does not have: only a check that took it
    // without reading the file finds the file current.
    pvtest::PutFile(install / "a.bin", "what is installed");
    // Read ten seconds after the file was written, and checked a minute after.
    const std::int64_t now = pv::FileClockNow();
    const std::string cache = pvtest::DigestCacheText(InstallFolder(), now + 10'000'000'000,
                                                      {{(install / "a.bin").string(), kDigestA}});
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "turned off" : "on");
        pvtest::PutFile(std::filesystem::path(temp) / "DigestCache.dat", cache);
        Settings settings;
        settings.digest_cache = !off;
        pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml",
                        Manifest(File("a.bin", "17", kDigestA)));
        const UpdatePlan plan = CheckAt(ManifestUrl(), settings, [now](CheckContext& context) {
            context.digest_clock = [now] { return now + 60'000'000'000; };
        });
        EXPECT_EQ(plan.Ready(), off);
    }
}

TEST_F(CheckTest, TheDigestCacheKeepsTheEntriesOfEveryManifestOfTheFolder) {
    // The lobby's manifest and a game's, checked in turn over one install folder.
    pvtest::PutFile(install / "a.bin", "a");
    pvtest::PutFile(install / "game/b.bin", "b");
    pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml",
                    Manifest(File("a.bin", "1", Md5TextOf("a"))));
    pvtest::PutFile(server_root / "update1916/xml/Cards.xml",
                    Manifest(File("game/b.bin", "1", Md5TextOf("b"))));
    const std::int64_t later = pv::FileClockNow() + 60'000'000'000;
    for (const char* name : {"Quenloft", "Cards"}) {
        const UpdatePlan plan =
            CheckAt(BaseUrl() + "xml/" + name + ".xml", {}, [later](CheckContext& context) {
                context.digest_clock = [later] { return later; };
            });
        EXPECT_FALSE(plan.Ready()) << name;
        EXPECT_EQ(StopOf(plan), Stop{}) << name;
    }
    const std::string text = pvtest::ReadFile(std::filesystem::path(temp) / "DigestCache.dat");
    EXPECT_NE(text.find(Md5TextOf("a") + " a.bin\n"), std::string::npos) << text;
    EXPECT_NE(text.find(Md5TextOf("b") + " game/b.bin\n"), std::string::npos) << text;
}

TEST_F(CheckTest, AFileListedMoreThanOnceIsPlannedAtEveryEntry) {
    // Enough entries to be read ahead and looked at from two threads; every entry of a file
    // that differs is queued, as often as it is listed, and one that is current never is.
    pvtest::PutFile(install / "current.bin", "current");
    pvtest::PutFile(install / "changed.bin", "old");
    std::string files;
    std::vector<Queued> queued;
    for (int i = 0; i < 1500; ++i) {
        files += File("current.bin", "7", Md5TextOf("current"));
        if (i % 500 == 0) {
            files += File("changed.bin", "3", kDigestA) + File("missing.bin", "9", kDigestB);
            queued.push_back({"changed.bin", 3, kDigestA});
            queued.push_back({"missing.bin", 9, kDigestB});
        }
    }
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_TRUE(plan.Ready());
    EXPECT_EQ(Tasks(plan), queued);
    EXPECT_EQ(plan.total_bytes, 36u);
}

TEST_F(CheckTest, FilesReadAheadFailAtTheEntryTheyBelongTo) {
    // The second and the fourth entries cannot be read; a check that reads ahead must still
    // stop at the second, with the first queued and nothing after it.
    for (const char* name : {"a.bin", "c.bin"})
        pvtest::PutFile(install / name, name);
    std::filesystem::create_directories(install / "b.pak");
    std::filesystem::create_directories(install / "d.pak");
    const std::string files = File("a.bin", "5", kDigestA) + File("b.pak", "5", kDigestB) +
                              File("c.bin", "5", kDigestC) + File("d.pak", "5", kDigestB);
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"a.bin", 5, kDigestA}}));
    EXPECT_EQ(StopOf(plan), Failure("b.pak"));
}

TEST_F(CheckTest, TenThousandEntries) {
    std::string files;
    for (int i = 0; i < 10000; ++i)
        files += File("data/f" + std::to_string(i) + ".bin", std::to_string(i + 1), kDigestA);
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_TRUE(plan.Ready());
    ASSERT_EQ(plan.files.size(), 10000u);
    EXPECT_EQ(plan.files[9999].filename, "data/f9999.bin");
    EXPECT_EQ(plan.total_bytes, 10000u * 10001u / 2u);
}

TEST_F(CheckTest, ALargeManifestStopsAtItsFirstBadEntryWhereverItLies) {
    // A large client's files are looked at from two threads, each over half of the entries:
    // whichever half holds bad entries, the check ends at the first, as when it went in order.
    struct Case {
        const char* label;
        std::map<int, std::string> bad; // entry number: what stands there instead
        std::size_t queued;
        Stop stop;
    };
    std::filesystem::create_directories(install / "data/f1500.bin");
    std::filesystem::create_directories(install / "data/f1700.bin");
    const Case cases[] = {
        {"both in the second half",
         {{1500, File("data/f1500.bin", "1", kDigestA)},
          {1700, File("data/f1700.bin", "1", kDigestA)}},
         1500,
         Failure("data/f1500.bin")},
        {"one in each half",
         {{300, File("../f300.bin", "1", kDigestA)}, {1500, File("data/f1500.bin", "1", kDigestA)}},
         300,
         Failure("../f300.bin")},
        {"a zero size before a bad entry",
         {{1200, File("data/f1200.bin", "0", kDigestA)}, {1600, File("/f1600.bin", "1", kDigestA)}},
         1200,
         ZeroSize("data/f1200.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string files;
        for (int i = 0; i < 2000; ++i) {
            const auto bad = c.bad.find(i);
            files += bad != c.bad.end()
                         ? bad->second
                         : File("data/f" + std::to_string(i) + ".bin", "1", kDigestA);
        }
        const UpdatePlan plan = Check(Manifest(files));
        ASSERT_EQ(plan.files.size(), c.queued);
        EXPECT_EQ(plan.files[c.queued - 1].filename,
                  "data/f" + std::to_string(c.queued - 1) + ".bin");
        EXPECT_EQ(StopOf(plan), c.stop);
    }
}

} // namespace
