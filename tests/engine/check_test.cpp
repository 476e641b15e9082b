// The manifest check against manifests served over HTTP: what it plans, and how it fails.
#include "platform/services/xml.h"
#include "tests/engine/check_fixture.h"

#include <cstdio>

namespace {

using namespace checktest;

TEST_F(CheckTest, PlansMissingAndChangedFiles) {
    const std::string current = "current content";
    pvtest::PutFile(install / "same.txt", current);
    pvtest::PutFile(install / "changed.txt", "old content");
    std::string files = File("same.txt", "15", Md5TextOf(current)) +
                        File("changed.txt", "11", kDigestA) +
                        File("bin\\new.dll", " 300 ", kDigestB);
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_TRUE(plan.Ready());
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"changed.txt", 11, kDigestA},
                                                {"bin\\new.dll", 300, kDigestB}}));
    EXPECT_EQ(plan.total_bytes, 311u);
    EXPECT_EQ(StopOf(plan), Stop{});
    EXPECT_EQ(Log(), std::vector<std::string>{"分析UEL：" + ManifestUrl()});
}

// A manifest's patches are an attribute that the reading of an entry by its four attributes
// never looks at: an updater that knows nothing of them queues the same tasks.
TEST_F(CheckTest, PatchesChangeNothingThatThePlainReadingOfEntriesSees) {
    pvtest::PutFile(install / "a.bin", "old a");
    const std::string from = Md5TextOf("old a");
    const std::string plain = Manifest(File("a.bin", "3", kDigestA) + File("b.bin", "2", kDigestB));
    std::string patched = plain;
    const std::string attribute = " patches=\"" + from + ":9 " + kDigestC + ":4\"";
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
    EXPECT_EQ(with.files[0].patches, (std::vector<ManifestPatch>{{from, 9}}));
    EXPECT_TRUE(with.files[1].patches.empty());
    EXPECT_TRUE(without.files[0].patches.empty());
}

TEST_F(CheckTest, AnUpToDateInstallationQueuesNothing) {
    pvtest::PutFile(install / "a.txt", "A");
    pvtest::PutFile(install / "sub/b.txt", "B");
    pvtest::PutFile(install / "Quenloft.exe", "lobby");
    std::string files = File("a.txt", "1", Md5TextOf("A")) +
                        File("sub/b.txt", "1", Md5TextOf("B")) +
                        File("QUENLOFT131.EXE", "5", Md5TextOf("lobby"));
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_FALSE(plan.Ready());
    EXPECT_TRUE(plan.files.empty());
    EXPECT_EQ(plan.total_bytes, 0u);
    EXPECT_EQ(StopOf(plan), Stop{});
}

TEST_F(CheckTest, LobbyNamesAreComparedWithTheLocalLobbyAndQueuedUnderTheirOwnName) {
    pvtest::PutFile(install / "Quenloft.exe", "old lobby");
    pvtest::PutFile(install / "bin/Quenloft.exe", "new lobby");
    std::string lobby = Md5TextOf("new lobby");
    std::string files = File("quenloft.EXE", "9", lobby) + File("bin/Quenloft.exe", "9", lobby);
    EXPECT_EQ(Tasks(Check(Manifest(files))), (std::vector<Queued>{{"quenloft.EXE", 9, lobby}}));
}

TEST_F(CheckTest, EveryFilelistIsWalkedInDocumentOrder) {
    std::string text = "<?xml version=\"1.0\"?><manifest><filelist>" + File("a", "1", kDigestA) +
                       "</filelist><other>" + File("skipped", "1", kDigestA) +
                       "</other><filelist>" + File("b", "2", kDigestB) + File("c", "3", kDigestC) +
                       "</filelist></manifest>";
    EXPECT_EQ(Tasks(Check(text)),
              (std::vector<Queued>{{"a", 1, kDigestA}, {"b", 2, kDigestB}, {"c", 3, kDigestC}}));
}

TEST_F(CheckTest, UppercaseDigestsNeverMatch) {
    pvtest::PutFile(install / "a.txt", "A");
    std::string upper = Md5TextOf("A");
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

TEST_F(CheckTest, AFailedEntryEndsThePlanNamingTheFileReadLast) {
    const std::string a = File("a.bin", "1", kDigestA), b = File("b.bin", "2", kDigestB);
    const std::vector<Queued> ab = {{"a.bin", 1, kDigestA}, {"b.bin", 2, kDigestB}};
    const std::string name63(63, 'n'), name64(64, 'n');
    // The own INI file is the executable's name with ".INI" for its extension.
    std::string own_ini = std::filesystem::path(pv::ModulePath()).stem().string() + ".INI";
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
        EXPECT_FALSE(plan.Ready()) << c.label;
        EXPECT_EQ(Tasks(plan), c.queued) << c.label;
        std::uint32_t total = 0;
        for (const Queued& q : c.queued)
            total += static_cast<std::uint32_t>(q.size);
        EXPECT_EQ(plan.total_bytes, total) << c.label;
        EXPECT_EQ(StopOf(plan), c.stop) << c.label;
        // The operator reads in the log what the box does not say.
        const std::vector<std::string> log = Log();
        ASSERT_FALSE(log.empty()) << c.label;
        EXPECT_EQ(log.back().rfind("清单读取失败：" + ManifestUrl() + " (", 0), 0u)
            << c.label << ": " << pv::GbkToUtf8(log.back());
    }
    // 63 bytes still fit.
    EXPECT_TRUE(Check(Manifest(File(name63, "1", kDigestA))).Ready());
}

TEST_F(CheckTest, ANameWithAControlCharacterIsRefusedAndNeverReachesTheLogRaw) {
    pvtest::PutFile(install / "a.bin", "a");
    const std::string a = File("a.bin", "1", Md5TextOf("a"));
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
        std::filesystem::remove(log_path);
        UpdateLog::Instance().OpenAt("test", log_path.string());
        // A name that would end the log's line and write one of the server's own.
        const std::string fake = " [NOTIC]  run end.bin";
        const UpdatePlan plan =
            Check(Manifest(a + File(std::string("x") + c.reference + fake, "1", kDigestB)));
        EXPECT_FALSE(plan.Ready());
        EXPECT_EQ(StopOf(plan), Failure("x" + std::string(1, c.byte) + fake));
        const std::vector<std::string> log = Log();
        ASSERT_FALSE(log.empty());
        char shown[8];
        std::snprintf(shown, sizeof shown, "<%02X>", static_cast<unsigned char>(c.byte));
        EXPECT_EQ(log.back(), "清单读取失败：" + ManifestUrl() +
                                  " (name with a control character: x" + shown + fake + ")");
        // Every byte below 0x20 in the file is a line's end, none anywhere else.
        const std::string bytes = pvtest::ReadFile(log_path);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto u = static_cast<unsigned char>(bytes[i]);
            if (u == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            else
                ASSERT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << i << ": " << int(u);
        }
    }
}

TEST_F(CheckTest, AZeroSizeStopsTheCheckButKeepsWhatWasQueued) {
    std::string files = File("a.bin", "10", kDigestA) + File("b.bin", "0", kDigestB) +
                        "<file filename=\"never read\"/>";
    const UpdatePlan plan = Check(Manifest(files));
    EXPECT_FALSE(plan.Ready());
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"a.bin", 10, kDigestA}}));
    EXPECT_EQ(plan.total_bytes, 10u);
    EXPECT_EQ(StopOf(plan), ZeroSize("b.bin"));
}

TEST_F(CheckTest, AFolderWhereAFileIsExpectedFailsNamingIt) {
    std::filesystem::create_directories(install / "data.pak");
    const UpdatePlan plan =
        Check(Manifest(File("a.bin", "1", kDigestA) + File("data.pak", "5", kDigestB)));
    EXPECT_EQ(Tasks(plan), (std::vector<Queued>{{"a.bin", 1, kDigestA}}));
    EXPECT_EQ(StopOf(plan), Failure("data.pak"));
}

TEST_F(CheckTest, ServerAndDocumentFailuresNameNoFileAndAreLogged) {
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(pvtest::UnusedPort()) + "/xml/Quenloft.xml";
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
    pvtest::PutFile(server_root / "update1916/xml/Huge.xml",
                    Manifest(File("a.bin", "1", kDigestA)) + std::string(33u << 20, ' '));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.SetRules(c.rules);
        Settings settings;
        settings.stall_timeout = 30;
        settings.manifest_timeout = c.manifest_timeout;
        const UpdatePlan plan = CheckAt(c.url, settings);
        EXPECT_TRUE(plan.files.empty());
        EXPECT_EQ(StopOf(plan), Failure(""));
        const std::vector<std::string> log = Log();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "分析UEL：" + c.url);
        const std::string line = "清单读取失败：" + c.url + " (" + c.reason;
        EXPECT_EQ(log.back().rfind(line, 0), 0u) << pv::GbkToUtf8(log.back());
    }
}

TEST_F(CheckTest, EmptyManifestsQueueNothingSilently) {
    for (const char* text : {"<manifest/>", "<manifest><filelist/></manifest>",
                             "<manifest><files><file filename='a' filesize='1' fileversion='' "
                             "md5='x'/></files></manifest>"}) {
        const UpdatePlan plan = Check(text);
        EXPECT_TRUE(plan.files.empty()) << text;
        EXPECT_EQ(StopOf(plan), Stop{}) << text;
    }
}

TEST_F(CheckTest, ChineseNamesArriveAsCodePage936InEveryEncoding) {
    const std::string gbk_name = "游戏\\大厅.dll"; // narrow literals are code page 936
    const std::string utf8_name = pvtest::U8(u8"游戏\\大厅.dll");
    std::vector<Queued> tasks = Tasks(Check(Manifest(File(gbk_name, "7", kDigestA), "GBK")));

    std::u16string wide = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><manifest><filelist>"
                          u"<file filename=\"游戏\\大厅.dll\" filesize=\"8\" fileversion=\"\" "
                          u"md5=\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"/></filelist></manifest>";
    std::string utf16 = "\xFF\xFE";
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

} // namespace
