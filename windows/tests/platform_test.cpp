// Our extensions as the Windows build implements them over the real Win32, run under Wine: the
// file calls above kernel32, and the class library's objects for drawing handles, which gdi32
// does not keep for us. The Linux build's tests of what both targets share are built in beside.
#include "platform/base/errors.h"
#include "platform/framework/framework.h"
#include "platform/win32/gdi/handle_wrappers.h"
#include "platform/win32/kernel/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

TEST(WindowsKernel, ModulePathIsThisProgram) {
    const std::string path = pv::ModulePath();
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".exe");
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A fresh folder of this test's own under the system's temporary folder.
std::string TestFolder(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "pv-kernel-" + name + "-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::string ReadAll(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string text;
    if (file == nullptr)
        return "(missing)";
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

TEST(WindowsKernel, StreamsKeepTheirBytesAndAWriterHasTheFileToItself) {
    const std::string path = TestFolder("streams") + "\\log.txt";
    // Line ends go to the disk as the writer put them: no text-mode translation.
    std::FILE* out = pv::OpenStream(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("one\r\ntwo\n", out);
    // While it is written, neither a reader of the class library nor another writer gets in.
    EXPECT_THROW(CFile(path.c_str(), CFile::modeRead | CFile::shareDenyWrite), pv::FileError);
    EXPECT_EQ(pv::OpenStream(path.c_str(), "w"), nullptr);
    EXPECT_EQ(errno, EWOULDBLOCK);
    std::fclose(out);

    std::FILE* more = pv::OpenStream(path.c_str(), "a");
    ASSERT_NE(more, nullptr);
    std::fputs("three\n", more);
    std::fclose(more);
    EXPECT_EQ(ReadAll(path), "one\r\ntwo\nthree\n");

    // A reader keeps writers out, and a writer never empties a file that is being read.
    {
        CFile reader(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        EXPECT_EQ(reader.GetLength(), 15u);
        EXPECT_EQ(pv::OpenStream(path.c_str(), "w"), nullptr);
        char bytes[32] = {};
        EXPECT_EQ(reader.Read(bytes, sizeof bytes), 15u);
        EXPECT_EQ(std::string(bytes), "one\r\ntwo\nthree\n");
        EXPECT_EQ(reader.Read(bytes, sizeof bytes), 0u);
    }
    EXPECT_EQ(ReadAll(path), "one\r\ntwo\nthree\n");
}

TEST(WindowsKernel, OpeningWhatIsNotAFileFailsWithItsCause) {
    const std::string folder = TestFolder("open");
    struct Case {
        const char* name;
        std::string path;
        int error;
    };
    const Case cases[] = {
        {"missing", folder + "\\missing.txt", ENOENT},
        {"missing folder", folder + "\\none\\file.txt", ENOENT},
        {"folder", folder, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pv::OpenStream(c.path.c_str(), "r"), nullptr);
        if (c.error != ENOENT) {
            EXPECT_EQ(pv::OpenStream(c.path.c_str(), "w"), nullptr);
            EXPECT_EQ(errno, c.error);
        }
        try {
            CFile file(c.path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
            ADD_FAILURE() << "opened";
        } catch (const pv::FileError& e) {
            // The path and the system's words for the cause.
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            EXPECT_GT(std::string(e.what()).size(), c.path.size() + 12) << e.what();
        }
    }
}

TEST(WindowsKernel, ParentFoldersAreMadeAlongEitherSeparator) {
    const std::string folder = TestFolder("parents");
    // "更新" in code page 936, whose second byte is no separator however it looks.
    const std::string file = folder + "/a\\\xB8\xFC\xD0\xC2/b/file.dat";
    ASSERT_TRUE(pv::CreateParentFolders(file.c_str()));
    EXPECT_TRUE(PathIsDirectoryA((folder + "\\a\\\xB8\xFC\xD0\xC2\\b").c_str()));
    EXPECT_FALSE(PathFileExistsA(file.c_str()));
    EXPECT_TRUE(pv::CreateParentFolders("bare-name.dat"));

    // A file where a folder must go stops it.
    std::FILE* blocker = pv::OpenStream((folder + "\\blocker").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    EXPECT_FALSE(pv::CreateParentFolders((folder + "\\blocker\\x\\file.dat").c_str()));
    EXPECT_FALSE(pv::CreateFolderPath((folder + "\\blocker").c_str()));
    EXPECT_TRUE(pv::CreateFolderPath((folder + "\\c\\d").c_str()));
    EXPECT_TRUE(PathIsDirectoryA((folder + "\\c\\d").c_str()));
}

TEST(WindowsKernel, AFilesIdentityChangesWithItsContentAndNothingElseHasOne) {
    const std::string folder = TestFolder("identity");
    const std::string path = folder + "\\data.bin";
    auto write = [&](const char* text) {
        std::FILE* out = pv::OpenStream(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(text, out);
        std::fclose(out);
    };
    write("first");
    pv::FileIdentity before, again, after;
    ASSERT_TRUE(pv::GetFileIdentity(path, before));
    ASSERT_TRUE(pv::GetFileIdentity(path, again));
    EXPECT_EQ(before, again);
    EXPECT_EQ(before.size, 5u);
    // File times and the clock count alike, so a file's times are never in the future, and
    // both count nanoseconds from 1970: this century's times fit, and a time the file system
    // does not keep is never taken for one.
    const std::int64_t now = pv::FileClockNow();
    EXPECT_LE(before.modified_ns, now);
    EXPECT_GT(before.modified_ns, now - 3'600'000'000'000);
    EXPECT_GT(before.changed_ns, now - 3'600'000'000'000);
    EXPECT_GT(now, 1'577'836'800'000'000'000) << "2020 in nanoseconds from 1970";
    EXPECT_LT(now, 4'102'444'800'000'000'000) << "2100 in nanoseconds from 1970";
    // The digest cache goes by the name of the file system.
    EXPECT_EQ(pv::FileSystemName(path), "NTFS");
    EXPECT_EQ(pv::FileSystemName(folder), "NTFS");
    EXPECT_EQ(pv::FileSystemName(folder + "\\missing"), "");

    write("second!");
    ASSERT_TRUE(pv::GetFileIdentity(path, after));
    EXPECT_EQ(after.size, 7u);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_FALSE(after == before);

    pv::FileIdentity none;
    EXPECT_FALSE(pv::GetFileIdentity(folder, none));
    EXPECT_FALSE(pv::GetFileIdentity(folder + "\\missing", none));
}

TEST(WindowsKernel, PermissionBitsAreNotTheSystemsWay) {
    EXPECT_EQ(pv::GetFileMode(pv::ModulePath().c_str()), -1);
    EXPECT_FALSE(pv::SetFileMode(pv::ModulePath().c_str(), 0755));
}

TEST(WindowsGdiObjects, AnAttachedObjectStandsForItsHandleUntilItLetsGo) {
    CBrush brush;
    ASSERT_TRUE(brush.CreateSolidBrush(RGB(1, 2, 3)));
    const HBRUSH handle = brush;
    EXPECT_EQ(CBrush::FromHandle(handle), &brush);
    EXPECT_EQ(CGdiObject::FromHandle(handle), &brush);

    // Let go: a stand-in takes its place, of the handle's own kind, and never deletes it.
    ASSERT_EQ(brush.Detach(), handle);
    CBrush* standIn = CBrush::FromHandle(handle);
    ASSERT_NE(standIn, nullptr);
    EXPECT_NE(standIn, &brush);
    EXPECT_EQ(standIn->m_hObject, handle);
    EXPECT_EQ(CFont::FromHandle(reinterpret_cast<HFONT>(handle)), nullptr);

    ASSERT_TRUE(DeleteObject(handle));
    EXPECT_EQ(CBrush::FromHandle(handle), nullptr);
}

TEST(WindowsGdiObjects, SelectingAnswersThePreviousObjectAndStockObjectsStayStandIns) {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_EQ(CDC::FromHandle(dc.m_hDC), &dc);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 4, 4));
    CBitmap* previous = dc.SelectObject(&bitmap);
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(pv::gdi::IsStock(previous->m_hObject));
    EXPECT_EQ(dc.GetCurrentBitmap(), &bitmap);
    EXPECT_EQ(dc.SelectObject(previous), &bitmap);

    // A program object attached to a stock object does not become what the handle answers.
    CGdiObject stock;
    ASSERT_TRUE(stock.Attach(GetStockObject(WHITE_BRUSH)));
    EXPECT_NE(CGdiObject::FromHandle(GetStockObject(WHITE_BRUSH)), &stock);
    stock.Detach();
}

TEST(WindowsGdiObjects, KindsFollowTheHandles) {
    struct Case {
        const char* name;
        HGDIOBJ handle;
        pv::gdi::Kind kind;
    };
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    HFONT font =
        CreateFontA(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "SimSun");
    HBRUSH brush = CreateSolidBrush(0);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    const Case cases[] = {
        {"dc", dc, pv::gdi::Kind::Dc},       {"bitmap", bitmap, pv::gdi::Kind::Bitmap},
        {"font", font, pv::gdi::Kind::Font}, {"brush", brush, pv::gdi::Kind::Brush},
        {"pen", pen, pv::gdi::Kind::None},   {"null", nullptr, pv::gdi::Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pv::gdi::KindOf(c.handle), c.kind);
    }
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace
