#pragma once
// Writes a self-contained executable: the player, an AppendedDataHeader, the PSI, the xml (when
// there is one) and the PS, in this order and without gaps.
#include <cstdint>
#include <cstdio>

#include "recording/AppendedDataHeader.h"

// Results of BundleWriter::Write.
enum BundleResult : int {
    BUNDLE_OK = 0,
    BUNDLE_TOO_LARGE = -1,
    BUNDLE_EXECUTABLE_FAILED = -2,
    BUNDLE_PSI_FAILED = -3,
    BUNDLE_XML_FAILED = -4,
    BUNDLE_PS_FAILED = -5,
    BUNDLE_HEADER_FAILED = -6,   // seeking back to, writing or closing after the header failed
};

// Every offset and size fits the header's 32-bit fields below this total.
constexpr uint64_t kBundleSizeLimit = 0xF0000000u;

class BundleWriter {
public:
    // The caller opens the inputs for binary reading (xml may be null) and keeps them until
    // CloseAll.
    BundleWriter(std::FILE* executable, std::FILE* ps, std::FILE* psi, std::FILE* xml);

    // Writes the bundle to output (opened for binary writing, truncated) and closes output in
    // every case. Returns a BundleResult; a failure leaves the partial file behind.
    int Write(std::FILE* output);
    // Closes every input still open; returns the result of closing the xml (0 without one).
    int CloseAll();
    // Asked between pieces of every copy; true stops the copy, which then fails.
    using StopCheck = bool (*)();
    void SetStopCheck(StopCheck stop) { m_stop = stop; }

    // Copies the whole input from its start; false for an absent input, a read error, a short
    // write or a stop.
    static bool CopyStream(std::FILE* output, std::FILE* input, StopCheck stop = nullptr);

    // The header of the last successful Write.
    const AppendedDataHeader& Header() const { return m_header; }

private:
    std::FILE* m_executable;
    std::FILE* m_ps;
    std::FILE* m_psi;
    std::FILE* m_xml;
    AppendedDataHeader m_header;
    StopCheck m_stop = nullptr;
};
