/*
 * Runs the window layer without a display: it reports shown windows and message boxes as JSON
 * lines on standard error and paints the screen into a bitmap. The first window shown becomes the
 * main one, and its snapshot path leads to a PNG once its tree is painted and again when it is
 * destroyed. Message boxes are answered at once, or, when held, wait in a list until another
 * thread answers them through WaitForMessageBox and AnswerMessageBox. That shared state lives
 * behind one mutex, which is released before painting, composing or dispatching messages.
 */
#include "platform/win32/backend/headless/headless.h"

#include "platform/base/errors.h"
#include "platform/base/json.h"
#include "platform/base/text.h"
#include "platform/win32/gdi/gdi.h"
#include "platform/win32/gdi/png.h"
#include "platform/win32/user/message_box.h"
#include "platform/win32/user/present.h"
#include "platform/win32/user/sysmetrics.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace pv {

namespace {

constexpr COLORREF kDesktop = RGB(58, 110, 165);

// Takes the path and clears the due flag under the lock, then composes and writes without it. The
// flag is cleared first, so a failed write is reported once and not tried again at each Pump.
void WriteSnapshot() {
    std::string path;
    {
        HeadlessState& state = Headless();
        std::lock_guard lock(state.mutex);
        state.snapshotDue = false;
        path = state.snapshotPath;
    }
    HBITMAP screen = ComposeScreen();
    try {
        WritePng(screen, path);
    } catch (const FileError& e) {
        WriteErrorLine(std::string("cannot write the snapshot: ") + e.what());
    }
    DeleteObject(screen);
}

class HeadlessBackend final : public Backend {
public:
    const char* Name() const override { return "headless"; }
    SIZE ScreenSize() const override { return SIZE{kScreenWidth, kScreenHeight}; }

    void Pump(MessageQueue& queue) override {
        HWND main;
        {
            HeadlessState& state = Headless();
            std::lock_guard lock(state.mutex);
            if (!state.snapshotDue) {
                return;
            }
            main = state.mainWindow;
        }
        // While the tree is not fully painted, snapshotDue stays set and a later Pump tries again.
        if (TreePaintedFor(main, queue)) {
            WriteSnapshot();
        }
    }
    void Wait(MessageQueue& queue, std::unique_lock<std::mutex>& lock) override {
        SleepOnQueue(queue, lock);
    }
    void Wake(MessageQueue& queue) override { WakeQueueSleepers(queue); }

    void Shown(HWND hwnd) override {
        char cls[256];
        GetClassNameA(hwnd, cls, sizeof cls);
        int length = GetWindowTextLengthA(hwnd);
        // The extra character is room for the terminator: a title of 3 bytes gets a buffer of 4,
        // and the resize to the returned 3 drops it again.
        std::string title(static_cast<std::size_t>(length) + 1, '\0');
        title.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, title.data(), length + 1)));
        WriteErrorLine("{\"event\":\"shown\",\"class\":" + JsonText(cls) +
                       ",\"title\":" + JsonText(title) + "}");
        HeadlessState& state = Headless();
        std::lock_guard lock(state.mutex);
        if (!state.mainWindow) {
            state.mainWindow = hwnd;
            const char* path = std::getenv("PELLUVAR_SNAPSHOT");
            state.snapshotPath = path ? path : "";
            // An unset variable and an empty one both mean no snapshot, here and in Destroying.
            state.snapshotDue = !state.snapshotPath.empty();
        }
    }
    void Hidden(HWND) override {}
    void Destroying(HWND hwnd) override {
        {
            HeadlessState& state = Headless();
            std::lock_guard lock(state.mutex);
            if (hwnd != state.mainWindow || state.snapshotPath.empty()) {
                return;
            }
        }
        // Pending painting is finished first, so the last snapshot shows the window's final
        // content. It goes to the same path as the one from Pump.
        FinishPainting(hwnd);
        WriteSnapshot();
    }
    void Present(HWND) override {}

    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       UINT type) override {
        WriteErrorLine("{\"event\":\"messagebox\",\"caption\":" + JsonText(caption) +
                       ",\"text\":" + JsonText(text) + ",\"type\":" + std::to_string(type) + "}");
        HeadlessState& state = Headless();
        int id;
        {
            std::lock_guard lock(state.mutex);
            if (!state.holdBoxes) {
                return FirstButton(type);
            }
            id = state.nextBoxId++;
            // An answer of -1 marks the box as open. The queue is kept with it so that
            // AnswerMessageBox can wake this thread out of GetMessageA.
            state.boxes.push_back(HeadlessState::OpenBox{
                MessageBoxInfo{id, owner, text, caption, type}, -1, ThreadQueue()});
            state.boxOpened.notify_all();
        }
        int answer = 0;
        ModalLoopScope modal;
        for (;;) {
            {
                // The answer is checked before each wait, so one given before the loop first
                // blocks is not missed. The box is looked up afresh by id, since other boxes may
                // come and go between passes and invalidate an iterator. The lock ends with this
                // block because dispatched window procedures may open a box themselves.
                std::lock_guard lock(state.mutex);
                auto it = std::find_if(state.boxes.begin(), state.boxes.end(),
                                       [&](const auto& b) { return b.info.id == id; });
                if (it->answer >= 0) {
                    answer = it->answer;
                    state.boxes.erase(it);
                    break;
                }
            }
            MSG m;
            if (!GetMessageA(&m, nullptr, 0, 0)) {
                // The quit message is posted again for the loop outside this one. The box is
                // withdrawn unanswered and the call returns 0.
                PostQuitMessage(static_cast<int>(m.wParam));
                std::lock_guard lock(state.mutex);
                std::erase_if(state.boxes, [&](const auto& b) { return b.info.id == id; });
                break;
            }
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        return answer;
    }
};

// Writes the one, two or three byte form, so code must not exceed 0xFFFF. For example 0xFFFD
// becomes EF BF BD.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

// Affects boxes opened from now on; those already waiting still need an answer.
void HoldMessageBoxes(bool hold) {
    HeadlessState& state = Headless();
    std::lock_guard lock(state.mutex);
    state.holdBoxes = hold;
}

// Fills box with the oldest unanswered one, or leaves it alone when the time runs out. The box
// stays listed, so asking again before answering gives the same one.
bool WaitForMessageBox(MessageBoxInfo& box, int seconds) {
    HeadlessState& state = Headless();
    std::unique_lock lock(state.mutex);
    auto open = [&] {
        return std::any_of(state.boxes.begin(), state.boxes.end(),
                           [](const auto& b) { return b.answer < 0; });
    };
    if (!state.boxOpened.wait_for(lock, std::chrono::seconds(seconds), open)) {
        return false;
    }
    for (const auto& b : state.boxes) {
        if (b.answer < 0) {
            box = b.info;
            return true;
        }
    }
    return false;
}

// The answer must be 0 or more, as negative values mean still open. The first answer stands: a
// second one, or an unknown id, returns false.
bool AnswerMessageBox(int id, int answer) {
    HeadlessState& state = Headless();
    std::shared_ptr<MessageQueue> queue;
    {
        std::lock_guard lock(state.mutex);
        for (auto& b : state.boxes) {
            if (b.info.id == id && b.answer < 0) {
                b.answer = answer;
                queue = b.queue;
            }
        }
    }
    if (!queue) {
        return false;
    }
    // Wakes the box's loop, which then sees its answer.
    NudgeQueue(queue);
    return true;
}

HeadlessState& Headless() {
    // Not destroyed at exit, so code running during static destruction can still use it.
    static HeadlessState* state = new HeadlessState;
    return *state;
}

std::unique_ptr<Backend> MakeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

std::string JsonText(std::string_view gbk) {
    std::string utf8;
    try {
        utf8 = GbkToUtf8(gbk);
    } catch (const TextError&) {
        // Bytes that are not code page 936 still make a line a reader can parse.
        for (unsigned char c : gbk) {
            // The whole text falls back, not just the bad part: ASCII is kept and each byte from
            // 0x80 up becomes its own U+FFFD.
            AppendUtf8(utf8, c < 0x80 ? c : 0xFFFD);
        }
    }
    return JsonString(utf8);
}

void WriteErrorLine(const std::string& line) {
    std::string whole = line + "\n";
    const char* p = whole.data();
    std::size_t left = whole.size();
    while (left > 0) {
        // A write may take part of the line, so the loop goes on from where it stopped. On failure
        // the rest is dropped.
        ssize_t n = ::write(2, p, left);
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

COLORREF ScreenPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) {
        return CLR_INVALID;
    }
    ScreenLayer layer;
    if (!LayerAt(POINT{x, y}, layer) || !layer.surface) {
        return kDesktop;
    }
    PixelView view = BitmapPixels(layer.surface);
    int sx = x - layer.origin.x;
    int sy = y - layer.origin.y;
    if (sx >= view.width || sy >= view.height) {
        return RGB(0, 0, 0);
    }
    std::uint32_t p = view.pixels[static_cast<std::size_t>(sy) * view.width + sx];
    // Surface words hold red in the high colour byte, a COLORREF in the low one: 0x003A6EA5 gives
    // RGB(58, 110, 165).
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

// The caller owns the returned bitmap and must delete it, as WriteSnapshot does.
HBITMAP ComposeScreen() {
    HBITMAP screen = CreateCompatibleBitmap(nullptr, kScreenWidth, kScreenHeight);
    PixelView to = BitmapPixels(screen);
    // A COLORREF cannot be stored as it is: kDesktop is 0x00A56E3A, and the pixel word must be
    // 0x003A6EA5.
    const std::uint32_t desktop = (static_cast<std::uint32_t>(GetRValue(kDesktop)) << 16) |
                                  (static_cast<std::uint32_t>(GetGValue(kDesktop)) << 8) |
                                  GetBValue(kDesktop);
    std::fill(to.pixels, to.pixels + static_cast<std::size_t>(to.width) * to.height, desktop);
    std::vector<ScreenLayer> layers = ScreenLayers();
    // Bottom up, so upper windows cover lower ones.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        if (!layer->surface) {
            continue;
        }
        const POINT at = layer->origin;
        PixelView from = BitmapPixels(layer->surface);
        for (int y = 0; y < from.height; ++y) {
            int ty = at.y + y;
            if (ty < 0 || ty >= to.height) {
                continue;
            }
            for (int x = 0; x < from.width; ++x) {
                int tx = at.x + x;
                // Layers may reach past the screen's edges: with an origin at x = -10 and a width
                // of 100, columns 10 to 99 land on 0 to 89.
                if (tx >= 0 && tx < to.width) {
                    to.pixels[static_cast<std::size_t>(ty) * to.width + tx] =
                        from.pixels[static_cast<std::size_t>(y) * from.width + x];
                }
            }
        }
    }
    return screen;
}

} // namespace pv
