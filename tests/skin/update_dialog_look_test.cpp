// The update dialog itself: its template, its skinned controls and its background handlers,
// driven by its own notification handler (looked_at_update_dialog.h says what of its set-up
// runs).
#include "platform/win32/gdi/png.h"
#include "skin_test_support.h"
#include "tests/skin/looked_at_update_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace skintest;

namespace {

// The dialog as it should look: the background, each bar's fill up to its right end (0 for
// none), and each button's frame.
Image Expected(HWND dialog, int fileRight, int totalRight, int cancelFrame) {
    Image out = ResourceImage(kBackgroundBitmap);
    const Image fill = ResourceImage(kFillBitmap);
    auto draw = [&](const Image& from, int fx, int fy, int w, int h, const CRect& at, int dx,
                    int dy) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                out.pixels[static_cast<std::size_t>(at.top + dy + y) * out.width + at.left + dx +
                           x] = from.At(fx + x, fy + y);
            }
        }
    };
    const std::pair<int, int> bars[] = {{kFileBar, fileRight}, {kTotalBar, totalRight}};
    for (auto [id, right] : bars) {
        const CRect at = RectInParent(::GetDlgItem(dialog, id));
        if (right > 2) {
            draw(fill, 0, 0, std::min(right - 2, fill.width),
                 std::min(at.Height() - 2, fill.height), at, 2, 1);
        }
    }
    const Image cancel = ResourceImage(kCancelStrip);
    const Image minimise = ResourceImage(kMinimiseStrip);
    draw(cancel, cancelFrame * 64, 0, 64, 23, RectInParent(::GetDlgItem(dialog, kCancel)), 0, 0);
    draw(minimise, 0, 0, 32, 22, RectInParent(::GetDlgItem(dialog, kMinimise)), 0, 0);
    return out;
}

int Mismatches(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        n += a.pixels[i] != b.pixels[i];
    }
    return n;
}

std::string ReferencePicture() {
    return std::string(std::getenv("PELLUVAR_TESTS")) + "/skin/data/update_dialog_download.png";
}

// The bars then fill 211 and 193 pixels: 351 x 351 / 585 and 351 x 1074 / 1953, rounded.
void HalfwayThroughADownload(LookedAtUpdateDialog& dialog) {
    dialog.NotifyHalfwayThroughADownload();
    pvtest::PumpUntilIdle();
}

} // namespace

TEST(UpdateDialogLook, AtTheStartItIsItsBackgroundWithItsTwoButtons) {
    LookedAtUpdateDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_UPDATE_DIALOG));
    pvtest::PumpUntilIdle();
    CRect window;
    dialog.GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 368);
    EXPECT_EQ(window.Height(), 91);
    EXPECT_EQ(Mismatches(WindowPixels(dialog), Expected(dialog, 0, 0, 0)), 0);
}

// The reference picture under tests/skin/data is this render; after the images are redrawn,
// PELLUVAR_WRITE_REFERENCE=1 makes the test write it anew.
TEST(UpdateDialogLook, DuringADownloadTheBarsShowTheFillAndANewFileStartsEmpty) {
    LookedAtUpdateDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_UPDATE_DIALOG));
    HalfwayThroughADownload(dialog);
    const Image during = Expected(dialog, 211, 193, 0);
    EXPECT_EQ(Mismatches(WindowPixels(dialog), during), 0);

    const std::string reference = ReferencePicture();
    if (std::getenv("PELLUVAR_WRITE_REFERENCE")) {
        pv::WritePng(pv::PixelView{during.width, during.height,
                                   const_cast<std::uint32_t*>(during.pixels.data())},
                     reference);
    }
    HBITMAP picture = pv::ReadPng(reference);
    EXPECT_EQ(Mismatches(WindowPixels(dialog), FromBitmap(picture)), 0)
        << "the dialog no longer looks like " << reference;
    DeleteObject(picture);

    // The next file: its bar starts again from nothing, the overall bar stays.
    dialog.UpdateNotify(0, 900000, NotifyFileSize, "next.dat");
    pvtest::PumpUntilIdle();
    EXPECT_EQ(Mismatches(WindowPixels(dialog), Expected(dialog, 0, 193, 0)), 0);

    // After the downloads the Cancel button is disabled and shows its fourth frame.
    dialog.UpdateNotify(900000, 2000000, NotifyProgress, "next.dat");
    dialog.UpdateNotify(0, 0, NotifyDownloadsDone, nullptr);
    pvtest::PumpUntilIdle();
    EXPECT_EQ(Mismatches(WindowPixels(dialog), Expected(dialog, 351, 351, 3)), 0);
}

TEST(UpdateDialogLook, MinimisedAndRestoredItLooksAsBefore) {
    LookedAtUpdateDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_UPDATE_DIALOG));
    HalfwayThroughADownload(dialog);

    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(kMinimise, BN_CLICKED), 0);
    ASSERT_TRUE(dialog.IsIconic());
    // Painted while minimised (the platform itself does not), the dialog draws its icon.
    dialog.SendMessage(WM_PAINT);
    EXPECT_EQ(reinterpret_cast<HICON>(dialog.SendMessage(WM_QUERYDRAGICON)),
              LoadIconA(nullptr, MAKEINTRESOURCEA(kIcon)));

    dialog.ShowWindow(SW_RESTORE);
    pvtest::PumpUntilIdle();
    EXPECT_EQ(Mismatches(WindowPixels(dialog), Expected(dialog, 211, 193, 0)), 0);
}
