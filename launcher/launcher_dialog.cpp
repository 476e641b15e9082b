#include "launcher/launcher_dialog.h"

#include "platform/base/text.h"
#include "platform/win32/gdi/resource.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/path.h"
#include "platform/win32/kernel/shell.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr char kUpdaterArgument[] = "6000Quenloft";

// The texts of the failures the shell names; every other value up to 31 gets the same form
// with the platform's meaning of the code, so the box is never empty.
const char* FailureMeaning(int value) {
    switch (value) {
    case 0:
        return "内存不足";
    case 1:
        return "功能无效";
    case 2:
        return "文件名错误";
    case 3:
        return "路径名错误";
    case 4:
        return "打开的文件过多";
    case 5:
        return "拒绝访问";
    case 6:
        return "句柄无效";
    case 7:
        return "存储控制块已损坏";
    case 8:
        return "内存不足";
    case 9:
        return "存储控制块地址无效";
    case 10:
        return "环境错误";
    case 11:
        return "EXE 文件无效";
    case 12:
        return "访问码无效";
    case 13:
        return "数据无效";
    case 14:
        return "存储空间不足";
    case 15:
        return "找不到指定的驱动器";
    case 16:
        return "无法删除目录";
    case 17:
        return "无法将文件移到不同的磁盘驱动器";
    case 18:
        return "没有更多文件";
    case 19:
        return "介质受写入保护";
    case 20:
        return "找不到指定的设备";
    case 21:
        return "设备未就绪";
    case 22:
        return "设备不识别此命令";
    case 23:
        return "数据错误";
    case 24:
        return "命令长度不正确";
    case 25:
        return "驱动器找不到磁盘上的特定区域或磁道";
    case 26:
        return "EXE 发生共享错误";
    case 27:
        return "EXE 文件名不完全或无效";
    case 28:
        return "EXE 超时";
    case 29:
        return "DDE 事务失败";
    case 30:
        return "正在处理其他 DDE 事务而不能完成该 DDE 事务";
    case 31:
        return "没有相关联的应用程序";
    default:
        return nullptr;
    }
}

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
    const char* meaning = FailureMeaning(value);
    if (meaning == nullptr)
        return {};
    char text[256];
    std::snprintf(text, sizeof text, "安装包启动更新重新失败,%s,错误代码 %d", meaning, value);
    return text;
}

LauncherDialog::LauncherDialog()
    : CDialog(IDD), m_hIcon(LoadIconA(nullptr, MAKEINTRESOURCEA(128))) {}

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

    char updater[MAX_PATH] = {};
    std::snprintf(updater, sizeof updater, "%sPelluvar.exe", folder);

    const auto value = static_cast<int>(reinterpret_cast<std::intptr_t>(
        ShellExecuteA(nullptr, "open", updater, kUpdaterArgument, nullptr, SW_SHOW)));
    if (value <= 31)
        AfxMessageBox(LaunchFailureText(value).c_str(), MB_OK);

    DestroyWindow();
    return TRUE;
}
