/*
 * Every line passes one mutex, so lines from several threads never interleave; each goes to the
 * capture function, if any, then to standard error.
 */
#include "platform/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {
std::mutex g_traceMutex;
TraceCapture g_capture;
}  // namespace

void TraceLine(const std::string& line) {
    std::string text = line;
    if (text.empty() || text.back() != '\n') text += '\n';
    std::lock_guard<std::mutex> lock(g_traceMutex);
    if (g_capture) g_capture(text);
    // The variable is read once, on the first traced line; setting it later has no effect.
    static const bool toStderr = std::getenv("CLIPORA_TRACE") != nullptr;
    if (toStderr) {
        fputs(text.c_str(), stderr);
        fflush(stderr);
    }
}

TraceCapture SetTraceCapture(TraceCapture capture) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    TraceCapture old = std::move(g_capture);
    g_capture = std::move(capture);
    return old;
}

}  // namespace platform
