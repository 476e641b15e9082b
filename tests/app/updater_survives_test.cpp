// What the real Pelluvar.exe leaves when it is killed at any moment, and how its installation
// reaches the disk: every installed file is always its old or its new version, whole, and the
// next run brings the client to exactly what the manifest lists.
#include "tests/app/updater_fixture.h"

#include <algorithm>
#include <csignal>
#include <regex>

namespace {

using namespace pvtest;

// Files of the client as the installation has them first and as the server publishes them.
struct Versions {
    std::string name, old_bytes, new_bytes;
};

class Survives : public UpdaterTest {
protected:
    Survives() {
        for (const Versions& v : files) {
            PutInstalled(v.name, v.old_bytes);
            PutClient(v.name, v.new_bytes);
        }
    }

    // Each installed file is one of its two versions, whole; nothing but the updater's own
    // files is left beside them.
    void ExpectOldOrNew() {
        for (const Versions& v : files) {
            const std::string now = ReadFile(install / v.name);
            EXPECT_TRUE(now == v.old_bytes || now == v.new_bytes)
                << v.name << " is neither version (" << now.size() << " bytes)";
        }
        for (const auto& entry : fs::recursive_directory_iterator(install)) {
            if (entry.is_directory())
                continue;
            const std::string name = fs::relative(entry.path(), install).string();
            const bool own = name == "Pelluvar.exe" || name == "Tressvane.Log" ||
                             name == "login.ini" || name.rfind("Update/", 0) == 0;
            const bool published = std::any_of(files.begin(), files.end(),
                                               [&](const Versions& v) { return v.name == name; });
            EXPECT_TRUE(own || published) << name << " was left behind";
            if (name.rfind("Update/", 0) == 0) {
                EXPECT_TRUE(name.ends_with(".dtm") || name.rfind("Update/DigestCache.dat", 0) == 0)
                    << name << " was left in the download folder";
            }
        }
    }

    // A run to its end with nothing in the way installs exactly the client.
    void ExpectConverges() {
        server->SetRules("[]");
        const ProgramResult run = RunUpdater({"2001Quenloft"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        for (const Versions& v : files)
            EXPECT_EQ(ReadFile(install / v.name), v.new_bytes) << v.name;
        for (const auto& entry : fs::recursive_directory_iterator(install / "Update"))
            EXPECT_TRUE(entry.is_directory() || entry.path() == install / "Update/DigestCache.dat")
                << entry.path() << " was left behind";
    }

    const std::vector<Versions> files = {
        {"a.txt", "a, version 1\n", "a, version 2\n"},
        {"big.bin", TestBytes(150000, 1), TestBytes(160000, 2)},
        {"data/c.dat", "c, version 1\n", "c, version 2, longer\n"},
        {"e.txt", "e, version 1\n", "e, version 2\n"},
    };
};

TEST_F(Survives, AKilledRunLeavesEveryFileWholeAndTheNextRunFinishes) {
    Publish();
    Serve();
    struct Point {
        const char* label;
        std::string rules;
        std::string request; // killed once this has been asked for
    } points[] = {
        {"while the manifest is fetched",
         R"([{"path": "/update1916/xml/Quenloft.xml", "stall_headers": true}])",
         "/update1916/xml/Quenloft.xml"},
        {"in the middle of a package", R"([{"path": "*/big.bin.tl", "stall_after": 30000}])",
         "/update1916/7Zip/big.bin.tl"},
        // The other packages arrived whole in the run before, and wait in the download folder.
        {"waiting for the answers", R"([{"path": "*/7Zip/*", "stall_headers": true}])",
         "/update1916/7Zip/big.bin.tl"},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.label);
        server->SetRules(p.rules);
        const int before = server->CountRequests(p.request);
        auto run = StartUpdater({"2001Quenloft"});
        ASSERT_TRUE(WaitUntil([&] { return server->CountRequests(p.request) > before; }));
        ::kill(run->pid(), SIGKILL);
        run->Finish();
        ExpectOldOrNew();
    }
    ExpectConverges();
}

TEST_F(Survives, AKillInTheMiddleOfTheInstallationLeavesWholeFiles) {
    Publish();
    // The manifest promises another c.dat than its package holds: the installation pass moves
    // a.txt and big.bin, then writes a line about c.dat, into a log that is full.
    const std::string good = ReadFile(Manifest());
    std::string xml = good;
    const std::string digest = "md5=\"" + Md5TextOf(files[2].new_bytes) + "\"";
    ASSERT_NE(xml.find(digest), std::string::npos);
    xml.replace(xml.find(digest), digest.size(), "md5=\"0123456789abcdef0123456789abcdef\"");
    WriteFile(Manifest(), xml);
    Serve();
    const fs::path resume = dir / "resume";
    server->SetRules(R"([{"path": "*/e.txt.tl", "stall_headers": true, "resume_when": ")" +
                     resume.string() + R"("}])");
    {
        LogPipe log(install / "Tressvane.Log");
        auto run = StartUpdater({"2001Quenloft"});
        // Every line before the installation is written while the last package is held.
        ASSERT_TRUE(WaitUntil([&] { return server->CountRequests("/update1916/7Zip/e.txt.tl"); }));
        log.Drain();
        log.Fill();
        WriteFile(resume, "");
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(install / "big.bin") == files[1].new_bytes; }));
        ::kill(run->pid(), SIGKILL);
        run->Finish();
    }
    fs::remove(install / "Tressvane.Log");
    ExpectOldOrNew();
    EXPECT_EQ(ReadFile(install / "a.txt"), files[0].new_bytes);
    EXPECT_EQ(ReadFile(install / "e.txt"), files[3].old_bytes);
    WriteFile(Manifest(), good);
    ExpectConverges();
}

TEST_F(Survives, EachInstalledFileReachesTheDiskBeforeTheRunGoesOn) {
    Publish();
    Serve();
    const fs::path trace = dir / "trace";
    const ProgramResult run = RunProgram({"strace", "-f", "-y", "-o", trace.string(), "-e",
                                          "trace=fsync,fdatasync,rename,renameat,renameat2",
                                          updater.string(), "2001Quenloft"},
                                         "/dev/null", "", install.string());
    if (run.exit_code != 0 && run.err.find("ptrace") != std::string::npos)
        GTEST_SKIP() << "this machine does not let strace follow a program: " << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(trace));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    auto first = [&](const std::string& needle, std::size_t from) {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos)
                return i;
        return lines.size();
    };
    for (const Versions& v : files) {
        SCOPED_TRACE(v.name);
        const std::string dtm = (install / "Update" / (v.name + ".dtm")).string();
        const std::string target = (install / v.name).string();
        // The decoded file's data, then its new name, then the folder that holds the name.
        const std::size_t data = first("fsync(", 0);
        const std::size_t synced = first("<" + dtm + ">", data);
        const std::size_t renamed = first("\"" + dtm + "\", ", synced);
        ASSERT_LT(renamed, lines.size()) << "no rename of " << dtm;
        EXPECT_NE(lines[renamed].find("\"" + target + "\""), std::string::npos) << lines[renamed];
        EXPECT_NE(lines[synced].find("fsync("), std::string::npos) << lines[synced];
        const std::size_t folder = first("<" + target.substr(0, target.rfind('/')) + ">)", renamed);
        ASSERT_LT(folder, lines.size()) << "the folder of " << target << " was not flushed after";
        EXPECT_NE(lines[folder].find("fsync("), std::string::npos) << lines[folder];
        EXPECT_EQ(ReadFile(install / v.name), v.new_bytes);
    }
}

} // namespace
