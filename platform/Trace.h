#pragma once
// The one trace sink that stands in for the debugger output: lines go to standard error when
// CLIPORA_TRACE is set, and to a capture function when a test installs one.
#include <functional>
#include <string>

namespace platform {

// Writes one line (a newline is appended when missing).
void TraceLine(const std::string& line);

// Installs a capture function (nullptr removes it); returns the previous one.
using TraceCapture = std::function<void(const std::string&)>;
TraceCapture SetTraceCapture(TraceCapture capture);

}  // namespace platform
