// Moving one verified file into place, as a value: where it lands, and what a refused move says.
#include "tests/support/test_server.h"
#include "tests/support/test_support.h"
#include "updater/engine/install/move_into_place.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(MoveIntoPlace, LandsBelowTheInstallFolderOrSaysWhyNot) {
    pvtest::TempDir dir;
    const std::string install = (dir / "install").string() + "/";
    fs::create_directories(dir / "install");
    struct Case {
        const char* label;
        std::string local;
        bool source_there;
        bool folder_in_the_way; // a non-empty folder where the file belongs stops root too
        Moved::End end;
    } cases[] = {
        {"a file in a new folder", "data/sub/a.dat", true, false, Moved::End::Moved},
        {"a folder in the way", "b.dat", true, true, Moved::End::Refused},
        {"no source", "c.dat", false, false, Moved::End::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path source = dir / (c.local.substr(c.local.rfind('/') + 1) + ".dtm");
        if (c.source_there)
            pvtest::PutFile(source, c.label);
        if (c.folder_in_the_way)
            pvtest::PutFile(dir / "install" / c.local / "inside", "x");
        const Moved moved = MoveIntoPlace(source.string(), c.local, "Pelluvar.exe", install);
        EXPECT_EQ(moved.end, c.end);
        if (c.end == Moved::End::Moved) {
            EXPECT_EQ(pvtest::ReadFile(dir / "install" / c.local), c.label);
            EXPECT_TRUE(moved.why.empty());
        } else {
            // The destination and the system's cause, for the log.
            EXPECT_EQ(moved.why.rfind(install + c.local + " (", 0), 0u) << moved.why;
            EXPECT_EQ(moved.why.back(), ')');
            EXPECT_EQ(fs::exists(source), c.source_there);
        }
    }
}

} // namespace
