/*
 * Checks how arguments are joined into a command line, then starts a real helper program through
 * ShellExecuteA and reads what it recorded about itself. The fixture copies the helper into a
 * temporary folder with a Chinese name and restores the current directory, which the tests change.
 * Open starts the program, and WaitForRecord waits for the .out file beside it and then deletes
 * it, so each start has to be collected before the next. The last test expects the exact code for
 * each kind of failure.
 */
#include "platform/base/cmdline.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/mutex.h"
#include "platform/win32/kernel/shell.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread> // durations and clocks: <chrono> itself cannot be built for code page 936

namespace fs = std::filesystem;

namespace {

constexpr int kShow = 5; // SW_SHOW

// The Win32 calls take code page 936 names, while the path itself yields UTF-8.
std::string Narrow(const fs::path& p) {
    return pv::Utf8ToGbk(p.string());
}

// ShellExecuteA returns a number dressed as a handle: above 32 the start worked, otherwise it is
// an error code. The cast lets the tests compare it.
intptr_t Open(const std::string& file, const char* parameters, const char* directory = nullptr,
              const char* verb = "open") {
    return reinterpret_cast<intptr_t>(
        ShellExecuteA(nullptr, verb, file.c_str(), parameters, directory, kShow));
}

// What a started recorder wrote: its command line, current directory, argument count,
// session, parent and inherited descriptors, one per line.
std::vector<std::string> WaitForRecord(const fs::path& exe) {
    fs::path out = exe.string() + ".out";
    std::vector<std::string> lines;
    // On a timeout the list stays empty, so the caller's size check fails instead of the test
    // hanging.
    if (!pvtest::WaitUntil([&] { return fs::exists(out); }, 30))
        return lines;
    std::istringstream in(pvtest::ReadFile(out));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Removed so that the next wait cannot pick up the record of an earlier start.
    fs::remove(out);
    return lines;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / u8"游戏");
        recorder_ = dir_ / u8"游戏" / "recorder.exe";
        fs::copy_file(pvtest::BinPath("pv-platform-helper"), recorder_);
        saved_ = fs::current_path();
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time dir_ goes.
    void TearDown() override { fs::current_path(saved_); }
    pvtest::TempDir dir_;
    // Its initialiser reads dir_, which therefore has to be declared first.
    pvtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
    fs::path recorder_;
    fs::path saved_;
};

} // namespace

TEST(CommandLine, ArgumentsJoinedAsTheTextAfterTheName) {
    struct Case {
        std::vector<const char*> argv;
        std::string expected;
    };
    // Arguments are joined with single spaces, so an empty one in the middle leaves two. Blanks
    // and control bytes are dropped from the front of the joined text, but trailing spaces and
    // quotes stay.
    const Case cases[] = {
        {{"Pelluvar.exe"}, ""},
        {{"Pelluvar.exe", "6000Quenloft"}, "6000Quenloft"},
        {{"Pelluvar.exe", "6000Quen loft"}, "6000Quen loft"},
        {{"Pelluvar.exe", "6000", "Quenloft"}, "6000 Quenloft"},
        {{"Pelluvar.exe", "a", "", "b"}, "a  b"},
        {{"Pelluvar.exe", "  6000Quenloft  "}, "6000Quenloft  "},
        {{"Pelluvar.exe", "", "x"}, "x"},
        {{"Pelluvar.exe", "\t\x01\x1f x"}, "x"},
        {{"Pelluvar.exe", "\"6000Quenloft\""}, "\"6000Quenloft\""},
        {{"Pelluvar.exe", "6000大厅"}, "6000大厅"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pv::JoinArguments(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
    }
    // The text is kept for the whole process, so this holds only until the first SetCommandLine.
    // The one below leaves its value set.
    EXPECT_EQ(pv::CommandLine(), "") << "nothing before main() sets it";
    const char* argv[] = {"Build.exe", "6000Quenloft"};
    pv::SetCommandLine(2, argv);
    EXPECT_EQ(pv::CommandLine(), "6000Quenloft");
}

TEST_F(ShellTest, StartsDetachedWithOneArgumentAndOurDirectory) {
    fs::create_directory(dir_ / u8"大厅");
    ASSERT_TRUE(SetCurrentDirectoryA((Narrow(dir_.path()) + "\\大厅").c_str()));
    // Descriptors of ours that must not reach the program.
    CFile held(Narrow(recorder_).c_str(), CFile::modeRead | CFile::shareDenyWrite);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "6000Quenloft");
    ASSERT_NE(mutex, nullptr);

    struct Case {
        const char* parameters;
        std::string line;
        std::string argc;
    };
    // The parameters arrive as one argument with spaces and quotes untouched, so argc is 2 with
    // the program name, or 1 when they are null or empty.
    const Case cases[] = {
        {"6000Quenloft", "6000Quenloft", "argc 2"},
        {"6000 \"Quen loft\" x", "6000 \"Quen loft\" x", "argc 2"},
        {"6000更新", "6000更新", "argc 2"},
        {nullptr, "", "argc 1"},
        {"", "", "argc 1"},
    };
    for (const Case& c : cases) {
        EXPECT_GT(Open(Narrow(recorder_), c.parameters), 32);
        std::vector<std::string> record = WaitForRecord(recorder_);
        ASSERT_EQ(record.size(), 6u);
        EXPECT_EQ(record[0], c.line);
        // The path is made canonical because the current directory a process sees has its symbolic
        // links resolved.
        EXPECT_EQ(record[1], fs::canonical(dir_ / u8"大厅").string());
        EXPECT_EQ(record[2], c.argc);
        // Detached means a session other than ours and a parent other than us, which a plain fork
        // and exec would not give.
        EXPECT_NE(record[3], "session " + std::to_string(::getsid(0)));
        EXPECT_NE(record[4], "parent " + std::to_string(::getpid()));
        EXPECT_EQ(record[5], "fds") << "nothing of ours is inherited";
    }
    CloseHandle(mutex);

    // A folder of its own when one is given; a relative name is taken from ours.
    fs::create_directory(dir_ / "elsewhere");
    ASSERT_TRUE(SetCurrentDirectoryA((Narrow(dir_.path()) + "/游戏").c_str()));
    // The program is not in "elsewhere", so this works only if the name is resolved before the
    // working folder applies.
    EXPECT_GT(Open("recorder.exe", "x", Narrow(dir_ / "elsewhere").c_str()), 32);
    std::vector<std::string> record = WaitForRecord(recorder_);
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(record[1], fs::canonical(dir_ / "elsewhere").string());
}

TEST_F(ShellTest, FailuresAnswerTheShellsValues) {
    fs::path plain = dir_ / "plain.exe";
    // The script itself is valid, so the missing execute permission is what must cause the
    // refusal.
    pvtest::WriteFile(plain, "#!/bin/sh\nexit 0\n");
    ::chmod(plain.c_str(), 0644);
    fs::path garbage = dir_ / "garbage.exe";
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end.
    pvtest::WriteFile(garbage, std::string("MZ\x90\0\3\0\0\0", 8));
    ::chmod(garbage.c_str(), 0755);
    fs::path empty = dir_ / "empty.exe";
    pvtest::WriteFile(empty, "");
    ::chmod(empty.c_str(), 0755);
    fs::path busy = dir_ / "busy.exe";
    fs::copy_file(recorder_, busy);
    // Linux refuses to run a file that is open for writing, so this descriptor has to stay open
    // until the loop is done.
    int writer = ::open(busy.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    struct Case {
        const char* what;
        std::string file;
        const char* directory;
        const char* verb;
        intptr_t value;
    };
    const std::string base = Narrow(dir_.path());
    // 2 is file not found, 3 path not found, 5 access denied, 11 bad format, 26 a sharing
    // violation and 31 no association. A missing last component gives 2, and a break earlier in
    // the path gives 3.
    const Case cases[] = {
        {"no such file", base + "/Pelluvar.exe", nullptr, "open", 2},
        {"no such folder", base + "/none/Pelluvar.exe", nullptr, "open", 3},
        {"a file in the path", base + "/plain.exe/x.exe", nullptr, "open", 3},
        {"not executable", Narrow(plain), nullptr, "open", 5},
        {"a folder", base + "/游戏", nullptr, "open", 5},
        {"not a program", Narrow(garbage), nullptr, "open", 11},
        {"empty", Narrow(empty), nullptr, "open", 11},
        {"being written", Narrow(busy), nullptr, "open", 26},
        {"no such working folder", Narrow(recorder_), "/nonexistent/dir", "open", 3},
        {"another verb", Narrow(recorder_), nullptr, "print", 31},
        {"no file at all", "", nullptr, "open", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Open(c.file, "6000Quenloft", c.directory, c.verb), c.value) << c.what;
    ::close(writer);
    // Two cases name recorder_ itself, with a bad working folder and with another verb, so a start
    // despite the error would write this file.
    EXPECT_FALSE(fs::exists(recorder_.string() + ".out")) << "no failed start ran anything";
}
