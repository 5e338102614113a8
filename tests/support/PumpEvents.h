#pragma once
// Window tests: lets the toolkit run its timers, paints and pending events for a while, or until
// what a test waits for has come about.
#include <chrono>
#include <thread>

#include <wx/app.h>

namespace testsupport {

inline void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

// Runs the toolkit until the condition holds; whether it did within the bound, which is only a
// guard (a loaded machine may take long, a fault never brings the condition about).
template <class Condition>
bool PumpUntil(Condition condition, int boundMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->ProcessPendingEvents();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
