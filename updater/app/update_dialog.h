#pragma once
// The update dialog, the updater's only window: a skinned panel with two progress bars, a
// Cancel button and a minimise button. Its initialisation reads the settings once, checks the
// command line, has the engine check the manifest into a plan, shows what the plan says (the
// window, or the box of a check that stopped) and, when anything must be fetched, starts the
// update engine's worker; it then shows what the worker reports. Every box and every text it
// shows is the dialog's.
//
// Threads: everything but UpdateNotify runs on the user-interface thread. UpdateNotify runs
// on the worker and reaches the windows only through messages sent to their thread, by the
// window handle taken before the worker started. Once the window is destroyed it shows and
// starts nothing. The engine is stopped and joined before any member goes away.
#include "platform/framework/framework.h"
#include "updater/app/command_line.h"
#include "updater/app/lobby_wait.h"
#include "updater/engine/plan/plan.h"
#include "updater/engine/settings.h"
#include "updater/engine/update/update_engine.h"
#include "updater/engine/update_sink.h"
#include "updater/skin/background.h"
#include "updater/skin/skin_button.h"
#include "updater/skin/skin_progress_ctrl.h"
#include "updater/skin/skin_static.h"

#include <cstdint>
#include <memory>
#include <string>

class UpdateDialog : public CDialog, public UpdateSink {
    DECLARE_DYNAMIC(UpdateDialog)
public:
    // Loads the icon (128) and the background (131).
    UpdateDialog();
    ~UpdateDialog() override;

    // UpdateSink: the worker's notifications.
    void UpdateNotify(std::uint32_t a, std::uint32_t b, std::int32_t code,
                      const char* text) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    void OnMouseMove(UINT flags, CPoint point);
    void OnClose();
    void OnDestroy();
    void OnCancelCommand();
    void OnMinimiseCommand();
    LRESULT OnStartLobby(WPARAM wParam, LPARAM lParam);
    LRESULT OnLobbyClosed(WPARAM wParam, LPARAM lParam);

    // The initialisation's steps, in the order it takes them.
    // The single-instance guard, and the box of an empty command line; false when the dialog
    // has been closed.
    bool TakeCommandLineGuard(const char* command_line);
    // The window's title and the log's header name the platform.
    void NameWindowAndOpenLog();
    // Finds the install folder and opens the engine on the settings.
    void OpenEngine();
    // The skin: the icon, white status lines, the window sized to its background.
    void ApplyLook();
    // Has the engine check the manifest, shows what the plan says and queues its files. False
    // when nothing is to be fetched (or the check stopped, which it has shown).
    bool CheckAndQueue();
    // The box of a plan that ended before its last entry: a zero size, or a failed check.
    void ShowPlanStop(const UpdatePlan& plan);
    // Before a lobby update, waits beside the dialog for the lobby to close; else starts.
    void CloseLobbyOrStartDownloads();
    // Readies the bars and starts the worker, once nothing stands in the way of the downloads.
    void StartDownloads();
    // The overall bar's range from the queued bytes, and both bars' frames recomputed.
    void ReadyBars();

    // The background and the transparent children (update_dialog_background.cpp).
    void RebuildBackground();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    HCURSOR OnQueryDragIcon();
    LRESULT OnTransparentBkgnd(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

    HICON m_hIcon = nullptr;
    CSkinProgressCtrl m_pgsFile;
    CSkinProgressCtrl m_pgsTotal;
    CSkinStatic m_stcStatusFirst;
    CSkinStatic m_stcStatusSecond;
    CSkinButton m_btnCancel;
    CSkinButton m_btnMinimise;
    // The running lobby, shared with the wait's thread, which may outlive the dialog.
    std::shared_ptr<Lobby> m_lobby;
    UpdateEngine m_engine;
    LobbyWait m_lobbyWait;
    // Read once, when the dialog is made.
    const Settings m_settings;
    // The command line's UpdateId and manifest name, once the initialisation has read it.
    UpdateCommand m_command;
    // The updater's folder, ending in a separator; files are installed below it.
    std::string m_strInstallFolder;
    // The sizes of all queued files.
    std::uint32_t m_nTotalBytes = 0;
    BackgroundCache m_background;
    CBitmap m_bmpBackground;
    // The window as the worker knows it: set before the worker starts and never changed, so
    // the worker never reads m_hWnd, which the framework clears when the window goes.
    HWND m_hWndWorker = nullptr;

    // The last line of the run's log, which says how it ended: set where the initialisation
    // ends the run, else told by the engine's state once its worker has ended.
    void LogRunEnd();
    bool m_bLogOpen = false;
    std::string m_strRunEnd;
};
