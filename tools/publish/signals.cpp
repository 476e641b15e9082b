/*
 * Turns a stop signal into a flag for the work to poll, and can end the process by that same
 * signal.
 */
#include "tools/publish/signals.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace publish {

std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only stores to a lock-free atomic, as it may interrupt a thread in the middle of a library call.
extern "C" void AskToStop(int signal) {
    g_stop.store(signal, std::memory_order_relaxed);
}

} // namespace

void CatchStopSignals() {
    for (const int signal : kStopSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = AskToStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// The default action has to be back before raise, or AskToStop would run and return. The exit, 130
// for SIGINT, is reached only if raise does not kill.
void EndBySignal(int signal) {
    std::fflush(stdout);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::exit(128 + signal);
}

// New threads inherit their creator's mask, so blocking here covers them from their first
// instruction.
StopSignalsBlocked::StopSignalsBlocked() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (const int signal : kStopSignals) {
        sigaddset(&stop_signals, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &stop_signals, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace publish
