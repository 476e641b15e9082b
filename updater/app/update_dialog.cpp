#include "updater/app/update_dialog.h"

#include "platform/win32/gdi/resource.h"
#include "platform/win32/kernel/files.h"
#include "platform/win32/kernel/shell.h"
#include "product/product.h"
#include "product/texts.h"
#include "updater/app/command_checks.h"
#include "updater/app/command_line.h"
#include "updater/app/lobby_window.h"
#include "updater/app/settings_reader.h"
#include "updater/app/update_address.h"
#include "updater/engine/check/check.h"
#include "updater/engine/names.h"
#include "updater/log/executable.h"
#include "updater/log/update_log.h"
#include "updater/res/resource_ids.h"

#ifndef PELLUVAR_DOWNLOAD_SITE
#error "PELLUVAR_DOWNLOAD_SITE names the product's download site (a CMake cache variable)"
#endif

namespace {

// WM_APP + 1: the worker asks the window's own thread to start the lobby again, so that a
// window destroyed meanwhile starts nothing.
constexpr UINT kStartLobbyMessage = 0x8000 + 1;
// WM_APP + 2: the lobby has closed its window, and the downloads may start.
constexpr UINT kLobbyClosedMessage = 0x8000 + 2;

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
    : CDialog(IDD_UPDATE_DIALOG), m_lobby(std::make_shared<WindowLobby>()),
      // Read before anything else, from the folder the lobby started the updater in.
      m_settings(ReadSettings(LobbyIniPath(), OwnIniPath(), PELLUVAR_DOWNLOAD_SITE)) {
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
        line = texts::Fill(texts::kRunEndInstalled, {std::to_string(m_engine.GetInstalledCount())});
        if (m_engine.GetLeftOutCount() > 0)
            line +=
                texts::Fill(texts::kRunEndLeftOut, {std::to_string(m_engine.GetLeftOutCount())});
    } else if (line.empty()) {
        switch (m_engine.LastNotification()) {
        case NotifyFailed:
            line = texts::Fill(texts::kRunEndFailed, {m_engine.GetFailureText()});
            break;
        case NotifyCancelled:
            line = texts::kRunEndCancelled;
            break;
        default:
            line =
                m_hWndWorker ? texts::kRunEndClosedWhileUpdating : texts::kRunEndClosedBeforeLobby;
            break;
        }
    }
    Log(texts::Fill(texts::kLogRunEnd, {line}));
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

    NameWindowAndOpenLog();
    m_bLogOpen = true;

    const char* command_line = AfxGetApp()->m_lpCmdLine;
    m_strRunEnd = texts::kRunEndNotStarted;
    if (!TakeCommandLineGuard(command_line))
        return FALSE;

    OpenEngine();
    ApplyLook();

    SetCurrentDirectoryA(m_strInstallFolder.c_str());

    m_command = SplitUpdateCommand(command_line);
    if (m_command.update_id == 0) {
        AfxMessageBox(texts::kBadCommandLine, MB_OK);
        SendMessage(WM_CLOSE);
        return FALSE;
    }
    // The installation pass tells the lobby which update it installed.
    m_engine.SetUpdateId(m_command.update_id);

    if (!CheckAndQueue()) {
        PostMessage(WM_CLOSE);
        return TRUE;
    }
    m_strRunEnd.clear();

    CloseLobbyOrStartDownloads();
    return TRUE;
}

bool UpdateDialog::TakeCommandLineGuard(const char* command_line) {
    switch (GuardCommandLine(command_line)) {
    case CommandLineGuard::Go:
        return true;
    case CommandLineGuard::AlreadyRunning:
        break;
    case CommandLineGuard::Empty: {
        const char* text = texts::kNoLobbyStarted;
        Log(text);
        MessageBox(text, nullptr, MB_OK);
        break;
    }
    }
    SendMessage(WM_CLOSE);
    return false;
}

void UpdateDialog::NameWindowAndOpenLog() {
    SetWindowText(texts::Fill(texts::kWindowTitle, {m_settings.platform_name}).c_str());
    UpdateLog::Instance().Open(m_settings.platform_name.c_str());
}

void UpdateDialog::OpenEngine() {
    m_strInstallFolder = ExecutableFolder();
    m_engine.Open(this, UpdateBaseAddress(m_settings.site).c_str(),
                  (m_strInstallFolder + m_settings.temp_folder).c_str(), m_strInstallFolder.c_str(),
                  m_settings);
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

bool UpdateDialog::CheckAndQueue() {
    CheckContext context;
    context.session = m_engine.GetSession();
    context.settings = m_settings;
    context.place = m_engine.Place();
    const UpdatePlan plan =
        CheckManifest(ManifestAddress(m_engine.GetBaseUrl(), m_command.manifest_name), context);
    // The window shows once anything is to be fetched, a check that stops later included.
    if (!plan.files.empty())
        ShowWindow(SW_SHOW);
    if (plan.end != PlanEnd::Complete)
        ShowPlanStop(plan);
    if (!plan.Ready()) {
        Log(texts::kLogNothingToDo);
        m_strRunEnd =
            plan.end == PlanEnd::Complete ? texts::kRunEndNothingToDo : texts::kRunEndCheckFailed;
        return false;
    }
    m_nTotalBytes = plan.total_bytes;
    m_engine.Queue(plan);
    Log(texts::Fill(texts::kLogUpdateId, {std::to_string(m_command.update_id)}));
    return true;
}

void UpdateDialog::ShowPlanStop(const UpdatePlan& plan) {
    // The name is the server's: a line break in it must not reach the box.
    const std::string name = ShownName(plan.last.filename);
    if (plan.end == PlanEnd::ZeroSize)
        MessageBox(name.c_str(), texts::kZeroSizeCaption, MB_OK);
    else
        MessageBox(texts::Fill(texts::kCheckFailedBox, {name}).c_str(), texts::kCheckFailedCaption,
                   MB_OK | MB_ICONEXCLAMATION);
}

void UpdateDialog::CloseLobbyOrStartDownloads() {
    // The lobby closes its window in answer; the wait has no limit, but it runs beside the
    // dialog, which stays painted and can be cancelled or closed meanwhile.
    if (product::IsLobbyUpdate(m_command.update_id)) {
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
            const std::string left_out =
                texts::Fill(texts::kLeftOutBox, {std::to_string(m_engine.GetLeftOutCount())});
            ::MessageBoxA(dialog, left_out.c_str(), m_settings.failure_caption.c_str(),
                          MB_OK | MB_ICONINFORMATION);
        }
        ::SendMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    case NotifyFailed: {
        // A box whose owner is gone is not shown (the platform answers it at once).
        ::MessageBoxA(dialog, text ? text : "", m_settings.failure_caption.c_str(),
                      MB_OK | MB_ICONINFORMATION);
        ::SendMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    }
    default:
        // Codes 1, 5 and 8 change nothing visible; every other value is not the engine's.
        break;
    }
}

LRESULT UpdateDialog::OnStartLobby(WPARAM, LPARAM) {
    if (!product::IsLobbyUpdate(m_command.update_id))
        return 0;
    const std::string lobby = ExecutableFolder() + product::kLobbyExe;
    // Whether it starts is not judged: the update is done either way.
    ShellExecuteA(nullptr, "open", lobby.c_str(), nullptr, nullptr, SW_SHOW);
    return 0;
}

void UpdateDialog::OnCancelCommand() {
    // After the downloads, or after a failure, there is nothing left to stop; while the lobby
    // is being closed, nothing has started yet.
    const std::int32_t state = m_engine.LastNotification();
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
