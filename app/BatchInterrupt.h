#pragma once
// SIGINT, SIGTERM and SIGHUP during combine or extract: by default they kill the process and
// leave its partial output, its copy of the player and its private folder behind. Caught, they
// only raise a flag; the copies stop at their next piece and the run's normal failure path
// removes what it made.
#include <signal.h>

// Installs the handlers for the rest of the process (batch runs only; the window has its own).
// Signals the process was started with ignored stay ignored.
void CatchBatchInterrupts();

// The signal caught since, 0 when none.
int BatchInterruptSignal();
inline bool BatchInterrupted() { return BatchInterruptSignal() != 0; }

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* BatchInterruptName(int signal);

// Holds the three signals back while it lives, so that the outputs are put into place all
// together or not at all.
class BatchInterruptsHeld {
public:
    BatchInterruptsHeld();
    ~BatchInterruptsHeld();
    BatchInterruptsHeld(const BatchInterruptsHeld&) = delete;
    BatchInterruptsHeld& operator=(const BatchInterruptsHeld&) = delete;

private:
    sigset_t m_previous;
};
