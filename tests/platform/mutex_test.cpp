/*
 * Exercises named mutexes within this process and against a helper process, and the private
 * runtime folder they depend on. A handle comes back whether the mutex is new or already there, so
 * the tests tell the two apart by the last error that Create captures with the handle. A mutex
 * lives as long as some handle to it is open in some process, which is why the tests close each
 * probing handle before they check that a name is free again. The helper's printed lines serve as
 * the signal that it has reached a known state.
 */
#include "platform/base/errors.h"
#include "platform/win32/kernel/mutex.h"
#include "platform/win32/kernel/runtime_dir.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Every test gets a runtime folder of its own, and so do the helpers it starts.
class MutexTest : public ::testing::Test {
protected:
    pvtest::TempDir dir_;
    // Built from dir_, so it must stay declared after it. Destruction runs the other way round,
    // and the variable is restored before the folder goes.
    pvtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
};

std::string Helper() {
    return pvtest::BinPath("pv-platform-helper");
}

struct Created {
    HANDLE handle;
    DWORD error;
};

Created Create(const char* name) {
    // A leftover value that is neither success nor "already exists", so a result of ERROR_SUCCESS
    // proves that CreateMutexA set it.
    SetLastError(12345);
    HANDLE h = CreateMutexA(nullptr, TRUE, name);
    // Braced values are evaluated left to right, and nothing runs between the creation and this
    // read that could change the error.
    return {h, GetLastError()};
}

} // namespace

using RuntimeDirTest = MutexTest;

TEST_F(RuntimeDirTest, CreatedPrivateAndRefusedWhenNotOursAlone) {
    std::string path = pv::RuntimeDir();
    EXPECT_EQ(path, (dir_.path() / "pelluvar").string());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps the set-id and sticky bits as well, so these must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(pv::RuntimeDir(), path) << "an existing folder of ours is used again";

    struct Case {
        const char* what;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"writable by others",
         [](const fs::path& p) { fs::create_directory(p), ::chmod(p.c_str(), 0777); }},
        {"writable by the group",
         [](const fs::path& p) { fs::create_directory(p), ::chmod(p.c_str(), 0770); }},
        {"a file", [](const fs::path& p) { pvtest::WriteFile(p, ""); }},
        {"a link to a good folder",
         [](const fs::path& p) {
             // The link's target would pass every check, so the refusal has to come from looking
             // at the link itself.
             fs::create_directory(p.parent_path() / "real");
             ::chmod((p.parent_path() / "real").c_str(), 0700);
             fs::create_directory_symlink(p.parent_path() / "real", p);
         }},
        {"another user's",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0700);
             if (::chown(p.c_str(), 65534, 65534) != 0)
                 fs::remove(p); // only root can give a folder away; then this case is moot
         }},
    };
    for (const Case& c : cases) {
        pvtest::TempDir base;
        pvtest::ScopedEnv env("XDG_RUNTIME_DIR", base.path().c_str());
        c.make(base / "pelluvar");
        // symlink_status looks at the link and does not follow it. Nothing is there when the
        // ownership case had to give up, and that case is then skipped.
        if (!fs::exists(fs::symlink_status(base / "pelluvar")))
            continue;
        EXPECT_THROW(pv::RuntimeDir(), pv::FileError) << c.what;
        // The same bad folder makes RuntimeDir throw but CreateMutexA return null: the failure
        // must not leave the Win32 call as an exception.
        EXPECT_EQ(CreateMutexA(nullptr, TRUE, "6000Quenloft"), nullptr) << c.what;
    }

    {
        // The folder named by the variable must exist already; it is not created on the way.
        pvtest::ScopedEnv missing("XDG_RUNTIME_DIR", (dir_ / "missing").c_str());
        EXPECT_THROW(pv::RuntimeDir(), pv::FileError);
    }
    pvtest::ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
    // The fallback carries the effective user id, so different users get different paths.
    EXPECT_EQ(pv::RuntimeDir(), "/tmp/pelluvar-" + std::to_string(::geteuid()));
}

TEST_F(MutexTest, NamesAreArbitraryBytes) {
    const std::string long_name(1000, 'n');
    std::string every_byte;
    // Starts at 1 because a zero byte would end the C string.
    for (int c = 1; c < 256; ++c)
        every_byte += static_cast<char>(c);
    // The names differ in case, hold path separators and UTF-8, or exceed what a file name can
    // hold, so none may be used as a file name as it stands.
    const std::string names[] = {
        "6000Quenloft",     "6000quenloft", "\"6000Quenloft\" -x",
        "../../etc/passwd", "a/b\\c",       "更新中",
        long_name,          every_byte,
    };
    std::vector<HANDLE> held;
    for (const std::string& name : names) {
        Created first = Create(name.c_str());
        ASSERT_NE(first.handle, nullptr) << name;
        EXPECT_EQ(first.error, ERROR_SUCCESS) << name << ": names differ, so do mutexes";
        Created second = Create(name.c_str());
        ASSERT_NE(second.handle, nullptr) << name;
        EXPECT_EQ(second.error, ERROR_ALREADY_EXISTS) << name;
        // Closing the second handle must leave the mutex in place, as the first is held until all
        // names have been tried.
        EXPECT_TRUE(CloseHandle(second.handle));
        held.push_back(first.handle);
    }
    // 255 bytes is the usual limit for a file name on Linux, and long_name has 1000.
    for (const auto& entry : fs::directory_iterator(dir_ / "pelluvar"))
        EXPECT_LE(entry.path().filename().string().size(), 255u);
    for (HANDLE h : held)
        EXPECT_TRUE(CloseHandle(h));
    Created again = Create("6000Quenloft");
    EXPECT_EQ(again.error, ERROR_SUCCESS) << "closing the last handle releases the mutex";
    CloseHandle(again.handle);

    EXPECT_FALSE(CloseHandle(again.handle)) << "a closed handle is stale";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(MutexTest, UnnamedNeverExists) {
    // An empty name counts as no name, just like null: two creations give two separate mutexes.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        Created a = Create(name);
        Created b = Create(name);
        ASSERT_NE(a.handle, nullptr);
        ASSERT_NE(b.handle, nullptr);
        EXPECT_NE(a.handle, b.handle);
        EXPECT_EQ(a.error, ERROR_SUCCESS);
        EXPECT_EQ(b.error, ERROR_SUCCESS);
        CloseHandle(a.handle);
        CloseHandle(b.handle);
    }
}

TEST_F(MutexTest, HeldByAnotherProcessUntilItEnds) {
    struct Case {
        const char* how;
        bool kill;
    };
    for (const Case c : {Case{"ends normally", false}, Case{"is killed", true}}) {
        pvtest::Child holder({Helper(), "mutex", "6000Quenloft"});
        // Waiting for this line ensures that the helper has the mutex before this process tries
        // it.
        ASSERT_EQ(holder.ReadLine(), "owned") << c.how;
        Created seen = Create("6000Quenloft");
        EXPECT_EQ(seen.error, ERROR_ALREADY_EXISTS) << c.how;
        // Left open, this handle would itself keep the mutex and make the later check fail.
        CloseHandle(seen.handle);
        Created other = Create("6001Quenloft");
        EXPECT_EQ(other.error, ERROR_SUCCESS) << "another command line runs alongside";
        CloseHandle(other.handle);
        if (c.kill)
            holder.Kill();
        // The end of input is what lets a helper that was not killed finish, so it must come
        // before Wait.
        holder.CloseInput();
        holder.Wait();
        Created after = Create("6000Quenloft");
        EXPECT_EQ(after.error, ERROR_SUCCESS) << "free once the holder " << c.how;
        {
            // The same check the other way round: this process holds the mutex and the helper
            // finds it.
            pvtest::Child second({Helper(), "mutex", "6000Quenloft"});
            EXPECT_EQ(second.ReadLine(), "exists") << c.how;
        }
        CloseHandle(after.handle);
    }
}

TEST_F(MutexTest, ProgramsStartedByTheOwnerDoNotKeepIt) {
    pvtest::Child owner({Helper(), "mutex-spawn", "6000Quenloft"});
    // The owner's line and its child's, in either order; then the owner ends.
    std::vector<std::string> lines = {owner.ReadLine(), owner.ReadLine()};
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"owned", "waiting"}));
    EXPECT_EQ(owner.Wait(), 0);
    Created seen = Create("6000Quenloft");
    EXPECT_EQ(seen.error, ERROR_SUCCESS) << "the owner's child still runs, yet holds nothing";
    CloseHandle(seen.handle);
    // The child shares the owner's standard input too, so closing it here ends the child.
    owner.CloseInput();
    EXPECT_EQ(owner.ReadLine(), "") << "the child ends when its input closes";
}
