#include "launcher/launcher_dialog.h"
#include "platform/base/text.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using pvtest::U8;

namespace {

// A launcher copied into a folder of its own, as an installation package leaves it.
struct LauncherFolder {
    pvtest::TempDir dir;
    fs::path launcher = dir / "Build.exe";
    LauncherFolder() { fs::copy_file(pvtest::BinPath("Build.exe"), launcher); }

    // Runs the launcher from another current directory, headless, to its end.
    pvtest::ProgramResult Run(const fs::path& cwd) {
        return pvtest::RunProgram({"sh", "-c", "cd \"$1\" && PELLUVAR_BACKEND=headless exec \"$2\"",
                                   "sh", cwd.string(), launcher.string()});
    }
};

TEST(Launcher, StartsTheUpdaterFromItsFolderAndEndsWithoutWaiting) {
    LauncherFolder folder;
    // The stand-in records what it was given, then waits until the test has seen the
    // launcher end; the fifo's reader only appears once the stand-in runs.
    const fs::path updater = folder.dir / "Pelluvar.exe";
    pvtest::WriteFile(updater, "#!/bin/sh\n"
                               "printf '%s\\n' \"$#\" \"$1\" \"$(pwd -P)\" > record.tmp\n"
                               "read go < go.fifo\n"
                               "mv record.tmp record\n");
    fs::permissions(updater, fs::perms::owner_all);
    ASSERT_EQ(::mkfifo((folder.dir / "go.fifo").c_str(), 0600), 0);

    pvtest::TempDir elsewhere;
    auto result = folder.Run(elsewhere.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err.find("\"event\""), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());

    // The launcher has ended; the updater is still waiting on its fifo.
    int fd = -1;
    ASSERT_TRUE(pvtest::WaitUntil([&] {
        fd = ::open((folder.dir / "go.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0;
    })) << "the updater never started";
    ASSERT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return fs::exists(folder.dir / "record"); }));

    const std::string expected =
        "1\n6000Quenloft\n" + fs::canonical(folder.dir.path()).string() + "\n";
    EXPECT_EQ(pvtest::ReadFile(folder.dir / "record"), expected);
}

TEST(Launcher, ReportsAFailedStartByItsCode) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::u8string text;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, u8"安装包启动更新重新失败,文件名错误,错误代码 2"},
        // No execute bit at all stops root too.
        {"not executable",
         [](const fs::path& updater) {
             pvtest::WriteFile(updater, "#!/bin/sh\nexit 0\n");
             fs::permissions(updater, fs::perms::owner_read | fs::perms::owner_write);
         },
         u8"安装包启动更新重新失败,拒绝访问,错误代码 5"},
        {"not a program",
         [](const fs::path& updater) {
             pvtest::WriteFile(updater, std::string("MZ\x90\0\3\0\0\0", 8));
             fs::permissions(updater, fs::perms::owner_all);
         },
         u8"安装包启动更新重新失败,EXE 文件无效,错误代码 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherFolder folder;
        c.prepare(folder.dir / "Pelluvar.exe");
        auto result = folder.Run(folder.dir.path());
        EXPECT_EQ(result.exit_code, 0);
        // One box, owned by nobody visible, with the warning icon of a plain OK box.
        EXPECT_EQ(result.err, "{\"event\":\"messagebox\",\"caption\":\"Build\",\"text\":\"" +
                                  U8(c.text) + "\",\"type\":48}\n");
    }
}

TEST(Launcher, EveryFailureValueHasAText) {
    struct Case {
        int value;
        std::u8string text;
    };
    const Case cases[] = {
        {0, u8"安装包启动更新重新失败,内存不足,错误代码 0"},
        {3, u8"安装包启动更新重新失败,路径名错误,错误代码 3"},
        {8, u8"安装包启动更新重新失败,内存不足,错误代码 8"},
        {26, u8"安装包启动更新重新失败,EXE 发生共享错误,错误代码 26"},
        {27, u8"安装包启动更新重新失败,EXE 文件名不完全或无效,错误代码 27"},
        {28, u8"安装包启动更新重新失败,EXE 超时,错误代码 28"},
        {29, u8"安装包启动更新重新失败,DDE 事务失败,错误代码 29"},
        {30, u8"安装包启动更新重新失败,正在处理其他 DDE 事务而不能完成该 DDE 事务,错误代码 30"},
        {31, u8"安装包启动更新重新失败,没有相关联的应用程序,错误代码 31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchFailureText(c.value), pv::Utf8ToGbk(U8(c.text))) << c.value;
    for (int value = 0; value <= 31; ++value)
        EXPECT_FALSE(LaunchFailureText(value).empty()) << value;
    EXPECT_TRUE(LaunchFailureText(32).empty());
}

} // namespace
