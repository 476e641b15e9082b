#include "launcher/launcher_dialog.h"

#include "platform/base/text.h"
#include "platform/win32/gdi/resource.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/path.h"
#include "platform/win32/kernel/shell.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>

namespace {

constexpr char kUpdaterArgument[] = "6000Quenloft";

// The texts of the failures the shell names, by the value it answers with; every other value
// up to 31 gets the same form with the platform's meaning of the code, so the box is never empty.
constexpr const char* kFailureMeanings[] = {
    "内存不足",                                   // 0
    "功能无效",                                   // 1
    "文件名错误",                                 // 2
    "路径名错误",                                 // 3
    "打开的文件过多",                             // 4
    "拒绝访问",                                   // 5
    "句柄无效",                                   // 6
    "存储控制块已损坏",                           // 7
    "内存不足",                                   // 8
    "存储控制块地址无效",                         // 9
    "环境错误",                                   // 10
    "EXE 文件无效",                               // 11
    "访问码无效",                                 // 12
    "数据无效",                                   // 13
    "存储空间不足",                               // 14
    "找不到指定的驱动器",                         // 15
    "无法删除目录",                               // 16
    "无法将文件移到不同的磁盘驱动器",             // 17
    "没有更多文件",                               // 18
    "介质受写入保护",                             // 19
    "找不到指定的设备",                           // 20
    "设备未就绪",                                 // 21
    "设备不识别此命令",                           // 22
    "数据错误",                                   // 23
    "命令长度不正确",                             // 24
    "驱动器找不到磁盘上的特定区域或磁道",         // 25
    "EXE 发生共享错误",                           // 26
    "EXE 文件名不完全或无效",                     // 27
    "EXE 超时",                                   // 28
    "DDE 事务失败",                               // 29
    "正在处理其他 DDE 事务而不能完成该 DDE 事务", // 30
    "没有相关联的应用程序",                       // 31
};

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
    if (value < 0 || value >= static_cast<int>(std::size(kFailureMeanings)))
        return {};
    const char* meaning = kFailureMeanings[value];
    char text[256];
    std::snprintf(text, sizeof text, "安装包启动更新重新失败,%s,错误代码 %d", meaning, value);
    return text;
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
    const std::string updater = std::string(folder) + "Pelluvar.exe";

    const auto value = static_cast<int>(reinterpret_cast<std::intptr_t>(
        ShellExecuteA(nullptr, "open", updater.c_str(), kUpdaterArgument, nullptr, SW_SHOW)));
    if (value <= 31)
        AfxMessageBox(LaunchFailureText(value).c_str(), MB_OK);

    DestroyWindow();
    return TRUE;
}
