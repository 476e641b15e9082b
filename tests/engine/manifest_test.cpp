// The manifest check and the update plan against manifests served over HTTP.
#include "platform/services/signature.h"
#include "platform/services/xml.h"
#include "platform/win32/kernel/files.h"
#include "tests/engine/engine_fixture.h"
#include "updater/engine/check.h"
#include "updater/engine/manifest_stamp.h"

#include <cstring>
#include <map>

namespace {

using pvtest::EngineTest;

// How a plan ended before its last entry, naming the file read last, as the dialog's box
// shows it: nothing for a plan that ended complete.
struct Stop {
    // The defaults make Stop{} mean a plan that ran to its end, which is how the tests write that
    // expectation.
    PlanEnd end = PlanEnd::Complete;
    std::string name;
    bool operator==(const Stop&) const = default;
};

// Lets a failed comparison print both sides. Names are held in code page 936 and turned into UTF-8
// so that they can be read in the test's output.
std::ostream& operator<<(std::ostream& out, const Stop& s) {
    return out << "{" << static_cast<int>(s.end) << ", " << pv::GbkToUtf8(s.name) << "}";
}

// A complete plan may still hold the last entry it read. That name is dropped here, as otherwise
// no complete plan with entries would equal Stop{}.
Stop StopOf(const UpdatePlan& plan) {
    if (plan.end == PlanEnd::Complete)
        return {};
    return {plan.end, plan.last.filename};
}

// An empty name stands for a failure before any entry's name was read, as when the manifest cannot
// be fetched or its signature is refused.
Stop Failure(const std::string& name) {
    return {PlanEnd::Failed, name};
}

Stop ZeroSize(const std::string& name) {
    return {PlanEnd::ZeroSize, name};
}

// The parts of a planned file that most tests compare. The version and the patches are left out,
// so a test about those looks at the plan's entries directly.
struct Queued {
    std::string name;
    std::int32_t size;
    std::string digest;
    bool operator==(const Queued&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Queued& q) {
    return out << "{" << pv::GbkToUtf8(q.name) << ", " << q.size << ", " << q.digest << "}";
}

std::vector<Queued> Tasks(const UpdatePlan& plan) {
    std::vector<Queued> tasks;
    // Keeps the plan's order, which the tests compare as well. The size is narrowed to a signed
    // value, which holds for the small sizes used here.
    for (const ManifestEntry& file : plan.files)
        tasks.push_back({file.filename, static_cast<std::int32_t>(file.filesize), file.md5});
    return tasks;
}

// The size is text so that a test can write one that is no number. Nothing is escaped: a reference
// such as "&#13;" goes into the manifest as it is written.
std::string File(const std::string& name, const std::string& size, const std::string& md5) {
    return "<file filename=\"" + name + "\" filesize=\"" + size + "\" fileversion=\"1.0\" md5=\"" +
           md5 + "\"/>";
}

// The encoding is only declared, not applied. The caller must pass entries whose bytes are already
// in it.
std::string Manifest(const std::string& files, const std::string& encoding = "UTF-8") {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<manifest><filelist>" + files +
           "</filelist></manifest>";
}

// Shaped like MD5 texts but matching no content the tests install, so an entry that carries one is
// planned whether its file is there or not, unless a digest cache vouches for it.
const std::string kDigestA(32, 'a');
const std::string kDigestB(32, 'b');
const std::string kDigestC(32, 'c');

// Runs the whole check over HTTP: Check puts the manifest into the server's tree, and CheckAt
// opens a new engine and plans from what that server answers. Since no engine outlives its check,
// a later check learns of an earlier one through the files left in the temporary and install
// folders. Those files therefore have to be set up before the call.
class ManifestTest : public EngineTest {
protected:
    // The check of the manifest at url by an engine opened on this server with settings;
    // prepare sees the engine before the check.
    UpdatePlan CheckAt(const std::string& url, const Settings& settings = {},
                       const std::function<void(UpdateEngine&)>& prepare = {}) {
        UpdateEngine engine;
        EXPECT_TRUE(
            engine.Open(&sink, BaseUrl().c_str(), temp.c_str(), InstallFolder().c_str(), settings));
        if (prepare)
            prepare(engine);
        return CheckManifest(url, engine);
    }
    // Writes over the manifest of the previous call, so a test may check several in turn at the
    // same address. What is installed stays as it was.
    UpdatePlan Check(const std::string& manifest) {
        pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml", manifest);
        return CheckAt(ManifestUrl());
    }
    // The file's name counts for more than the address: the stamp tests below expect the name
    // without ".xml", Quenloft, to be the one a signed manifest is held to.
    std::string ManifestUrl() const { return BaseUrl() + "xml/Quenloft.xml"; }

    // Outlives each engine that CheckAt opens on it.
    pvtest::RecordingSink sink;
};

TEST_F(ManifestTest, PlansMissingAndChangedFiles) {
    const std::string current = "current content";
    pvtest::PutFile(install / "same.txt", current);
    pvtest::PutFile(install / "changed.txt", "old content");
    // The old changed.txt is 11 bytes long, just as its entry says, so only the digest can show
    // that it differs. The spaces around 300 are allowed and the number is read without them.
    std::string files = File("same.txt", "15", pvtest::Md5Of(current)) +
                        File("changed.txt", "11", kDigestA) +
                        File("bin\\new.dll", " 300 ", kDigestB);
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_TRUE(plan.Ready());
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"changed.txt", 11, kDigestA},
                                                {"bin\\new.dll", 300, kDigestB}}));
    // 11 for changed.txt and 300 for the missing bin\new.dll; the 15 bytes of same.txt are not
    // counted, as that file is current.
    EXPECT_EQ(plan.total_bytes, 311u);
    EXPECT_EQ(StopOf(plan), Stop{});
    // The line naming the address is the only one that a check without trouble writes.
    EXPECT_EQ(Log(), std::vector<std::string>{"分析UEL：" + ManifestUrl()});
}

// A manifest's patches are an attribute that the reading of an entry by its four attributes
// never looks at: an updater that knows nothing of them queues the same tasks.
TEST_F(ManifestTest, PatchesChangeNothingThatThePlainReadingOfEntriesSees) {
    // What is installed decides which patch can be used: one that starts from this content's
    // digest.
    pvtest::PutFile(install / "a.bin", "old a");
    const std::string from = Md5TextOf("old a");
    const std::string plain = Manifest(File("a.bin", "3", kDigestA) + File("b.bin", "2", kDigestB));
    std::string patched = plain;
    // Two patches are offered to each file: one of 9 bytes from the installed a.bin and one of 4
    // bytes from a digest that nothing here has.
    const std::string attribute = " patches=\"" + from + ":9 " + kDigestC + ":4\"";
    // The attribute goes in after the quote that closes md5. It ends in a quote itself, so the
    // same three characters appear again right after it; stepping over the attribute and those
    // three keeps the loop from finding them for ever.
    for (std::size_t at = 0; (at = patched.find("\"/>", at)) != std::string::npos;
         at += attribute.size() + 3)
        patched.insert(at + 1, attribute);
    ASSERT_NE(patched, plain);

    const UpdatePlan without = Check(plain);
    const UpdatePlan with = Check(patched);
    EXPECT_EQ(Tasks(with), Tasks(without));
    EXPECT_EQ(with.total_bytes, without.total_bytes);
    // The entries as the plain reading takes them: the four attributes of each file element.
    std::vector<Queued> plain_reading;
    // Reads the entries the way an updater without patches would, straight from the document and
    // by name, to compare with the plan. Both files differ from what is installed, so the plan
    // holds every entry and the two lists can be equal.
    const std::unique_ptr<pv::XmlDocument> document = pv::XmlDocument::Parse(patched);
    ASSERT_TRUE(document);
    for (const pv::XmlNode& node : document->SelectNodes("/manifest/filelist/file")) {
        std::string name, size, version, md5;
        ASSERT_TRUE(node.GetAttribute("filename", name) && node.GetAttribute("filesize", size) &&
                    node.GetAttribute("fileversion", version) && node.GetAttribute("md5", md5));
        plain_reading.push_back({name, std::stoi(size), md5});
    }
    EXPECT_EQ(Tasks(with), plain_reading);
    // Only this updater takes the patch from the file on disk.
    ASSERT_EQ(with.files.size(), 2u);
    // Of the two patches only the one from the installed content is kept. b.bin is not installed,
    // so it has nothing to patch from and its list is empty.
    EXPECT_EQ(with.files[0].patches, (std::vector<ManifestPatch>{{from, 9}}));
    EXPECT_TRUE(with.files[1].patches.empty());
    EXPECT_TRUE(without.files[0].patches.empty());
}

TEST_F(ManifestTest, AnUpToDateInstallationQueuesNothing) {
    pvtest::PutFile(install / "a.txt", "A");
    pvtest::PutFile(install / "sub/b.txt", "B");
    pvtest::PutFile(install / "Quenloft.exe", "lobby");
    // The versioned lobby name has no file of its own in the folder; it is found current because
    // it is compared with Quenloft.exe.
    std::string files = File("a.txt", "1", pvtest::Md5Of("A")) +
                        File("sub/b.txt", "1", pvtest::Md5Of("B")) +
                        File("QUENLOFT131.EXE", "5", pvtest::Md5Of("lobby"));
    const UpdatePlan plan = Check(Manifest(files));
    // Ready is false for a plan with nothing to fetch as well as for one that failed. Only how the
    // plan ended tells the two apart, so both are checked.
    EXPECT_FALSE(plan.Ready());
    EXPECT_TRUE(plan.files.empty());
    EXPECT_EQ(plan.total_bytes, 0u);
    EXPECT_EQ(StopOf(plan), Stop{});
}

TEST_F(ManifestTest, LobbyNamesAreComparedWithTheLocalLobbyAndQueuedUnderTheirOwnName) {
    pvtest::PutFile(install / "Quenloft.exe", "old lobby");
    pvtest::PutFile(install / "bin/Quenloft.exe", "new lobby");
    std::string lobby = pvtest::Md5Of("new lobby");
    // Both entries want the new lobby. The one without a folder is compared with the old
    // Quenloft.exe and is queued under the manifest's spelling. The one in bin is compared with
    // bin/Quenloft.exe, which is current; had it been taken for the lobby too, it would have been
    // queued.
    std::string files = File("quenloft.EXE", "9", lobby) + File("bin/Quenloft.exe", "9", lobby);
    EXPECT_EQ(Tasks(Check(Manifest(files))), (std::vector<Queued>{{"quenloft.EXE", 9, lobby}}));
}

TEST_F(ManifestTest, EveryFilelistIsWalkedInDocumentOrder) {
    // The entry under "other" must be passed over without ending the walk, so that the second file
    // list is still reached.
    std::string text = "<?xml version=\"1.0\"?><manifest><filelist>" + File("a", "1", kDigestA) +
                       "</filelist><other>" + File("skipped", "1", kDigestA) +
                       "</other><filelist>" + File("b", "2", kDigestB) + File("c", "3", kDigestC) +
                       "</filelist></manifest>";
    EXPECT_EQ(Tasks(Check(text)),
              (std::vector<Queued>{{"a", 1, kDigestA}, {"b", 2, kDigestB}, {"c", 3, kDigestC}}));
}

// The digest is the installed file's own but for its letters. It is compared as text, so a
// manifest with uppercase digests has its files planned even when they are current.
TEST_F(ManifestTest, UppercaseDigestsNeverMatch) {
    pvtest::PutFile(install / "a.txt", "A");
    std::string upper = pvtest::Md5Of("A");
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Tasks(Check(Manifest(File("a.txt", "1", upper)))),
              (std::vector<Queued>{{"a.txt", 1, upper}}));
}

// Each case: the manifest's file entries, the files planned before it stopped, how it stopped.
struct EntryCase {
    const char* label;
    std::string files;
    std::vector<Queued> queued;
    Stop stop;
};

TEST_F(ManifestTest, AFailedEntryEndsThePlanNamingTheFileReadLast) {
    const std::string a = File("a.bin", "1", kDigestA), b = File("b.bin", "2", kDigestB);
    const std::vector<Queued> ab = {{"a.bin", 1, kDigestA}, {"b.bin", 2, kDigestB}};
    // The longest name that fits and the first that does not: 63 bytes are taken at the end of
    // this test, 64 fail as a case.
    const std::string name63(63, 'n'), name64(64, 'n');
    // The own INI file is the executable's name with ".INI" for its extension.
    std::string own_ini = std::filesystem::path(pv::ModulePath()).stem().string() + ".INI";
    // The stop names the last file whose name was read. An entry without md5 has its name read and
    // is blamed itself, while one without a filename leaves b.bin standing. A size must be plain
    // digits within 32 bits, so 4294967296 is the first too large. The path cases use both
    // separators, and reserved names are refused in any letters.
    EntryCase cases[] = {
        {"missing md5", a + b + "<file filename=\"c.bin\" filesize=\"3\" fileversion=\"\"/>", ab,
         Failure("c.bin")},
        {"missing filename", a + b + "<file filesize=\"3\" fileversion=\"\" md5=\"x\"/>", ab,
         Failure("b.bin")},
        {"missing fileversion",
         a + "<file filename=\"c.bin\" filesize=\"3\" md5=\"" + kDigestC + "\"/>",
         {{"a.bin", 1, kDigestA}},
         Failure("c.bin")},
        {"letters in filesize",
         a + File("c.bin", "12k", kDigestC),
         {{"a.bin", 1, kDigestA}},
         Failure("c.bin")},
        {"negative filesize", File("c.bin", "-3", kDigestC), {}, Failure("c.bin")},
        {"signed filesize", File("c.bin", "+3", kDigestC), {}, Failure("c.bin")},
        {"filesize above 32 bits", File("c.bin", "4294967296", kDigestC), {}, Failure("c.bin")},
        {"empty filesize", File("c.bin", " ", kDigestC), {}, Failure("c.bin")},
        {"name of 64 bytes",
         a + File(name64, "1", kDigestB),
         {{"a.bin", 1, kDigestA}},
         Failure(name64)},
        {"digest of 64 bytes", File("c.bin", "1", std::string(64, 'd')), {}, Failure("c.bin")},
        {"parent folder", File("..\\outside.dll", "1", kDigestB), {}, Failure("..\\outside.dll")},
        {"parent folder inside", File("a/../../x", "1", kDigestB), {}, Failure("a/../../x")},
        {"absolute", File("/etc/passwd", "1", kDigestB), {}, Failure("/etc/passwd")},
        {"drive", File("C:\\x.dll", "1", kDigestB), {}, Failure("C:\\x.dll")},
        {"folder name", File("bin/", "1", kDigestB), {}, Failure("bin/")},
        {"empty name", File("", "1", kDigestB), {}, Failure("")},
        // What the updater itself writes while it runs is never a client file.
        {"the log", File("Tressvane.Log", "1", kDigestB), {}, Failure("Tressvane.Log")},
        {"the log in other letters",
         File(".\\TRESSVANE.log", "1", kDigestB),
         {},
         Failure(".\\TRESSVANE.log")},
        {"the own INI file", File(own_ini, "1", kDigestB), {}, Failure(own_ini)},
        {"the download folder", File("Update", "1", kDigestB), {}, Failure("Update")},
        {"inside the download folder",
         a + File("update\\x.txt", "1", kDigestB),
         {{"a.bin", 1, kDigestA}},
         Failure("update\\x.txt")},
    };
    for (const EntryCase& c : cases) {
        const UpdatePlan plan = Check(Manifest(c.files));
        // Files planned before the failure stay in the plan, yet the plan is not ready.
        EXPECT_FALSE(plan.Ready()) << c.label;
        EXPECT_EQ(Tasks(plan), c.queued) << c.label;
        // The expected total is that of the entries before the stop: 1 + 2 = 3 for the first two
        // cases, 0 where the first entry fails.
        std::uint32_t total = 0;
        for (const Queued& q : c.queued)
            total += static_cast<std::uint32_t>(q.size);
        EXPECT_EQ(plan.total_bytes, total) << c.label;
        EXPECT_EQ(StopOf(plan), c.stop) << c.label;
        // The operator reads in the log what the box does not say.
        const std::vector<std::string> log = Log();
        // The log grows from case to case, so only its last line belongs to this one.
        ASSERT_FALSE(log.empty()) << c.label;
        EXPECT_EQ(log.back().rfind("清单读取失败：" + ManifestUrl() + " (", 0), 0u)
            << c.label << ": " << pv::GbkToUtf8(log.back());
    }
    // 63 bytes still fit.
    EXPECT_TRUE(Check(Manifest(File(name63, "1", kDigestA))).Ready());
}

TEST_F(ManifestTest, ANameWithAControlCharacterIsRefusedAndNeverReachesTheLogRaw) {
    pvtest::PutFile(install / "a.bin", "a");
    // Current, so the plan ends with nothing queued, and the stop has to come from the entry after
    // it.
    const std::string a = File("a.bin", "1", pvtest::Md5Of("a"));
    // The control characters an XML document can carry: XML 1.0 has no others, and no
    // reference to one reads (the plan's own test takes the rest).
    struct Case {
        const char* label;
        const char* reference; // as the manifest writes it
        char byte;
    } cases[] = {
        {"carriage return", "&#13;", '\r'},
        {"line feed", "&#10;", '\n'},
        {"tab", "&#9;", '\t'},
        {"delete", "&#127;", '\x7F'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case begins a new log, so the scan of its bytes below sees nothing of the cases
        // before.
        std::filesystem::remove(log_path);
        UpdateLog::Instance().OpenAt("test", log_path.string());
        // A name that would end the log's line and write one of the server's own.
        const std::string fake = " [NOTIC]  run end.bin";
        const UpdatePlan plan =
            Check(Manifest(a + File(std::string("x") + c.reference + fake, "1", kDigestB)));
        EXPECT_FALSE(plan.Ready());
        // The plan keeps the name as it was read, with the raw byte in it; only the text written
        // to the log is changed.
        EXPECT_EQ(StopOf(plan), Failure("x" + std::string(1, c.byte) + fake));
        const std::vector<std::string> log = Log();
        ASSERT_FALSE(log.empty());
        // Two hex digits in angle brackets, so a tab in the name is logged as x<09> and a delete
        // as x<7F>. With the closing zero that takes 5 of the 8 bytes.
        char shown[8];
        std::snprintf(shown, sizeof shown, "<%02X>", static_cast<unsigned char>(c.byte));
        EXPECT_EQ(log.back(), "清单读取失败：" + ManifestUrl() +
                                  " (name with a control character: x" + shown + fake + ")");
        // Every byte below 0x20 in the file is a line's end, none anywhere else.
        const std::string bytes = pvtest::ReadFile(log_path);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto u = static_cast<unsigned char>(bytes[i]);
            // A pair of carriage return and line feed is one line's end, and both bytes are
            // stepped over. Either of them alone reaches the assertion and fails, as a tab or a
            // delete would.
            if (u == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            else
                ASSERT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << i << ": " << int(u);
        }
    }
}

// Two limits are tried apart: the number of entries, and the number of nodes in the document,
// which keeps a manifest of few entries from growing large by other means. Both are refused by an
// exception whose text names the limit.
TEST(ReadManifest, AManifestOfMoreEntriesOrNodesThanAllowedIsRefused) {
    // entries entries, each with extra attributes beyond the publisher's, then after more
    // (comments, say) in the file list.
    auto manifest = [](std::size_t entries, int extra, const std::string& after = "") {
        std::string xml = "<manifest><filelist>";
        // Room for about 100 bytes an entry and 8 for each extra attribute, so that a text of this
        // length is not copied again and again while it grows.
        xml.reserve(entries * (100 + extra * 8));
        for (std::size_t i = 0; i < entries; ++i) {
            xml += "<file filename=\"f" + std::to_string(i) +
                   "\" filesize=\"1\" fileversion=\"1\" md5=\"" + kDigestA + "\"";
            // The names x0, x1 and so on have to differ, because XML allows an attribute only once
            // in an element.
            for (int a = 0; a < extra; ++a)
                xml += " x" + std::to_string(a) + "=\"\"";
            xml += "/>\n";
        }
        return xml + after + "</filelist></manifest>";
    };
    // Eight comments for each entry a manifest may list. They carry no files at all, so only a
    // count of nodes can refuse them.
    std::string comments;
    for (std::size_t i = 0; i < kManifestMaxEntries * 8; ++i)
        comments += "<!---->";
    // With the four attributes each entry has, two extra make six, which still passes at the full
    // number of entries; a third extra goes over the limit on nodes. One entry too many is refused
    // with no extra attribute at all.
    struct Case {
        const char* label;
        std::string bytes;
        std::string why; // empty: read
    } cases[] = {
        {"as many entries as a manifest may list, with every attribute the publisher writes",
         manifest(kManifestMaxEntries, 2), ""},
        {"one entry more", manifest(kManifestMaxEntries + 1, 0), "more than 100000 entries"},
        {"entries of more attributes than the publisher writes", manifest(kManifestMaxEntries, 3),
         "nodes"},
        {"a few entries and many comments", manifest(2, 0, comments), "nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Either way out is checked: a text that reads must be one with no reason given, and one
        // that throws must have a reason. An exception of another type is not caught and fails the
        // test.
        try {
            const ManifestContents contents = ReadManifest(c.bytes);
            EXPECT_EQ(c.why, "");
            EXPECT_EQ(contents.entries.size(), kManifestMaxEntries);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(c.why, "");
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

TEST_F(ManifestTest, DigestsRememberedFromAnEarlierRunAreTakenUnlessTurnedOff) {
    // The cache vouches for a digest the file does not have: only a check that took it
    // without reading the file finds the file current.
    pvtest::PutFile(install / "a.bin", "what is installed");
    // Read ten seconds after the file was written, and checked a minute after.
    const std::int64_t now = pv::FileClockNow();
    // Times here are in nanoseconds, so this says the digest was read ten seconds after now. The
    // digest given is not that of the installed content.
    const std::string cache = pvtest::DigestCacheText(InstallFolder(), now + 10'000'000'000,
                                                      {{(install / "a.bin").string(), kDigestA}});
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "turned off" : "on");
        // Put back before each turn, so the second does not depend on what the first check left in
        // the temporary folder.
        pvtest::PutFile(std::filesystem::path(temp) / "DigestCache.dat", cache);
        Settings settings;
        settings.digest_cache = !off;
        pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml",
                        Manifest(File("a.bin", "17", kDigestA)));
        // The clock is used after this function has returned, so it holds its own copy of the
        // time.
        const UpdatePlan plan = CheckAt(ManifestUrl(), settings, [now](UpdateEngine& engine) {
            engine.DigestCacheOptions().clock = [now] { return now + 60'000'000'000; };
        });
        // With the cache on, its digest equals the manifest's, nothing is planned and the plan is
        // not ready. With it off the file is read, found to differ and planned. Ready is therefore
        // true just when the cache is off.
        EXPECT_EQ(plan.Ready(), off);
    }
}

TEST_F(ManifestTest, TheDigestCacheKeepsTheEntriesOfEveryManifestOfTheFolder) {
    // The lobby's manifest and a game's, checked in turn over one install folder.
    pvtest::PutFile(install / "a.bin", "a");
    pvtest::PutFile(install / "game/b.bin", "b");
    pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml",
                    Manifest(File("a.bin", "1", pvtest::Md5Of("a"))));
    pvtest::PutFile(server_root / "update1916/xml/Cards.xml",
                    Manifest(File("game/b.bin", "1", pvtest::Md5Of("b"))));
    // One fixed time, a minute after the files were written, serves both checks, so the result
    // does not hang on how long they take.
    const std::int64_t later = pv::FileClockNow() + 60'000'000'000;
    for (const char* name : {"Quenloft", "Cards"}) {
        const UpdatePlan plan =
            CheckAt(BaseUrl() + "xml/" + name + ".xml", {}, [later](UpdateEngine& engine) {
                engine.DigestCacheOptions().clock = [later] { return later; };
            });
        // Both files are current, so neither check plans anything; the next line makes sure that
        // this was not a failure.
        EXPECT_FALSE(plan.Ready()) << name;
        EXPECT_EQ(StopOf(plan), Stop{}) << name;
    }
    // The second manifest does not list a.bin, so its line is still here only if the second check
    // kept what the first wrote. Names are held relative to the install folder.
    const std::string text = pvtest::ReadFile(std::filesystem::path(temp) / "DigestCache.dat");
    EXPECT_NE(text.find(pvtest::Md5Of("a") + " a.bin\n"), std::string::npos) << text;
    EXPECT_NE(text.find(pvtest::Md5Of("b") + " game/b.bin\n"), std::string::npos) << text;
}

TEST_F(ManifestTest, AFileListedMoreThanOnceIsPlannedAtEveryEntry) {
    // Enough entries to be read ahead and looked at from two threads; every entry of a file
    // that differs is queued, as often as it is listed, and one that is current never is.
    pvtest::PutFile(install / "current.bin", "current");
    pvtest::PutFile(install / "changed.bin", "old");
    std::string files;
    std::vector<Queued> queued;
    // The loop gives 1500 entries for the current file and, at 0, 500 and 1000, one each for the
    // changed and the missing file: 1506 in all. The six queued come to 3 * (3 + 9) = 36 bytes.
    for (int i = 0; i < 1500; ++i) {
        files += File("current.bin", "7", pvtest::Md5Of("current"));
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

TEST_F(ManifestTest, AFileGoneBetweenTheLookAndTheReadIsQueuedAsMissing) {
    pvtest::PutFile(install / "gone.bin", "here when looked at");
    const ManifestEntry entry{"gone.bin", 5, "1", kDigestA, {}};
    // What the look found: the path, and that a file was there. It is out of date by the time the
    // file is read, which is the case under test.
    const KnownFile known{(install / "gone.bin").string(), true};
    // Removed as its read begins, as an antivirus's quarantine may do.
    auto removed_then_read = [](const std::string& path) {
        std::filesystem::remove(path);
        return GetFileMd5(path);
    };
    const InstallPlace place{InstallFolder(), temp, "Pelluvar.INI"};
    UpdatePlan plan;
    // PlanEntry is called directly with a reader that takes the file away first, as such timing
    // could not be arranged through a whole check. The failed read must count as a missing file
    // and not throw.
    EXPECT_EQ(PlanEntry(entry, place, plan, removed_then_read, &known), PlanResult::Queued);
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"gone.bin", 5, kDigestA}}));
    // One that is still there but cannot be read fails the check as before.
    std::filesystem::create_directories(install / "gone.bin");
    // The same earlier look, but now something still stands at the path and cannot be read as a
    // file. Taking that for a missing file would hide the trouble, so it has to throw.
    EXPECT_THROW(PlanEntry(entry, place, plan, GetFileMd5, &known), std::exception);
}

TEST_F(ManifestTest, FilesReadAheadFailAtTheEntryTheyBelongTo) {
    // The second and the fourth entries cannot be read; a check that reads ahead must still
    // stop at the second, with the first queued and nothing after it.
    for (const char* name : {"a.bin", "c.bin"})
        pvtest::PutFile(install / name, name);
    // A folder under a listed file's name cannot be read as a file, which gives a failure that
    // does not depend on permissions.
    std::filesystem::create_directories(install / "b.pak");
    std::filesystem::create_directories(install / "d.pak");
    const std::string files = File("a.bin", "5", kDigestA) + File("b.pak", "5", kDigestB) +
                              File("c.bin", "5", kDigestC) + File("d.pak", "5", kDigestB);
    const UpdatePlan plan = Check(Manifest(files));
    // c.bin is readable and differs, so it would be planned if the check went on. Its absence
    // shows that work done ahead on later entries does not reach the plan.
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"a.bin", 5, kDigestA}}));
    EXPECT_EQ(StopOf(plan), Failure("b.pak"));
}

TEST_F(ManifestTest, AZeroSizeStopsTheCheckButKeepsWhatWasQueued) {
    // The last entry lacks three attributes and would fail if it were read. An ending of ZeroSize
    // and not Failed therefore shows that reading stopped at b.bin.
    std::string files = File("a.bin", "10", kDigestA) + File("b.bin", "0", kDigestB) +
                        "<file filename=\"never read\"/>";
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_FALSE(plan.Ready());
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"a.bin", 10, kDigestA}}));
    EXPECT_EQ(plan.total_bytes, 10u);
    EXPECT_EQ(StopOf(plan), ZeroSize("b.bin"));
}

TEST_F(ManifestTest, AFolderWhereAFileIsExpectedFailsNamingIt) {
    // Something is there, so the entry is not a missing file to fetch, and the check fails instead
    // of planning a download that has nowhere to go.
    std::filesystem::create_directories(install / "data.pak");
    const UpdatePlan plan =
        Check(Manifest(File("a.bin", "1", kDigestA) + File("data.pak", "5", kDigestB)));
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"a.bin", 1, kDigestA}}));
    EXPECT_EQ(StopOf(plan), Failure("data.pak"));
}

TEST_F(ManifestTest, ServerAndDocumentFailuresNameNoFileAndAreLogged) {
    // A port that nothing listens on, so the connection itself fails. The cause is then the
    // system's text, and the case leaves its reason empty to compare only the line's beginning.
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/xml/Quenloft.xml";
    // Each case ends before any entry is read. The answer with status 500 carries a well-formed
    // manifest, so it is the status that must refuse it and not the body.
    struct Case {
        const char* label;
        std::string rules;
        std::string url;
        std::string reason;         // how the log line's reason begins
        int manifest_timeout = 120; // seconds
    } cases[] = {
        {"404", "[]", BaseUrl() + "xml/Missing.xml", "HTTP 404)"},
        {"500 with a manifest",
         R"([{"path": "*", "status": 500, "body": "<manifest><filelist/></manifest>"}])",
         ManifestUrl(), "HTTP 500)"},
        {"not XML", R"([{"path": "*", "body": "<html><body>busy</body>"}])", ManifestUrl(),
         "not XML)"},
        {"unreachable", "[]", unreachable, ""},
        {"far too long", "[]", BaseUrl() + "xml/Huge.xml", "the answer is longer than"},
        // Trickling in for ever: the stall time never runs out, the whole request's limit does.
        {"never ends", R"([{"path": "*", "trickle_ms": 100}])", ManifestUrl(),
         "the answer did not arrive whole in time)", 1},
    };
    pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml",
                    Manifest(File("a.bin", "1", kDigestA)));
    // A valid manifest followed by 33 MiB of spaces: its length is the only thing wrong with it.
    pvtest::PutFile(server_root / "update1916/xml/Huge.xml",
                    Manifest(File("a.bin", "1", kDigestA)) + std::string(33u << 20, ' '));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.SetRules(c.rules);
        Settings settings;
        // Far longer than the one second allowed for the whole request in the last case, so it is
        // the limit on the request that ends it.
        settings.stall_timeout = 30;
        settings.manifest_timeout = c.manifest_timeout;
        const UpdatePlan plan = CheckAt(c.url, settings);
        EXPECT_TRUE(plan.files.empty());
        EXPECT_EQ(StopOf(plan), Failure(""));
        const std::vector<std::string> log = Log();
        // A failed check adds two lines, the address and then the reason, and the log still holds
        // those of earlier cases; hence the look at the last two.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "分析UEL：" + c.url);
        const std::string line = "清单读取失败：" + c.url + " (" + c.reason;
        EXPECT_EQ(log.back().rfind(line, 0), 0u) << pv::GbkToUtf8(log.back());
    }
}

TEST_F(ManifestTest, EmptyManifestsQueueNothingSilently) {
    // In the third text the entry stands under "files" and not "filelist". It is passed over, and
    // the plan ends complete and empty.
    for (const char* text : {"<manifest/>", "<manifest><filelist/></manifest>",
                             "<manifest><files><file filename='a' filesize='1' fileversion='' "
                             "md5='x'/></files></manifest>"}) {
        const UpdatePlan plan = Check(text);
        // The end is checked as well, since a failed check would have an empty plan too.
        EXPECT_TRUE(plan.files.empty()) << text;
        EXPECT_EQ(StopOf(plan), Stop{}) << text;
    }
}

TEST_F(ManifestTest, ChineseNamesArriveAsCodePage936InEveryEncoding) {
    const std::string gbk_name = "游戏\\大厅.dll"; // narrow literals are code page 936
    const std::string utf8_name = pvtest::U8(u8"游戏\\大厅.dll");
    // The sizes 7, 8 and 9 and the three digests mark which encoding a task came from, while the
    // name must be the same in all of them. These bytes are code page 936 as they stand and are
    // declared so.
    std::vector<Queued> tasks = Tasks(Check(Manifest(File(gbk_name, "7", kDigestA), "GBK")));

    std::u16string wide = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><manifest><filelist>"
                          u"<file filename=\"游戏\\大厅.dll\" filesize=\"8\" fileversion=\"\" "
                          u"md5=\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"/></filelist></manifest>";
    // The byte order mark of little-endian UTF-16, which tells the reader the order used in the
    // loop below.
    std::string utf16 = "\xFF\xFE";
    // Low byte first, whatever the order of the machine: U+6E38, the first character of the name,
    // becomes 38 6E.
    for (char16_t ch : wide) {
        utf16 += static_cast<char>(ch & 0xFF);
        utf16 += static_cast<char>(ch >> 8);
    }
    for (const std::string& text : {utf16, Manifest(File(utf8_name, "9", kDigestC))})
        for (const Queued& task : Tasks(Check(text)))
            tasks.push_back(task);
    EXPECT_EQ(tasks,
              (std::vector<Queued>{
                  {gbk_name, 7, kDigestA}, {gbk_name, 8, kDigestB}, {gbk_name, 9, kDigestC}}));
}

TEST_F(ManifestTest, TenThousandEntries) {
    std::string files;
    // Sizes run from 1 to 10000, so each entry adds a different amount and the total, 50005000,
    // would show one lost or counted twice.
    for (int i = 0; i < 10000; ++i)
        files += File("data/f" + std::to_string(i) + ".bin", std::to_string(i + 1), kDigestA);
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_TRUE(plan.Ready());
    ASSERT_EQ(plan.files.size(), 10000u);
    EXPECT_EQ(plan.files[9999].filename, "data/f9999.bin");
    EXPECT_EQ(plan.total_bytes, 10000u * 10001u / 2u);
}

TEST_F(ManifestTest, ALargeManifestStopsAtItsFirstBadEntryWhereverItLies) {
    // A large client's files are looked at from two threads, each over half of the entries:
    // whichever half holds bad entries, the check ends at the first, as when it went in order.
    struct Case {
        const char* label;
        // Entries not named here are ordinary ones for files that are not installed, so they are
        // planned.
        std::map<int, std::string> bad; // entry number: what stands there instead
        std::size_t queued;
        Stop stop;
    };
    // These folders make entries 1500 and 1700 unreadable though their text is quite ordinary.
    // They stay for all three cases, which is harmless to the others because each stops at 1500 or
    // before.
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
            // The number of an entry is also its position, so an entry that stops the check at n
            // leaves exactly n files planned, 0 to n - 1.
            files += bad != c.bad.end()
                         ? bad->second
                         : File("data/f" + std::to_string(i) + ".bin", "1", kDigestA);
        }
        const UpdatePlan plan = Check(Manifest(files));
        // An assertion, as the next line indexes the last planned file and must not run on a
        // shorter plan.
        ASSERT_EQ(plan.files.size(), c.queued);
        EXPECT_EQ(plan.files[c.queued - 1].filename,
                  "data/f" + std::to_string(c.queued - 1) + ".bin");
        EXPECT_EQ(StopOf(plan), c.stop);
    }
}

// A manifest signed with the publisher's key, served beside its signature.
class SignedManifestTest : public ManifestTest {
protected:
    // A new key pair for each test, so nothing signed in one can verify in another.
    SignedManifestTest()
        : key(pv::Ed25519Generate()), public_key(pv::Base64Encode(key.public_raw)) {}

    // The signature is written as given and not worked out from the text, so a test can serve one
    // that is wrong, cut or made for another text.
    void Serve(const std::string& text, const std::string& signature) {
        pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml", text);
        pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml.sig", signature);
    }
    // The form a publisher's .sig file has: the 64 bytes of an Ed25519 signature as 88 characters
    // of base64, and a line's end. It covers the exact bytes of the text, so the text must not
    // change after this.
    std::string SignatureText(const std::string& text) const {
        return pv::Base64Encode(pv::Ed25519Sign(key.private_pem, text)) + "\n";
    }
    // The check at url with keys as the ManifestKey setting.
    UpdatePlan CheckWithKey(const std::string& url, const std::string& keys) {
        Settings settings;
        settings.manifest_key = keys;
        return CheckAt(url, settings);
    }

    // Must stay above public_key: members are initialised in the order of their declaration, and
    // the text is made from this pair.
    pv::Ed25519KeyPair key;
    std::string public_key;
    const std::string manifest =
        Manifest(File("a.bin", "1", kDigestA) + File("b.bin", "2", kDigestB));
};

TEST_F(SignedManifestTest, AManifestThatVerifiesIsCheckedAsUsual) {
    const std::string bare = pv::Base64Encode(pv::Ed25519Sign(key.private_pem, manifest));
    // The signature is taken with no line's end, with a line feed and with a carriage return and
    // line feed, so the tool that wrote the file does not matter.
    for (const std::string& sig : {bare, bare + "\n", bare + "\r\n"}) {
        Serve(manifest, sig);
        const UpdatePlan plan = CheckWithKey(ManifestUrl(), public_key);
        EXPECT_TRUE(plan.Ready());
        EXPECT_EQ(plan.files.size(), 2u);
    }
    // One request for each check: a signature is fetched anew and not carried over from the check
    // before.
    EXPECT_EQ(server.CountRequests("/update1916/xml/Quenloft.xml.sig"), 3);
    EXPECT_EQ(Log(), std::vector<std::string>(3, "分析UEL：" + ManifestUrl()));
}

TEST_F(SignedManifestTest, WithoutAKeyNoSignatureIsAskedFor) {
    // Could not verify under any key. The plan still holds both files, which is possible only if
    // nobody looks at it.
    Serve(manifest, "not a signature");
    EXPECT_EQ(CheckWithKey(ManifestUrl(), "").files.size(), 2u);
    EXPECT_EQ(server.CountRequests("/update1916/xml/Quenloft.xml.sig"), 0);
}

TEST_F(SignedManifestTest, AnythingThatDoesNotVerifyFailsQueuesNothingAndIsLogged) {
    std::string changed = manifest;
    // Same length and still a good manifest, so only the signature can tell that it was changed.
    changed[changed.find("b.bin")] = 'c';
    // Patches are part of what is signed: a patch list that another hand changed is refused.
    std::string patched = manifest;
    // Goes into the first entry. Changing one letter of its digest then gives a patch list that
    // reads well but is not the one that was signed.
    patched.insert(patched.find("/>"), " patches=\"" + kDigestC + ":10\"");
    std::string repatched = patched;
    repatched[repatched.find(kDigestC)] = 'd';
    const pv::Ed25519KeyPair other = pv::Ed25519Generate();
    const std::string good = SignatureText(manifest);
    const std::string sig_path = "/update1916/xml/Quenloft.xml.sig";
    // The last three cases have a good signature and an unusable key. They must fail as a bad
    // signature does: a wrong setting is not the same as an empty one, which turns the check off.
    // The signature cut to 60 characters is still sound base64, but of 45 bytes, so its length has
    // to be checked as well as its letters.
    struct Case {
        const char* label;
        std::string served;    // the manifest on the server
        std::string signature; // its .sig, or nothing
        std::string rules;
        std::string key;
    } cases[] = {
        {"one byte changed", changed, good, "[]", public_key},
        {"a patch list changed", repatched, SignatureText(patched), "[]", public_key},
        {"signed by another key", manifest,
         pv::Base64Encode(pv::Ed25519Sign(other.private_pem, manifest)), "[]", public_key},
        {"no signature (404)", manifest, "", "[]", public_key},
        {"signature status 500", manifest, good,
         R"([{"path": ")" + sig_path + R"(", "status": 500}])", public_key},
        {"connection dropped", manifest, good,
         R"([{"path": ")" + sig_path + R"(", "drop_after": 0, "content_length": 88}])", public_key},
        {"truncated signature", manifest, good.substr(0, 60), "[]", public_key},
        {"signature of 63 bytes", manifest,
         pv::Base64Encode(pv::Ed25519Sign(key.private_pem, manifest).substr(0, 63)), "[]",
         public_key},
        {"garbled signature", manifest, "!" + good.substr(1), "[]", public_key},
        {"empty signature", manifest, "\n", "[]", public_key},
        {"key not base64", manifest, good, "[]", "not-a-key!"},
        {"key of 31 bytes", manifest, good, "[]", pv::Base64Encode(key.public_raw.substr(0, 31))},
        {"signature as key", manifest, good, "[]", good.substr(0, good.size() - 1)},
    };
    for (const Case& c : cases) {
        // Otherwise the case without a signature would find the one the previous case left, and
        // would get an answer where it wants a 404.
        std::filesystem::remove(server_root / "update1916/xml/Quenloft.xml.sig");
        if (c.signature.empty())
            pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml", c.served);
        else
            Serve(c.served, c.signature);
        server.SetRules(c.rules);
        // The log is not cleared between cases, so the two lines a refusal adds are counted from
        // here.
        const std::size_t lines = Log().size();
        const UpdatePlan plan = CheckWithKey(ManifestUrl(), c.key);
        EXPECT_TRUE(plan.files.empty()) << c.label;
        EXPECT_EQ(plan.total_bytes, 0u) << c.label;
        // No file is named although the manifest was there to read: the refusal comes before any
        // entry is taken.
        EXPECT_EQ(StopOf(plan), Failure("")) << c.label;
        const std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), lines + 2) << c.label;
        EXPECT_EQ(log[lines], "分析UEL：" + ManifestUrl()) << c.label;
        EXPECT_EQ(log[lines + 1].rfind("清单签名未通过验证：" + ManifestUrl() + " (", 0), 0u)
            << c.label << ": " << pv::GbkToUtf8(log[lines + 1]);
    }
}

// A signed manifest's stamp: what makes an older or a stale one lose to what was taken before.
class StampedManifestTest : public SignedManifestTest {
protected:
    // Both entries are for files that are not installed, so a manifest that is taken plans exactly
    // 2 tasks. The root has an expiry only when one is given, and no name; tests of the name put
    // it in themselves.
    static std::string Stamped(std::uint64_t serial, const std::string& expires = "") {
        const std::string files = File("a.bin", "1", kDigestA) + File("b.bin", "2", kDigestB);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest serial=\"" +
               std::to_string(serial) + "\"" +
               (expires.empty() ? "" : " expires=\"" + expires + "\"") + "><filelist>" + files +
               "</filelist></manifest>";
    }
    // One check of the manifest, signed by signer: the tasks it queued, and the log line of a
    // refusal (empty when it was taken).
    struct Outcome {
        std::size_t tasks = 0;
        std::string refusal;
    };
    // Signs the text as it is passed in, serves both and runs one check, so a test has to make its
    // changes to the text before the call. The signer is the fixture's own key unless another is
    // given.
    Outcome CheckSigned(const std::string& text, const std::string& keys,
                        const pv::Ed25519KeyPair* signer = nullptr) {
        Serve(text, pv::Base64Encode(pv::Ed25519Sign((signer ? *signer : key).private_pem, text)));
        const std::size_t lines = Log().size();
        const UpdatePlan plan = CheckWithKey(ManifestUrl(), keys);
        Outcome outcome{plan.files.size(), ""};
        const std::vector<std::string> log = Log();
        if (!plan.Ready()) {
            EXPECT_EQ(StopOf(plan), Failure(""));
            EXPECT_EQ(log.size(), lines + 2);
            const std::string prefix = "清单签名未通过验证：" + ManifestUrl() + " (";
            // Only the beginning of the line is cut off. Its closing bracket stays, which is why
            // the reasons the tests expect end in a bracket with no opening one.
            if (log.size() == lines + 2 && log.back().rfind(prefix, 0) == 0)
                outcome.refusal = log.back().substr(prefix.size());
        }
        return outcome;
    }
    // Where the serials taken are kept between checks. Each check has a new engine, so this file
    // is what makes one remember another, and removing it starts afresh.
    std::filesystem::path Memory() const {
        return std::filesystem::path(temp) / "ManifestSerials.dat";
    }
    // The file clock counts nanoseconds, so it is divided down to seconds before whole days are
    // added: Days(-1) is the time 86400 seconds ago.
    static std::string Days(int days) {
        return UtcTimeText(pv::FileClockNow() / 1'000'000'000 + std::int64_t{days} * 86'400);
    }
};

TEST_F(StampedManifestTest, AnOlderManifestThanOneTakenIsRefusedAndTheSameOrANewerTaken) {
    // The order matters, as each step meets the memory the earlier ones left: 5 is taken, 4
    // refused, 5 taken again, then 6 raises the mark and the same 5 that passed before is refused.
    struct Step {
        std::uint64_t serial;
        std::string refusal; // the log's reason, or empty when taken
    } steps[] = {
        {5, ""},
        {4, "an older manifest than one already seen: serial 4, already seen 5)"},
        {5, ""},
        {6, ""},
        {5, "an older manifest than one already seen: serial 5, already seen 6)"},
        {0, "an older manifest than one already seen: serial 0, already seen 6)"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.serial);
        const Outcome outcome = CheckSigned(Stamped(step.serial), public_key);
        EXPECT_EQ(pv::GbkToUtf8(outcome.refusal), step.refusal);
        EXPECT_EQ(outcome.tasks, step.refusal.empty() ? 2u : 0u);
    }
    // A refusal writes nothing: the memory still holds the highest serial taken.
    const std::string memory = pvtest::ReadFile(Memory());
    // The line feeds on both sides make it a whole line, so that 16 Quenloft would not pass for
    // it.
    EXPECT_NE(memory.find("\n6 Quenloft\n"), std::string::npos) << memory;
    // Without a key nothing is refused, and nothing is remembered.
    const auto written = std::filesystem::last_write_time(Memory());
    EXPECT_EQ(CheckSigned(Stamped(1), "").tasks, 2u);
    EXPECT_EQ(pvtest::ReadFile(Memory()), memory);
    EXPECT_EQ(std::filesystem::last_write_time(Memory()), written);
}

// One key signs every manifest of a tree, so the signed bytes name the manifest: another one's,
// served at this address, would install its files here and move this name's serial to its own.
TEST_F(StampedManifestTest, AManifestSignedForAnotherNameIsRefusedAndMovesNoSerial) {
    // A manifest without a name is taken only until one with a name has been: serial 3 passes
    // unnamed, yet after the named 4 an unnamed 12 is refused although it is newer. Names must
    // match letter for letter, so "quenloft" is another name.
    struct Step {
        const char* label;
        const char* name; // the root's name, or nullptr for none
        std::uint64_t serial;
        std::string refusal; // the log's reason, or empty when taken
    } steps[] = {
        {"a publisher before names", nullptr, 3, ""},
        {"the lobby's release", "Quenloft", 4, ""},
        {"the game's manifest", "Game", 12,
         "a manifest signed for another name: Game, asked for Quenloft (serial 12))"},
        {"a name in other letters", "quenloft", 12,
         "a manifest signed for another name: quenloft, asked for Quenloft (serial 12))"},
        {"an unnamed one after a named one", nullptr, 12,
         "a manifest signed without its name, where one signed with it was taken: asked for "
         "Quenloft (serial 12))"},
        {"the lobby's next release", "Quenloft", 5, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        const std::string before =
            std::filesystem::exists(Memory()) ? pvtest::ReadFile(Memory()) : "";
        // Replaces the start of the root's tag and leaves the serial after it as it was. Both this
        // and the text replaced end in a space, which keeps the attributes apart.
        const std::string root =
            step.name ? "<manifest name=\"" + std::string(step.name) + "\" " : "<manifest ";
        std::string text = Stamped(step.serial);
        text.replace(text.find("<manifest "), std::strlen("<manifest "), root);
        // The changed text is what gets signed, so the signature holds and only the name can be
        // the cause of a refusal.
        const Outcome outcome = CheckSigned(text, public_key);
        EXPECT_EQ(pv::GbkToUtf8(outcome.refusal), step.refusal);
        EXPECT_EQ(outcome.tasks, step.refusal.empty() ? 2u : 0u);
        if (!step.refusal.empty()) {
            EXPECT_EQ(pvtest::ReadFile(Memory()), before) << "a refusal writes nothing";
        }
    }
    const std::string memory = pvtest::ReadFile(Memory());
    // The serial went from 4 to 5 although 12 was offered three times in between. Had a refused
    // one been remembered, the lobby's own next release would have been refused as older.
    EXPECT_NE(memory.find("\n5 Quenloft\nnamed Quenloft\nend "), std::string::npos) << memory;
    // Without a key the name is passed over, as the plain reading passes over the whole stamp.
    std::string game = Stamped(12);
    game.replace(game.find("<manifest "), std::strlen("<manifest "), "<manifest name=\"Game\" ");
    EXPECT_EQ(CheckSigned(game, "").tasks, 2u);
    EXPECT_EQ(pvtest::ReadFile(Memory()), memory);
}

TEST_F(StampedManifestTest, AnExpiredManifestIsRefusedAndOneThatExpiresLaterTaken) {
    const Outcome expired = CheckSigned(Stamped(3, Days(-1)), public_key);
    EXPECT_EQ(expired.tasks, 0u);
    // Only the date, the first ten characters, is compared: the clock has moved on since the
    // manifest was made, and the seconds may differ.
    EXPECT_EQ(expired.refusal.rfind("the manifest expired at " + Days(-1).substr(0, 10), 0), 0u)
        << pv::GbkToUtf8(expired.refusal);
    EXPECT_FALSE(std::filesystem::exists(Memory())) << "a refused manifest is not remembered";
    // The same serial as the expired one, which shows that the refusal did not use it up.
    EXPECT_EQ(CheckSigned(Stamped(3, Days(1)), public_key).refusal, "");
    // An expiry that is not one fails as a broken signature would.
    for (const char* bad : {"tomorrow", "2026-02-30T00:00:00Z", "2026-12-25 04:00:00Z"}) {
        const Outcome outcome = CheckSigned(Stamped(4, bad), public_key);
        EXPECT_EQ(outcome.tasks, 0u) << bad;
        // These are refused as texts that are not a time, so the reason speaks of the expiry and
        // not of a manifest that expired.
        EXPECT_NE(outcome.refusal.find("expiry"), std::string::npos) << bad;
    }
}

TEST_F(StampedManifestTest, AMissingOrDamagedMemoryHasSeenNothing) {
    ASSERT_EQ(CheckSigned(Stamped(5), public_key).refusal, "");
    const std::string sound = pvtest::ReadFile(Memory());
    struct Case {
        const char* label;
        std::string memory; // empty: no file
    } cases[] = {
        {"no file", ""},
        {"a changed byte",
         [&] {
             std::string t = sound;
             // Raises the remembered 5 to 9. If the changed file were believed, serial 2 would be
             // refused; it is taken, so a file that was altered counts for nothing.
             t[t.find("5 Quenloft")] = '9';
             return t;
         }()},
        {"cut short", sound.substr(0, sound.size() - 5)},
        {"a folder in its place", "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The check at the end of each turn may write a memory of its own, so the next case has to
        // start without one.
        std::filesystem::remove_all(Memory());
        // This text is a mark for the case and not content to write. The folder is given something
        // inside so that a file cannot simply be moved over it.
        if (c.memory == "folder")
            std::filesystem::create_directories(Memory() / "inside");
        else if (!c.memory.empty())
            pvtest::PutFile(Memory(), c.memory);
        // Serial 2 is below the 5 taken at the start, so it passes only when the memory is treated
        // as empty. A memory that cannot be used must not stop updates.
        EXPECT_EQ(CheckSigned(Stamped(2), public_key).refusal, "");
    }
    // Each manifest name has a serial of its own.
    std::filesystem::remove_all(Memory());
    ASSERT_EQ(CheckSigned(Stamped(7), public_key).refusal, "");
    pvtest::PutFile(server_root / "update1916/xml/Cards.xml", Stamped(1));
    pvtest::PutFile(server_root / "update1916/xml/Cards.xml.sig", SignatureText(Stamped(1)));
    // Serial 1 is taken under the name Cards while Quenloft stands at 7. The refusal of 6
    // afterwards shows that the lower number did not touch Quenloft's mark.
    EXPECT_TRUE(CheckWithKey(BaseUrl() + "xml/Cards.xml", public_key).Ready());
    EXPECT_EQ(pv::GbkToUtf8(CheckSigned(Stamped(6), public_key).refusal),
              "an older manifest than one already seen: serial 6, already seen 7)");
}

TEST_F(StampedManifestTest, EitherOfTwoKeysMaySign) {
    const pv::Ed25519KeyPair next = pv::Ed25519Generate();
    const pv::Ed25519KeyPair stranger = pv::Ed25519Generate();
    // The setting holds both keys, parted by a comma, and the space after it is allowed.
    const std::string both = public_key + ", " + pv::Base64Encode(next.public_raw);
    EXPECT_EQ(CheckSigned(Stamped(1), both, &key).refusal, "");
    EXPECT_EQ(CheckSigned(Stamped(2), both, &next).refusal, "");
    EXPECT_EQ(CheckSigned(Stamped(3), both, &stranger).refusal,
              "the signature does not match the manifest)");
    // An empty item before or after the comma and a third key are all refused. The manifest is
    // signed by a key that is in each list, so the setting fails as a whole and no good part of it
    // is used.
    for (const std::string& keys : {public_key + ",", "," + public_key, both + "," + public_key}) {
        EXPECT_EQ(CheckSigned(Stamped(3), keys).refusal,
                  "ManifestKey is not the base64 text of one or two 32-byte keys)")
            << keys;
    }
}

TEST(ManifestStamp, TimesAreWrittenAndReadInOneFormOnlyOverEveryYearItCanSay) {
    // Each pair is checked in both directions. The third adds 4 hours, 5 minutes and 6 seconds,
    // 14706 in all, to a midnight. The years 2000 and 2400 have a 29 February and 2300 does not,
    // as the refused texts below show. The pair around 2262 would catch a conversion that goes
    // through nanoseconds, and the one around 2038 one that holds seconds in 32 bits.
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1798156800 + 4 * 3600 + 5 * 60 + 6, "2026-12-25T04:05:06Z"},
        {2147483647, "2038-01-19T03:14:07Z"},
        {2147483648, "2038-01-19T03:14:08Z"},
        {4102444799, "2099-12-31T23:59:59Z"},
        // The last second nanoseconds since 1970 can hold in 64 bits, and the one after it.
        {9223372036, "2262-04-11T23:47:16Z"},
        {9223372037, "2262-04-11T23:47:17Z"},
        {10413792000, "2300-01-01T00:00:00Z"},
        {13574563200, "2400-02-29T00:00:00Z"},
        {kLastUtcTime, "9999-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UtcTimeText(c.seconds), c.text);
        // Starts at a value that no case expects, so a reader that reports success without setting
        // it is caught, even for second 0.
        std::int64_t seconds = -1;
        EXPECT_TRUE(ParseUtcTime(c.text, seconds)) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
    // Each differs in a single way from what is read: no Z or a small one, an offset, a space in
    // front, a month, day or hour that does not exist, a year before 1970, or one that is not four
    // digits.
    for (const char* bad :
         {"", "2026-12-25T04:05:06", "2026-12-25T04:05:06z", "2026-13-01T00:00:00Z",
          "2025-02-29T00:00:00Z", "2026-12-25T24:00:00Z", "1969-12-31T23:59:59Z",
          "2026-12-25T04:05:06+00:00", " 2026-12-25T04:05:06Z", "2300-02-29T00:00:00Z",
          "10000-01-01T00:00:00Z", "+999-12-31T23:59:59Z", "-001-01-01T00:00:00Z"}) {
        std::int64_t seconds = 0;
        EXPECT_FALSE(ParseUtcTime(bad, seconds)) << bad;
    }
}

// An expiry anywhere in the years its text can say is compared as the time it names: the first
// second of 1970 has passed, and every time after now is still to come however far off.
TEST_F(StampedManifestTest, AnExpiryIsHeldOverEveryYearItsTextCanSay) {
    struct Case {
        const char* expires;
        std::string refusal; // the log's reason, or empty when taken
    } cases[] = {
        {"1970-01-01T00:00:00Z", "the manifest expired at 1970-01-01T00:00:00Z (serial 1))"},
        {"2038-01-19T03:14:08Z", ""},
        {"2262-04-11T23:47:16Z", ""},
        {"2262-04-11T23:47:17Z", ""},
        {"2300-01-01T00:00:00Z", ""},
        {"9999-12-31T23:59:59Z", ""},
        {"10000-01-01T00:00:00Z",
         "the manifest's expiry is not a UTC time from 1970 to 9999: 10000-01-01T00:00:00Z)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expires);
        // Serial 1 is used throughout: the same serial is taken again, so only the expiry can
        // refuse a case. 23:47:17 on the day in 2262 is the first second that would overflow as
        // nanoseconds, and would look long past if it were held so.
        const Outcome outcome = CheckSigned(Stamped(1, c.expires), public_key);
        EXPECT_EQ(pv::GbkToUtf8(outcome.refusal), c.refusal);
        EXPECT_EQ(outcome.tasks, c.refusal.empty() ? 2u : 0u);
    }
}

// A serial holds every 64-bit value, and what is taken is remembered as it was: the largest
// one read back from the memory refuses any lower one.
TEST_F(StampedManifestTest, ASerialIsHeldOverItsWholeRange) {
    // Kept as text because two of the values do not fit the type a serial is held in.
    struct Step {
        const char* serial;
        std::string refusal; // the log's reason, or empty when taken
    } steps[] = {
        {"9999999999999999999", ""},
        {"10000000000000000000", ""},
        {"18446744073709551615", ""},
        {"18446744073709551616", "the manifest's serial is beyond the largest, "
                                 "18446744073709551615: 18446744073709551616)"},
        {"99999999999999999999999", "the manifest's serial is beyond the largest, "
                                    "18446744073709551615: 99999999999999999999999)"},
        {"18446744073709551614", "an older manifest than one already seen: serial "
                                 "18446744073709551614, already seen 18446744073709551615)"},
        {"018446744073709551615", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.serial);
        const std::string files = File("a.bin", "1", kDigestA) + File("b.bin", "2", kDigestB);
        // Written out here because Stamped takes its serial as a number and could not carry these
        // texts.
        const Outcome outcome =
            CheckSigned("<?xml version=\"1.0\"?>\n<manifest serial=\"" + std::string(step.serial) +
                            "\"><filelist>" + files + "</filelist></manifest>",
                        public_key);
        EXPECT_EQ(pv::GbkToUtf8(outcome.refusal), step.refusal);
        EXPECT_EQ(outcome.tasks, step.refusal.empty() ? 2u : 0u);
    }
    const std::string memory = pvtest::ReadFile(Memory());
    // The serial without its leading zero: it is the number that is remembered, not the text of
    // the last manifest taken.
    EXPECT_NE(memory.find("\n18446744073709551615 Quenloft\n"), std::string::npos) << memory;
}

TEST_F(SignedManifestTest, AManifestThatCannotBeFetchedFailsBeforeItsSignatureIsAskedFor) {
    Serve(manifest, SignatureText(manifest));
    // Only the manifest's own path is refused; the signature is still there to be had, so the
    // count of 0 below means that it was not asked for.
    server.SetRules(R"([{"path": "/update1916/xml/Quenloft.xml", "status": 404}])");
    EXPECT_EQ(StopOf(CheckWithKey(ManifestUrl(), public_key)), Failure(""));
    // The reason is logged as a failed reading and not as a failed signature, so the operator is
    // led to the server and not to the key.
    EXPECT_EQ(Log(), (std::vector<std::string>{"分析UEL：" + ManifestUrl(),
                                               "清单读取失败：" + ManifestUrl() + " (HTTP 404)"}));
    EXPECT_EQ(server.CountRequests("/update1916/xml/Quenloft.xml.sig"), 0);
}

} // namespace
