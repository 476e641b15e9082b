// The check's two steps after the fetch, without a server: a manifest's bytes read into entries,
// and entries planned against an install folder.
#include "tests/support/test_support.h"
#include "updater/engine/digest.h"
#include "updater/engine/plan.h"

#include <gtest/gtest.h>

namespace {

std::string Entry(const std::string& attributes) {
    return "<file " + attributes + "/>";
}
std::string Manifest(const std::string& files, const std::string& root = "<manifest>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + root + "<filelist>" + files +
           "</filelist></manifest>";
}
const std::string kA = "filename=\"a.bin\" filesize=\"1\" fileversion=\"1\" md5=\"aa\"";

TEST(ReadManifest, BytesBecomeEntriesUpToTheFirstThatCannotBeRead) {
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> names; // the entries read
        std::string unreadable;         // the unreadable entry's filename ("-" for none)
        std::string why;
    } cases[] = {
        {"none", Manifest(""), {}, "-", ""},
        {"two",
         Manifest(Entry(kA) + Entry("filename=\"b\" filesize=\" 7 \" fileversion=\"\" "
                                    "md5=\"bb\"")),
         {"a.bin", "b"},
         "-",
         ""},
        {"a missing digest keeps the name it read",
         Manifest(Entry(kA) + Entry("filename=\"c\" filesize=\"1\" fileversion=\"\"") + Entry(kA)),
         {"a.bin"},
         "c",
         "a file entry has no md5"},
        {"a missing name keeps the name before it",
         Manifest(Entry(kA) + Entry("filesize=\"1\" fileversion=\"\" md5=\"x\"")),
         {"a.bin"},
         "a.bin",
         "a file entry has no filename"},
        {"a size that is no number",
         Manifest(Entry("filename=\"d\" filesize=\"1e3\" fileversion=\"\" md5=\"x\"")),
         {},
         "d",
         "not a size: filesize"},
        {"a size beyond 32 bits",
         Manifest(Entry("filename=\"d\" filesize=\"4294967296\" fileversion=\"\" md5=\"x\"")),
         {},
         "d",
         "size too large: filesize"},
        {"file elements outside a filelist are not entries",
         "<manifest><other>" + Entry(kA) + "</other></manifest>",
         {},
         "-",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ManifestContents contents = ReadManifest(c.bytes);
        std::vector<std::string> names;
        for (const ManifestEntry& entry : contents.entries)
            names.push_back(entry.filename);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(contents.unreadable ? contents.unreadable->filename : "-", c.unreadable);
        EXPECT_EQ(contents.unreadable_why, c.why);
    }
    EXPECT_THROW(ReadManifest("<html><body>busy</body>"), std::runtime_error);
}

TEST(ReadManifest, AnEntrysPatchesAreTheItemsOfItsPatchesAttributeThatRead) {
    const std::string a(32, 'a'), b(32, 'b');
    struct Case {
        const char* label;
        std::string patches; // the attribute's value
        std::vector<ManifestPatch> read;
    } cases[] = {
        {"two, between blanks of any kind",
         " " + a + ":12\t" + b + ":4294967295 ",
         {{a, 12}, {b, 4294967295u}}},
        {"none", "", {}},
        {"items that do not read are left out",
         a + " " + a + ":" + " " + a + ":0 " + a + ":4294967296 " + a + ":1x " + a.substr(1) +
             ":5 " + std::string(32, 'A') + ":5 :5 " + b + ":6",
         {{b, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ManifestContents contents =
            ReadManifest(Manifest(Entry(kA + " patches=\"" + c.patches + "\"")));
        ASSERT_EQ(contents.entries.size(), 1u);
        EXPECT_EQ(contents.entries[0].patches, c.read);
        EXPECT_EQ(contents.entries[0].md5, "aa");
    }
}

TEST(ReadManifest, AnAddressByContentIsTakenOnlyAsTheEntrysDigestNamesIt) {
    const std::string md5(32, 'a');
    const std::string entry = "filename=\"a.bin\" filesize=\"1\" fileversion=\"1\" md5=\"";
    struct Case {
        const char* label;
        std::string attributes;
        bool taken;
    } cases[] = {
        {"its own", entry + md5 + "\" package=\"content/" + md5 + ".tl\"", true},
        {"none", entry + md5 + "\"", false},
        {"another digest's", entry + md5 + "\" package=\"content/" + std::string(32, 'b') + ".tl\"",
         false},
        {"anywhere else", entry + md5 + "\" package=\"content/../../x/" + md5 + ".tl\"", false},
        {"of a digest in capitals",
         entry + std::string(32, 'A') + "\" package=\"content/" + std::string(32, 'A') + ".tl\"",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ManifestContents contents = ReadManifest(Manifest(Entry(c.attributes)));
        ASSERT_EQ(contents.entries.size(), 1u);
        EXPECT_EQ(contents.entries[0].content_addressed, c.taken);
    }
}

TEST(ReadManifest, TheStampIsReadOrSaysWhyNot) {
    const ManifestContents stamped =
        ReadManifest(Manifest("", "<manifest serial=\"6\" expires=\"2026-12-25T04:00:00Z\">"));
    EXPECT_EQ(stamped.stamp.serial, 6u);
    EXPECT_EQ(stamped.stamp.expires, 1798171200);
    EXPECT_EQ(stamped.stamp_error, "");
    EXPECT_NE(ReadManifest(Manifest("", "<manifest serial=\"six\">")).stamp_error, "");
}

// Entries planned against an install folder holding a.bin ("A"), the lobby, and a folder
// where a file is expected.
class PlanTest : public ::testing::Test {
protected:
    PlanTest() {
        pvtest::WriteFile(dir / "a.bin", "A");
        pvtest::WriteFile(dir / "Quenloft.exe", "lobby");
        std::filesystem::create_directories(dir / "folder.bin");
        place = {dir.path().string() + "/", dir.path().string() + "/Update", "Pelluvar.INI"};
    }
    pvtest::TempDir dir;
    InstallPlace place;
};

TEST_F(PlanTest, EntriesBecomeThePlanAndItsEnd) {
    const std::string a = Md5TextOf("A"), lobby = Md5TextOf("lobby"), x(32, 'x');
    struct Case {
        const char* label;
        std::vector<ManifestEntry> entries;
        std::vector<std::string> planned; // the files to fetch
        std::uint32_t total;
        PlanEnd end;
        std::string last; // the entry the plan ended at
    } cases[] = {
        {"current files",
         {{"a.bin", 1, "1", a, {}}, {"QUENLOFT131.exe", 5, "1", lobby, {}}},
         {},
         0,
         PlanEnd::Complete,
         ""},
        {"missing and changed, a file twice",
         {{"a.bin", 1, "1", x, {}}, {"new/b.bin", 7, "1", x, {}}, {"a.bin", 1, "1", x, {}}},
         {"a.bin", "new/b.bin", "a.bin"},
         9,
         PlanEnd::Complete,
         ""},
        {"a zero size ends the plan",
         {{"b.bin", 3, "1", x, {}}, {"c.bin", 0, "1", x, {}}, {"d.bin", 4, "1", x, {}}},
         {"b.bin"},
         3,
         PlanEnd::ZeroSize,
         "c.bin"},
        {"a folder where a file is expected",
         {{"b.bin", 3, "1", x, {}}, {"folder.bin", 2, "1", x, {}}},
         {"b.bin"},
         3,
         PlanEnd::Failed,
         "folder.bin"},
        {"the updater's own files",
         {{"update/x.dtm", 3, "1", x, {}}},
         {},
         0,
         PlanEnd::Failed,
         "update/x.dtm"},
        {"a name outside the folder", {{"../x", 3, "1", x, {}}}, {}, 0, PlanEnd::Failed, "../x"},
        {"sizes wrap as the overall bar counts them",
         {{"b.bin", 0xFFFFFFFFu, "1", x, {}}, {"c.bin", 2, "1", x, {}}},
         {"b.bin", "c.bin"},
         1,
         PlanEnd::Complete,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ManifestContents contents;
        contents.entries = c.entries;
        const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
        std::vector<std::string> planned;
        for (const ManifestEntry& file : plan.files)
            planned.push_back(file.filename);
        EXPECT_EQ(planned, c.planned);
        EXPECT_EQ(plan.total_bytes, c.total);
        EXPECT_EQ(plan.end, c.end);
        EXPECT_EQ(plan.end == PlanEnd::Complete ? "" : plan.last.filename, c.last);
        EXPECT_EQ(plan.Ready(), c.end == PlanEnd::Complete && !c.planned.empty());
        EXPECT_EQ(plan.why.empty(), c.end != PlanEnd::Failed);
    }
}

TEST_F(PlanTest, AnUnreadableEntryFailsThePlanWhereItStands) {
    ManifestContents contents;
    contents.entries = {{"b.bin", 3, "1", std::string(32, 'x'), {}}};
    contents.unreadable = ManifestEntry{"c.bin", 0, "", "", {}};
    contents.unreadable_why = "a file entry has no md5";
    const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
    EXPECT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.end, PlanEnd::Failed);
    EXPECT_EQ(plan.last.filename, "c.bin");
    EXPECT_EQ(plan.why, "a file entry has no md5");
    // An entry that stops the plan before it leaves it unread.
    contents.entries.push_back({"z.bin", 0, "1", "z", {}});
    EXPECT_EQ(PlanUpdate(contents, place, nullptr).end, PlanEnd::ZeroSize);
}

TEST_F(PlanTest, ANameWithAControlCharacterFailsThePlanAndIsLoggedByItsCode) {
    const std::string x(32, 'x');
    struct Case {
        const char* label;
        std::string name;
        std::string shown; // as the reason names it
    } cases[] = {
        {"carriage return", "a\rb.bin", "a<0D>b.bin"},
        {"line feed", "a\nb.bin", "a<0A>b.bin"},
        {"tab", "a\tb.bin", "a<09>b.bin"},
        {"delete", "a\x7F.bin", "a<7F>.bin"},
        {"start of heading",
         "\x01"
         "a.bin",
         "<01>a.bin"},
        // Checked before the rules whose reasons name the file.
        {"outside the folder too", "../\r\n", "../<0D><0A>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ManifestContents contents;
        contents.entries = {{"new.bin", 3, "1", x, {}}, {c.name, 3, "1", x, {}}};
        const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
        EXPECT_EQ(plan.end, PlanEnd::Failed);
        EXPECT_FALSE(plan.Ready());
        EXPECT_EQ(plan.last.filename, c.name);
        EXPECT_EQ(plan.why, "name with a control character: " + c.shown);
        // The one entry alone, as the plan takes it.
        UpdatePlan one;
        EXPECT_THROW(PlanEntry(contents.entries[1], place, one), std::runtime_error);
    }
}

TEST_F(PlanTest, AChangedFileKeepsOnlyThePatchFromTheVersionOnDisk) {
    const std::string a = Md5TextOf("A"), x(32, 'x'), y(32, 'y');
    const std::vector<ManifestPatch> patches{{y, 10}, {a, 20}, {x, 30}};
    struct Case {
        const char* label;
        std::string name;
        std::vector<ManifestPatch> listed;
        std::vector<ManifestPatch> kept;
    } cases[] = {
        {"one from the file on disk", "a.bin", patches, {{a, 20}}},
        {"none from it", "a.bin", {{y, 10}, {x, 30}}, {}},
        {"a missing file has nothing to start from", "new.bin", patches, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ManifestContents contents;
        contents.entries = {{c.name, 5, "2", std::string(32, 'c'), c.listed}};
        const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
        ASSERT_EQ(plan.files.size(), 1u);
        EXPECT_EQ(plan.files[0].patches, c.kept);
    }
}

} // namespace
