// What the programs rely on from the toolchain and from Wine before any of their own code
// runs on Windows: std::thread from the posix thread model, and code page 936 as the ANSI
// code page, which tools/windows/wine-run selects through LC_CTYPE.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(WindowsToolchain, ThreadsRun) {
    std::atomic<int> sum = 0;
    std::thread a([&] { sum += 1; });
    std::thread b([&] { sum += 2; });
    a.join();
    b.join();
    EXPECT_EQ(sum.load(), 3);
}

TEST(WindowsToolchain, AnsiCodePageIs936) {
    EXPECT_EQ(GetACP(), 936u);
}

std::wstring Widen(UINT codePage, const std::string& bytes) {
    std::wstring wide(bytes.size(), L'\0');
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                static_cast<int>(bytes.size()), wide.data(),
                                static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n : 0);
    return wide;
}

// The bytes are spelt out so that the test does not depend on the execution character set.
TEST(WindowsToolchain, CodePagesConvert) {
    struct Case {
        UINT codePage;
        std::string bytes;
        std::wstring wide;
    };
    const Case cases[] = {
        {936, "\xB8\xFC\xD0\xC2", L"\u66F4\u65B0"},                                // 更新
        {CP_ACP, "\xD7\xBC\xB1\xB8\xCF\xC2\xD4\xD8", L"\u51C6\u5907\u4E0B\u8F7D"}, // 准备下载
        {CP_UTF8, "\xE6\x9B\xB4\xE6\x96\xB0", L"\u66F4\u65B0"},
        {936, "Build", L"Build"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Widen(c.codePage, c.bytes), c.wide) << "code page " << c.codePage;
    }
}

} // namespace
