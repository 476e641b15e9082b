/*
 * Checks message boxes without a screen: each one shown is written to standard error as a line of
 * JSON and, unless boxes are held, answered at once with its first button. The first test compares
 * answers and captured lines on a single thread. The second holds the boxes and uses three
 * threads: a worker blocks in the box, a tester inspects and answers it, and the main thread runs
 * the owner's message loop. That loop must run while the others work, because the tester sends the
 * owner a message and waits for the reply.
 */
#include "platform/framework/framework.h"
#include "platform/win32/backend/headless/headless.h"
#include "tests/support/test_support.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

// Message boxes of the headless backend, as the class library and the programs show them.
namespace {

// Standard error, captured around one call.
template <typename F> std::string CaptureErrors(F f) {
    pvtest::TempDir dir;
    std::string path = (dir / "err").string();
    // Text still buffered from before belongs to the old destination, so it is flushed before
    // descriptor 2 is redirected.
    fflush(stderr);
    // Keeps the real standard error open under another number, so it can be put back after the
    // call.
    int saved = ::dup(2);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    // Must come before the descriptor is restored, or buffered output of the call would miss the
    // file.
    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return pvtest::ReadFile(path);
}

// A char8_t literal is UTF-8 whatever the compiler's narrow character set, but does not convert to
// std::string by itself. Reading its bytes as char is allowed.
std::string U8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

TEST(MessageBoxes, HeadlessBoxesAreWrittenAsJsonAndAnsweredWithTheFirstButton) {
    HWND owner = pvtest::MakeWindow({}, WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
    CWnd window;
    window.Attach(owner);
    // `type` is the sum of the flags: MB_YESNO 4 plus MB_ICONSTOP 16 gives 20. AfxMessageBox
    // without flags gives 48, the exclamation icon, and a box without a caption takes the
    // program's name.
    struct Case {
        std::function<int()> show;
        int answer;
        std::string line;
    } cases[] = {
        {[] { return MessageBoxA(nullptr, "下载 a 文件失败", "更新失败", MB_ICONINFORMATION); },
         IDOK,
         U8(u8R"({"event":"messagebox","caption":"更新失败","text":"下载 a 文件失败","type":64})")},
        {[] { return AfxMessageBox("大厅传参错误"); }, IDOK,
         U8(u8R"({"event":"messagebox","caption":"platform_tests","text":"大厅传参错误","type":48})")},
        {[] { return AfxMessageBox("x", MB_YESNO | MB_ICONSTOP); }, IDYES,
         R"({"event":"messagebox","caption":"platform_tests","text":"x","type":20})"},
        {[&] { return window.MessageBox("q\"", nullptr, MB_RETRYCANCEL); }, IDRETRY,
         R"({"event":"messagebox","caption":"platform_tests","text":"q\"","type":5})"},
        {[&] { return window.MessageBox("t", "c", MB_ABORTRETRYIGNORE); }, IDABORT,
         R"({"event":"messagebox","caption":"c","text":"t","type":2})"},
    };
    for (const Case& c : cases) {
        int answer = 0;
        std::string out = CaptureErrors([&] { answer = c.show(); });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(out, c.line + "\n");
    }
    EXPECT_TRUE(IsWindowEnabled(owner));
    window.Detach();
    DestroyWindow(owner);
    std::string out = CaptureErrors([&] { EXPECT_EQ(MessageBoxA(owner, "t", "c", MB_OK), 0); });
    EXPECT_EQ(out, "") << "a box whose owner is gone is not shown";
}

TEST(MessageBoxes, ABoxFromAWorkerDisablesItsOwnerWhileTheOwnerKeepsWorking) {
    // Without this the box would be answered immediately, and the tester would have no time to
    // look at the owner while it is open.
    pv::HoldMessageBoxes(true);
    std::atomic<int> sentHandled{0};
    HWND owner = pvtest::MakeWindow(
        [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_USER + 1) {
                // The new count is also the reply, so the sender gets 1 if this was the first such
                // message.
                return ++sentHandled;
            }
            if (msg == WM_USER + 2) {
                PostQuitMessage(0);
                return 0;
            }
            return std::nullopt;
        },
        WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
    HWND child = pvtest::MakeWindow({}, WS_CHILD | WS_VISIBLE, {0, 0, 5, 5}, owner, 2);
    auto worker = std::async(std::launch::async, [&] {
        int answer = MessageBoxA(child, "text", "caption", MB_OKCANCEL);
        // Posted only after the box has returned. It makes the owner quit the main thread's loop,
        // which would otherwise wait forever.
        PostMessageA(owner, WM_USER + 2, 0, 0);
        return answer;
    });
    auto tester = std::async(std::launch::async, [&] {
        pv::MessageBoxInfo box;
        EXPECT_TRUE(pv::WaitForMessageBox(box, 60));
        EXPECT_EQ(box.owner, owner); // the top-level window of the child it was given
        EXPECT_EQ(box.caption, "caption");
        EXPECT_FALSE(IsWindowEnabled(owner));
        // The owner's thread still answers what is sent to it.
        EXPECT_EQ(SendMessageA(owner, WM_USER + 1, 0, 0), 1);
        EXPECT_TRUE(pv::AnswerMessageBox(box.id, IDCANCEL));
        // A box takes one answer; the second is refused and the worker still gets IDCANCEL.
        EXPECT_FALSE(pv::AnswerMessageBox(box.id, IDOK));
    });
    MSG m;
    // The loop runs inside the capture because the worker's box writes its line while the loop is
    // running.
    std::string out = CaptureErrors([&] {
        while (GetMessageA(&m, nullptr, 0, 0)) {
            DispatchMessageA(&m);
        }
    });
    tester.get();
    EXPECT_EQ(worker.get(), IDCANCEL);
    EXPECT_EQ(out,
              "{\"event\":\"messagebox\",\"caption\":\"caption\",\"text\":\"text\",\"type\":1}\n");
    EXPECT_TRUE(IsWindowEnabled(owner));
    pv::HoldMessageBoxes(false);

    // The owner's thread no longer runs its loop: the box returns at once.
    EXPECT_FALSE(pv::IsWindowThreadListening(owner));
    auto late = std::async(std::launch::async, [&] { return MessageBoxA(owner, "t", "c", MB_OK); });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(late.get(), 0);
    DestroyWindow(owner);
}

} // namespace
