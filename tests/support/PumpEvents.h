#pragma once
// Window tests: lets the toolkit run its timers, paints and pending events for a while.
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

}  // namespace testsupport
