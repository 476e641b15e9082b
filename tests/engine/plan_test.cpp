// Entries planned against an install folder, without a server: the plan's files, its total and
// how it ended, one entry at a time and all of them.
#include "tests/support/test_support.h"
#include "updater/engine/digest.h"
#include "updater/engine/plan/plan.h"

#include <gtest/gtest.h>

namespace {
// Entries planned against an install folder holding a.bin ("A"), the lobby, and a folder
// where a file is expected.
class PlanTest : public ::testing::Test {
protected:
    PlanTest() {
        // Tests that need a current file take Md5TextOf("A"), so this text and those digests have
        // to change together.
        pvtest::WriteFile(dir / "a.bin", "A");
        // The first case lists this file as QUENLOFT131.exe and expects nothing to fetch, so the
        // entry has to be matched to it despite the digits and the capitals.
        pvtest::WriteFile(dir / "Quenloft.exe", "lobby");
        std::filesystem::create_directories(dir / "folder.bin");
        place = {dir.path().string() + "/", dir.path().string() + "/Update", "Pelluvar.INI"};
    }
    pvtest::TempDir dir;
    InstallPlace place;
};

// Each case plans its entries in order and checks what was queued before the end as well as the
// end itself. With sizes 3, 0 and 4, the plan keeps b.bin and a total of 3, ends at c.bin and
// never reaches d.bin.
TEST_F(PlanTest, EntriesBecomeThePlanAndItsEnd) {
    // An MD5 text has only hex digits, so 32 times 'x' can match no file on disk, and an entry
    // that carries it is never current.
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
        ManifestEntries contents;
        contents.entries = c.entries;
        const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
        std::vector<std::string> planned;
        for (const ManifestEntry& file : plan.files)
            planned.push_back(file.filename);
        // Order and repeats count here: a.bin listed twice is planned twice, and its size is added
        // twice, 1 + 7 + 1 = 9.
        EXPECT_EQ(planned, c.planned);
        // The total is 32 bits wide and wraps: 0xFFFFFFFF + 2 leaves 1, and the plan still
        // completes.
        EXPECT_EQ(plan.total_bytes, c.total);
        EXPECT_EQ(plan.end, c.end);
        // The last entry is compared only when the plan stopped early. For a complete plan the
        // table must hold an empty string, and nothing is claimed about plan.last.
        EXPECT_EQ(plan.end == PlanEnd::Complete ? "" : plan.last.filename, c.last);
        // Being ready takes both a complete end and something to fetch, so the case of current
        // files is complete but not ready.
        EXPECT_EQ(plan.Ready(), c.end == PlanEnd::Complete && !c.planned.empty());
        // Only a failure carries a reason. A plan ended by a zero size stops early too, yet leaves
        // it empty.
        EXPECT_EQ(plan.why.empty(), c.end != PlanEnd::Failed);
    }
}

// The entries that could be read are planned first, and the unreadable one is met after them. That
// is why b.bin stays in the plan although the plan fails.
TEST_F(PlanTest, AnUnreadableEntryFailsThePlanWhereItStands) {
    ManifestEntries contents;
    contents.entries = {{"b.bin", 3, "1", std::string(32, 'x'), {}}};
    contents.unreadable = ManifestEntry{"c.bin", 0, "", "", {}};
    contents.unreadable_why = "a file entry has no md5";
    const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
    EXPECT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.end, PlanEnd::Failed);
    EXPECT_EQ(plan.last.filename, "c.bin");
    // The reader's reason has to arrive word for word.
    EXPECT_EQ(plan.why, "a file entry has no md5");
    // An entry that stops the plan before it leaves it unread.
    contents.entries.push_back({"z.bin", 0, "1", "z", {}});
    // Now z.bin, with size 0, stands between b.bin and the unreadable entry, so the plan ends
    // there and the failure is never reported.
    EXPECT_EQ(PlanUpdate(contents, place, nullptr).end, PlanEnd::ZeroSize);
}

TEST_F(PlanTest, ANameWithAControlCharacterFailsThePlanAndIsLoggedByItsCode) {
    const std::string x(32, 'x');
    // The literal with \x01 is written in two pieces because a hex escape takes every hex digit
    // that follows: "\x01a" would be the single character 0x1A.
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
        ManifestEntries contents;
        // A good entry goes first, so the failure has to come from the second one and not from the
        // plan as a whole.
        contents.entries = {{"new.bin", 3, "1", x, {}}, {c.name, 3, "1", x, {}}};
        const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
        EXPECT_EQ(plan.end, PlanEnd::Failed);
        EXPECT_FALSE(plan.Ready());
        // The entry keeps its raw name. Only the reason is rewritten, each control character
        // becoming its two-digit hex code in angle brackets, so "../\r\n" reads "../<0D><0A>" and
        // cannot break a log line.
        EXPECT_EQ(plan.last.filename, c.name);
        EXPECT_EQ(plan.why, "name with a control character: " + c.shown);
        // The one entry alone, as the plan takes it.
        UpdatePlan one;
        // Called directly, PlanEntry throws. PlanUpdate gives its caller the same refusal as a
        // Failed end with a reason.
        EXPECT_THROW(PlanEntry(contents.entries[1], place, one), std::runtime_error);
    }
}

TEST_F(PlanTest, AChangedFileKeepsOnlyThePatchFromTheVersionOnDisk) {
    const std::string a = Md5TextOf("A"), x(32, 'x'), y(32, 'y');
    // Of the three digests only a is that of a.bin on disk, so {a, 20} is the one patch that can
    // start from it, wherever it stands in the list.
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
        ManifestEntries contents;
        // The listed digest differs from that of "A", so a.bin counts as changed and is queued; a
        // current file would leave no entry whose patches could be checked.
        contents.entries = {{c.name, 5, "2", std::string(32, 'c'), c.listed}};
        const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
        // Stops the test here if nothing was queued, as files[0] would then be read out of range.
        ASSERT_EQ(plan.files.size(), 1u);
        EXPECT_EQ(plan.files[0].patches, c.kept);
    }
}

TEST_F(PlanTest, AFileGoneBetweenTheLookAndTheReadIsQueuedAsMissing) {
    pvtest::WriteFile(dir / "gone.bin", "here when looked at");
    const std::string digest(32, 'a');
    const ManifestEntry entry{"gone.bin", 5, "1", digest, {}};
    // Stands for a look made earlier that found the file. It is handed to both calls below and
    // still says so after the file is gone.
    const KnownFile known{(dir / "gone.bin").string(), true};
    // Removed as its read begins, as an antivirus's quarantine may do.
    auto removed_then_read = [](const std::string& path) {
        std::filesystem::remove(path);
        return GetFileMd5(path);
    };
    UpdatePlan plan;
    // The file vanishes inside the reader, so the digest fails after the look succeeded. The entry
    // must then be queued whole, as for a missing file, and not throw.
    EXPECT_EQ(PlanEntry(entry, place, plan, removed_then_read, &known), PlanResult::Queued);
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].filename, "gone.bin");
    EXPECT_EQ(plan.files[0].filesize, 5u);
    EXPECT_EQ(plan.files[0].md5, digest);
    // One that is still there but cannot be read fails the check as before.
    std::filesystem::create_directories(dir / "gone.bin");
    // This reader removes nothing. The path now holds a folder, which exists but has no bytes to
    // digest, so the same failed read has to throw this time.
    auto read = [](const std::string& path) { return GetFileMd5(path); };
    EXPECT_THROW(PlanEntry(entry, place, plan, read, &known), std::exception);
}

} // namespace
