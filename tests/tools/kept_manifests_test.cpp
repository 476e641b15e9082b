// The manifests kept of earlier publishes (tools/publish/kept_manifests.cpp), driven directly.
#include "tests/tools/publish_fixture.h"
#include "tools/publish/kept_manifests.h"

namespace {

using namespace publish_test;

std::string Manifest(const std::string& md5) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest><filelist><file "
           "filename=\"a.bin\" filesize=\"1\" fileversion=\"v\" md5=\"" +
           md5 + "\"/></filelist></manifest>\n";
}

std::vector<std::string> Kept(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KeptManifests, KeepsWhatAPublishReplacesWhenItNamedOtherFilesAndOnlyTheLastOnes) {
    pvtest::TempDir dir;
    const fs::path served = dir / "Q.xml";
    const fs::path kept = dir / "kept";
    const std::string a(32, 'a'), b(32, 'b'), c(32, 'c');
    // The first publish replaces nothing.
    publish::KeepManifest(served, Manifest(a), kept, "Q", 0, 2);
    EXPECT_FALSE(fs::exists(kept));

    pvtest::WriteFile(served, Manifest(a));
    publish::KeepManifest(served, Manifest(b), kept, "Q", 1, 2);
    EXPECT_EQ(Kept(kept), std::vector<std::string>{"Q.1.xml"});
    EXPECT_EQ(pvtest::ReadFile(kept / "Q.1.xml"), Manifest(a));
    // The same files again, only stamped anew: nothing a player of it needs is new.
    pvtest::WriteFile(served, Manifest(b));
    publish::KeepManifest(served, Manifest(b), kept, "Q", 2, 2);
    EXPECT_EQ(Kept(kept), std::vector<std::string>{"Q.1.xml"});

    // Another name's copies, and names that are no copy, are not counted.
    pvtest::WriteFile(kept / "R.1.xml", "other");
    pvtest::WriteFile(kept / "Q.x.xml", "no serial");
    publish::KeepManifest(served, Manifest(c), kept, "Q", 9, 2);
    pvtest::WriteFile(served, Manifest(c));
    publish::KeepManifest(served, Manifest(a), kept, "Q", 10, 2);
    EXPECT_EQ(Kept(kept), (std::vector<std::string>{"Q.10.xml", "Q.9.xml", "Q.x.xml", "R.1.xml"}));
    // Without history, none is kept.
    publish::KeepManifest(served, Manifest(b), kept, "Q", 11, 0);
    EXPECT_EQ(Kept(kept), (std::vector<std::string>{"Q.x.xml", "R.1.xml"}));
}

// The publisher names its copies by a 64-bit serial: a name with more digits than that is
// none of its copies, and stops nothing.
TEST(KeptManifests, ANameWithASerialBeyondTheLargestIsNoCopy) {
    pvtest::TempDir dir;
    const fs::path served = dir / "Q.xml";
    const fs::path kept = dir / "kept";
    fs::create_directories(kept);
    pvtest::WriteFile(kept / "Q.18446744073709551616.xml", "not ours");
    pvtest::WriteFile(served, Manifest(std::string(32, 'a')));
    publish::KeepManifest(served, Manifest(std::string(32, 'b')), kept, "Q", 4, 1);
    EXPECT_EQ(Kept(kept), (std::vector<std::string>{"Q.18446744073709551616.xml", "Q.4.xml"}));
}

} // namespace
