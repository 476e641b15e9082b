#include "updater/app/update_dialog.h"

#include "platform/win32/gdi/resource.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/profile.h"
#include "platform/win32/kernel/shell.h"
#include "updater/app/command_checks.h"
#include "updater/app/lobby_window.h"
#include "updater/app/message_box_type.h"
#include "updater/app/update_address.h"
#include "updater/engine/lobby.h"
#include "updater/log/executable.h"
#include "updater/log/update_log.h"
#include "updater/res/resource_ids.h"

#include <cstdio>

#ifndef PELLUVAR_DOWNLOAD_SITE
#error "PELLUVAR_DOWNLOAD_SITE names the product's download site (a CMake cache variable)"
#endif

namespace {

// WM_APP + 1: the worker asks the window's own thread to start the lobby again, so that a
// window destroyed meanwhile starts nothing.
constexpr UINT kStartLobbyMessage = 0x8000 + 1;
// WM_APP + 2: the lobby has closed its window, and the downloads may start.
constexpr UINT kLobbyClosedMessage = 0x8000 + 2;

// The caption of the download failure's message when the own INI file sets none.
constexpr char kDefaultErrorMsg[] = "更新失败，请到" PELLUVAR_DOWNLOAD_SITE "下载最新版本";

// A value of the own INI file, through the application's profile (a buffer of 4096).
std::string OwnSetting(const char* section, const char* key, const char* default_value) {
    return AfxGetApp()->GetProfileString(section, key, default_value);
}

} // namespace

IMPLEMENT_DYNAMIC(UpdateDialog, CDialog)

BEGIN_MESSAGE_MAP(UpdateDialog, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_QUERYDRAGICON()
ON_MESSAGE(WM_TRANSPARENTBKGND, OnTransparentBkgnd)
ON_WM_MOUSEMOVE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_BN_CLICKED(IDCANCEL, OnCancelCommand)
ON_BN_CLICKED(IDC_MINIMISE, OnMinimiseCommand)
ON_MESSAGE(kStartLobbyMessage, OnStartLobby)
ON_MESSAGE(kLobbyClosedMessage, OnLobbyClosed)
END_MESSAGE_MAP()

UpdateDialog::UpdateDialog()
    : CDialog(IDD_UPDATE_DIALOG), m_lobby(std::make_shared<WindowLobby>()) {
    m_engine.SetLobby(m_lobby.get());
    m_hIcon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    m_bmpBackground.LoadBitmap(IDB_BACKGROUND);
}

UpdateDialog::~UpdateDialog() {
    // The worker may still be downloading or installing; it must be gone before anything it
    // reaches, this dialog included, is.
    m_lobbyWait.Stop();
    m_engine.Shutdown();
    if (m_hWnd)
        DestroyWindow();
    LogRunEnd();
}

void UpdateDialog::LogRunEnd() {
    if (!m_bLogOpen)
        return;
    std::string line = m_strRunEnd;
    if (line.empty() && m_engine.GetInstalledCount() >= 0) {
        line = "已安装 " + std::to_string(m_engine.GetInstalledCount()) + " 个文件";
        if (m_engine.GetLeftOutCount() > 0)
            line += "，有 " + std::to_string(m_engine.GetLeftOutCount()) + " 个文件未能安装";
    } else if (line.empty()) {
        switch (m_engine.GetState()) {
        case NotifyFailed:
            line = "下载失败：" + m_engine.GetFailureText();
            break;
        case NotifyCancelled:
            line = "已取消";
            break;
        default:
            line = m_hWndWorker ? "窗口在更新完成前关闭" : "窗口在大厅关闭前关闭，未开始下载";
            break;
        }
    }
    Log("运行结束：" + line);
}

void UpdateDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    m_btnCancel.m_nBitmapId = IDB_CANCEL_STRIP;
    m_btnMinimise.m_nBitmapId = IDB_MINIMISE_STRIP;
    DDX_Control(dx, IDC_FILE_PROGRESS, m_pgsFile);
    DDX_Control(dx, IDC_TOTAL_PROGRESS, m_pgsTotal);
    DDX_Control(dx, IDC_STATUS_FIRST, m_stcStatusFirst);
    DDX_Control(dx, IDC_STATUS_SECOND, m_stcStatusSecond);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_MINIMISE, m_btnMinimise);
}

BOOL UpdateDialog::OnInitDialog() {
    CDialog::OnInitDialog();

    ReadLobbySettings();
    NameWindowAndOpenLog();
    m_bLogOpen = true;

    const char* command_line = AfxGetApp()->m_lpCmdLine;
    // Set first: the guard closes the window itself.
    m_strRunEnd = "未开始更新";
    if (!GuardCommandLine(this, command_line))
        return FALSE;

    const UpdateSource source = OpenEngine();
    ApplyLook();

    SetCurrentDirectoryA(m_strInstallFolder.c_str());

    if (ParseUpdateCommand(command_line, m_engine) == 0) {
        SendMessage(WM_CLOSE);
        return FALSE;
    }

    if (!FetchManifest(source)) {
        m_strRunEnd = m_bCheckShowedBox ? "清单检查失败" : "不需要更新";
        PostMessage(WM_CLOSE);
        return TRUE;
    }
    m_strRunEnd.clear();

    CloseLobbyOrStartDownloads();
    return TRUE;
}

void UpdateDialog::ReadLobbySettings() {
    // "login.ini" belongs to the lobby, which starts the updater from its own folder.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    // A path buffer's worth, as the platform's paths are.
    const std::string login_ini = (std::string(current) + "\\login.ini").substr(0, MAX_PATH - 1);
    GetPrivateProfileStringA("server1", "name", "休闲棋牌平台", m_szPlatformName, 255,
                             login_ini.c_str());
    GetPrivateProfileStringA("server1", "UpdateIp", "127.0.0.1", m_szUpdateHost, 255,
                             login_ini.c_str());
}

void UpdateDialog::NameWindowAndOpenLog() {
    SetWindowText((std::string(m_szPlatformName) + "更新中……").c_str());
    UpdateLog::Instance().Open(m_szPlatformName);
}

UpdateDialog::UpdateSource UpdateDialog::OpenEngine() {
    m_strInstallFolder = ExecutableFolder();

    const std::string site = OwnSetting("Download", "site1", m_szUpdateHost);
    const std::string temp_dir = OwnSetting("Setup", "TempDir", "Update");
    UpdateSource source;
    // The publisher's public key; without one the manifest is taken unsigned.
    source.manifest_key = OwnSetting("Security", "ManifestKey", "");
    source.base_address = UpdateBaseAddress(site);
    m_engine.Open(this, source.base_address.c_str(), (m_strInstallFolder + temp_dir).c_str(),
                  m_strInstallFolder.c_str(), AfxGetApp()->m_pszProfileName);
    return source;
}

void UpdateDialog::ApplyLook() {
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_stcStatusFirst.m_clrText = RGB(255, 255, 255);
    m_stcStatusSecond.m_clrText = RGB(255, 255, 255);

    BITMAP bitmap;
    m_bmpBackground.GetBitmap(&bitmap);
    SetWindowPos(nullptr, 0, 0, bitmap.bmWidth, bitmap.bmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

bool UpdateDialog::FetchManifest(const UpdateSource& source) {
    const std::string manifest = ManifestAddress(source.base_address, m_engine.ManifestName);
    if (CheckManifest(manifest.c_str(), *this, source.manifest_key) == 0) {
        Log("不需要更新直接退出");
        return false;
    }

    char line[64];
    std::snprintf(line, sizeof line, "更新ID为：%d ", m_engine.UpdateId);
    Log(line);
    return true;
}

void UpdateDialog::CloseLobbyOrStartDownloads() {
    // The lobby closes its window in answer; the wait has no limit, but it runs beside the
    // dialog, which stays painted and can be cancelled or closed meanwhile.
    if (IsLobbyUpdate(m_engine.UpdateId)) {
        m_lobbyWait.Start(m_lobby, m_hWnd, kLobbyClosedMessage);
        return;
    }
    StartDownloads();
}

void UpdateDialog::StartDownloads() {
    ReadyBars();
    m_hWndWorker = m_hWnd;
    m_engine.Start();
}

void UpdateDialog::ReadyBars() {
    m_pgsTotal.SendMessage(PBM_SETRANGE32, 0, static_cast<LPARAM>(m_nTotalBytes >> 10));
    // The skinned bars drop their border when their frame is recomputed; the size is unused.
    m_pgsFile.SetWindowPos(nullptr, 0, 0, 326, 13,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    m_pgsTotal.SetWindowPos(nullptr, 0, 0, 326, 13,
                            SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    UpdateWindow();
}

LRESULT UpdateDialog::OnLobbyClosed(WPARAM, LPARAM) {
    if (!m_lobbyWait.IsWaiting())
        return 0;
    m_lobbyWait.Stop();
    StartDownloads();
    return 0;
}

void UpdateDialog::ShowDialog() {
    ShowWindow(SW_SHOW);
}

int UpdateDialog::ShowMessage(const char* text, const char* caption, MessageKind kind) {
    // The check shows a box only when it stops: a failure, or an entry of size 0.
    m_bCheckShowedBox = true;
    return CDialog::MessageBox(text, caption, MessageBoxType(kind));
}

void UpdateDialog::UpdateNotify(std::uint32_t a, std::uint32_t b, std::int32_t code,
                                const char* text) {
    const HWND dialog = m_hWndWorker;
    switch (code) {
    case NotifyFileSize: {
        const HWND bar = ::GetDlgItem(dialog, IDC_FILE_PROGRESS);
        ::SendMessageA(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(b >> 10));
        ::SendMessageA(bar, PBM_SETPOS, 0, 0);
        break;
    }
    case NotifyProgress:
        ::SendMessageA(::GetDlgItem(dialog, IDC_FILE_PROGRESS), PBM_SETPOS, a >> 10, 0);
        ::SendMessageA(::GetDlgItem(dialog, IDC_TOTAL_PROGRESS), PBM_SETPOS, b >> 10, 0);
        break;
    case NotifyDownloadsDone:
        ::EnableWindow(::GetDlgItem(dialog, IDCANCEL), FALSE);
        break;
    case NotifyCancelled:
        ::SendMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    case NotifyInstallDone:
        ::SendMessageA(dialog, kStartLobbyMessage, 0, 0);
        // Files left out leave the client part old, part new: the player is told, beside the
        // lobby that starts meanwhile, and the next start fetches what is missing.
        if (m_engine.GetLeftOutCount() > 0) {
            const std::string caption = OwnSetting("messages", "ErrorMsg", kDefaultErrorMsg);
            const std::string left_out = "有 " + std::to_string(m_engine.GetLeftOutCount()) +
                                         " 个文件未能安装，下次启动时将再次更新";
            ::MessageBoxA(dialog, left_out.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
        }
        ::SendMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    case NotifyFailed: {
        // A box whose owner is gone is not shown (the platform answers it at once).
        const std::string caption = OwnSetting("messages", "ErrorMsg", kDefaultErrorMsg);
        ::MessageBoxA(dialog, text ? text : "", caption.c_str(), MB_OK | MB_ICONINFORMATION);
        ::SendMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    }
    default:
        // Codes 1, 5 and 8 change nothing visible; every other value is not the engine's.
        break;
    }
}

LRESULT UpdateDialog::OnStartLobby(WPARAM, LPARAM) {
    if (!IsLobbyUpdate(m_engine.UpdateId))
        return 0;
    const std::string lobby = ExecutableFolder() + LobbyExeName + ".exe";
    // Whether it starts is not judged: the update is done either way.
    ShellExecuteA(nullptr, "open", lobby.c_str(), nullptr, nullptr, SW_SHOW);
    return 0;
}

void UpdateDialog::OnCancelCommand() {
    // After the downloads, or after a failure, there is nothing left to stop; while the lobby
    // is being closed, nothing has started yet.
    const std::int32_t state = m_engine.GetState();
    if (state == NotifyDownloadsDone || state == NotifyFailed || m_lobbyWait.IsWaiting()) {
        DestroyWindow();
        return;
    }
    m_engine.Cancel();
    m_btnCancel.EnableWindow(FALSE);
}

void UpdateDialog::OnMinimiseCommand() {
    ShowWindow(SW_MINIMIZE);
}

void UpdateDialog::OnClose() {
    DestroyWindow();
}

void UpdateDialog::OnDestroy() {
    // However the window goes, nothing starts behind it: not the downloads, and not an
    // installation that has not begun yet.
    m_lobbyWait.Stop();
    m_engine.RefuseInstall();
    CDialog::OnDestroy();
}

void UpdateDialog::OnMouseMove(UINT flags, CPoint point) {
    // The left button alone: the panel has no caption bar, so any of it moves the window.
    if (flags == MK_LBUTTON) {
        ReleaseCapture();
        SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
    CDialog::OnMouseMove(flags, point);
}
