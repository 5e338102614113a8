#include "app/BatchInterrupt.h"

#include <signal.h>

#include <cstring>

namespace {

volatile sig_atomic_t g_caught = 0;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal) {
    if (g_caught == 0) g_caught = signal;
}

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

void CatchBatchInterrupts() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read or write that can wait returns at once with EINTR.
    action.sa_flags = 0;
    for (int s : kSignals) {
        // A signal ignored from the start stays ignored, as the shell asks of background jobs.
        struct sigaction previous;
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

int BatchInterruptSignal() { return g_caught; }

const char* BatchInterruptName(int signal) {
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

BatchInterruptsHeld::BatchInterruptsHeld() {
    const sigset_t set = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &set, &m_previous);
}

BatchInterruptsHeld::~BatchInterruptsHeld() {
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}
