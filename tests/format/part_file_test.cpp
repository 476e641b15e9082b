/*
 * Checks how files are written under a temporary name and then moved into place. PartPath and
 * HiddenPartPath build a name that ends in the process id, and PartOwner reads the id back.
 * PlaceWhole hands such a name to a writer and renames the result over the target, while PartFile
 * owns a temporary file until it is placed, discarded or destroyed. The tests list the folder
 * afterwards, because a stray temporary file is as much a failure as wrong content.
 */
#include "format/part_file.h"

#include "platform/win32/kernel/file_helpers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kPid = std::to_string(pv::CurrentProcessId());

TEST(PartFile, ATemporaryNameIsTheFilesWithTheMarkAndThisProcesssId) {
    EXPECT_EQ(PartPath("tree/7Zip/data/cards.pak.tl"),
              fs::path("tree/7Zip/data/cards.pak.tl.part-" + kPid));
    EXPECT_EQ(PartPath("tree/.publish.record"), fs::path("tree/.publish.record.part-" + kPid));
    // The dot goes before the last component only; the folder stays as it is.
    EXPECT_EQ(HiddenPartPath("tree/xml/Quenloft.xml"),
              fs::path("tree/xml/.Quenloft.xml.part-" + kPid));
    EXPECT_EQ(HiddenPartPath("tree/xml/Quenloft.xml.sig"),
              fs::path("tree/xml/.Quenloft.xml.sig.part-" + kPid));
}

TEST(PartFile, TheOwnerOfATemporaryNameIsReadBackAndNothingElseIsOne) {
    // An owner of 0 means that the name is not a temporary one, which is why an id of 0 is
    // refused. Ids run up to 2147483647, and one more is rejected instead of wrapping. Leading
    // zeros are allowed, so 007 reads as 7, but signs are not. The last mark in the name counts:
    // a.part-b.tl.part-2147483647 belongs to a.part-b.tl.
    struct Case {
        std::string name;
        std::uint32_t owner;
        std::string written; // when owned
    } cases[] = {
        {PartPath("cards.pak.tl").string(), pv::CurrentProcessId(), "cards.pak.tl"},
        {HiddenPartPath("Q.xml").string(), pv::CurrentProcessId(), ".Q.xml"},
        {"cards.tl.part-12", 12, "cards.tl"},
        {"cards.tl.part-007", 7, "cards.tl"},
        {"a.part-b.tl.part-2147483647", 2147483647, "a.part-b.tl"},
        {".part-5", 5, ""},
        {"cards.tl.part-2147483648", 0, ""},
        {"cards.tl.part-0", 0, ""},
        {"cards.tl.part--5", 0, ""},
        {"cards.tl.part-+5", 0, ""},
        {"cards.tl.part-", 0, ""},
        {"cards.tl.part-12.bak", 0, ""},
        {"notes.part-2.txt", 0, ""},
        {"cards.tl.part", 0, ""},
        {"cards.tl", 0, ""},
    };
    for (const Case& c : cases) {
        // Stays as it is for a refused name, which proves that the output is set only on success.
        std::string_view written = "untouched";
        EXPECT_EQ(PartOwner(c.name, &written), c.owner) << c.name;
        EXPECT_EQ(written, c.owner != 0 ? c.written : "untouched") << c.name;
        EXPECT_EQ(PartOwner(c.name), c.owner) << c.name;
    }
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no defined order, so they are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PartFile, AFileGoesIntoPlaceWholeOrLeavesNothing) {
    pvtest::TempDir dir;
    const fs::path path = dir / "cards.pak.tl";
    pvtest::WriteFile(path, "the old package");

    // Written, then placed over the old file.
    PlaceWhole(path, [&](const fs::path& temporary) {
        EXPECT_EQ(temporary, PartPath(path));
        pvtest::WriteFile(temporary, "the new package");
        // While the writer runs, readers still see the complete old file; the change comes with
        // the rename.
        EXPECT_EQ(pvtest::ReadFile(path), "the old package");
    });
    EXPECT_EQ(pvtest::ReadFile(path), "the new package");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"cards.pak.tl"});

    // A writer that fails leaves the old file and no temporary one.
    EXPECT_THROW(PlaceWhole(path,
                            [&](const fs::path& temporary) {
                                pvtest::WriteFile(temporary, "half of a package");
                                throw std::runtime_error("the disk is full");
                            }),
                 std::runtime_error);
    EXPECT_EQ(pvtest::ReadFile(path), "the new package");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"cards.pak.tl"});

    // A rename that fails (a folder where the file goes) leaves no temporary file either.
    const fs::path folder = dir / "in the way";
    // The folder is not empty, so no rename can replace it.
    fs::create_directories(folder / "inside");
    EXPECT_THROW(PlaceWhole(folder, [&](const fs::path& t) { pvtest::WriteFile(t, "bytes"); }),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"cards.pak.tl", "in the way"}));

    // At a temporary name of the caller's, hidden beside the file.
    const fs::path manifest = dir / "Q.xml";
    PlaceWhole(manifest, HiddenPartPath(manifest), [&](const fs::path& temporary) {
        EXPECT_EQ(temporary, dir / (".Q.xml.part-" + kPid));
        pvtest::WriteFile(temporary, "<manifest/>");
    });
    EXPECT_EQ(pvtest::ReadFile(manifest), "<manifest/>");
}

TEST(PartFile, ATemporaryFileStaysUntilItIsPlacedOrItsPartFileGoes) {
    pvtest::TempDir dir;
    const fs::path path = dir / "Q.xml";
    // One left by an earlier process of the same id is not this one's.
    pvtest::WriteFile(PartPath(path), "an earlier process's");
    std::vector<PartFile> parts;
    parts.emplace_back(path);
    // Creating the PartFile already removed the leftover, before anything new was written.
    EXPECT_FALSE(fs::exists(PartPath(path)));
    pvtest::WriteFile(parts.back().Temporary(), "whole");
    // Moved with its file, as a job list grows.
    for (int i = 0; i < 8; ++i)
        parts.emplace_back(dir / ("other" + std::to_string(i)));
    // Nine elements make the vector move its contents to new storage. The moved-from objects are
    // destroyed on the way and must not delete the file that now belongs to their successors.
    EXPECT_EQ(parts.front().Path(), path);
    EXPECT_TRUE(fs::exists(PartPath(path)));

    parts.front().Place();
    EXPECT_EQ(pvtest::ReadFile(path), "whole");
    // An empty name marks an object that owns nothing, so its destructor has nothing to remove.
    EXPECT_TRUE(parts.front().Temporary().empty());

    PartFile second(dir / "Q.xml.sig", HiddenPartPath(dir / "Q.xml.sig"));
    pvtest::WriteFile(second.Temporary(), "signature");
    PartFile moved = std::move(second);
    // The moved-from object is read on purpose: it must have given up its file.
    EXPECT_TRUE(second.Temporary().empty());
    EXPECT_TRUE(fs::exists(moved.Temporary()));
    // Copied first, because the object's own name may no longer be there after Discard.
    const fs::path temporary = moved.Temporary();
    moved.Discard();
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_FALSE(fs::exists(dir / "Q.xml.sig"));

    {
        PartFile dropped(dir / "dropped");
        pvtest::WriteFile(dropped.Temporary(), "never placed");
        PartFile taker(dir / "taker");
        pvtest::WriteFile(taker.Temporary(), "replaced by what is moved in");
        // The target of the assignment first has to remove its own temporary file, and then it
        // takes over the other one. That file goes when taker leaves the scope.
        taker = std::move(dropped);
        EXPECT_FALSE(fs::exists(PartPath(dir / "taker")));
        EXPECT_TRUE(fs::exists(PartPath(dir / "dropped")));
    }
    // The eight others were never placed and had no file written; destroying them must leave the
    // placed Q.xml alone.
    parts.clear();
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Q.xml"});
}

} // namespace
