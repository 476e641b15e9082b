#include "updater/app/lobby_wait.h"

#include "platform/win32/user/message.h"

#include <condition_variable>
#include <mutex>

struct LobbyWait::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool done = false;

    bool Stopped() {
        std::lock_guard lock(mutex);
        return stop;
    }
};

namespace {

// How long a lobby that answered but kept its window is left before it is asked again.
constexpr auto kRoundPause = std::chrono::milliseconds(200);
// How long the end of the program waits for the thread before leaving it to the process's end.
constexpr auto kEndGrace = std::chrono::milliseconds(500);

} // namespace

void LobbyWait::Start(std::shared_ptr<Lobby> lobby, HWND notify, UINT done_message) {
    if (thread_.joinable())
        return;
    state_ = std::make_shared<State>();
    thread_ = std::thread([state = state_, lobby = std::move(lobby), notify, done_message] {
        for (;;) {
            if (state->Stopped() || !lobby->AskToClose())
                break;
            if (!lobby->IsOpen())
                break;
            std::unique_lock lock(state->mutex);
            if (state->changed.wait_for(lock, kRoundPause, [&] { return state->stop; }))
                break;
        }
        std::lock_guard lock(state->mutex);
        if (!state->stop)
            ::PostMessageA(notify, done_message, 0, 0);
        state->done = true;
        state->changed.notify_all();
    });
}

void LobbyWait::Stop() {
    if (!thread_.joinable())
        return;
    bool done;
    {
        std::unique_lock lock(state_->mutex);
        state_->stop = true;
        state_->changed.notify_all();
        // Between rounds, or with an answer on its way, the thread ends at once.
        done = state_->changed.wait_for(lock, kEndGrace, [&] { return state_->done; });
    }
    if (done) {
        thread_.join();
        return;
    }
    // The thread is inside a send to a lobby that has not answered, and a send waits as long
    // as its receiver takes; only the process's end frees it. It holds nothing of ours but
    // the shared state, and posts nothing once stopped.
    thread_.detach();
}
