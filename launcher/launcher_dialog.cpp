#include "launcher/launcher_dialog.h"

#include "platform/base/text.h"
#include "platform/win32/gdi/resource.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/path.h"
#include "platform/win32/kernel/shell.h"
#include "product/product.h"
#include "product/texts.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>

namespace {

// The executable's path; empty when it cannot be read, which leaves the updater to be
// looked for in the current folder.
std::string OwnPath() {
    try {
        return pv::ModulePath();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::string LaunchFailureText(int value) {
    if (value < 0 || value >= static_cast<int>(std::size(texts::kShellFailures)))
        return {};
    return texts::Fill(texts::kLaunchFailed, {texts::kShellFailures[value], std::to_string(value)});
}

LauncherDialog::LauncherDialog()
    : CDialog(IDD), m_hIcon(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(128))) {}

BOOL LauncherDialog::OnInitDialog() {
    CDialog::OnInitDialog();

    // The folder is the directory of the executable's path, whatever the length of its
    // extension.
    char folder[MAX_PATH] = {};
    const std::string own = pv::MbCut(OwnPath(), MAX_PATH - 1);
    own.copy(folder, own.size());
    PathRemoveFileSpecA(folder);
    PathAddBackslashA(folder);
    SetCurrentDirectoryA(folder);

    // Joined whole: a name cut to MAX_PATH could start some other program, while the whole
    // name that is too long fails to start and says so.
    const std::string updater = std::string(folder) + product::kUpdaterExe;

    const auto value = static_cast<int>(reinterpret_cast<std::intptr_t>(ShellExecuteA(
        nullptr, "open", updater.c_str(), product::kLauncherArgument, nullptr, SW_SHOW)));
    if (value <= 31)
        AfxMessageBox(LaunchFailureText(value).c_str(), MB_OK);

    DestroyWindow();
    return TRUE;
}
