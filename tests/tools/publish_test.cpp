// pelluvar-publish, driven as its users drive it: a real client folder, a real server tree,
// and public tools (xz, md5sum, Python's XML parser) as the judges.
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"
#include "tools/publish/progress.h"
#include "updater/engine/check/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A raw LZMA stream carries no header that tells its settings, so xz must be given them for
// decoding as well as for encoding. They have to match what the publisher packs with, or neither
// direction of the exchange with xz works.
const std::string kXzRaw = "--lzma1=lc=3,lp=0,pb=2,dict=16MiB";

// Runs the built program as a separate process and gives back its exit code and both output
// streams. The caller passes the arguments alone; the program's path is put in front here, so an
// empty list runs it with no command at all.
pvtest::ProgramResult Publisher(std::vector<std::string> args) {
    args.insert(args.begin(), pvtest::BinPath("pelluvar-publish").string());
    return pvtest::RunProgram(args);
}

// The same seed and size give the same bytes every time, so a test can put a file back by asking
// again. Compressible data is drawn from the 11 characters of the literal; the other kind keeps
// the low byte of each draw, which leaves a packer next to nothing to gain.
std::string Bytes(std::size_t size, unsigned seed, bool compressible = true) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        b = compressible ? "0123 lobby\n"[random() % 11] : static_cast<char>(random());
    }
    return bytes;
}

std::string Md5sum(const fs::path& path) {
    const auto result = pvtest::RunProgram({"md5sum", "-b", path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The line starts with the digest in 32 hex digits, followed by the file name, which is cut
    // off here.
    return result.out.substr(0, 32);
}

// A u8 literal has the type char8_t in C++20 and does not turn into a std::string by itself. Plain
// literals are in code page 936 in this build, so names that must be UTF-8 on disk come through
// here.
std::string S(const char8_t* utf8) {
    return reinterpret_cast<const char*>(utf8);
}

struct Entry {
    std::uint64_t size;
    std::string version;
    std::string md5;
};

// The manifest as an ordinary XML parser reads it: filename -> entry, in document order.
std::vector<std::pair<std::string, Entry>> ReadManifest(const fs::path& path) {
    // The asserts make Python exit with an error when the root or the number of file lists is
    // wrong, which the exit code check below reports. The names are written as UTF-8 bytes, so the
    // locale of the machine has no say in them.
    const char* script = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "manifest", root.tag
lists = root.findall("filelist")
assert len(lists) == 1
for f in lists[0].findall("file"):
    sys.stdout.buffer.write(("%s\t%s\t%s\t%s\n" % (f.get("filename"), f.get("filesize"),
                            f.get("fileversion"), f.get("md5"))).encode("utf-8"))
)";
    const auto result = pvtest::RunProgram({"python3", "-c", script, path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::pair<std::string, Entry>> entries;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // Split at each tab rather than at white space, because a name may hold a space and a
        // version may be empty. An empty version still fills its place, so the digest after it
        // lands in the right field.
        std::istringstream fields(line);
        std::string name, size, version, md5;
        std::getline(fields, name, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, version, '\t');
        std::getline(fields, md5, '\t');
        // A size that is no number, such as the None that Python prints for an absent attribute,
        // makes stoull throw and so fails the test.
        entries.push_back({name, {std::stoull(size), version, md5}});
    }
    return entries;
}

// Gives each test a client folder of five files and the path of a server root that does not exist
// yet. The server is left to the publisher to create, so a test of a refusal can show that nothing
// was written by looking for the folder.
class PublishTest : public ::testing::Test {
protected:
    // The five files cover different cases: two that compress well, two that do not, and one of a
    // single byte whose package needs padding. One has a Chinese name with a space in it, and one
    // lies two folders deep. Together they hold 445001 bytes.
    void SetUp() override {
        fs::create_directories(client / "data" / "cards");
        fs::create_directories(client / S(u8"音效"));
        Put("Quenloft.exe", Bytes(300000, 1));
        Put("Pelluvar.exe", Bytes(100000, 2, false));
        Put("data/cards/deck.bin", Bytes(40000, 3));
        Put(S(u8"音效/洗牌 1.wav"), Bytes(5000, 4, false));
        Put("tiny.txt", "x");
    }
    void Put(const std::string& name, const std::string& bytes) {
        pvtest::WriteFile(client / name, bytes);
    }
    fs::path Tree() const { return server / "update1916"; }
    // The suffix is added to the whole name and the folders are kept: data/cards/deck.bin is
    // served from update1916/7Zip/data/cards/deck.bin.tl.
    fs::path Package(const std::string& name) const { return Tree() / "7Zip" / (name + ".tl"); }

    // Has to be declared before the two paths: members are initialised in the order of their
    // declaration, and both are built from this one.
    pvtest::TempDir dir;
    fs::path client = dir / "client";
    fs::path server = dir / "server";
};

TEST_F(PublishTest, WritesAManifestAndAPackageForEveryFile) {
    const auto run = Publisher(
        {"publish", client.string(), server.string(), "--name", "Quenloft", "--version", "1.0.3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The output is captured here, not shown on a terminal, so the redrawing style with its
    // carriage returns must not be chosen.
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "progress drawn where no one sees it";

    const std::string xml = pvtest::ReadFile(Tree() / "xml" / "Quenloft.xml");
    EXPECT_TRUE(xml.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?>)")) << xml;
    const auto entries = ReadManifest(Tree() / "xml" / "Quenloft.xml");
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries) {
        names.push_back(name);
        EXPECT_EQ(entry.version, "1.0.3");
        EXPECT_EQ(entry.size, fs::file_size(client / name)) << name;
        EXPECT_EQ(entry.md5, Md5sum(client / name)) << name;

        const std::string package = pvtest::ReadFile(Package(name));
        // The single byte of tiny.txt is what puts this lower limit to the test. The zero checked
        // next is how the range coder of LZMA starts a stream.
        EXPECT_GE(package.size(), 22u) << name;
        EXPECT_EQ(package.front(), '\0') << name;
        // The size given is the one the manifest lists, as a client would take it, so a wrong
        // entry shows up here as well as a wrong package.
        const auto unpacked = Publisher(
            {"unpack", Package(name).string(), std::to_string(entry.size), (dir / "out").string()});
        EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
        // Compared inside EXPECT_TRUE so that a difference prints the file's name and not hundreds
        // of thousands of bytes.
        EXPECT_TRUE(pvtest::ReadFile(dir / "out") == pvtest::ReadFile(client / name)) << name;
    }
    // Byte order of the UTF-8 names: capitals before small letters, and the Chinese name last
    // because its first byte is above all of ASCII.
    const std::vector<std::string> expected = {
        "Pelluvar.exe", "Quenloft.exe", "data/cards/deck.bin", "tiny.txt", S(u8"音效/洗牌 1.wav")};
    EXPECT_EQ(names, expected);
}

// The pty module returns the status as wait reports it, with the exit code in the high byte, hence
// the shift by 8. Without it a failed publish would not come through as its own exit code.
TEST_F(PublishTest, ShowsProgressOnATerminal) {
    // Python's pty module gives the publisher a terminal and copies what it draws to us.
    const auto run = pvtest::RunProgram({"python3", "-c",
                                         "import pty, sys; sys.exit(pty.spawn(sys.argv[1:]) >> 8)",
                                         pvtest::BinPath("pelluvar-publish").string(), "publish",
                                         client.string(), server.string(), "--name", "Q"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The five files hold 445001 bytes, which is 0.42 MiB and is shown as 0.4.
    EXPECT_NE(run.out.find("\rpacking: 5/5 files, 100% of 0.4 MiB"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("published "), std::string::npos) << run.out;
}

// Follows one tree through three publishes: a first one, one after a file changed and two left,
// and one with --prune. A package may go only in the last step, and only when no manifest of the
// tree names it.
TEST_F(PublishTest, ReusesUnchangedPackagesAndPrunesOnlyWhenAsked) {
    ASSERT_EQ(
        Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"}).exit_code,
        0);
    // A second manifest that shares the packages folder.
    fs::create_directories(dir / "other");
    // The same byte as in the client's tiny.txt. With another content the two manifests would
    // claim one package name for different files, which the publisher refuses.
    pvtest::WriteFile(dir / "other" / "tiny.txt", "x");
    pvtest::WriteFile(dir / "other" / "rules.txt", "other rules");
    ASSERT_EQ(
        Publisher({"publish", (dir / "other").string(), server.string(), "--name", "Quenloft131"})
            .exit_code,
        0);
    // Taken before the second publish; the deck does not change, so an equal time afterwards shows
    // that its package was left alone and not written again with the same bytes.
    const auto deck_time = fs::last_write_time(Package("data/cards/deck.bin"));

    // The new bytes have the old size, so the change can be told by content but not by size. With
    // tiny.txt and the sound gone, three files remain: this one is packed, the other two are
    // unchanged.
    Put("Quenloft.exe", Bytes(300000, 99));
    fs::remove(client / "tiny.txt");
    fs::remove(client / S(u8"音效/洗牌 1.wav"));
    auto run = Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(1 packed, 2 unchanged)"), std::string::npos) << run.out;
    EXPECT_EQ(fs::last_write_time(Package("data/cards/deck.bin")), deck_time);
    EXPECT_TRUE(fs::exists(Package(S(u8"音效/洗牌 1.wav")))) << "removed without --prune";

    // Nothing changed since the last run, so all three files count as unchanged. Of the two
    // packages whose files left the client, the sound's is named by no manifest and goes, while
    // tiny.txt is still listed by Quenloft131, which gives the count of 1.
    run = Publisher({"publish", client.string(), server.string(), "--name", "Quenloft", "--prune"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(0 packed, 3 unchanged)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pruned 1 packages"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(Package(S(u8"音效/洗牌 1.wav"))));
    EXPECT_FALSE(fs::exists(Tree() / "7Zip" / S(u8"音效"))) << "emptied folder left behind";
    EXPECT_TRUE(fs::exists(Package("tiny.txt"))) << "still named by the other manifest";
    EXPECT_TRUE(fs::exists(Package("rules.txt")));

    const auto entries = ReadManifest(Tree() / "xml" / "Quenloft.xml");
    ASSERT_EQ(entries.size(), 3u);
    // The position follows from the order of names: Pelluvar.exe, Quenloft.exe,
    // data/cards/deck.bin. The digest shows that the entry describes the bytes put in later, not
    // those of the first publish.
    EXPECT_EQ(entries[1].first, "Quenloft.exe");
    EXPECT_EQ(entries[1].second.md5, Md5sum(client / "Quenloft.exe"));
}

// A prune asks all manifests in the folder, not just the one being published. One written in
// another encoding and with backslashes must still protect its package, and one that cannot be
// read must stop the deleting altogether.
TEST_F(PublishTest, PruneKeepsWhatAnyManifestNamesAndStopsAtOneItCannotRead) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    // Written by hand, in code page 936 (plain literals are, in this build), with the
    // Windows separator: it still names the package of that file.
    pvtest::WriteFile(Tree() / "xml" / "Hand.xml",
                      "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<manifest><filelist>"
                      "<file filename='音效\\洗牌 1.wav' filesize='5000' fileversion='' md5='0'/>"
                      "</filelist></manifest>");
    // The sound and the updater both leave the client. Hand.xml still names the sound, so only the
    // package of Pelluvar.exe is pruned and the count is 1.
    fs::remove(client / S(u8"音效/洗牌 1.wav"));
    fs::remove(client / "Pelluvar.exe");
    auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q", "--prune"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("pruned 1 packages"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(Package("Pelluvar.exe")));
    EXPECT_TRUE(fs::exists(Package(S(u8"音效/洗牌 1.wav"))));

    // The document ends inside its elements. Since what it names cannot be known, the package of
    // tiny.txt has to stay, although no readable manifest lists it any more.
    pvtest::WriteFile(Tree() / "xml" / "Broken.xml", "<manifest><filelist>");
    fs::remove(client / "tiny.txt");
    run = Publisher({"publish", client.string(), server.string(), "--name", "Q", "--prune"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Broken.xml cannot be read as XML"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(Package("tiny.txt")));
    // Five files less the sound, Pelluvar.exe and tiny.txt leaves two. The new manifest was in
    // place before the prune failed, so exit code 1 here does not mean that nothing was published.
    EXPECT_EQ(ReadManifest(Tree() / "xml" / "Q.xml").size(), 2u) << "the publish itself holds";
}

// Real temporary files end in ".part-" and a process number. These names have the marker in the
// middle and more text after it, so their packages belong to ordinary client files and must
// survive both the cleanup and the prune.
TEST_F(PublishTest, PruneKeepsPackagesWhoseNamesOnlyLookTemporary) {
    Put("notes.part-2.txt", "kept");
    Put("cards.tl.part-7.bak", "kept too");
    const auto run =
        Publisher({"publish", client.string(), server.string(), "--name", "Q", "--prune"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("pruned 0 packages"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(Package("notes.part-2.txt")));
    EXPECT_TRUE(fs::exists(Package("cards.tl.part-7.bak")));
}

TEST_F(PublishTest, RemovesWhatKilledRunsLeftAndNothingOfLiveOnes) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    pid_t ended;
    {
        // A program that has run and ended leaves a process number that no longer stands for a
        // running process. The number is read while the object still lives and kept outside the
        // block.
        pvtest::StartedProgram gone({"true"});
        ended = gone.pid();
        gone.Finish();
    }
    const std::string dead = std::to_string(ended);
    // The test itself is the live process, so files with its number must be taken for work still
    // going on.
    const std::string live = std::to_string(::getpid());
    struct Case {
        const char* what;
        fs::path path;
        bool kept;
    };
    // The table holds packages at the top and in a folder, one for a file the client never had, a
    // manifest and a signature. Five rows carry the ended number and are to go; two carry the live
    // one and stay, one of them under the name of another manifest.
    const Case cases[] = {
        {"a package", Tree() / "7Zip" / ("Quenloft.exe.tl.part-" + dead), false},
        {"a package in a folder", Tree() / "7Zip" / "data" / "cards" / ("deck.bin.tl.part-" + dead),
         false},
        {"a package of a file gone since", Tree() / "7Zip" / ("old.dat.tl.part-" + dead), false},
        {"a manifest", Tree() / "xml" / (".Q.xml.part-" + dead), false},
        {"a signature", Tree() / "xml" / (".Q.xml.sig.part-" + dead), false},
        {"a live process's package", Tree() / "7Zip" / ("Quenloft.exe.tl.part-" + live), true},
        {"a live process's manifest", Tree() / "xml" / (".Other.xml.part-" + live), true},
    };
    for (const auto& c : cases) {
        pvtest::WriteFile(c.path, "half written");
    }
    auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Five is the number of rows marked as not kept, so a live process's file taken by mistake
    // would show in the count as well as in the loop below.
    EXPECT_NE(run.out.find("removed 5 temporary files"), std::string::npos) << run.out;
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(c.path), c.kept) << c.what;
    }
    // Nor does a prune take what a live process is still writing.
    run = Publisher({"publish", client.string(), server.string(), "--name", "Q", "--prune"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("pruned 0 packages"), std::string::npos) << run.out;
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(c.path), c.kept) << c.what;
    }
    // None of the leftovers may have found its way into the manifest: it lists the client's five
    // files and nothing else.
    EXPECT_EQ(ReadManifest(Tree() / "xml" / "Q.xml").size(), 5u);
}

// The client file is the same in both publishes. What changes is the package on the server, so the
// one packing reported shows that the publisher looks at the packages it has and not just at the
// client's files.
TEST_F(PublishTest, AReplacedPackageThatNoLongerMatchesIsMadeAgain) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    // Forty zero bytes are long enough to pass for a package by size, but they do not decode to
    // the file.
    pvtest::WriteFile(Package("Quenloft.exe"), std::string(40, '\0'));
    const auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(1 packed, 4 unchanged)"), std::string::npos) << run.out;
    const auto unpacked =
        Publisher({"unpack", Package("Quenloft.exe").string(), "300000", (dir / "out").string()});
    EXPECT_TRUE(pvtest::ReadFile(dir / "out") == pvtest::ReadFile(client / "Quenloft.exe"));
}

// The package files a publish opened, as strace saw it, or none when strace cannot follow a
// program on this machine.
std::optional<std::vector<std::string>> PackagesOpened(const std::vector<std::string>& args,
                                                       const fs::path& trace,
                                                       pvtest::ProgramResult& run) {
    // The option -f follows threads and children too, since packages may be opened off the main
    // thread. The trace goes to a file of its own, so the program's error output in run stays free
    // of it.
    std::vector<std::string> argv = {"strace",
                                     "-f",
                                     "-o",
                                     trace.string(),
                                     "-e",
                                     "trace=open,openat",
                                     pvtest::BinPath("pelluvar-publish").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    run = pvtest::RunProgram(argv);
    // Both signs are needed: a publish that fails for its own reasons must come back as a result
    // and not be taken for a machine without tracing. When nothing is returned, run holds the
    // failure of strace, and the caller has to run the program again.
    if (run.exit_code != 0 && run.err.find("ptrace") != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string> opened;
    std::istringstream in(pvtest::ReadFile(trace));
    for (std::string line; std::getline(in, line);) {
        // The trace prints paths in quotes, so the closing quote makes this match names that end
        // in .tl. A temporary package ending in ".part-" and a number is not counted. An attempt
        // that failed is traced too, and counts.
        if (line.find(".tl\"") != std::string::npos) {
            opened.push_back(line);
        }
    }
    return opened;
}

// The first publish leaves a record of the packages it made, and the second can rely on it without
// opening one of them. The rest of the test checks when that record may not be believed, and what
// happens when it is damaged.
TEST_F(PublishTest, ANoOpPublishReadsEachFileOnceAndNoPackage) {
    const std::vector<std::string> publish = {"publish", client.string(), server.string(), "--name",
                                              "Q"};
    ASSERT_EQ(Publisher(publish).exit_code, 0);
    pvtest::ProgramResult run;
    const auto opened = PackagesOpened(publish, dir / "trace", run);
    if (opened) {
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(opened->empty()) << opened->front();
    } else {
        // As under LeakSanitizer, which refuses to run traced: the rest still holds.
        std::printf("strace cannot follow a program here, so the packages opened go unchecked\n");
        // What run holds at this point is the failure of strace, so the publish is done again
        // without it for the checks below.
        run = Publisher(publish);
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(0 packed, 5 unchanged)"), std::string::npos) << run.out;

    // The record is trusted only for the very file it describes: other bytes of the same
    // size, under the same modification time, are found out and the package made again.
    const fs::path package = Package("Quenloft.exe");
    // Read before the package is overwritten and put back after it. In the other order the new
    // time would give the change away, and the test would no longer show that equal size and equal
    // time are not enough.
    const auto written = fs::last_write_time(package);
    pvtest::WriteFile(package, std::string(fs::file_size(package), '\x5d'));
    fs::last_write_time(package, written);
    run = Publisher(publish);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(1 packed, 4 unchanged)"), std::string::npos) << run.out;
    // The exit code tells that the new package decodes; the comparison after it tells that it
    // decodes to the client's file, whose size is 300000 bytes.
    EXPECT_EQ(Publisher({"unpack", package.string(), "300000", (dir / "out").string()}).exit_code,
              0);
    EXPECT_TRUE(pvtest::ReadFile(dir / "out") == pvtest::ReadFile(client / "Quenloft.exe"));

    // A record that cannot be read costs only the decoding of every package.
    pvtest::WriteFile(Tree() / ".publish.record", "pelluvar-publish package record 1\nbroken\n");
    run = Publisher(publish);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Still five unchanged: with no usable record the packages themselves are decoded and found to
    // match, so a damaged record does not lead to packing them again.
    EXPECT_NE(run.out.find("(0 packed, 5 unchanged)"), std::string::npos) << run.out;
}

// After a folder is renamed, the package under the old name can serve the new one if both the file
// and that package are as they were. The three cases change neither, the file, and the package,
// and only the first may end in a copy.
TEST_F(PublishTest, AMovedFileIsServedFromACopyOfItsPackageOnlyWhileThatOneIsIntact) {
    struct Case {
        const char* what;
        bool change_content; // the moved file's
        bool touch_old;      // the old package's bytes, behind the record's back
        const char* counts;
    };
    const Case cases[] = {
        {"a moved folder", false, false, "(0 packed, 4 unchanged, 1 copied from another name)"},
        {"a moved and changed file", true, false, "(1 packed, 4 unchanged)"},
        {"an old package changed since", false, true, "(1 packed, 4 unchanged)"},
    };
    for (const auto& c : cases) {
        // A new server for each case, because the record and packages of one case would otherwise
        // decide the next. The client is shared, which is why the loop puts it back at its end.
        pvtest::TempDir server_dir;
        const fs::path tree = server_dir / "update1916";
        const std::vector<std::string> publish = {"publish", client.string(),
                                                  server_dir.path().string(), "--name", "Q"};
        ASSERT_EQ(Publisher(publish).exit_code, 0) << c.what;
        const fs::path old_package = tree / "7Zip" / "data" / "cards" / "deck.bin.tl";
        // Read before the case can damage the package, so that the copy is compared with what the
        // first publish made.
        const std::string old_bytes = pvtest::ReadFile(old_package);
        fs::rename(client / "data" / "cards", client / "data" / "decks");
        if (c.change_content) {
            Put("data/decks/deck.bin", Bytes(40000, 77));
        }
        if (c.touch_old) {
            // As many bytes as before, so the size alone does not reveal that the old package no
            // longer decodes to the deck.
            pvtest::WriteFile(old_package, std::string(old_bytes.size(), '\x5d'));
        }
        const auto run = Publisher(publish);
        ASSERT_EQ(run.exit_code, 0) << c.what << run.err;
        EXPECT_NE(run.out.find(c.counts), std::string::npos) << c.what << ": " << run.out;
        const fs::path moved = tree / "7Zip" / "data" / "decks" / "deck.bin.tl";
        // Only the plain move promises the very same package bytes. In the other cases the package
        // is made anew, and what counts is that it decodes to the file, which is checked below for
        // all three.
        if (!c.change_content && !c.touch_old) {
            EXPECT_TRUE(pvtest::ReadFile(moved) == old_bytes) << c.what;
        }
        EXPECT_EQ(Publisher({"unpack", moved.string(), "40000", (dir / "out").string()}).exit_code,
                  0);
        EXPECT_TRUE(pvtest::ReadFile(dir / "out") ==
                    pvtest::ReadFile(client / "data/decks/deck.bin"))
            << c.what;
        EXPECT_TRUE(fs::exists(old_package)) << c.what << ": removed without --prune";
        // Renamed back and filled again with the bytes of SetUp, seed 3, so the next case starts
        // from the same client.
        fs::rename(client / "data" / "decks", client / "data" / "cards");
        Put("data/cards/deck.bin", Bytes(40000, 3));
    }
}

// Publishes the same client with one worker and with three and compares the two trees file by
// file. The order in which workers finish must not show in any byte a client can fetch.
TEST_F(PublishTest, GivesTheSameTreeWhateverTheNumberOfJobs) {
    const fs::path one = dir / "one";
    const fs::path three = dir / "three";
    // Twice, the second time with a changed file, which gets a patch.
    for (int publish = 0; publish < 2; ++publish) {
        if (publish == 1) {
            std::string lobby = Bytes(300000, 1);
            // The exclamation mark is not among the characters Bytes draws from, so this byte is
            // certain to differ from the first publish, and the file gets a new digest and a
            // patch.
            lobby[1000] = '!';
            Put("Quenloft.exe", lobby);
        }
        ASSERT_EQ(Publisher({"publish", client.string(), one.string(), "--name", "Q", "--version",
                             "v", "--jobs", "1"})
                      .exit_code,
                  0);
        ASSERT_EQ(Publisher({"publish", client.string(), three.string(), "--name", "Q", "--version",
                             "v", "--jobs=3"})
                      .exit_code,
                  0);
    }
    // The publisher's own record names inodes and times, which differ from tree to tree.
    std::map<std::string, std::string> a, b;
    // The keys are paths relative to the tree's own root, so the two maps can be compared although
    // the trees lie in different folders.
    for (const auto& e : fs::recursive_directory_iterator(one)) {
        if (e.is_regular_file() && e.path().filename() != ".publish.record") {
            a[e.path().lexically_relative(one).string()] = pvtest::ReadFile(e.path());
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(three)) {
        if (e.is_regular_file() && e.path().filename() != ".publish.record") {
            b[e.path().lexically_relative(three).string()] = pvtest::ReadFile(e.path());
        }
    }
    // The record is left out of both maps, so its existence is checked here apart from them.
    EXPECT_TRUE(fs::exists(one / "update1916" / ".publish.record"));
    // Five packages and six at their addresses by content, six kept versions, a patch, the
    // manifest and the one it replaced, the lock.
    EXPECT_EQ(a.size(), 21u);
    // One comparison covers names and contents, and failing inside EXPECT_TRUE it prints no
    // packages.
    EXPECT_TRUE(a == b);
}

// An attribute of each file entry as Python's XML parser reads it: filename -> its value, empty
// where it has none.
std::map<std::string, std::string> AttributeOfEachFile(const fs::path& manifest,
                                                       const char* attribute) {
    // Looks for file elements at any depth and writes an empty value where the attribute is
    // absent, so a caller can tell a file without patches by comparing with an empty string.
    const char* script = R"(
import sys, xml.etree.ElementTree as ET
for f in ET.parse(sys.argv[1]).getroot().iter("file"):
    sys.stdout.buffer.write(("%s\t%s\n" % (f.get("filename"), f.get(sys.argv[2], ""))).encode())
)";
    const auto result = pvtest::RunProgram({"python3", "-c", script, manifest.string(), attribute});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::map<std::string, std::string> values;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        values[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    return values;
}
// The value is a list parted by spaces, each item the digest of an older version, a colon and the
// size of the patch from it.
std::map<std::string, std::string> ListedPatches(const fs::path& manifest) {
    return AttributeOfEachFile(manifest, "patches");
}
// The value is a path below the tree, made of content/, the file's digest and .tl.
std::map<std::string, std::string> ContentAddresses(const fs::path& manifest) {
    return AttributeOfEachFile(manifest, "package");
}

// Five publishes with a history of two, then a prune, then a publish with no history. The lobby
// shows when patches are made and listed, the deck that useless ones are not, and the prune which
// versions and patches may go.
TEST_F(PublishTest, AChangedFileGetsPatchesFromItsLastVersionsAndPruneKeepsNoMore) {
    // The lobby changes a little at every publish; the card deck is new every time, which no
    // patch makes smaller than 60% of its package; the rest never changes.
    const auto version = [](int n) {
        // Each version starts from the same base and gets one letter at a place of its own:
        // version 3 has a D at byte 1021. Two versions so differ in two bytes of 300000, which is
        // why a patch between them is tiny.
        std::string lobby = Bytes(300000, 1);
        lobby[1000 + n * 7] = static_cast<char>('A' + n);
        return lobby;
    };
    const auto publish = [&](int n, const char* history = "2", bool prune = false) {
        Put("Quenloft.exe", version(n));
        // Incompressible bytes under a new seed at each publish have nothing in common with the
        // last version, so no patch for the deck is worth listing.
        Put("data/cards/deck.bin", Bytes(40000, 50 + n, false));
        std::vector<std::string> args{"publish", client.string(), server.string(), "--name",
                                      "Q",       "--history",     history};
        if (prune)
            args.push_back("--prune");
        const auto run = Publisher(args);
        // EXPECT and not ASSERT, because the lambda returns a value and a fatal assertion would
        // have to return without one.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run;
    };
    std::vector<std::string> digests;
    for (int n = 0; n < 5; ++n) {
        const auto run = publish(n);
        // The position in the list is the number of the version, so digests[3] names version 3 in
        // the checks below.
        digests.push_back(Md5sum(client / "Quenloft.exe"));
        if (n == 4) {
            // At version 4 the history of two reaches back to versions 3 and 2. Both patches lead
            // to a digest that has just come into being, so neither can have been there before.
            EXPECT_NE(run.out.find("patches: 2 listed, 2 written"), std::string::npos) << run.out;
        }
    }
    // Patches lie in a folder named by the digest they lead to, each file named by the digest it
    // starts from: patch(4, 2) turns version 2 into version 4.
    const auto patch = [&](int to, int from) {
        return Tree() / "patch" / digests[to] / (digests[from] + ".tl");
    };
    std::map<std::string, std::string> listed = ListedPatches(Tree() / "xml/Q.xml");
    // From the two versions before, the newest first, each with its size.
    EXPECT_EQ(listed["Quenloft.exe"],
              digests[3] + ":" + std::to_string(fs::file_size(patch(4, 3))) + " " + digests[2] +
                  ":" + std::to_string(fs::file_size(patch(4, 2))));
    // A patch that carried most of the file would pass the other checks. Two changed bytes must
    // cost less than a tenth of the full package.
    EXPECT_LT(fs::file_size(patch(4, 2)), fs::file_size(Package("Quenloft.exe")) / 10);
    EXPECT_EQ(listed["data/cards/deck.bin"], "");
    EXPECT_EQ(listed["tiny.txt"], "");
    // Not even an empty folder may stand for the deck's digest, since none of its patches was
    // kept.
    EXPECT_FALSE(fs::exists(Tree() / "patch" / Md5sum(client / "data/cards/deck.bin")));
    // Every version was kept, and patches of earlier publishes stay until a prune.
    EXPECT_EQ(std::distance(fs::directory_iterator(Tree() / "history/Quenloft.exe"),
                            fs::directory_iterator()),
              5);
    // The patch from version 0 to version 1 serves no current manifest, but without --prune it
    // stays for a player who is still updating by an earlier one.
    EXPECT_TRUE(fs::exists(patch(1, 0)));

    // Unchanged, it lists the same patches and writes none.
    auto run = publish(4, "2", /*prune=*/true);
    // Publishing version 4 again gives the same digest, so both patches are found in place: listed
    // as before, and nothing written.
    EXPECT_NE(run.out.find("patches: 2 listed, 0 written"), std::string::npos) << run.out;
    EXPECT_EQ(ListedPatches(Tree() / "xml/Q.xml")["Quenloft.exe"], listed["Quenloft.exe"]);
    // The current version and the two before it stay; the patches no manifest lists go.
    std::set<std::string> kept;
    // The kept versions are named by their digests, so the folder's names can be compared directly
    // with the list made above.
    for (const auto& e : fs::directory_iterator(Tree() / "history/Quenloft.exe"))
        kept.insert(e.path().filename().string());
    EXPECT_EQ(kept, (std::set<std::string>{digests[2], digests[3], digests[4]}));
    // The deck has no listed patch, yet its last three versions are kept by the same rule as the
    // lobby's: the current one and two before it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Tree() / "history/data/cards/deck.bin"),
                            fs::directory_iterator()),
              3);
    EXPECT_TRUE(fs::exists(patch(4, 3)) && fs::exists(patch(4, 2)));
    // This folder held the patches that lead to version 1. With no manifest listing them it goes
    // as a whole, not just the files in it.
    EXPECT_FALSE(fs::exists(Tree() / "patch" / digests[1]));

    // Without history, nothing is listed, and a prune takes every patch and kept version.
    run = publish(5, "0", /*prune=*/true);
    // With a history of 0 the output does not mention patches at all, rather than reporting that
    // none were listed.
    EXPECT_EQ(run.out.find("patches:"), std::string::npos) << run.out;
    EXPECT_EQ(ListedPatches(Tree() / "xml/Q.xml")["Quenloft.exe"], "");
    EXPECT_FALSE(fs::exists(Tree() / "patch"));
    EXPECT_FALSE(fs::exists(Tree() / "history"));
}

// A package can be fetched by the digest of its file as well as by its name. The test follows
// these addresses through five publishes, a prune and a publish without them, to see how long each
// one stays.
TEST_F(PublishTest, EveryPackageLiesAtItsAddressByContentAsLongAsTheLastManifestsNameIt) {
    const auto publish = [&](int n, std::vector<std::string> more = {}) {
        // Only the deck changes from publish to publish, so its digest tells which publish a
        // manifest belongs to. The lambda gives that digest back for the checks below.
        Put("data/cards/deck.bin", Bytes(40000, 70 + n));
        std::vector<std::string> args{
            "publish", client.string(), server.string(), "--name", "Q", "--history", "2"};
        args.insert(args.end(), more.begin(), more.end());
        const auto run = Publisher(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return Md5sum(client / "data/cards/deck.bin");
    };
    // The address depends on the file's digest alone, so a file that returns to an earlier content
    // returns to the earlier address.
    const auto address = [&](const std::string& md5) { return Tree() / "content" / (md5 + ".tl"); };
    std::vector<std::string> digests;
    for (int n = 0; n < 5; ++n)
        digests.push_back(publish(n));
    // Each file's package, linked where it lies by its name, and named in its entry.
    const std::map<std::string, std::string> named = ContentAddresses(Tree() / "xml/Q.xml");
    for (const auto& [name, entry] : ReadManifest(Tree() / "xml/Q.xml")) {
        // The lookup by at() throws for a name without the entry instead of adding an empty one,
        // so a file left out of the manifest fails the test.
        EXPECT_EQ(named.at(name), "content/" + entry.md5 + ".tl") << name;
        // True only when both paths lead to the same file on disk, so this shows a link, where
        // comparing bytes would also accept a second copy.
        EXPECT_TRUE(fs::equivalent(address(entry.md5), Package(name))) << name;
    }
    // What earlier publishes put there stays, so that a player still updating by an earlier
    // manifest finds its packages, and no publish writes an address twice.
    const auto first_time = fs::last_write_time(address(digests[0]));
    for (const std::string& md5 : digests)
        EXPECT_TRUE(fs::exists(address(md5))) << md5;
    EXPECT_EQ(fs::last_write_time(address(digests[0])), first_time);

    // A prune keeps what the manifest and the two it replaced last name; publishing the same
    // files again replaces none of them.
    publish(4, {"--prune"});
    // The manifest now names the deck of publish 4, and the two it replaced name those of 3 and 2.
    // That leaves the decks of 0 and 1 to be pruned.
    EXPECT_FALSE(fs::exists(address(digests[0])));
    EXPECT_FALSE(fs::exists(address(digests[1])));
    for (int n = 2; n < 5; ++n)
        EXPECT_TRUE(fs::exists(address(digests[n]))) << n;
    // A file that never changed is named by all of these manifests and has one address, which has
    // to stay.
    EXPECT_TRUE(fs::exists(address(Md5sum(client / "tiny.txt"))));

    // Without them, the manifest names nothing there; what the replaced ones name stays.
    publish(5, {"--no-content", "--prune"});
    // The manifest for deck 5 carries no addresses. The two it replaced last are now those of
    // decks 4 and 3, so deck 4 keeps its address and deck 2, still kept by the prune before, loses
    // it.
    EXPECT_EQ(ContentAddresses(Tree() / "xml/Q.xml")["tiny.txt"], "");
    EXPECT_TRUE(fs::exists(address(digests[4])));
    EXPECT_FALSE(fs::exists(address(digests[2])));
}

// Each case puts one bad file into an otherwise good client. The publish must refuse the client as
// a whole with exit code 3, name the file and the reason, and leave no tree behind, not even a
// partial one.
TEST_F(PublishTest, RefusesWhatClientsCannotTakeAndPublishesNothing) {
    // 31 two-byte characters and one ASCII letter: 63 bytes in code page 936, the most a
    // client's record holds. One more byte is too many.
    std::string longest;
    // Gives 62 bytes in code page 936, two for each character. With "ab" added the name has 64 and
    // is refused, with "a" it has 63 and fits. Counted in UTF-8, at three bytes a character, both
    // would come out longer.
    for (int i = 0; i < 31; ++i) {
        longest += S(u8"牌");
    }
    struct Case {
        const char* what;
        std::string name;
        std::uintmax_t size; // made sparse, so a 2 GiB file costs nothing
        std::string message;
    };
    // The size 1 << 31 is worked out in uintmax_t because the same shift in a 32-bit int would not
    // fit. The sign in the third case is a playing card for which the code page has no character.
    const Case cases[] = {
        {"an empty file", "empty.dat", 0, "empty.dat: is empty"},
        {"a file of 2 GiB", "huge.pak", std::uintmax_t{1} << 31, "huge.pak: is 2 GiB"},
        {"a name code page 936 cannot write", S(u8"牌🂡.png"), 10, "code page 936"},
        {"a name of 64 bytes", longest + "ab", 10, "64 bytes long"},
        {"a backslash in a name", "a\\b.txt", 10, "folder separator"},
        {"a name that starts like a drive", "C:b.txt", 10, "name a drive"},
    };
    for (const auto& c : cases) {
        pvtest::TempDir server_dir;
        const fs::path bad = client / c.name;
        { std::ofstream(bad).put('\0'); }
        // The file was written and closed in the line before, so the new size is not disturbed by
        // a late flush. Growing a file this way fills it with zeros, and a size of 0 cuts off the
        // one byte it had.
        fs::resize_file(bad, c.size);
        const auto run = Publisher(
            {"publish", client.string(), server_dir.path().string(), "--name", "Quenloft"});
        EXPECT_EQ(run.exit_code, 3) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
        // The server is new for each case, so a tree found here can only come from the refused
        // run.
        EXPECT_FALSE(fs::exists(server_dir / "update1916")) << c.what;
        // Taken away so that the next case is refused for its own file and not for this one.
        fs::remove(bad);
    }

    // The other side of the limit: one letter less than the refused name, and the publish and the
    // package must both work.
    Put(longest + "a", "the longest name a client holds");
    const auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(Package(longest + "a")));
}

TEST_F(PublishTest, RefusesAClientOfMoreFilesThanAManifestMayList) {
    // The files SetUp made are counted rather than assumed, so a change to the fixture does not
    // shift the total.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(client))
        files += entry.is_regular_file() ? 1 : 0;
    fs::create_directories(client / "many");
    // The limit comes from the updater's own header, so the publisher is held to what clients
    // accept. Starting from the five files present, the loop creates many/5 up to many/100000,
    // which makes 100001 files: one too many.
    for (; files < kManifestMaxEntries + 1; ++files)
        std::ofstream(client / "many" / std::to_string(files)).put('x');
    const auto run = Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_NE(run.err.find("holds 100001 files; clients take a manifest of at most 100000"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(Tree()));
}

// What counts is where a link ends, not how it gets there. One that leads out would give the
// operator's own files to players, while one that leaves the folder and comes back is as good as a
// plain file.
TEST_F(PublishTest, FollowsLinksOnlyWhereTheyStayInTheClientFolder) {
    pvtest::WriteFile(dir / "private.key", "the operator's own");
    fs::create_directories(dir / "elsewhere");
    pvtest::WriteFile(dir / "elsewhere" / "notes.txt", "not for players");
    // The refusal names the resolved path. The temporary folder may itself lie behind a link, so
    // the expected text has to be resolved in the same way.
    const std::string key = fs::canonical(dir / "private.key").string();
    const std::string elsewhere = fs::canonical(dir / "elsewhere").string();
    struct Case {
        const char* what;
        std::string name; // of the link, in the client folder
        fs::path target;
        bool folder;
        std::string refusal; // empty when the link is published as the file it leads to
    };
    // Relative targets count from the folder of the link: data/up.bin with ../../private.key goes
    // up from client/data to the folder above the client. The last case takes the same way out but
    // ends at client/tiny.txt.
    const Case cases[] = {
        {"a file outside", "key.bin", dir / "private.key", false,
         "key.bin: is a link to " + key + ", outside the client folder"},
        {"a folder outside", "extra", dir / "elsewhere", true,
         "extra: is a link to " + elsewhere + ", outside the client folder"},
        {"a relative way out", "data/up.bin", "../../private.key", false,
         "data/up.bin: is a link to " + key + ", outside"},
        {"a file inside", "Quenloft.lnk", "Quenloft.exe", false, ""},
        {"a way out and back in", "data/back.bin", "../../client/tiny.txt", false, ""},
    };
    for (const auto& c : cases) {
        pvtest::TempDir server_dir;
        if (c.folder) {
            fs::create_directory_symlink(c.target, client / c.name);
        } else {
            fs::create_symlink(c.target, client / c.name);
        }
        const auto run = Publisher(
            {"publish", client.string(), server_dir.path().string(), "--name", "Quenloft"});
        if (c.refusal.empty()) {
            EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
            bool listed = false;
            for (const auto& [name, entry] :
                 ReadManifest(server_dir / "update1916" / "xml" / "Quenloft.xml")) {
                // The file must be listed under the name of the link. The digest is that of the
                // content it leads to, since md5sum follows links as well.
                if (name == c.name) {
                    listed = true;
                    EXPECT_EQ(entry.md5, Md5sum(client / c.name)) << c.what;
                }
            }
            EXPECT_TRUE(listed) << c.what;
        } else {
            EXPECT_EQ(run.exit_code, 3) << c.what;
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << c.what << ": " << run.err;
            EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(server_dir / "update1916")) << c.what;
        }
        // Removing a link leaves its target in place, so Quenloft.exe and tiny.txt are still there
        // for the next case.
        fs::remove(client / c.name);
    }
}

// Exit code 2 stands for a command line that cannot be understood, 3 for one that is well formed
// but names something the publisher refuses. In a script the two call for different answers, so
// each row fixes the code as well as the message.
TEST_F(PublishTest, RefusesUnusableArguments) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    const std::string c = client.string();
    const std::string s = server.string();
    // The rows include both spellings of an option, "--name Q" and "--name=Q", and mixes of the
    // two, which must count as the same option given twice. The size 4294967296 is 2 to the power
    // 32, one more than 32 bits can hold.
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"publish", c, s}, 2, "--name"},
        {{"publish", c, "--name", "Q"}, 2, "CLIENT_DIR and SERVER_ROOT"},
        {{"publish", c, s, "--name", "Q", "--jobs", "0"}, 2, "--jobs"},
        {{"publish", c, s, "--name", "Q", "--fast"}, 2, "unknown option --fast"},
        {{"publish", c, s, "--name", "6000Q"}, 3, "begin with a letter"},
        {{"publish", c, s, "--name", "Q/x"}, 3, "ASCII letters"},
        {{"publish", c, s, "--name", "Quenloft.xml"},
         3,
         "ends in \".xml\", which the updater adds"},
        {{"publish", c, s, "--name", "Quenloft.XML"}, 3, "give --name Quenloft"},
        {{"publish", c, s, "--name", "Quenloft", "--name", "Beta"}, 2, "--name given twice"},
        {{"publish", c, s, "--name=Q", "--name", "Q"}, 2, "--name given twice"},
        {{"publish", c, s, "--name", "Q", "--version", "1", "--version=2"}, 2, "given twice"},
        {{"publish", c, s, "--name", "Q", "--version", ""}, 2, "--version needs a text"},
        {{"publish", c, s, "--name", "Q", "--version="}, 2, "--version needs a text"},
        {{"publish", (dir / "none").string(), s, "--name", "Q"}, 3, "is not a folder"},
        {{"publish", c, (client / "www").string(), "--name", "Q"}, 3, "inside the client"},
        {{"unpack", "a.tl", "12x", "out"}, 2, "SIZE"},
        {{"unpack", "a.tl", "4294967296", "out"}, 2, "SIZE"},
        {{"pack", "only-one"}, 2, "FILE and OUT.tl"},
        {{"md5"}, 2, "FILE"},
        {{"publish", c, s, "--name", "Q", "--sign"}, 2, "--sign needs a value"},
        {{"publish", c, s, "--name", "Q", "--sign="}, 2, "--sign needs a KEYFILE"},
        {{"keygen"}, 2, "keygen needs KEYFILE"},
        {{"--version", "publish"}, 2, "--version takes no arguments"},
    };
    for (const auto& k : cases) {
        const auto run = Publisher(k.args);
        std::string line;
        // The arguments are joined just for the failure message, since the rows have no name of
        // their own.
        for (const auto& a : k.args) {
            line += a + " ";
        }
        EXPECT_EQ(run.exit_code, k.exit_code) << line << run.err;
        EXPECT_NE(run.err.find(k.message), std::string::npos) << line << run.err;
    }
    // Checked once after all the rows: had one of the refused commands created the server root, it
    // would still be there.
    EXPECT_FALSE(fs::exists(server));
    const auto help = Publisher({"publish", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    // The help has to mention the commands, options, naming rules and exit codes that the tests
    // here rely on. It is asked for after a command and must still end with exit code 0.
    for (const char* word :
         {"md5 FILE", "pack FILE OUT.tl", "unpack IN.tl SIZE OUT", "publish CLIENT_DIR SERVER_ROOT",
          "--prune", "--sign KEYFILE", "keygen KEYFILE", "installer CLIENT_DIR OUT.exe",
          "--title TEXT", "exit codes", "does not end in \".xml\"", "\"Quen6000\" does not",
          "6  publish: another publish", "7  unpack: the package decodes to more than SIZE"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

// The build's version in place of a command; after publish, --version is still the manifest's.
TEST_F(PublishTest, VersionIsTheBuildsInPlaceOfACommand) {
    const auto version = Publisher({"--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    // The macro is a string literal that the compiler joins to its neighbours. The comparison ties
    // the output to the build; the pattern below adds that the version is three numbers, which a
    // wrong macro would otherwise pass.
    EXPECT_EQ(version.out, "pelluvar-publish " PELLUVAR_VERSION "\n");
    EXPECT_TRUE(
        std::regex_match(version.out, std::regex("pelluvar-publish [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
    EXPECT_FALSE(fs::exists(server));

    const auto help = Publisher({"--help"});
    EXPECT_NE(help.out.find("pelluvar-publish --version"), std::string::npos) << help.out;

    // After a command the same option means something else: its text goes into the manifest, and
    // it need not look like a version number.
    const auto published = Publisher({"publish", client.string(), server.string(), "--name",
                                      "Quenloft", "--version", "2009-07-01"});
    ASSERT_EQ(published.exit_code, 0) << published.err;
    const auto manifest = ReadManifest(server / "update1916/xml/Quenloft.xml");
    ASSERT_EQ(manifest.size(), 5u);
    for (const auto& [name, entry] : manifest) {
        EXPECT_EQ(entry.version, "2009-07-01") << name;
    }
}

// The output must be what md5sum would print, so that operators can compare the two or feed one to
// the other: the digest, two spaces and the path as it was given, in the order of the arguments.
TEST_F(PublishTest, Md5PrintsWhatMd5sumPrints) {
    const std::vector<std::string> names = {"Quenloft.exe", "tiny.txt", S(u8"音效/洗牌 1.wav")};
    std::vector<std::string> args = {"md5"};
    for (const auto& n : names) {
        args.push_back((client / n).string());
    }
    const auto run = Publisher(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string expected;
    for (const auto& n : names) {
        expected += Md5sum(client / n) + "  " + (client / n).string() + "\n";
    }
    EXPECT_EQ(run.out, expected);

    // The missing file comes first and a good one after it. The exit code reports the failure, yet
    // the second file must still get its line.
    const auto missing =
        Publisher({"md5", (client / "none.bin").string(), (client / "tiny.txt").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find((client / "none.bin").string() + ": No such file"),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.out.find("tiny.txt"), std::string::npos) << "stopped at the first error";
    // A folder can be opened for reading on Linux and fails only when it is read, so this error
    // comes from a later step than that of the missing file.
    const auto folder = Publisher({"md5", (client / "data").string()});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_NE(folder.err.find("Is a directory"), std::string::npos) << folder.err;
}

TEST_F(PublishTest, PackagesInteroperateWithXzBothWays) {
    // One byte and 21 bytes are less than the smallest package of 22, so short inputs that need
    // padding are covered. The 70000 bytes give a stream well beyond it.
    for (const std::size_t size : {1u, 21u, 70000u}) {
        const std::string original = Bytes(size, static_cast<unsigned>(size));
        pvtest::WriteFile(dir / "in", original);

        // pack, then xz decodes it; padding after a short stream needs --single-stream.
        const auto packed = Publisher({"pack", (dir / "in").string(), (dir / "in.tl").string()});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        EXPECT_GE(fs::file_size(dir / "in.tl"), 22u);
        const auto xz = pvtest::RunProgram(
            {"xz", "-dc", "--format=raw", kXzRaw, "--single-stream", (dir / "in.tl").string()});
        EXPECT_EQ(xz.exit_code, 0) << xz.err;
        // What xz decodes must be the input exactly: padding that was taken for data would show as
        // extra bytes at the end.
        EXPECT_TRUE(xz.out == original) << size << " bytes";

        // xz compresses, then unpack decodes it.
        pvtest::RunProgram({"xz", "-c", "--format=raw", kXzRaw}, (dir / "in").string(),
                           (dir / "xz.tl").string());
        // The other direction has its own use: a package made by xz with the same settings must be
        // good for clients, and this decodes it with the publisher's own command.
        const auto unpacked = Publisher(
            {"unpack", (dir / "xz.tl").string(), std::to_string(size), (dir / "out").string()});
        EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
        EXPECT_TRUE(pvtest::ReadFile(dir / "out") == original) << size << " bytes";
    }
}

// Each way a decode can end has its own exit code. All rows ask for one byte, so the package
// decides what happens.
TEST_F(PublishTest, UnpackExitsWithTheDecodeResult) {
    pvtest::WriteFile(dir / "short.tl", "abc");
    pvtest::WriteFile(dir / "garbage.tl", std::string(30, '\x5d'));
    pvtest::WriteFile(dir / "longer", "xyz");
    ASSERT_EQ(
        Publisher({"pack", (dir / "longer").string(), (dir / "longer.tl").string()}).exit_code, 0);
    ASSERT_EQ(
        Publisher({"pack", (client / "tiny.txt").string(), (dir / "tiny.tl").string()}).exit_code,
        0);
    struct Case {
        std::string package;
        std::string out;
        int exit_code;
        std::string message;
    };
    // The results -1 and -2 in the messages come out as exit codes 4 and 5. A stream that ends too
    // early is only a warning with exit code 0, while one that goes on past SIZE is an error with
    // 7. The last row must stay last, as the check after the loop reads what it wrote.
    const Case cases[] = {
        {"tiny.tl", "missing/out", 4, "cannot be opened for writing (-1)"},
        {"short.tl", "out", 5, "could not start (-2)"},
        {"garbage.tl", "out", 0, "only 0 of 1 bytes"},
        {"longer.tl", "out", 7, "decodes to more than 1 bytes; the package is damaged"},
        {"tiny.tl", "out", 0, ""},
    };
    for (const auto& c : cases) {
        const auto run =
            Publisher({"unpack", (dir / c.package).string(), "1", (dir / c.out).string()});
        EXPECT_EQ(run.exit_code, c.exit_code) << c.package << " " << run.err;
        if (c.message.empty()) {
            // Success is silent: even a harmless note on the error output fails this row.
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(pvtest::ReadFile(dir / "out"), "x");
}

// A package is decoded once, whatever its size against SIZE: the pass that writes OUT is the
// one that sees whether the stream goes on past it. Large enough for the decoding thread and
// many chunks, with the end of SIZE early, late and at the very end of the stream.
TEST_F(PublishTest, UnpackDecodesOnceAndStillSeesAPackageGoOnPastSize) {
    // Data that does not compress gives a package about as large as the file, so the reading of it
    // spans many chunks too.
    const std::string original = Bytes(700000, 9, false);
    pvtest::WriteFile(dir / "big", original);
    const fs::path package = dir / "big.tl";
    ASSERT_EQ(Publisher({"pack", (dir / "big").string(), package.string()}).exit_code, 0);
    struct Case {
        std::size_t size;
        int exit_code;
        std::string message;
    };
    // With 700000 bytes packed, the rows ask for an early stop, for one byte too few, for the
    // exact size and for one byte too many. Only the first two mean a damaged package; asking for
    // more than there is gives exit code 0 and a note.
    const Case cases[] = {
        {1000, 7, "decodes to more than 1000 bytes; the package is damaged"},
        {original.size() - 1, 7, "decodes to more than 699999 bytes"},
        {original.size(), 0, ""},
        {original.size() + 1, 0, "only 700000 of 700001 bytes decoded"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "out";
        const std::vector<std::string> unpack = {"unpack", package.string(), std::to_string(c.size),
                                                 out.string()};
        pvtest::ProgramResult run;
        const auto opened = PackagesOpened(unpack, dir / "trace", run);
        if (opened) {
            // Not zero and not two: a separate pass that first looked for extra data would open
            // the package a second time.
            EXPECT_EQ(opened->size(), 1u) << c.size << ": the package opened more than once";
        } else {
            std::printf("strace cannot follow a program here, so the package's opens go "
                        "unchecked\n");
            run = Publisher(unpack);
        }
        EXPECT_EQ(run.exit_code, c.exit_code) << c.size << ": " << run.err;
        if (c.message.empty()) {
            EXPECT_EQ(run.err, "") << c.size;
        } else {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << c.size << ": " << run.err;
        }
        // The part that fits is written even when the run ends with 7. substr stops at the end of
        // the data, so for a SIZE of 700001 all 700000 bytes are expected.
        EXPECT_TRUE(pvtest::ReadFile(out) == original.substr(0, c.size)) << c.size;
    }
}

// The openssl command line judges the keys and signatures: it reads the private key file on
// its own and knows nothing of ours.
std::string Sh(const std::string& script) {
    // For scripts that must succeed. Where openssl is meant to refuse something, the tests call
    // RunProgram and look at the exit code themselves. In a pipeline the shell reports the status
    // of the last command.
    const auto result = pvtest::RunProgram({"sh", "-c", script});
    EXPECT_EQ(result.exit_code, 0) << script << "\n" << result.err;
    return result.out;
}

// The public key in key_file as keygen prints it, by openssl: the last 32 bytes of its DER
// form are the raw key.
std::string OpensslPublicKey(const fs::path& key_file) {
    // Base64 without line breaks, plus the newline from echo, gives the same text that keygen
    // prints, so the two can be compared as they are. The path stands in single quotes and so must
    // not hold one.
    return Sh("openssl pkey -in '" + key_file.string() +
              "' -pubout -outform DER | tail -c 32 | base64 -w0; echo");
}

TEST_F(PublishTest, KeygenWritesThePrivateKeyOnlyToItsFileAndPrintsThePublicKey) {
    const fs::path key = dir / "signing.key";
    const auto run = Publisher({"keygen", key.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A public key of 32 bytes takes 44 characters in base64: 40 for the first 30 bytes, three for
    // the last two, and one equals sign.
    EXPECT_TRUE(std::regex_match(run.out, std::regex("[A-Za-z0-9+/]{43}=\n"))) << run.out;
    EXPECT_EQ(run.out, OpensslPublicKey(key));
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask drops the file type and keeps all permission bits. Exactly 0600 is asked for, so
    // that no other user can read the key, whatever the usual mode of new files would be.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string private_key = pvtest::ReadFile(key);
    EXPECT_NE(private_key.find("BEGIN PRIVATE KEY"), std::string::npos);

    // Never replaced, whatever stands at the name: root is refused too.
    fs::create_directories(dir / "folder.key");
    fs::create_symlink(dir / "nowhere", dir / "dangling.key");
    struct Case {
        fs::path path;
        int exit_code;
        std::string message;
    };
    // A dangling link is the telling case: a check that follows it finds nothing there, and
    // creating the file would write the key to the link's target. A folder that does not exist is
    // a failure with exit code 1, not a refusal.
    const Case cases[] = {
        {key, 3, "already exists"},
        {dir / "folder.key", 3, "already exists"},
        {dir / "dangling.key", 3, "already exists"},
        {dir / "missing" / "x.key", 1, "cannot be created"},
    };
    for (const auto& c : cases) {
        const auto refused = Publisher({"keygen", c.path.string()});
        EXPECT_EQ(refused.exit_code, c.exit_code) << c.path;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.path << refused.err;
        EXPECT_EQ(refused.out, "") << c.path;
    }
    // The first key still holds its old bytes, and nothing was created through the link. Losing a
    // signing key would leave no way to sign for clients that know its public half.
    EXPECT_EQ(pvtest::ReadFile(key), private_key);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // A second key must differ from the first, which rules out a key made from a fixed seed.
    const auto second = Publisher({"keygen", (dir / "second.key").string()});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(second.out, run.out);
}

// The signature covers the bytes of the manifest file itself, so openssl can check it without
// knowing the format. The test then tries the two ways on from a signed tree: publishing without a
// key, and giving up the signature on purpose.
TEST_F(PublishTest, SignWritesASignatureOfTheManifestsExactBytes) {
    const fs::path key = dir / "signing.key";
    ASSERT_EQ(Publisher({"keygen", key.string()}).exit_code, 0);
    const auto run = Publisher(
        {"publish", client.string(), server.string(), "--name", "Q", "--sign", key.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path xml = Tree() / "xml" / "Q.xml";
    const fs::path sig = Tree() / "xml" / "Q.xml.sig";
    EXPECT_NE(run.out.find("signed " + sig.string()), std::string::npos) << run.out;
    const std::string private_key = pvtest::ReadFile(key);
    // Takes 40 characters of the line after the PEM header, which is key material and not fixed
    // text. They must not turn up on either output.
    const std::string secret = private_key.substr(private_key.find('\n') + 1, 40);
    EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << "the private key shown";

    const std::string text = pvtest::ReadFile(sig);
    // A signature of 64 bytes takes 88 characters in base64: 84 for the first 63 bytes, two for
    // the last one, and two equals signs.
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9+/]{86}==\n"))) << text;
    const std::string k = key.string(), d = dir.path().string();
    // The public half is taken from the key file by openssl, not from what keygen printed. The
    // signature is decoded first because openssl reads it as raw bytes.
    Sh("openssl pkey -in '" + k + "' -pubout -out '" + d + "/public.pem' && base64 -d '" +
       sig.string() + "' > '" + d + "/sig.bin'");
    // Ed25519 signs the message and not a digest made beforehand, so openssl is told that the
    // input is raw. The command ends after -in, so that it can be used with the true manifest and
    // with the changed one.
    const std::string verify = "openssl pkeyutl -verify -pubin -inkey '" + d +
                               "/public.pem' -rawin -sigfile '" + d + "/sig.bin' -in ";
    EXPECT_EQ(pvtest::RunProgram({"sh", "-c", verify + "'" + xml.string() + "'"}).exit_code, 0);
    std::string changed = pvtest::ReadFile(xml);
    // One flipped bit in the middle is enough. Without this counter-check a command that accepts
    // anything would pass the check above.
    changed[changed.size() / 2] ^= 1;
    pvtest::WriteFile(dir / "changed.xml", changed);
    EXPECT_NE(pvtest::RunProgram({"sh", "-c", verify + "'" + d + "/changed.xml'"}).exit_code, 0);

    // Published again without the key, every client that checks signatures would be cut off:
    // refused, with the tree as it was.
    Put("tiny.txt", "y");
    const std::string signed_xml = pvtest::ReadFile(xml);
    // With tiny.txt changed there is something to publish, so an unchanged manifest shows that the
    // run was refused and not that it had nothing to do.
    const auto refused = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    EXPECT_EQ(refused.exit_code, 3) << refused.out;
    EXPECT_NE(refused.err.find(sig.string() + ": the manifest is signed"), std::string::npos)
        << refused.err;
    EXPECT_EQ(pvtest::ReadFile(xml), signed_xml);
    EXPECT_TRUE(fs::exists(sig));
    // Meant: the old signature would no longer fit, so it goes.
    const auto unsigned_run =
        Publisher({"publish", client.string(), server.string(), "--name", "Q", "--unsigned"});
    ASSERT_EQ(unsigned_run.exit_code, 0) << unsigned_run.err;
    EXPECT_NE(unsigned_run.out.find("removed " + sig.string()), std::string::npos)
        << unsigned_run.out;
    // The signature goes while the manifest stays, so the tree now looks like one that was never
    // signed.
    EXPECT_FALSE(fs::exists(sig));
    EXPECT_TRUE(fs::exists(xml));
}

// All manifests of a tree share the packages folder, where a name has room for one content. A
// publish that would replace a package another manifest relies on is refused, in whichever
// direction the clash runs.
TEST_F(PublishTest, ManifestsOfOneTreeNeverShareAPackageWithAnotherContent) {
    ASSERT_EQ(
        Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"}).exit_code,
        0);
    const std::string lobby_xml = pvtest::ReadFile(Tree() / "xml" / "Quenloft.xml");
    const std::string deck_package = pvtest::ReadFile(Package("data/cards/deck.bin"));
    // A game's client beside the lobby's: the same deck is fine, another one is not.
    const fs::path game = dir / "game";
    fs::create_directories(game / "data" / "cards");
    pvtest::WriteFile(game / "data/cards/deck.bin",
                      pvtest::ReadFile(client / "data/cards/deck.bin"));
    pvtest::WriteFile(game / "rules.txt", "the game's rules");
    ASSERT_EQ(Publisher({"publish", game.string(), server.string(), "--name", "Cards"}).exit_code,
              0);
    // Seed 99 gives another deck of the same size. Replacing the shared package would leave the
    // lobby's manifest with a digest that no longer fits.
    pvtest::WriteFile(game / "data/cards/deck.bin", Bytes(40000, 99));
    const auto clash = Publisher({"publish", game.string(), server.string(), "--name", "Cards"});
    EXPECT_EQ(clash.exit_code, 3) << clash.out;
    EXPECT_NE(clash.err.find("data/cards/deck.bin: " + (Tree() / "xml" / "Quenloft.xml").string() +
                             " names it with another content"),
              std::string::npos)
        << clash.err;
    // Nothing changed for either manifest's players, and nothing was left behind.
    EXPECT_EQ(pvtest::ReadFile(Tree() / "xml" / "Quenloft.xml"), lobby_xml);
    EXPECT_EQ(pvtest::ReadFile(Package("data/cards/deck.bin")), deck_package);
    // The first entry is the deck, since data/ sorts before rules.txt. It still has the digest of
    // the deck both clients shared, so the refused publish did not touch its own manifest either.
    EXPECT_EQ(ReadManifest(Tree() / "xml" / "Cards.xml")[0].second.md5,
              Md5sum(client / "data/cards/deck.bin"));
    // The refused run may have started work before it saw the clash, so the whole tree is searched
    // for temporary files.
    for (const auto& entry : fs::recursive_directory_iterator(Tree()))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    // Named with the Windows separator, it is the same file and the same package.
    pvtest::WriteFile(
        Tree() / "xml" / "Cards.xml",
        "<manifest><filelist><file filename='data\\cards\\deck.bin' filesize='1' "
        "fileversion='' md5='00000000000000000000000000000000'/></filelist></manifest>");
    // The roles are turned round: now Cards.xml claims the deck and the lobby is refused. It does
    // so with backslashes, so the names must be compared after the separators are made alike.
    const auto separator =
        Publisher({"publish", client.string(), server.string(), "--name", "Quenloft"});
    EXPECT_EQ(separator.exit_code, 3);
    EXPECT_NE(separator.err.find("data/cards/deck.bin: "), std::string::npos) << separator.err;
}

TEST_F(PublishTest, EachManifestCarriesTheNextSerialAndAnExpiryWhenAsked) {
    // The root's stamp, as an ordinary XML parser reads it.
    auto stamp = [&] {
        // Python prints None for an attribute that is absent, so "1 None" means a serial of 1 and
        // no expiry.
        const auto result = pvtest::RunProgram({"python3", "-c",
                                                "import sys, xml.etree.ElementTree as ET\n"
                                                "r = ET.parse(sys.argv[1]).getroot()\n"
                                                "print(r.get('serial'), r.get('expires'))",
                                                (Tree() / "xml" / "Q.xml").string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    };
    const fs::path key = dir / "signing.key";
    ASSERT_EQ(Publisher({"keygen", key.string()}).exit_code, 0);
    const std::vector<std::string> publish = {"publish", client.string(), server.string(), "--name",
                                              "Q"};
    // Each call adds its options to a fresh copy of the common arguments, so those of one run do
    // not carry over to the next.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = publish;
        args.insert(args.end(), more.begin(), more.end());
        return Publisher(args);
    };
    auto run = with({"--sign", key.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("serial 1\n"), std::string::npos) << run.out;
    EXPECT_EQ(stamp(), "1 None\n");
    // An unsigned publish between two signed ones keeps the count.
    ASSERT_EQ(with({"--unsigned"}).exit_code, 0);
    // The count went from 1 to 2 without a key. Had the unsigned publish left it out, the next
    // signed one could repeat a serial that was already served.
    EXPECT_EQ(stamp(), "2 None\n");
    run = with({"--sign", key.string(), "--expires", "3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The match holds positions in run.out and not copies of the text, so run must not be assigned
    // again while expires is in use. The last use is the comparison with the date below.
    const std::smatch expires = [&] {
        std::smatch m;
        static const std::regex line("expires ([0-9-]{10}T[0-9:]{8}Z)\n");
        std::regex_search(run.out, m, line);
        return m;
    }();
    ASSERT_FALSE(expires.empty()) << run.out;
    // The expiry printed to the operator and the one in the manifest must be the same text, with
    // the serial now at 3.
    EXPECT_EQ(stamp(), "3 " + expires[1].str() + "\n");
    // Three days from now, as the system's date says it.
    const auto date = pvtest::RunProgram({"date", "-u", "-d", "+3 days", "+%Y-%m-%d"});
    // Only the first ten characters, the date, are compared; the time of day has moved on since
    // the publish.
    EXPECT_EQ(expires[1].str().substr(0, 10) + "\n", date.out);

    // Zero, a negative number, a text and a number of days that is too large are all mistakes in
    // the command line, hence exit code 2.
    for (const char* days : {"0", "-1", "x", "36501"})
        EXPECT_EQ(with({"--expires", days}).exit_code, 2) << days;
    // A manifest it cannot read the serial of is not replaced.
    pvtest::WriteFile(Tree() / "xml" / "Q.xml", "<manifest serial=\"many\"/>");
    run = with({"--unsigned"});
    // Starting again at 1 would be the easy way out, but the serial would then go backwards. The
    // run fails instead and leaves the unreadable manifest as it was.
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.err.find("serial"), std::string::npos) << run.err;
    EXPECT_EQ(pvtest::ReadFile(Tree() / "xml" / "Q.xml"), "<manifest serial=\"many\"/>");
}

// The signed bytes say which manifest they are, so that a client asking for one name takes no
// other manifest of the tree signed with the same key.
TEST_F(PublishTest, TheManifestsRootNamesIt) {
    const fs::path key = dir / "signing.key";
    ASSERT_EQ(Publisher({"keygen", key.string()}).exit_code, 0);
    // The second name holds a digit, an underscore, a hyphen and a period, so it also shows which
    // characters a name may have after its first letter.
    for (const char* name : {"Quenloft", "Game_2-b.x"}) {
        const auto run = Publisher(
            {"publish", client.string(), server.string(), "--name", name, "--sign", key.string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const fs::path manifest = Tree() / "xml" / (std::string(name) + ".xml");
        const auto read = pvtest::RunProgram({"python3", "-c",
                                              "import sys, xml.etree.ElementTree as ET\n"
                                              "print(ET.parse(sys.argv[1]).getroot().get('name'))",
                                              manifest.string()});
        EXPECT_EQ(read.out, std::string(name) + "\n") << read.err;
        // Both names expect serial 1, although the second manifest joins a tree that has one
        // already: the count belongs to the manifest, not to the tree. The text is compared as
        // written, so the order of the attributes is fixed as well.
        EXPECT_NE(pvtest::ReadFile(manifest).find("\n<manifest name=\"" + std::string(name) +
                                                  "\" serial=\"1\">\n"),
                  std::string::npos);
        EXPECT_EQ(ReadManifest(manifest).size(), 5u);
    }
}

// The serial goes on over the whole 64-bit range; where it cannot (the largest one served, or
// one beyond what clients read), the publish is refused with the tree as it was.
TEST_F(PublishTest, TheNextSerialGoesOnOverItsWholeRangeAndIsRefusedWhereItEnds) {
    struct Case {
        const char* served;
        const char* written; // nullptr: refused
        const char* why;
    } cases[] = {
        {"0", "1", ""},
        {"4294967295", "4294967296", ""},
        {"9999999999999999999", "10000000000000000000", ""},
        {"10000000000000000000", "10000000000000000001", ""},
        {"18446744073709551614", "18446744073709551615", ""},
        {"18446744073709551615", nullptr, "Q.xml: its serial is the largest there is"},
        {"18446744073709551616", nullptr,
         "Q.xml: the manifest's serial is beyond the largest, 18446744073709551615: "
         "18446744073709551616"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.served);
        // The server is cleared so that each row starts from a tree holding just the handmade
        // manifest, with its serial and an empty file list.
        fs::remove_all(server);
        const std::string served =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest serial=\"" +
            std::string(c.served) + "\"><filelist/></manifest>\n";
        fs::create_directories(Tree() / "xml");
        pvtest::WriteFile(Tree() / "xml" / "Q.xml", served);
        const auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
        // A serial in the row means the publish must succeed and write it; without one the loop
        // goes on to the checks of a refusal.
        if (c.written) {
            ASSERT_EQ(run.exit_code, 0) << run.err;
            // The number is looked for with its newline, so that a longer one beginning with the
            // same digits is not taken for it.
            EXPECT_NE(run.out.find("serial " + std::string(c.written) + "\n"), std::string::npos)
                << run.out;
            const auto read =
                pvtest::RunProgram({"python3", "-c",
                                    "import sys, xml.etree.ElementTree as ET\n"
                                    "print(ET.parse(sys.argv[1]).getroot().get('serial'))",
                                    (Tree() / "xml" / "Q.xml").string()});
            EXPECT_EQ(read.out, std::string(c.written) + "\n") << read.err;
            continue;
        }
        EXPECT_EQ(run.exit_code, 3) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
        // Not a package, a folder or a lock file: the tree is the one manifest it was.
        std::vector<std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(server))
            tree.push_back(fs::relative(entry.path(), server).string());
        // A directory is read in no fixed order, so the paths are sorted before they are compared
        // with the expected list.
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(tree, (std::vector<std::string>{"update1916", "update1916/xml",
                                                  "update1916/xml/Q.xml"}));
        // The served manifest must be the same byte for byte, since clients go on reading it after
        // the refusal.
        EXPECT_EQ(pvtest::ReadFile(Tree() / "xml" / "Q.xml"), served);
    }
}

// The key is tried before any work on the tree, so a mistake in it costs nothing. If it were found
// at the end, packages would already have been replaced for a manifest that cannot be signed.
TEST_F(PublishTest, AKeyThatCannotSignRefusesBeforeAnythingIsPublished) {
    const fs::path key = dir / "signing.key";
    const auto made = Publisher({"keygen", key.string()});
    ASSERT_EQ(made.exit_code, 0);
    // The text keygen prints, a likely file to mix up with the private key.
    pvtest::WriteFile(dir / "public.key", made.out);
    // Sixty characters hold the header and the start of the key but no end line, as a copy that
    // was broken off would.
    pvtest::WriteFile(dir / "cut.key", pvtest::ReadFile(key).substr(0, 60));
    // A complete and valid private key of a related algorithm: it can be read and could sign, but
    // not as Ed25519.
    Sh("openssl genpkey -algorithm ED448 -out '" + (dir / "ed448.key").string() + "'");
    fs::create_directories(dir / "folder.key");
    struct Case {
        std::string key;
        std::string message;
    };
    const Case cases[] = {
        {(dir / "none.key").string(), "none.key: cannot read the signing key"},
        {(dir / "folder.key").string(), "folder.key: the signing key is not a file"},
        {(dir / "public.key").string(), "public.key: is not an Ed25519 private key"},
        {(dir / "cut.key").string(), "cut.key: is not an Ed25519 private key"},
        {(dir / "ed448.key").string(), "ed448.key: is not an Ed25519 private key"},
    };
    for (const auto& c : cases) {
        const auto run = Publisher(
            {"publish", client.string(), server.string(), "--name", "Q", "--sign", c.key});
        EXPECT_EQ(run.exit_code, 3) << c.key;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.key << run.err;
        EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
        // The server root is the same for all rows and no publish here succeeds, so it must not
        // exist after any of them.
        EXPECT_FALSE(fs::exists(server)) << c.key;
    }
}

TEST_F(PublishTest, AnotherPublishAtWorkHasItsOwnExitCode) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    const std::string xml = pvtest::ReadFile(Tree() / "xml" / "Q.xml");
    // Held here as a publish at work holds it.
    const int lock = ::open((Tree() / ".publish.lock").c_str(), O_RDWR | O_CLOEXEC);
    // The lock file is opened without being created, so this also shows that the first publish
    // left it in the tree.
    ASSERT_GE(lock, 0);
    // Asking without waiting makes the test fail at once instead of hanging, should the first
    // publish still hold the lock.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // A change to publish, so that the manifest would differ if the second run had gone ahead in
    // spite of the lock.
    Put("tiny.txt", "y");
    const auto busy = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    ::close(lock);
    EXPECT_EQ(busy.exit_code, 6) << busy.err;
    EXPECT_NE(busy.err.find("another pelluvar-publish is writing " + Tree().string()),
              std::string::npos)
        << busy.err;
    EXPECT_EQ(pvtest::ReadFile(Tree() / "xml" / "Q.xml"), xml);
    // The file is still there but closed, and the lock went with it. A publisher that took the
    // mere presence of the file for a running publish would be stuck here.
    const auto after = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
}

// One row for each level of the server tree at which a file can stand in the way of a folder. The
// message must name that path, and no manifest may appear, because it would name packages that
// could not be written.
TEST_F(PublishTest, AFileWhereTheServerTreeNeedsAFolderIsNamed) {
    struct Case {
        const char* what;
        fs::path file; // under the server root, or the root itself
    };
    const Case cases[] = {
        {"the server root", ""},
        {"its update folder", "update1916"},
        {"the manifests' folder", "update1916/xml"},
        {"the packages' folder", "update1916/7Zip"},
        {"a folder of packages", "update1916/7Zip/data"},
    };
    for (const auto& c : cases) {
        pvtest::TempDir root;
        const fs::path server_root = root / "server";
        // The root is taken as it is for the first row: joining an empty path would add a slash at
        // the end, and the path would no longer match the one in the message.
        const fs::path file = c.file.empty() ? server_root : server_root / c.file;
        // Only the folders above are made, so that the last name is free for the file.
        fs::create_directories(file.parent_path());
        pvtest::WriteFile(file, "not a folder");
        const auto run =
            Publisher({"publish", client.string(), server_root.string(), "--name", "Q"});
        EXPECT_EQ(run.exit_code, 1) << c.what;
        EXPECT_NE(run.err.find(file.string() + ": is a file, where the server tree needs a folder"),
                  std::string::npos)
            << c.what << ": " << run.err;
        // This is how the text of an uncaught library exception would begin; the operator should
        // get the publisher's own message in its place.
        EXPECT_EQ(run.err.find("filesystem error"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(server_root / "update1916" / "xml" / "Q.xml")) << c.what;
    }
}

// Stops a publish in the middle of its work with each of the two usual signals. It must take away
// what it was writing, say that nothing was published, and still end by the signal, so that
// whoever started it can see why.
TEST_F(PublishTest, ASignalStopsAPublishAndTakesItsTemporaryFilesAlong) {
    // Large enough to take seconds to compress, so the signal comes while it is written.
    Put("big.dat", Bytes(24 << 20, 5, false));
    const std::vector<std::string> publish = {pvtest::BinPath("pelluvar-publish").string(),
                                              "publish",
                                              client.string(),
                                              server.string(),
                                              "--name",
                                              "Q",
                                              "--jobs",
                                              "2"};
    auto temporary_files = [&] {
        std::vector<fs::path> found;
        // The tree may not exist yet, and files come and go while it is walked. With an error code
        // the walk simply ends early, where the plain iterator would throw; the caller asks again
        // in any case.
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(Tree(), ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->path().filename().string().find(".part-") != std::string::npos) {
                found.push_back(it->path());
            }
        }
        return found;
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal this test was started with ignored is ignored by the publisher too.
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        // A program inherits ignored signals from the one that starts it, so the publisher would
        // run on and the wait for its end would tell nothing about the cleanup.
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        // The first signal's tree has to go, so that the temporary files seen next belong to the
        // run just being started.
        fs::remove_all(server);
        pvtest::StartedProgram run(publish);
        // The signal is sent only once a package is being written. Sent earlier, it could hit the
        // program before there is anything to clean up, and the test would pass without showing
        // much.
        ASSERT_TRUE(pvtest::WaitUntil([&] { return !temporary_files().empty(); }))
            << "no package was ever being written";
        ASSERT_EQ(::kill(run.pid(), signal), 0);
        const auto result = run.Finish();
        // A program that caught the signal and then left by an exit code of its own would give
        // that code here instead of -1.
        EXPECT_EQ(result.exit_code, -1) << "ended by the signal, not an exit: " << result.err;
        EXPECT_NE(result.err.find(std::string("stopped by ") +
                                  (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                  "; nothing was published"),
                  std::string::npos)
            << result.err;
        // With two jobs more than one package may have been half written, so the whole tree is
        // searched and not just the file seen before.
        const auto left = temporary_files();
        EXPECT_TRUE(left.empty()) << left.front();
        EXPECT_FALSE(fs::exists(Tree() / "xml" / "Q.xml"));
    }
}

TEST_F(PublishTest, ASignalStopsAPackAndTakesItsTemporaryFileAlong) {
    // A signal this test was started with ignored is ignored by the publisher too.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    if (current.sa_handler == SIG_IGN) {
        GTEST_SKIP() << "started with SIGTERM ignored";
    }
    // The input lies outside the client, as pack takes a single file and knows of no tree.
    const fs::path source = dir / "big.dat";
    pvtest::WriteFile(source, Bytes(24 << 20, 5, false));
    const fs::path out = dir / "out" / "big.dat.tl";
    fs::create_directories(out.parent_path());
    // The temporary file is expected beside OUT.tl, in a folder that holds nothing else. That
    // folder has to exist before this is called, because the plain iterator throws when it cannot
    // open it.
    auto temporary = [&] {
        for (const auto& entry : fs::directory_iterator(out.parent_path())) {
            if (entry.path().filename().string().find(".part-") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    pvtest::StartedProgram run(
        {pvtest::BinPath("pelluvar-publish").string(), "pack", source.string(), out.string()});
    ASSERT_TRUE(pvtest::WaitUntil(temporary)) << "the package was never being written";
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    const auto result = run.Finish();
    EXPECT_EQ(result.exit_code, -1) << "ended by the signal, not an exit: " << result.err;
    // The message differs from that of a publish: it names the one output that was not written.
    EXPECT_NE(result.err.find("stopped by SIGTERM; " + out.string() + " was not written"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(temporary());
    EXPECT_FALSE(fs::exists(out));
}

// Only the read permission for others draws the warning. Reading by the group may be intended, as
// where several operators share a key, so the second row stays quiet.
TEST_F(PublishTest, WarnsOfASigningKeyEveryUserCanRead) {
    const fs::path key = dir / "signing.key";
    ASSERT_EQ(Publisher({"keygen", key.string()}).exit_code, 0);
    const std::vector<std::string> publish = {"publish", client.string(), server.string(), "--name",
                                              "Q",       "--sign",        key.string()};
    struct Case {
        fs::perms mode;
        bool warned;
    };
    const Case cases[] = {
        {fs::perms::owner_read | fs::perms::owner_write, false},
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read, true},
    };
    for (const auto& c : cases) {
        // The mode is replaced as a whole and not added to, so no row inherits a permission from
        // the one before.
        fs::permissions(key, c.mode);
        const auto run = Publisher(publish);
        // It is a warning and no more: the publish succeeds and signs in all three rows.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const bool warned =
            run.err.find(key.string() + " can be read by every user") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << run.err;
    }
}

// For output that goes to a file or a log, progress comes as whole lines at most once in an
// interval. The test turns the clock by hand, starting from 1000, so that each edge of an interval
// can be hit exactly.
TEST(PublishProgress, WritesALineEveryIntervalWhereNoTerminalShowsIt) {
    std::int64_t now = 1000;
    std::string written;
    publish::ProgressSettings settings;
    settings.style = publish::ProgressStyle::kLines;
    settings.interval_ms = 5000;
    settings.now = [&] { return now; };
    settings.write = [&](const std::string& text) { written += text; };
    // With ten files and 10 MiB in all, each MiB done is ten percent, which makes the expected
    // lines easy to check: 5 << 20 bytes gives 50%.
    publish::Progress progress(settings, 10, 10 << 20);
    struct Step {
        std::int64_t at;
        std::size_t files;
        std::uint64_t bytes;
        const char* line; // written at this step, or empty
    };
    // The pairs 5999 and 6000, and 10999 and 11000, lie on both sides of a due time. After the
    // late line at 40000 the next is due at 45000, so neither 40001 nor 44999 writes; counting on
    // from 11000 would have made up for the intervals that were passed over.
    const Step steps[] = {
        {1000, 0, 0, ""},
        {5999, 1, 1 << 20, ""},
        {6000, 2, 2 << 20, "packing: 2/10 files, 20% of 10.0 MiB\n"},
        {6001, 3, 3 << 20, ""},
        {10999, 4, 4 << 20, ""},
        {11000, 4, 5 << 20, "packing: 4/10 files, 50% of 10.0 MiB\n"},
        // Late, as when a large file held every worker: one line, and the next counted on.
        {40000, 9, 9 << 20, "packing: 9/10 files, 90% of 10.0 MiB\n"},
        {40001, 10, 10 << 20, ""},
        {44999, 10, 10 << 20, ""},
    };
    for (const auto& step : steps) {
        now = step.at;
        written.clear();
        progress.Update(step.files, step.bytes);
        EXPECT_EQ(written, step.line) << "at " << step.at;
    }
    written.clear();
    progress.Finish();
    // Finish adds no closing line in this style, even though the last updates were never shown.
    EXPECT_EQ(written, "");
}

// On a terminal one line is drawn over and over. The trailing space and the leading return are
// part of the expected text, because the next drawing starts again from the first column.
TEST(PublishProgress, RedrawsOneLineOnATerminalAndClearsIt) {
    std::string written;
    publish::ProgressSettings settings;
    settings.style = publish::ProgressStyle::kTerminal;
    // Time does not pass here, so the first update has to be drawn without waiting for an
    // interval.
    settings.now = [] { return std::int64_t{0}; };
    settings.write = [&](const std::string& text) { written += text; };
    publish::Progress progress(settings, 2, 1 << 20);
    progress.Update(1, 1 << 19);
    EXPECT_EQ(written, "\rpacking: 1/2 files, 50% of 1.0 MiB ");
    progress.Finish();
    // Sixty spaces wipe out the longest text that was drawn, and the return after them lets the
    // next output start at the left edge.
    EXPECT_TRUE(written.ends_with("\r" + std::string(60, ' ') + "\r")) << written;
}

} // namespace

// The setup's refusals come before makensis runs, so they need no NSIS here; makensis itself
// is stood in for by a script on PATH, but where a setup is made and read (./run installs
// NSIS and 7-Zip for that).
class InstallerTest : public PublishTest {
protected:
    // The base class makes the client first. Added to it are a small Windows build, whose list
    // names the files that players get, and an empty folder for tools. A test puts its own
    // makensis there or leaves it empty.
    void SetUp() override {
        PublishTest::SetUp();
        fs::create_directories(windows_bin);
        pvtest::WriteFile(windows_bin / "player-files.txt", "Pelluvar.exe\nBuild.exe\n");
        pvtest::WriteFile(windows_bin / "Pelluvar.exe", "MZ the updater");
        pvtest::WriteFile(windows_bin / "Build.exe", "MZ the launcher");
        fs::create_directories(tools);
    }
    pvtest::ProgramResult Installer(const fs::path& client_dir, std::vector<std::string> more) {
        // The output path stays the same for all calls through this helper, so OutputFolder always
        // looks in the right place.
        std::vector<std::string> args = {"installer", client_dir.string(), setup.string()};
        // The build made here, unless the case names another.
        if (std::find(more.begin(), more.end(), "--windows-bin") == more.end()) {
            args.insert(args.end(), {"--windows-bin", windows_bin.string()});
        }
        args.insert(args.end(), more.begin(), more.end());
        // The stand-in alone, whether or not this machine has NSIS.
        pvtest::ScopedEnv path("PATH", tools.c_str());
        return Publisher(args);
    }
    // Everything in the folder of OUT.exe: nothing may be left there by a refused or failed run.
    std::vector<std::string> OutputFolder() const {
        // The folder must exist, or the iterator throws, so tests create it before the first call.
        // The names come in no fixed order, which does not matter while at most one is expected.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(setup.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path windows_bin = dir / "build-windows" / "bin";
    fs::path tools = dir / "tools";
    // Has a folder to itself, so that anything left behind by a run stands out.
    fs::path setup = dir / "out" / "setup.exe";
};

// A setup is refused before anything is written, for its arguments, its title or the files of the
// client. Several rows concern names that are fine on Linux but not on the Windows machine where
// the setup will run.
TEST_F(InstallerTest, RefusesWhatASetupCannotCarryAndWritesNothing) {
    fs::create_directories(setup.parent_path());
    pvtest::WriteFile(dir / "a-file", "not a folder");
    struct Case {
        const char* what;
        fs::path client_dir;
        std::vector<std::string> more;
        std::string put; // a file put into the client for this case alone
        int exit_code;
        std::string message;
    };
    // Exit codes 2 and 3 divide the rows as they do for a publish: a command line that is not
    // understood, and contents that are refused. The names quenloft131.EXE and TINY.txt are there
    // because Windows does not tell capitals from small letters, while the client folder on Linux
    // can hold both.
    const Case cases[] = {
        {"no name", client, {}, "", 2, "installer needs --name NAME"},
        {"a name given twice", client, {"--name", "Q", "--name=R"}, "", 2, "--name given twice"},
        {"a missing client folder", dir / "none", {"--name", "Q"}, "", 3, "none: is not a folder"},
        {"a client folder that is a file",
         dir / "a-file",
         {"--name", "Q"},
         "",
         3,
         "a-file: is not a folder"},
        {"a name that is no folder's", client, {"--name", "Q/x"}, "", 3, "ASCII letters"},
        {"a title with a slash",
         client,
         {"--name", "Q", "--title", S(u8"棋牌/大厅")},
         "",
         3,
         "a shortcut's name cannot"},
        {"a title with a newline, which would end its line of the script",
         client,
         {"--name", "Q", "--title", "Q\nSection"},
         "",
         3,
         "the title holds a control character"},
        {"a title code page 936 cannot write",
         client,
         {"--name", "Q", "--title", S(u8"🂡")},
         "",
         3,
         "code page 936"},
        {"a name Windows cannot hold",
         client,
         {"--name", "Q"},
         "what?.txt",
         3,
         "what?.txt: the name holds one of"},
        {"a device's name", client, {"--name", "Q"}, "data/aux.txt", 3, "names a device"},
        {"the lobby twice", client, {"--name", "Q"}, "quenloft131.EXE", 3, "names the lobby"},
        {"the uninstaller's name",
         client,
         {"--name", "Q"},
         "Uninstall.exe",
         3,
         "Uninstall.exe: the setup or the updater makes"},
        {"two names that Windows takes for one",
         client,
         {"--name", "Q"},
         "TINY.txt",
         3,
         "is the same file as"},
        {"what clients cannot take", client, {"--name", "Q"}, "a\\b.txt", 3, "folder separator"},
        {"a Windows build without its list",
         client,
         {"--name", "Q", "--windows-bin", (dir / "elsewhere").string()},
         "",
         3,
         "player-files.txt: cannot be read"},
    };
    for (const auto& c : cases) {
        if (!c.put.empty()) {
            Put(c.put, "x");
        }
        const auto run = Installer(c.client_dir, c.more);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        // Neither a setup nor a script or temporary file may be found, since the folder was empty
        // before the first row.
        EXPECT_EQ(OutputFolder(), std::vector<std::string>{}) << c.what;
        if (!c.put.empty()) {
            // The file goes again so that the next row is judged by its own fault alone.
            fs::remove(client / c.put);
        }
    }

    // Without its lobby a client has nothing for the shortcuts to start; a build without the
    // launcher has nothing to start the first update.
    fs::remove(client / "Quenloft.exe");
    fs::remove(windows_bin / "Build.exe");
    // Two things are wrong at once, one in the client and one in the build. Both must be named in
    // a single run, so the operator does not learn of the second only after mending the first.
    const auto run = Installer(client, {"--name", "Q"});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_NE(run.err.find("holds no Quenloft.exe"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Build.exe: is missing"), std::string::npos) << run.err;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
}

TEST_F(InstallerTest, SaysWhenMakensisIsMissingOrFailsAndLeavesNoSetup) {
    fs::create_directories(setup.parent_path());
    // The tools folder is still empty and is all there is on PATH, so makensis cannot be found,
    // even on a machine that has it.
    const auto missing = Installer(client, {"--name", "Quenloft"});
    EXPECT_EQ(missing.exit_code, 1) << missing.err;
    EXPECT_NE(missing.err.find("install NSIS"), std::string::npos) << missing.err;

    // A makensis that writes part of its output and fails, as one that runs out of disk does.
    const fs::path makensis = tools / "makensis";
    // The script finds the output path in the OutFile line of its fourth argument, writes a few
    // bytes there and fails. It sets a PATH of its own first, because the one it inherits leads to
    // nothing but the tools folder, where there is no sed.
    pvtest::WriteFile(makensis, "#!/bin/sh\n"
                                "PATH=/usr/bin:/bin\n"
                                "out=$(sed -n 's/^OutFile \"\\(.*\\)\"$/\\1/p' \"$4\")\n"
                                "printf 'MZ half' > \"$out\"\n"
                                "echo 'Error: no space left on the disk'\n"
                                "exit 1\n");
    fs::permissions(makensis, fs::perms::owner_all);
    const auto failed = Installer(client, {"--name", "Quenloft"});
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    EXPECT_NE(failed.err.find("makensis failed (exit 1)"), std::string::npos) << failed.err;
    // The script prints its complaint on standard output; the publisher has to pass it on as part
    // of its own error message.
    EXPECT_NE(failed.err.find("no space left"), std::string::npos) << failed.err;
    // The half setup was really written, so an empty folder shows that it was removed after the
    // failure.
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
}

// makensis itself makes the setup, and 7-Zip, which reads an NSIS setup's files as the setup
// would install them, is the judge of what it holds. Names, a title and an output path that
// hold what makensis would take for its own variables, defines or escapes, one at a time.
TEST_F(InstallerTest, InstallsEveryNameAsItIsWhateverMakensisWouldExpandInIt) {
    struct Case {
        const char* what;
        std::string put; // a file put into the client for this case alone
        std::string title;
        std::string out; // the setup's file name
    };
    // Each row holds a kind of text that makensis would replace: defines, environment variables,
    // characters given by their code, run-time variables and doubled dollars. The last row has
    // them in the title and the output path and puts no file into the client.
    const Case cases[] = {
        {"a dollar that starts nothing", "price$list.txt", "Q", "setup.exe"},
        {"a define", "${NSISDIR}x", "Q", "setup.exe"},
        {"an environment variable", "$%HOME%y", "Q", "setup.exe"},
        {"a character by its code that would end the quotes", "zz${U+22} ;x", "Q", "setup.exe"},
        {"the run time's variables and escapes", "$INSTDIR$0$$$(^Name)$R1", "Q", "setup.exe"},
        {"folders", "$%HOME%/${NSISDIR}/$$in.txt", "Q", "setup.exe"},
        {"the title and the setup's path", "", S(u8"棋牌${NSISDIR}$%HOME%${U+22}$$"),
         "${NSISDIR}$%HOME%${U+22}.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.put.empty()) {
            fs::create_directories((client / c.put).parent_path());
            Put(c.put, "the file " + c.put);
        }
        // The folder is made again in each round, since the cleanup of the round before removed
        // it.
        const fs::path out = setup.parent_path() / c.out;
        fs::create_directories(out.parent_path());
        const fs::path extracted = dir / "extracted";
        // Called on both ways out of a round. It removes the first part of the name, so for the
        // row with folders the whole tree below $%HOME% goes and not just the file. What stayed
        // behind would be expected in the next setup.
        const auto clean_up = [&] {
            fs::remove_all(extracted);
            fs::remove_all(setup.parent_path());
            if (!c.put.empty()) {
                fs::remove_all(client / fs::path(c.put).begin()->string());
            }
        };
        // Goes through Publisher and not through the Installer helper, because that one cuts PATH
        // down to the tools folder and the real makensis is needed here.
        const auto run = Publisher({"installer", client.string(), out.string(), "--name", "Q",
                                    "--title", c.title, "--windows-bin", windows_bin.string()});
        // The file must bear exactly the name that was asked for. An expanded variable in it would
        // give another name, or a path somewhere else.
        EXPECT_EQ(OutputFolder(), std::vector<std::string>{c.out});
        if (run.exit_code != 0) {
            // Reported without ending the test, so that one bad row does not hide the results of
            // the others.
            ADD_FAILURE() << "exit " << run.exit_code << ": " << run.err;
            clean_up();
            continue;
        }

        // 7-Zip turns the names in the setup into file names by the locale, and the Chinese one
        // needs UTF-8. The setting lasts until the end of this round.
        pvtest::ScopedEnv locale("LC_ALL", "C.UTF-8");
        const auto seven =
            pvtest::RunProgram({"7zz", "x", "-y", "-o" + extracted.string(), out.string()});
        ASSERT_EQ(seven.exit_code, 0) << seven.out << seven.err;
        std::map<std::string, std::string> installed;
        for (const auto& entry : fs::recursive_directory_iterator(extracted)) {
            // Names relative to the two roots make what was unpacked comparable with what the
            // client holds.
            const std::string name = fs::relative(entry.path(), extracted).string();
            // What the setup itself runs from while it installs, and its uninstaller.
            if (entry.is_regular_file() && !name.starts_with("$PLUGINSDIR/") &&
                name != "Uninstall.exe") {
                installed[name] = pvtest::ReadFile(entry.path());
            }
        }
        std::map<std::string, std::string> expected;
        for (const auto& entry : fs::recursive_directory_iterator(client)) {
            if (entry.is_regular_file()) {
                expected[fs::relative(entry.path(), client).string()] =
                    pvtest::ReadFile(entry.path());
            }
        }
        // The launcher comes from the Windows build, not the client. Pelluvar.exe is in both, with
        // different bytes, and the client's are the ones expected.
        expected["Build.exe"] = pvtest::ReadFile(windows_bin / "Build.exe");
        EXPECT_EQ(installed.size(), expected.size());
        // The two loops look from both sides. A name that makensis changed shows twice: as a file
        // that is not installed, and as an installed one that nobody asked for.
        for (const auto& [name, bytes] : expected) {
            const auto found = installed.find(name);
            if (found == installed.end()) {
                ADD_FAILURE() << name << " is not installed";
            } else {
                EXPECT_TRUE(found->second == bytes) << name << " holds other bytes";
            }
        }
        for (const auto& [name, bytes] : installed) {
            EXPECT_TRUE(expected.contains(name)) << name << " is installed but no file's name";
        }
        clean_up();
    }
}
