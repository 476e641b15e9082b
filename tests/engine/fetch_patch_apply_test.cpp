// A changed file made from a patch against the installed version, when the task has one: the
// patch is fetched instead of the whole package, and whatever keeps it from making the file
// falls back to the whole package in the same run.
#include "format/coder.h"
#include "format/server.h"
#include "tests/engine/engine_fixture.h"

namespace {

using pvtest::Notification;
using pvtest::RecordingSink;
namespace fs = std::filesystem;

// The patch from old to made, as the publisher writes it.
std::string PatchOf(const std::string& old, const std::string& made) {
    return pvtest::Encode(
        made, PatchEncoderSettings({reinterpret_cast<const std::uint8_t*>(old.data()), old.size()},
                                   static_cast<std::uint32_t>(made.size())));
}

// The old version edited here and there, and grown.
std::string Edited(std::string bytes, unsigned seed) {
    for (std::size_t at = seed; at < bytes.size(); at += 9973)
        bytes[at] = static_cast<char>(bytes[at] ^ 0x21);
    return bytes + pvtest::Content(5000, seed);
}

class PatchTest : public pvtest::EngineTest {
protected:
    static constexpr const char* kName = "data\\game.dat";

    PatchTest() : old(pvtest::Content(400000, 1)), made(Edited(old, 3)), patch(PatchOf(old, made)) {
        old_digest = pvtest::Md5Of(old);
        made_digest = Publish(kName, made);
        ServePatch(patch);
        pvtest::PutFile(Installed(), old);
    }

    fs::path Installed() const { return install / "data/game.dat"; }
    std::string PatchPath() const { return "/update1916/" + ::PatchPath(made_digest, old_digest); }
    void ServePatch(const std::string& bytes) const {
        pvtest::PutFile(server_root / PatchPath().substr(1), bytes);
    }

    // One run over the one file, its patch listed with listed_size (the patch's own size by
    // default).
    std::vector<Notification> Run(std::optional<std::uint32_t> listed_size = {}) {
        RecordingSink sink;
        UpdateEngine engine;
        OpenEngine(engine, sink);
        engine.SetProgressClock([] { return std::int64_t{0}; });
        EXPECT_TRUE(
            engine.AddTask(kName, static_cast<std::uint32_t>(made.size()), made_digest.c_str()));
        EXPECT_TRUE(engine.SetLastTaskPatch(
            {old_digest, listed_size.value_or(static_cast<std::uint32_t>(patch.size()))}));
        EXPECT_TRUE(pvtest::RunToEnd(engine, sink));
        return sink.All();
    }

    std::string old, made, patch;
    std::string old_digest, made_digest;
};

TEST_F(PatchTest, APatchMakesTheFileFromTheInstalledVersionInsteadOfThePackage) {
    const std::vector<Notification> seen = Run();
    EXPECT_TRUE(pvtest::ReadFile(Installed()) == made);
    EXPECT_EQ(server.CountRequests(PatchPath()), 1);
    EXPECT_EQ(server.CountRequests("/update1916/7Zip/data/game.dat.tl"), 0);
    // It is small beside the package, and the file's bar counts its bytes.
    EXPECT_LT(patch.size(), made.size() / 20);
    EXPECT_EQ(
        pvtest::OutlineOf(seen),
        (std::vector<std::int32_t>{NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFileDone,
                                   NotifyDownloadsDone, NotifyInstallStart, NotifyInstallDone}));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1], (Notification{0, static_cast<std::uint32_t>(patch.size()), NotifyFileSize,
                                     std::string(kName)}));
    EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST_F(PatchTest, WhatKeepsAPatchFromMakingTheFileFallsBackToThePackageInTheSameRun) {
    std::string damaged = patch;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    // A patch that decodes whole, to another file of the same size.
    std::string other_made = made;
    other_made[100] = static_cast<char>(other_made[100] ^ 1);
    const std::string other = PatchOf(old, other_made);
    enum class Told { Nothing, Patch }; // what the file's bar was told of the patch
    struct Case {
        const char* label;
        std::optional<std::string> served; // the patch on the server; none for none
        std::optional<std::uint32_t> listed;
        std::optional<std::string> installed; // in place of the old version
        Told told;
        const char* why;
    } cases[] = {
        {"no patch on the server", std::nullopt, {}, {}, Told::Nothing, "status 404"},
        {"a damaged patch", damaged, {}, {}, Told::Patch, ""},
        {"a patch that makes another file",
         other,
         static_cast<std::uint32_t>(other.size()),
         {},
         Told::Patch,
         "the file it makes has another digest"},
        {"a patch of another size than listed",
         patch,
         static_cast<std::uint32_t>(patch.size() + 1),
         {},
         Told::Nothing,
         "bytes, where the manifest lists"},
        {"an installed file that changed since the check",
         patch,
         {},
         old + "x",
         Told::Nothing,
         "the installed file is not the version the patch starts from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(temp);
        fs::remove(server_root / PatchPath().substr(1));
        if (c.served)
            ServePatch(*c.served);
        pvtest::PutFile(Installed(), c.installed.value_or(old));
        server.ForgetRequests();
        const std::size_t lines = Log().size();

        const std::vector<Notification> seen = Run(c.listed);
        EXPECT_TRUE(pvtest::ReadFile(Installed()) == made);
        EXPECT_EQ(server.CountRequests("/update1916/7Zip/data/game.dat.tl"), 1);
        EXPECT_EQ(seen.back().code, NotifyInstallDone);
        // The bar runs against the whole package once the patch has given up.
        std::vector<std::int32_t> outline{NotifyFileStart, NotifyFileSize, NotifyProgress};
        if (c.told == Told::Patch)
            outline.insert(outline.end(), {NotifyFileSize, NotifyProgress});
        outline.insert(outline.end(), {NotifyFileDone, NotifyDownloadsDone, NotifyInstallStart,
                                       NotifyInstallDone});
        EXPECT_EQ(pvtest::OutlineOf(seen), outline) << ::testing::PrintToString(seen);
        const std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), lines + 1);
        const std::string& line = log[lines];
        EXPECT_EQ(line.rfind("补丁不可用，改为下载完整文件：" + server.Url(PatchPath()) + ": ", 0),
                  0u)
            << pv::GbkToUtf8(line);
        EXPECT_NE(line.find(c.why), std::string::npos) << pv::GbkToUtf8(line);
    }
}

TEST_F(PatchTest, APatchOfAFileTooLargeToStartFromIsNeverAskedFor) {
    pvtest::PutFile(Installed(), std::string(kPatchLargestOld + 1, 'x'));
    Run();
    EXPECT_TRUE(pvtest::ReadFile(Installed()) == made);
    EXPECT_EQ(server.CountRequests(PatchPath()), 0);
}

} // namespace
