#include "decoding/DebugTrace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/Trace.h"

void DebugTrace(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    // The sink appends the newline when the text lacks one.
    platform::TraceLine(buffer);
}
