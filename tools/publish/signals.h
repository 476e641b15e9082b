#pragma once
// Ctrl-C, kill and a closed terminal stop a pack or a publish at its next check, so that it
// removes its temporary files on the way out.
#include <atomic>
#include <csignal>
#include <string>

namespace publish {

// The signal that asked a pack or a publish to stop, or 0. Global, as a signal handler can
// reach nothing else; lock-free, so that the handler may store to it.
extern std::atomic<int> g_stop;

// Has SIGINT, SIGTERM and SIGHUP store to g_stop. A signal ignored when we started (nohup, a
// background job of a script) stays ignored.
void CatchStopSignals();

// "SIGINT", "SIGTERM", "SIGHUP" or "a signal".
std::string SignalName(int signal);

// Ends the process by signal, as the shell and other callers expect of a program interrupted.
[[noreturn]] void EndBySignal(int signal);

// Keeps the stop signals away from the threads started while it lives: the thread that waits
// on them and looks at the flag takes them, as a worker deep in a package could otherwise be
// chosen to run the handler, and under ThreadSanitizer a handler runs only once its thread
// next calls into the system.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

} // namespace publish
