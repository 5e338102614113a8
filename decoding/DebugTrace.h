#pragma once
// The decoding subsystem's only diagnostic output: one printf-style line (at most 255
// characters, a newline appended when missing) to the trace sink.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
