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

// Why the copy of a part failed (BundleWriter::Failure).
struct BundleFailure {
    enum Kind {
        NONE,
        READ,     // the input could not be read (or was absent)
        WRITE,    // the output did not take the bytes
        CHANGED,  // the input shrank, grew or was rewritten while it was copied
        STOPPED,  // the stop check asked to stop
    };
    Kind kind = NONE;
    int part = 0;   // the BundleResult naming the part: which input, or the header
    int error = 0;  // the system's error number of a failed read or write; 0 when none was given
};

// Every offset and size fits the header's 32-bit fields below this total.
constexpr uint64_t kBundleSizeLimit = 0xF0000000u;

// An input's size and last change when it was measured; an absent input measures as empty.
struct BundleInputState {
    int64_t size = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    // Measures an input; false when that fails.
    static bool Of(std::FILE* input, BundleInputState* state);
    bool operator==(const BundleInputState& other) const {
        return size == other.size && changedSeconds == other.changedSeconds &&
               changedNanoseconds == other.changedNanoseconds;
    }
};

class BundleWriter {
public:
    // The caller opens the inputs for binary reading (xml may be null) and keeps them until
    // CloseAll.
    BundleWriter(std::FILE* executable, std::FILE* ps, std::FILE* psi, std::FILE* xml);

    // The states of PS, PSI and xml when the caller checked them (opened the recording to see
    // that it is one, say): Write takes them for the states to copy. Without them it measures
    // each input when it starts.
    void SetCheckedStates(const BundleInputState& ps, const BundleInputState& psi, const BundleInputState& xml);

    // Writes the bundle to output (opened for binary writing, truncated) and closes output in
    // every case. Returns a BundleResult; a failure leaves the partial file behind. Each input
    // is copied as it was measured: one that shrinks, grows or is rewritten before its copy,
    // during it or after it, up to the end of the run, fails its part, as its bytes would no
    // longer agree with the others (a PS half as long as its index).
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
    // Why the last Write failed (kind NONE after a success, or for BUNDLE_TOO_LARGE).
    const BundleFailure& Failure() const { return m_failure; }

private:
    using Measured = BundleInputState;
    // Copies exactly the measured input and checks it did not change meanwhile; a failure is
    // noted for part.
    bool CopyPart(std::FILE* output, std::FILE* input, const Measured& measured, int part);
    // Whether the input is still as measured; a failure is noted for part.
    bool Unchanged(std::FILE* input, const Measured& measured, int part);
    int Fail(BundleFailure::Kind kind, int part, int error);

    std::FILE* m_executable;
    std::FILE* m_ps;
    std::FILE* m_psi;
    std::FILE* m_xml;
    AppendedDataHeader m_header;
    BundleFailure m_failure;
    StopCheck m_stop = nullptr;
    bool m_checked = false;
    Measured m_checkedPs, m_checkedPsi, m_checkedXml;
};
