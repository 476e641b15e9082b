#pragma once
// Asks the running lobby to close before a lobby update without holding up the dialog. A
// thread of its own asks the lobby, one answer at a time, and looks again until the lobby is
// gone; it then posts a message to the dialog. Meanwhile the dialog's thread keeps painting
// and taking the player's Cancel or close, which ends the wait.
//
// Threads: Start and Stop run on the user-interface thread; the waiting thread reaches the
// dialog only by posting to its window handle, which fails harmlessly once the window is gone.
#include "platform/base/wintypes.h"
#include "platform/win32/user/window.h"
#include "updater/engine/lobby.h"

#include <memory>
#include <thread>

class LobbyWait {
public:
    LobbyWait() = default;
    ~LobbyWait() { Stop(); }
    LobbyWait(const LobbyWait&) = delete;
    LobbyWait& operator=(const LobbyWait&) = delete;

    // Starts the wait; done_message is posted to notify once the lobby is gone. The thread
    // shares the lobby, which stays as long as the thread needs it, even past Stop.
    void Start(std::shared_ptr<Lobby> lobby, HWND notify, UINT done_message);
    // Whether the wait was started and has not been stopped.
    bool IsWaiting() const { return thread_.joinable(); }
    // Ends the wait: nothing more is sent, and nothing is posted. Safe to repeat.
    void Stop();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
