// What names a kept version of a package, what a later run reads back of it, and what is kept
// when a disk has no room or the bytes belong to no package of the pass.
#include "tests/engine/resume_fixture.h"
#include "tests/support/test_support.h"
#include "updater/engine/fetch/kept_package.h"

#include <gtest/gtest.h>

namespace {

TEST(KeptPackage, OnlyANameThatCanBeSentBackInIfRangeNamesTheVersion) {
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    struct Case {
        std::string etag;
        std::string last_modified;
        std::string identity;
    } cases[] = {
        {"\"abc-1\"", date, "\"abc-1\""},
        {"W/\"abc\"", date, date}, // weak: HTTP forbids it in If-Range
        {"abc", date, date},       // not in quotes
        {"\"a b\"", "", ""},       // a blank inside
        {"\"" + std::string(KeptPackage::kLongestIdentity - 2, 'x') + "\"", "",
         "\"" + std::string(KeptPackage::kLongestIdentity - 2, 'x') + "\""},
        {"\"" + std::string(KeptPackage::kLongestIdentity - 1, 'x') + "\"", "", ""},
        {"", " " + date, ""},    // a blank in front
        {"", "a\"b", ""},        // a quote
        {"", "line\nbreak", ""}, // a control character
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.etag + " | " + c.last_modified);
        EXPECT_EQ(KeptPackage::IdentityOf(c.etag, c.last_modified), c.identity);
        if (!c.identity.empty()) {
            EXPECT_TRUE(KeptPackage::IsIdentity(c.identity));
        }
    }
}

TEST(KeptPackage, WhatIsKeptReadsBackUntilItIsRemoved) {
    pvtest::TempDir dir;
    const std::string temporary = (dir / "a.bin.dtm").string();
    {
        KeptPackage kept(temporary);
        EXPECT_EQ(kept.Read().size, 0u);
        kept.Begin("\"v1\"", 100);
        EXPECT_TRUE(kept.Keeping());
        kept.Append("0123456789", 10);
        kept.Close();
    }
    KeptPackage later(temporary);
    const KeptPackage::Kept read = later.Read();
    EXPECT_EQ(read.identity, "\"v1\"");
    EXPECT_EQ(read.length, 100u);
    EXPECT_EQ(read.size, 10u);
    std::string bytes;
    EXPECT_TRUE(later.ReadBytes(4, [&](const char* b, std::size_t n) { bytes.append(b, n); }));
    EXPECT_EQ(bytes, "0123");
    EXPECT_FALSE(later.ReadBytes(11, [](const char*, std::size_t) {}));
    later.Remove();
    EXPECT_EQ(later.Read().size, 0u);
    EXPECT_FALSE(std::filesystem::exists(temporary + ".part"));
    EXPECT_FALSE(std::filesystem::exists(temporary + ".part.id"));
}

// The kept length is read back as the digits Begin wrote or not at all: a damaged identity
// file keeps nothing, where a lax reading once took "100abc" as 100 and went on from bytes of
// a length nobody wrote.
TEST(KeptPackage, AKeptLengthThatIsNotItsDigitsKeepsNothing) {
    pvtest::TempDir dir;
    const std::string temporary = (dir / "a.bin.dtm").string();
    {
        KeptPackage kept(temporary);
        kept.Begin("\"v1\"", 100);
        kept.Append("0123456789", 10);
        kept.Close();
    }
    ASSERT_EQ(KeptPackage(temporary).Read().length, 100u);
    for (const std::string length : {"100abc", "", " 100", "+100", "99999999999999999999"}) {
        SCOPED_TRACE(length);
        pvtest::WriteFile(temporary + ".part.id", "\"v1\"\n" + length + "\n");
        EXPECT_EQ(KeptPackage(temporary).Read().size, 0u);
    }
}

using pvtest::RecordingSink;
using pvtest::ResumeTest;
using pvtest::SmallDisk;
namespace fs = std::filesystem;

// A text as a JSON string, for the server's rules.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

TEST_F(ResumeTest, KeptBytesOfOtherPackagesOrOfLongAgoAreRemovedAndAFullDiskKeepsNothing) {
    // Bytes kept of a package that is no longer asked for, and of this one a week and a day ago.
    pvtest::PutFile(fs::path(temp) / "gone.pak.dtm.part", "old bytes");
    pvtest::PutFile(fs::path(temp) / "gone.pak.dtm.part.id", "\"v\"\n2000000\n");
    pvtest::PutFile(KeptBytes(), content.substr(0, 1000));
    pvtest::PutFile(KeptId(), "\"stale\"\n4000000\n");
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    fs::last_write_time(KeptBytes(), long_ago);
    fs::last_write_time(KeptId(), long_ago);
    // And a folder where the kept bytes would go: the disk takes nothing there.
    RecordingSink sink;
    Run(sink, [&](UpdateEngine&) {});
    EXPECT_FALSE(fs::exists(fs::path(temp) / "gone.pak.dtm.part"));
    EXPECT_FALSE(fs::exists(fs::path(temp) / "gone.pak.dtm.part.id"));
    EXPECT_EQ(Ranges(), std::vector<std::string>{"null"});
    EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);

    fs::remove(install / kName);
    server.ForgetRequests();
    fs::create_directories(KeptBytes());
    server.SetRules(R"([{"path": "*/big.pak.tl", "drop_after": 1048576, "whole_only": true}])");
    RecordingSink again;
    EXPECT_EQ(Run(again), NotifyInstallDone);
    EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
}

// What a server calls a version is kept only when it can be sent back: a strong ETag of a
// sane length without control characters, else the date. Anything else (which nginx, for one,
// refuses to read back with 400) would make every later run fail until it is cleaned away.
TEST_F(ResumeTest, OnlyANameOfTheVersionThatCanBeSentBackIsKept) {
    struct Case {
        const char* label;
        std::string etag;
    } cases[] = {
        {"an ETag of 20,000 characters", "\"" + std::string(19998, 'a') + "\""},
        {"an ETag holding a bare CR and a header", "\"x\"\rX-Injected: 1"},
        {"a weak ETag, which If-Range may not carry", "W/\"v1\""},
        {"an ETag without its quotes", "v1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(temp);
        fs::remove(install / kName);
        server.ForgetRequests();
        const std::string etag_rule = R"({"path": "*/big.pak.tl", "etag": )" + Json(c.etag);
        RunCutOff(etag_rule + R"(, "stall_after": 1048576}, )");
        const std::string id = pvtest::ReadFile(KeptId());
        const std::string kept_name = id.substr(0, id.find('\n'));
        EXPECT_TRUE(kept_name.ends_with(" GMT")) << kept_name.substr(0, 80);
        server.SetRules("[" + etag_rule + "}]");
        RecordingSink sink;
        EXPECT_EQ(Run(sink), NotifyInstallDone);
        EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
        const std::vector<std::string> if_ranges = Sent("if_range");
        ASSERT_EQ(if_ranges.size(), 2u);
        EXPECT_EQ(if_ranges[1], "\"" + kept_name + "\"");
        EXPECT_NE(Ranges()[1], "null");
    }
}

TEST_F(ResumeTest, ADiskWithoutRoomForTheKeptCopyCostsOnlyTheKeeping) {
    // The download folder holds the 3 MiB file, not the package's kept copy beside it as well.
    SmallDisk disk(temp, "4m");
    if (!disk.Mounted())
        GTEST_SKIP() << "a disk of its own needs a tmpfs mounted, which this machine refuses";
    pvtest::TempDir log_dir;
    UpdateLog::Instance().OpenAt("test", (log_dir / "log").string());
    RecordingSink sink;
    EXPECT_EQ(Run(sink), NotifyInstallDone);
    std::vector<std::string> log = pvtest::LogTexts(log_dir / "log");
    log.erase(log.begin(), log.begin() + 3);
    for (const std::string& line : log)
        ADD_FAILURE() << pv::GbkToUtf8(line);
    ASSERT_TRUE(fs::exists(install / kName));
    EXPECT_TRUE(pvtest::ReadFile(install / kName) == content);
    EXPECT_EQ(Ranges(), std::vector<std::string>{"null"});
    EXPECT_FALSE(fs::exists(KeptBytes()));
    EXPECT_FALSE(fs::exists(KeptId()));
}

} // namespace
