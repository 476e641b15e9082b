/*
 * Checks the Win32-style file calls, CFile and the pv folder and stream helpers against the real
 * host file system. A test typically lays out a temporary folder through std::filesystem or
 * WriteFile under UTF-8 names, calls the code with the code page 936 name that Narrow gives, and
 * then looks at the result from the host side. The two routes meet only on disk, so a wrong name
 * conversion shows up as a missing file. Two tests also start pv-platform-helper, where a second
 * process has to report its own path or hold a file open. Several case tables run in order, with
 * later rows relying on what earlier ones left behind.
 */
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using pvtest::ReadFile;
using pvtest::TempDir;
using pvtest::WriteFile;

namespace {

// The narrow (code page 936) name of a host path.
std::string Narrow(const fs::path& host) {
    return pv::Utf8ToGbk(host.string());
}

// Gives the same n bytes on each call, so a file can be compared with a fresh copy. The multiplier
// alone would repeat every 256 bytes; adding i / 251 breaks that period. Byte 0 is 0, byte 256 is
// 1 and byte 1024 is 4, so a block that is lost, doubled or swapped is noticed.
std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
    return s;
}

} // namespace

TEST(Files, NarrowNamesBecomeHostNamesAtTheCall) {
    TempDir dir;
    // "更新" is a GBK literal here; its folder is the UTF-8 name on disk. "乗" ends in 0x5C
    // in code page 936, which must not be taken for a separator.
    std::string folder = Narrow(dir.path()) + "\\更新";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(dir / u8"更新"));
    std::string file = folder + "/乗.txt";
    // Guards the premise of the test: the literal must really end in the byte 0x5C. Compiled as
    // UTF-8 it would not, and the checks below would prove nothing about separators.
    ASSERT_EQ(std::string("乗").back(), '\\');
    WriteFile(dir / u8"更新" / u8"乗.txt", "x");
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(PathFileExistsA(file.c_str()));
    EXPECT_FALSE(PathIsDirectoryA(file.c_str()));
    // The answer for a folder is the attribute bit itself, 0x10, and not TRUE, so callers must
    // test it for nonzero rather than compare it with TRUE.
    EXPECT_EQ(PathIsDirectoryA(folder.c_str()), static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(_access(file.c_str(), 0), 0);

    std::string missing = folder + "\\none";
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(PathFileExistsA(missing.c_str()));
    EXPECT_EQ(_access(missing.c_str(), 0), -1);

    // A lone lead byte is not code page 936: no such name can exist.
    std::string broken = Narrow(dir.path()) + "/\x81";
    EXPECT_EQ(GetFileAttributesA(broken.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(CreateDirectoryA(broken.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(Files, CreateFolders) {
    TempDir dir;
    std::string base = Narrow(dir.path());
    WriteFile(dir / "file", "x");
    struct Case {
        std::string path;
        BOOL result;
        DWORD error;
    };
    // The order counts: the first row creates "one" and the second finds it there. A plain file in
    // the way gives ERROR_ALREADY_EXISTS when it is the name asked for, but ERROR_PATH_NOT_FOUND
    // when it stands where a parent folder should be.
    const Case cases[] = {
        {base + "/one", TRUE, ERROR_SUCCESS},
        {base + "/one", FALSE, ERROR_ALREADY_EXISTS},
        {base + "/file", FALSE, ERROR_ALREADY_EXISTS},
        {base + "/missing/two", FALSE, ERROR_PATH_NOT_FOUND},
        {base + "/file/two", FALSE, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Clears the code left by the row before. Neighbouring rows expect the same error, so a
        // call that failed without setting one would otherwise pass on the old value.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateDirectoryA(c.path.c_str(), nullptr), c.result) << c.path;
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
    }

    // Unlike CreateDirectoryA, this makes all the missing levels in one call, here a, b and c, and
    // takes mixed separators and one at the end.
    EXPECT_TRUE(pv::CreateFolderPath((base + "\\a\\b/c\\").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(pv::CreateFolderPath((base + "/a/b/c").c_str())) << "all there already";
    // A path that exists already counts as success only if it is a folder: a file fails both as a
    // middle level and as the last one.
    EXPECT_FALSE(pv::CreateFolderPath((base + "/file/x/y").c_str()));
    EXPECT_FALSE(pv::CreateFolderPath((base + "/file").c_str()));

    EXPECT_EQ(_mkdir((base + "/m").c_str()), 0);
    EXPECT_EQ(_mkdir((base + "/m").c_str()), -1);
    // _mkdir reports through errno, not GetLastError, so it is read straight after the failing
    // call.
    EXPECT_EQ(errno, EEXIST);
}

TEST(Files, CreateParentFolders) {
    TempDir dir;
    std::string base = Narrow(dir.path());
    WriteFile(dir / "file", "x");
    struct Case {
        std::string path;
        BOOL result;
        fs::path folder; // below dir: a folder there afterwards, or empty
        fs::path absent; // below dir: nothing there afterwards, or empty
    };
    // What follows the last separator is taken as the file's name and is not created. "/g/h/" ends
    // in a separator, so the name is empty and h is made as a folder too. An empty folder or
    // absent cell means that check is skipped for the row.
    const Case cases[] = {
        {base + "/a/b/c.txt", TRUE, "a/b", "a/b/c.txt"},
        {base + "\\d\\e/f", TRUE, "d/e", "d/e/f"},
        {base + "/a/b/again.txt", TRUE, "a/b", "a/b/again.txt"},
        {base + "/g/h/", TRUE, "g/h", ""},
        {base + "/top.txt", TRUE, "", "top.txt"},
        {base + "/file/x.txt", FALSE, "", "file/x.txt"},
        {base + "/file/y/z.txt", FALSE, "", "file/y"},
        {base + "/\x81/z.txt", FALSE, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pv::CreateParentFolders(c.path.c_str()), c.result) << c.path;
        if (!c.folder.empty()) {
            EXPECT_TRUE(fs::is_directory(dir / c.folder)) << c.path;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(fs::exists(dir / c.absent)) << c.path;
        }
    }
    EXPECT_TRUE(pv::CreateParentFolders("plain-name.txt")) << "the current folder holds it";
}

TEST(Files, AccessModes) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    std::string f = Narrow(dir / "f");
    // The modes are 0 for existence, 2 for writing, 4 for reading and 6 for both.
    EXPECT_EQ(_access(f.c_str(), 0), 0);
    EXPECT_EQ(_access(f.c_str(), 2), 0);
    EXPECT_EQ(_access(f.c_str(), 4), 0);
    EXPECT_EQ(_access(f.c_str(), 6), 0);
    EXPECT_EQ(_access(f.c_str(), 1), -1) << "execute is no mode of _access";
    EXPECT_EQ(errno, EINVAL);
}

TEST(Files, DeleteRemovesFilesOnly) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    fs::create_directories(dir / "folder");
    EXPECT_TRUE(DeleteFileA(Narrow(dir / "f").c_str()));
    EXPECT_FALSE(fs::exists(dir / "f"));
    struct {
        const char* name;
        DWORD error;
    } failures[] = {{"f", ERROR_FILE_NOT_FOUND}, {"folder", ERROR_ACCESS_DENIED}};
    // "f" was deleted just above, so the first row is a second delete of the same name. The folder
    // must be refused with its own error and still be there after the loop.
    for (const auto& c : failures) {
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA(Narrow(dir / c.name).c_str())) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(Files, SystemTextsOfErrorCodes) {
    constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    struct {
        DWORD code;
        std::string text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "系统找不到指定的文件。\r\n"},
        {ERROR_ACCESS_DENIED, "拒绝访问。\r\n"},
        {ERROR_DISK_FULL, "磁盘空间不足。\r\n"},
        {9999, "错误 9999。\r\n"},
    };
    for (const auto& c : cases) {
        char buffer[256];
        // The return value is the length without the terminator, and the line end belongs to the
        // text. A code with no text of its own, 9999, still gets a sentence with its number.
        const DWORD length =
            FormatMessageA(kFlags, nullptr, c.code, 0, buffer, sizeof buffer, nullptr);
        EXPECT_EQ(std::string(buffer, length), c.text) << c.code;
    }
    // A text never comes back cut.
    char small[8];
    // The text takes 12 bytes, five characters of two bytes and the line end, so 8 cannot hold it.
    // The call answers 0 instead of a shortened text, which could end in half a character.
    EXPECT_EQ(FormatMessageA(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, small, sizeof small, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Files, MoveWithinOneFileSystem) {
    TempDir dir;
    std::string base = Narrow(dir.path());
    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        DWORD flags;
        BOOL result;
        DWORD error;
    };
    // Flags of 3 are MOVEFILE_REPLACE_EXISTING and MOVEFILE_COPY_ALLOWED together, so those
    // failures happen with everything permitted. The third row needs the "d" that the second row
    // has just replaced.
    const Case cases[] = {
        {"plain rename", "a", "b", 0, TRUE, 0},
        {"replace asked", "c", "d", MOVEFILE_REPLACE_EXISTING, TRUE, 0},
        {"replace not asked", "e", "d", 0, FALSE, ERROR_ALREADY_EXISTS},
        {"no source", "nothing", "x", 3, FALSE, ERROR_FILE_NOT_FOUND},
        {"no destination folder", "f", "missing/x", 3, FALSE, ERROR_PATH_NOT_FOUND},
        {"destination is a folder", "g", "folder", 3, FALSE, ERROR_ACCESS_DENIED},
        {"into a folder, backslashes", "h", "folder\\h", 3, TRUE, 0},
    };
    for (const char* name : {"a", "c", "d", "e", "f", "g", "h"})
        WriteFile(dir / name, std::string("content of ") + name);
    for (const Case& c : cases) {
        std::string from = base + "/" + c.from;
        std::string to = base + "/" + c.to;
        // Read before the call, because a successful move takes the source away. The row without a
        // source gets an empty string, which is not compared.
        std::string before = fs::exists(dir / c.from) ? ReadFile(dir / c.from) : "";
        EXPECT_EQ(MoveFileExA(from.c_str(), to.c_str(), c.flags), c.result) << c.name;
        if (c.result) {
            EXPECT_FALSE(fs::exists(dir / c.from)) << c.name;
            std::string target = c.to;
            // To the host a backslash is an ordinary character in a name, so the expected path
            // needs forward slashes before std::filesystem can find the file.
            std::replace(target.begin(), target.end(), '\\', '/');
            EXPECT_EQ(ReadFile(dir / target), before) << c.name;
        } else {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
    }
    EXPECT_EQ(ReadFile(dir / "d"), "content of c") << "a refused move leaves both alone";
    EXPECT_EQ(ReadFile(dir / "e"), "content of e");
}

TEST(Files, MoveAcrossFileSystemsCopiesThenRenames) {
    TempDir here;
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no second file system";
    TempDir there(fs::path("/dev/shm"));
    struct stat a {
    }, b{};
    ::stat(here.path().c_str(), &a);
    ::stat(there.path().c_str(), &b);
    // A rename works only within one device, so equal device numbers would leave the copying path
    // untested. Both structures start zeroed, so if neither stat succeeds the test is skipped as
    // well.
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary folder";

    const std::string content = Bytes(300000);
    WriteFile(there / "new.bin", content);
    ::chmod((there / "new.bin").c_str(), 0750);
    WriteFile(here / "old.bin", "the old version");
    std::string from = Narrow(there / "new.bin");
    std::string to = Narrow(here / "old.bin");

    // Each flag alone is refused for a different reason: without the copy flag the devices differ,
    // without the replace flag old.bin is in the way. Both refusals must leave the source whole,
    // since the move below uses the same pair of names.
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE) << "no copy unless allowed";
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    ASSERT_TRUE(
        MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(ReadFile(here / "old.bin"), content);
    EXPECT_FALSE(fs::exists(there / "new.bin"));
    // The copy has to carry over the source's mode, 0750, rather than keep that of the file it
    // replaced.
    EXPECT_EQ(fs::status(here / "old.bin").permissions() & fs::perms::all,
              static_cast<fs::perms>(0750));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(here.path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.bin"}) << "no temporary name stays behind";

    // A folder is never copied across.
    fs::create_directory(there / "dir");
    std::string dir_from = Narrow(there / "dir");
    std::string dir_to = Narrow(here / "dir");
    // Nothing named "dir" exists at the destination and both flags are given, so the refusal can
    // only come from the source being a folder.
    EXPECT_FALSE(MoveFileExA(dir_from.c_str(), dir_to.c_str(), 3));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(fs::is_directory(there / "dir"));
}

TEST(Files, ModulePathIsTheRunningExecutable) {
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buffer, n), Narrow(fs::read_symlink("/proc/self/exe")));
    EXPECT_EQ(buffer[n], '\0');

    char small[5];
    // Five bytes hold four characters and the terminator. A result equal to the buffer size is the
    // sign of a cut path; a complete one returns its length without the terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), std::string(buffer, 4));

    // A copy run from a folder with a Chinese name answers its own path.
    TempDir dir;
    fs::create_directory(dir / u8"游戏");
    fs::path copy = dir / u8"游戏" / "helper.exe";
    // A real copy is needed, since /proc/self/exe resolves a link to its target and would show the
    // original path.
    fs::copy_file(pvtest::BinPath("pv-platform-helper"), copy);
    pvtest::Child child({copy.string(), "exe-path"});
    EXPECT_EQ(child.ReadLine(), Narrow(copy));
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Files, CurrentDirectory) {
    TempDir dir;
    fs::create_directory(dir / u8"大厅");
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that run afterwards.
    std::string saved = fs::current_path();
    std::string target = Narrow(dir.path()) + "\\大厅";
    ASSERT_TRUE(SetCurrentDirectoryA(target.c_str()));
    char buffer[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(MAX_PATH, buffer);
    // The host reports the current folder with links resolved, so the expected path is made
    // canonical in case the temporary folder is reached through a link.
    std::string expected = Narrow(fs::canonical(dir / u8"大厅"));
    EXPECT_EQ(std::string(buffer, n), expected);
    char small[4] = "abc";
    // On success the result is the length alone; for a small buffer it is the size needed,
    // terminator included, hence the + 1.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), expected.size() + 1);
    EXPECT_STREQ(small, "abc") << "too small a buffer is left alone";

    std::string missing = Narrow(dir.path()) + "/none";
    EXPECT_FALSE(SetCurrentDirectoryA(missing.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    fs::current_path(saved);
}

TEST(Files, ReadInSmallPiecesGivesTheWholeFile) {
    TempDir dir;
    // The sizes sit on and beside the 1024-byte piece and 65536, where an off-by-one would lose or
    // repeat a byte. At 1025, full reads give 1024, then 1, then 0, which ends the loop.
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 65536u, 65537u, 300001u}) {
        const std::string content = Bytes(size);
        WriteFile(dir / u8"数据", content);
        CFile file((Narrow(dir.path()) + "/数据").c_str(), CFile::modeRead | CFile::shareDenyWrite);
        EXPECT_EQ(file.GetLength(), size);
        std::string got;
        char piece[1024];
        while (UINT n = file.Read(piece, sizeof piece))
            got.append(piece, n);
        EXPECT_EQ(got, content) << size;
        EXPECT_EQ(file.Read(piece, sizeof piece), 0u) << "the end stays the end";
    }
    // Reads larger than the internal buffer, after a small one.
    const std::string content = Bytes(200000);
    WriteFile(dir / "big", content);
    CFile file(Narrow(dir / "big").c_str(), CFile::modeRead);
    std::string got(content.size() + 10, '\0');
    UINT first = file.Read(got.data(), 10);
    // Asks for 200000 bytes with only 199990 left, so the read must stop at the end and return the
    // true count. The resize then trims the ten spare bytes.
    UINT rest = file.Read(got.data() + first, static_cast<UINT>(got.size() - first));
    got.resize(first + rest);
    EXPECT_EQ(got, content);
}

TEST(Files, OpenFailuresNameThePathAndTheCause) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    struct Case {
        std::string path;
        std::string cause;
        std::string words; // the player's, as Windows says it
    };
    // The message must hold the path exactly as it was passed, ".." included, and the host's own
    // cause. Words() is the separate text for the player and, unlike FormatMessageA's, has no line
    // end.
    const Case cases[] = {
        {Narrow(dir.path()) + "/缺少.dat", "No such file or directory", "系统找不到指定的文件。"},
        {Narrow(dir.path()) + "/folder", "Is a directory", "拒绝访问。"},
        {Narrow(dir.path()) + "/folder/../none/x", "No such file or directory",
         "系统找不到指定的文件。"},
    };
    for (const Case& c : cases) {
        try {
            CFile file(c.path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const pv::FileError& e) {
            std::string text = e.what();
            EXPECT_NE(text.find(c.path), std::string::npos) << text;
            EXPECT_NE(text.find(c.cause), std::string::npos) << text;
            EXPECT_EQ(e.Words(), c.words);
        }
    }
}

TEST(Files, WritersAndDenyWriteReadersExcludeEachOther) {
    TempDir dir;
    std::string path = Narrow(dir / "shared.bin");
    WriteFile(dir / "shared.bin", "whole");
    {
        pvtest::Child writer({pvtest::BinPath("pv-platform-helper"), "hold-write", path});
        // The helper says "ready" only after it has emptied the file, written "partial" and
        // flushed it, so the checks below cannot run too early.
        ASSERT_EQ(writer.ReadLine(), "ready");
        EXPECT_THROW(CFile(path.c_str(), CFile::modeRead | CFile::shareDenyWrite), pv::FileError);
        // A reader that shares writing still opens it.
        CFile sharing(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        char buffer[16];
        EXPECT_EQ(std::string(buffer, sharing.Read(buffer, sizeof buffer)), "partial");
        writer.CloseInput();
        // Waiting for the helper to exit ensures its hold on the file is gone before the reader
        // below opens it with writing denied.
        EXPECT_EQ(writer.Wait(), 0);
    }
    CFile reader(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    {
        pvtest::Child writer({pvtest::BinPath("pv-platform-helper"), "hold-write", path});
        EXPECT_EQ(writer.ReadLine().rfind("failed", 0), 0u);
        EXPECT_NE(writer.Wait(), 0);
    }
    // Opening for writing must therefore empty the file only once access is granted, not as part
    // of the open itself.
    EXPECT_EQ(ReadFile(dir / "shared.bin"), "partial") << "a refused writer empties nothing";
    reader.Close();
    std::FILE* f = pv::OpenStream(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The descriptor must close on exec, or a program started meanwhile would inherit it and keep
    // the file held after this stream is closed.
    EXPECT_NE(::fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
    std::fclose(f);
    EXPECT_EQ(ReadFile(dir / "shared.bin"), "");
}

TEST(Files, StreamsRefuseFoldersAndKeepAppending) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    EXPECT_EQ(pv::OpenStream(Narrow(dir / "folder").c_str(), "a"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    std::string log = Narrow(dir.path()) + "\\日志.log";
    // The second pass reopens a file that already has a line in it, so an open that emptied it
    // would lose "one". Stream b writes nothing; it only shows that two appenders can be open
    // together.
    for (const char* line : {"one\n", "two\n"}) {
        std::FILE* a = pv::OpenStream(log.c_str(), "a");
        ASSERT_NE(a, nullptr);
        std::FILE* b = pv::OpenStream(log.c_str(), "a");
        ASSERT_NE(b, nullptr) << "appenders share the file";
        std::fputs(line, a);
        std::fclose(a);
        std::fclose(b);
    }
    EXPECT_EQ(ReadFile(dir / u8"日志.log"), "one\ntwo\n");
}
