// The installation pass: verification, destinations, self-replacement, the lobby's message.
#include "platform/win32/kernel/files.h"
#include "tests/engine/engine_fixture.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using pvtest::EngineTest;
using pvtest::RecordingSink;

// Drives the installation pass by itself: a test leaves decoded files where a download pass would,
// queues their tasks, calls Install, and then reads the install folder, the log and the
// notifications. Files and tasks must both be in place before Install is called. Tests that need
// several runs open engines of their own on the same folders.
class InstallTest : public EngineTest {
protected:
    InstallTest() { OpenEngine(engine, sink); }

    // Leaves a decoded file in the temporary folder, as a download pass would, and queues it.
    void Downloaded(const std::string& name, const std::string& content,
                    const std::string& digest = "") {
        pvtest::PutFile(Temporary(name), content);
        // Without a digest the content's own is expected, so the file verifies. Passing the digest
        // of another text makes a file that is present and readable but cannot verify.
        std::string expected = digest.empty() ? pvtest::Md5Of(content) : digest;
        ASSERT_TRUE(engine.AddTask(name.c_str(), static_cast<std::uint32_t>(content.size()),
                                   expected.c_str()));
    }

    // Goes through LocalName, so a manifest name with backslashes or in other letters leads to the
    // path the engine looks at. The name is code page 936 and the path UTF-8, hence the
    // conversion.
    std::filesystem::path Temporary(const std::string& name) const {
        return std::filesystem::path(temp) / pv::GbkToUtf8(LocalName(name) + ".dtm");
    }

    // Permission bits only, with the file type masked off, or -1 when stat fails.
    static int Mode(const std::filesystem::path& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }

    // The engine under test runs inside this test program, so a task that names "the updater
    // itself" must carry this program's file name.
    static std::string OwnName() { return pvtest::BinPath("engine_tests").filename().string(); }

    // Declared before the engine and so destroyed after it: the engine notifies through this sink.
    RecordingSink sink;
    UpdateEngine engine;
};

TEST_F(InstallTest, VerifiedFilesAreMovedAndAMismatchIsRemoved) {
    Downloaded("a.txt", "new a");
    Downloaded("bad.txt", "damaged", pvtest::Md5Of("what the manifest says"));
    Downloaded("data\\sub\\c.dat", "new c");
    // The old files tell the two outcomes apart: a.txt must be overwritten, while bad.txt must
    // survive because its replacement failed the digest. The folders of data\sub\c.dat are left
    // for the pass to make.
    pvtest::PutFile(install / "a.txt", "old a");
    pvtest::PutFile(install / "bad.txt", "old bad");

    engine.Install();

    EXPECT_EQ(pvtest::ReadFile(install / "a.txt"), "new a");
    EXPECT_EQ(pvtest::ReadFile(install / "data/sub/c.dat"), "new c");
    EXPECT_EQ(pvtest::ReadFile(install / "bad.txt"), "old bad");
    // It could never pass: keeping it would only take space until the next fetch.
    EXPECT_FALSE(std::filesystem::exists(Temporary("bad.txt")));
    EXPECT_FALSE(std::filesystem::exists(Temporary("a.txt")));
    // Three tasks were queued and two verified, so nCount is 3 and nMD5 is 2. The last line splits
    // the files left out by cause: one mismatch, none that could not be moved.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "MD5 覆盖对比失败：szSrcFile = " + temp + "/bad.txt.dtm",
                         "有部分文件MD5 校验失败：nCount = 3 nMD5 = 2",
                         "有 1 个文件未能安装：校验失败 1 个，无法移入安装目录 0 个"}));
    EXPECT_EQ(sink.Codes(), (std::vector<std::int32_t>{NotifyInstallStart, NotifyInstallDone}));
    // The installation does not touch the download pass's state.
    EXPECT_EQ(engine.LastNotification(), 0);
}

// The task's name differs from the running program's only in letter case. It must still be
// recognised, and the file must land under the program's own spelling, leaving the program's file
// alone.
TEST_F(InstallTest, TheUpdaterItselfLandsBesideItAsEX_) {
    std::string own = OwnName();
    std::string shouted = own;
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Downloaded(shouted, "the updater, next version");
    pvtest::PutFile(install / (own + ".EX_"), "an older copy");
    pvtest::PutFile(install / own, "the running updater");

    engine.Install();

    // This program's name has no extension, so ".EX_" is simply added to it.
    EXPECT_EQ(pvtest::ReadFile(install / (own + ".EX_")), "the updater, next version");
    EXPECT_EQ(pvtest::ReadFile(install / own), "the running updater");
    EXPECT_EQ(Mode(install / (own + ".EX_")) & 0111, 0111);
}

// A lobby name with version digits and other letters lands as Quenloft.exe, so successive releases
// replace one file. Another program, Helper.exe, keeps the name and folder its task gives.
TEST_F(InstallTest, TheLobbyKeepsOneNameAndProgramsStayRunnable) {
    Downloaded("QUENLOFT131.EXE", "lobby 131");
    Downloaded("tools\\Helper.exe", "helper");
    Downloaded("readme.txt", "text");
    pvtest::PutFile(install / "readme.txt", "old text");
    std::filesystem::permissions(install / "readme.txt", std::filesystem::perms(0600));

    engine.Install();

    EXPECT_EQ(pvtest::ReadFile(install / "Quenloft.exe"), "lobby 131");
    EXPECT_FALSE(std::filesystem::exists(install / "QUENLOFT131.EXE"));
    EXPECT_EQ(Mode(install / "Quenloft.exe") & 0100, 0100);
    EXPECT_EQ(Mode(install / "tools/Helper.exe") & 0100, 0100);
    // A replaced file keeps the permissions it had.
    EXPECT_EQ(Mode(install / "readme.txt"), 0600);
}

TEST_F(InstallTest, MissingTemporaryFilesAreCountedButNothingIsMoved) {
    // Only the task is queued. With no temporary file there is nothing to verify, yet the loss is
    // counted as a failed move and not as a mismatch; the destination's folder is made before the
    // move is tried.
    ASSERT_TRUE(engine.AddTask("gone\\x.bin", 5, pvtest::Md5Of("xxxxx").c_str()));
    engine.Install();
    EXPECT_FALSE(std::filesystem::exists(install / "gone/x.bin"));
    EXPECT_TRUE(std::filesystem::is_directory(install / "gone"));
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "安装文件失败：" + InstallFolder() + "gone/x.bin (系统找不到指定的文件。)",
                         "有部分文件MD5 校验失败：nCount = 1 nMD5 = 0",
                         "有 1 个文件未能安装：校验失败 0 个，无法移入安装目录 1 个"}));
}

TEST_F(InstallTest, AnUnreadableTemporaryFileIsTreatedAsAMismatch) {
    // A folder under the temporary file's name exists but cannot be read as a file. That puts it
    // under failed verification (1 and 0 in the last log line), where a missing file gives 0 and
    // 1.
    std::filesystem::create_directories(Temporary("dir.bin"));
    ASSERT_TRUE(engine.AddTask("dir.bin", 5, pvtest::Md5Of("xxxxx").c_str()));
    engine.Install();
    EXPECT_FALSE(std::filesystem::exists(install / "dir.bin"));
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "MD5 覆盖对比失败：szSrcFile = " + temp + "/dir.bin.dtm",
                         "有部分文件MD5 校验失败：nCount = 1 nMD5 = 0",
                         "有 1 个文件未能安装：校验失败 1 个，无法移入安装目录 0 个"}));
}

TEST_F(InstallTest, TheLobbyIsToldOfEveryInstallationWithAnUpdateId) {
    // Without a lobby nothing is told and the pass goes on.
    engine.SetUpdateId(6000);
    engine.Install();
    EXPECT_EQ(sink.Codes(), (std::vector<std::int32_t>{NotifyInstallStart, NotifyInstallDone}));

    pvtest::RecordingLobby lobby;
    // Each id gets a new engine and sink, but all share one lobby, so what it was told adds up
    // over the loop and is compared once at the end.
    for (std::int32_t id : {0, 2001, 6000}) {
        RecordingSink s;
        UpdateEngine e;
        OpenEngine(e, s);
        e.SetLobby(&lobby);
        e.SetUpdateId(id);
        e.Install();
        EXPECT_EQ(s.Codes(), (std::vector<std::int32_t>{NotifyInstallStart, NotifyInstallDone}));
    }
    // Update id 0 tells nothing.
    EXPECT_EQ(lobby.Told(), (std::vector<std::int32_t>{2001, 6000}));
}

TEST_F(InstallTest, AFileThatCannotBeReplacedIsInstalledByALaterRunWithoutFetching) {
    const std::string content = pvtest::Content(30000, 21);
    std::string digest = Publish("locked.bin", content);
    // A folder stands where the file goes, which stops root as well as anyone.
    std::filesystem::create_directories(install / "locked.bin/inside");
    {
        RecordingSink s;
        UpdateEngine e;
        OpenEngine(e, s);
        e.AddTask("locked.bin", static_cast<std::uint32_t>(content.size()), digest.c_str());
        e.Start();
        // Waiting for the failure as well lets a broken run end the wait at once. Shutdown comes
        // before the outline is read, so the run is over by then.
        ASSERT_TRUE(s.WaitFor({NotifyInstallDone, NotifyFailed}));
        e.Shutdown();
        EXPECT_EQ(s.Outline(), (std::vector<std::int32_t>{
                                   NotifyFileStart, NotifyFileSize, NotifyProgress, NotifyFileDone,
                                   NotifyDownloadsDone, NotifyInstallStart, NotifyInstallDone}));
    }
    // The file verified and only its move failed, so it stays in the temporary folder, unlike a
    // mismatch, which is removed. The second run depends on this.
    EXPECT_EQ(pvtest::ReadFile(Temporary("locked.bin")), content);
    // The operator learns which file stayed out and why, and that a later run retries it.
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 2u);
    // Compared only up to the bracket, because the cause after it is the system's own text.
    EXPECT_EQ(log[0].rfind("安装文件失败：" + InstallFolder() + "locked.bin (", 0), 0u)
        << pv::GbkToUtf8(log[0]);
    EXPECT_EQ(log[1], "有 1 个文件未能安装：校验失败 0 个，无法移入安装目录 1 个");
    EXPECT_EQ(server.CountRequests("/update1916/7Zip/locked.bin.tl"), 1);

    std::filesystem::remove_all(install / "locked.bin");
    {
        RecordingSink s;
        UpdateEngine e;
        OpenEngine(e, s);
        e.AddTask("locked.bin", static_cast<std::uint32_t>(content.size()), digest.c_str());
        e.Start();
        ASSERT_TRUE(s.WaitFor({NotifyInstallDone, NotifyFailed}));
        e.Shutdown();
        // No file start, size or progress this time: the kept file satisfies the task, and the run
        // goes straight to the installation. The request count, still 1 below, confirms it.
        EXPECT_EQ(s.Codes(), (std::vector<std::int32_t>{NotifyDownloadsDone, NotifyInstallStart,
                                                        NotifyInstallDone}));
    }
    EXPECT_EQ(pvtest::ReadFile(install / "locked.bin"), content);
    EXPECT_EQ(server.CountRequests("/update1916/7Zip/locked.bin.tl"), 1);
}

// Run as a copy named "Pelluvar.exe" in an install folder by the test below: installs the
// updater's own new version there, as the worker of that program would.
TEST(SelfReplacement, InstallInsideTheCopy) {
    // The variable is the switch between the two roles: in an ordinary run it is unset and the
    // test skips itself, so only the child started below installs anything.
    const char* folder = std::getenv("PVTEST_SELF_INSTALL");
    if (!folder)
        GTEST_SKIP() << "run by SelfReplacement.TheRunningUpdaterGetsAnEX_Beside";
    std::string install = std::string(folder) + "/";
    std::string temp = install + "Update";
    pvtest::PutFile(temp + "/pelluvar.EXE.dtm", "the updater, next version");
    RecordingSink sink;
    UpdateEngine engine;
    ASSERT_TRUE(engine.Open(&sink, "http://127.0.0.1/", temp.c_str(), install.c_str()));
    // The content is 25 bytes long. The task's spelling differs from the copy's name,
    // Pelluvar.exe, in letter case alone. The server's address is not used, since only Install is
    // called.
    engine.AddTask("pelluvar.EXE", 25, pvtest::Md5Of("the updater, next version").c_str());
    engine.Install();
}

TEST(SelfReplacement, TheRunningUpdaterGetsAnEX_Beside) {
    pvtest::TempDir dir;
    std::filesystem::path copy = dir / "Pelluvar.exe";
    // A real copy has to run, since the name that matters is that of the running program, and this
    // one has an extension to replace.
    std::filesystem::copy_file(pvtest::BinPath("engine_tests"), copy);
    const std::string original = pvtest::ReadFile(copy);
    pvtest::WriteFile(dir / "Pelluvar.EX_", "an older copy");
    std::optional<pvtest::Child> started;
    {
        // Set only while the child is started: the child inherits it, and this process has its own
        // environment back after the block.
        pvtest::ScopedEnv self_install("PVTEST_SELF_INSTALL", dir.path().c_str());
        started.emplace(std::vector<std::string>{
            copy.string(), "--gtest_filter=SelfReplacement.InstallInsideTheCopy"});
    }
    pvtest::Child& child = *started;
    child.CloseInput();
    int status = child.Wait();
    // A skipped test exits with 0 too, so a good status alone does not show that the installation
    // ran; the files checked below do.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The task names the updater in any case; the copy takes the running program's name with
    // ".EX_" in place of its extension, replacing the older copy.
    EXPECT_EQ(pvtest::ReadFile(dir / "Pelluvar.EX_"), "the updater, next version");
    EXPECT_EQ(pvtest::ReadFile(copy), original);
    // Neither spelling taken from the task may appear. This tells names apart by letter case, so
    // it needs a file system that does the same.
    EXPECT_FALSE(std::filesystem::exists(dir / "pelluvar.EXE"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pelluvar.EX_"));
    struct stat st;
    ASSERT_EQ(stat((dir / "Pelluvar.EX_").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
}

} // namespace
