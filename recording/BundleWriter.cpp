/*
 * Builds a self-contained executable from open input streams. Write takes each input's size and
 * change time, measured when it starts or given earlier through SetCheckedStates, and checks the
 * total against kBundleSizeLimit. It then copies the player, a zeroed header slot, the PSI, the
 * optional xml and the PS back to back, and finally seeks back to fill the header with the offsets
 * it saw. CopyPart copies exactly the measured size and notes a CHANGED failure when an input ends
 * early, runs longer or has a new size or change time; Unchanged repeats that check for every
 * input after all copies. Fail records each failure in m_failure and returns the part code, so the
 * result can go straight to finish.
 */
#include "recording/BundleWriter.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

#include "recording/PsFormat.h"

// Lays the six fields out at byte offsets 0, 4, 8, 12, 16 and 20 as little-endian words; Decode
// below must read them in the same order.
void AppendedDataHeader::Encode(uint8_t* p) const {
    PutLE32(p + 0, psiOffset);
    PutLE32(p + 4, psiSize);
    PutLE32(p + 8, psOffset);
    PutLE32(p + 12, psSize);
    PutLE32(p + 16, xmlOffset);
    PutLE32(p + 20, xmlSize);
}

AppendedDataHeader AppendedDataHeader::Decode(const uint8_t* p) {
    AppendedDataHeader h;
    h.psiOffset = GetLE32(p + 0);
    h.psiSize = GetLE32(p + 4);
    h.psOffset = GetLE32(p + 8);
    h.psSize = GetLE32(p + 12);
    h.xmlOffset = GetLE32(p + 16);
    h.xmlSize = GetLE32(p + 20);
    return h;
}

namespace {

// ftello's failure comes back as -1; callers treat any negative value as a failed output position.
int64_t Position(std::FILE* f) {
    off_t at = ftello(f);
    return at < 0 ? -1 : int64_t(at);
}

}  // namespace

BundleWriter::BundleWriter(std::FILE* executable, std::FILE* ps, std::FILE* psi, std::FILE* xml)
    : m_executable(executable), m_ps(ps), m_psi(psi), m_xml(xml) {}

// Rewinds the input first, so a stream that was already read from is still copied whole.
bool BundleWriter::CopyStream(std::FILE* output, std::FILE* input, StopCheck stop) {
    if (!input || !output) return false;
    if (fseeko(input, 0, SEEK_SET) != 0) return false;
    char buf[4096];
    for (;;) {
        if (stop && stop()) return false;
        size_t n = std::fread(buf, 1, sizeof buf, input);
        // A zero-byte read ends the copy, which succeeds only at a true end of file and not when
        // an error stopped the read.
        if (n == 0) return !std::ferror(input) && std::feof(input);
        if (std::fwrite(buf, 1, n, output) != n) return false;
        // A short read that set the error flag fails at once, even though its bytes were already
        // written.
        if (n < sizeof buf && std::ferror(input)) return false;
    }
}

// Measures the size by seeking to the end, then seeks back to the start so the stream is ready to
// copy. A null input is valid and measures as all zeros, so an absent xml equals an absent checked
// xml. When fstat fails, both time parts stay 0 while the size is still reported.
bool BundleInputState::Of(std::FILE* input, BundleInputState* measured) {
    *measured = BundleInputState{};
    if (!input) return true;
    if (fseeko(input, 0, SEEK_END) != 0) return false;
    const off_t size = ftello(input);
    if (size < 0 || fseeko(input, 0, SEEK_SET) != 0) return false;
    measured->size = int64_t(size);
    struct stat st;
    if (fstat(fileno(input), &st) == 0) {
        measured->changedSeconds = int64_t(st.st_mtim.tv_sec);
        measured->changedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    }
    return true;
}

// Applies to every later Write: each measured PS, PSI and xml must then equal these in size and
// both time parts, or Write fails with CHANGED for that part. The executable has no checked state.
void BundleWriter::SetCheckedStates(const BundleInputState& ps, const BundleInputState& psi,
                                    const BundleInputState& xml) {
    m_checked = true;
    m_checkedPs = ps;
    m_checkedPsi = psi;
    m_checkedXml = xml;
}

// A null input counts as unchanged. fstat's size and modification time, down to the nanosecond,
// are compared with the measurement; a failing fstat is a READ failure with its errno, and a
// difference is a CHANGED failure with error 0.
bool BundleWriter::Unchanged(std::FILE* input, const Measured& measured, int part) {
    if (!input) return true;
    struct stat st;
    errno = 0;
    if (fstat(fileno(input), &st) != 0) {
        Fail(BundleFailure::READ, part, errno);
        return false;
    }
    if (int64_t(st.st_size) != measured.size || int64_t(st.st_mtim.tv_sec) != measured.changedSeconds ||
        int64_t(st.st_mtim.tv_nsec) != measured.changedNanoseconds) {
        Fail(BundleFailure::CHANGED, part, 0);
        return false;
    }
    return true;
}

int BundleWriter::Fail(BundleFailure::Kind kind, int part, int error) {
    m_failure.kind = kind;
    m_failure.part = part;
    m_failure.error = error;
    return part;
}

// Copies in 4096-byte pieces and never asks for more than remains of measured.size, so bytes
// appended after measuring are not copied. For example, a measured size of 10000 gives reads of
// 4096, 4096 and 1808.
bool BundleWriter::CopyPart(std::FILE* output, std::FILE* input, const Measured& measured, int part) {
    const auto failed = [this, part](BundleFailure::Kind kind, int error) {
        Fail(kind, part, error);
        return false;
    };
    // A null input is a READ failure here, unlike in Unchanged; Write only calls this for the xml
    // when there is one.
    if (!input) return failed(BundleFailure::READ, 0);
    errno = 0;
    if (fseeko(input, 0, SEEK_SET) != 0) return failed(BundleFailure::READ, errno);
    char buf[4096];
    for (int64_t left = measured.size; left > 0;) {
        if (m_stop && m_stop()) return failed(BundleFailure::STOPPED, 0);
        const size_t want = size_t(std::min<int64_t>(left, int64_t(sizeof buf)));
        errno = 0;
        const size_t n = std::fread(buf, 1, want, input);
        // Saved before fwrite can change errno, so a READ failure reports the reason from the
        // read.
        const int readError = errno;
        if (n > 0) {
            errno = 0;
            if (std::fwrite(buf, 1, n, output) != n) return failed(BundleFailure::WRITE, errno);
        }
        if (n < want) {
            // Short of the size measured at the start: the input was cut meanwhile.
            return std::ferror(input) ? failed(BundleFailure::READ, readError)
                                      : failed(BundleFailure::CHANGED, 0);
        }
        left -= int64_t(n);
    }
    // Bytes beyond the measured size, or a size or time of change that moved: the input was
    // written meanwhile, and what was copied may mix old and new.
    errno = 0;
    // Even one readable byte past the measured size means the file grew during the copy.
    if (std::fgetc(input) != EOF) return failed(BundleFailure::CHANGED, 0);
    if (std::ferror(input)) return failed(BundleFailure::READ, errno);
    return Unchanged(input, measured, part);
}

// Every call starts with a cleared failure. The finish lambda closes output on every return path;
// a failed close turns only a successful result into BUNDLE_HEADER_FAILED.
int BundleWriter::Write(std::FILE* output) {
    m_failure = BundleFailure{};
    auto finish = [this, output](int rc) {
        errno = 0;
        if (output && std::fclose(output) != 0 && rc == BUNDLE_OK)
            rc = Fail(BundleFailure::WRITE, BUNDLE_HEADER_FAILED, errno);
        return rc;
    };
    if (!output) return Fail(BundleFailure::WRITE, BUNDLE_HEADER_FAILED, 0);

    Measured exe, ps, psi, xml;
    errno = 0;
    // The executable, PSI and PS must be present; only the xml may be null, and it then measures
    // as empty.
    if (!m_executable || !Measured::Of(m_executable, &exe))
        return finish(Fail(BundleFailure::READ, BUNDLE_EXECUTABLE_FAILED, errno));
    if (!m_psi || !Measured::Of(m_psi, &psi)) return finish(Fail(BundleFailure::READ, BUNDLE_PSI_FAILED, errno));
    if (!Measured::Of(m_xml, &xml)) return finish(Fail(BundleFailure::READ, BUNDLE_XML_FAILED, errno));
    if (!m_ps || !Measured::Of(m_ps, &ps)) return finish(Fail(BundleFailure::READ, BUNDLE_PS_FAILED, errno));
    // An input that changed since it was checked would be copied as another file than the one
    // the check found a recording in.
    if (m_checked) {
        if (!(psi == m_checkedPsi)) return finish(Fail(BundleFailure::CHANGED, BUNDLE_PSI_FAILED, 0));
        if (!(xml == m_checkedXml)) return finish(Fail(BundleFailure::CHANGED, BUNDLE_XML_FAILED, 0));
        if (!(ps == m_checkedPs)) return finish(Fail(BundleFailure::CHANGED, BUNDLE_PS_FAILED, 0));
    }
    // Summed in 64 bits so that large inputs cannot wrap. Staying below kBundleSizeLimit keeps
    // every offset and size within the header's 32-bit fields. This result leaves the failure kind
    // NONE.
    if (uint64_t(exe.size) + uint64_t(ps.size) + uint64_t(psi.size) + uint64_t(xml.size) + AppendedDataHeader::kSize >=
        kBundleSizeLimit) {
        return finish(BUNDLE_TOO_LARGE);
    }

    if (!CopyPart(output, m_executable, exe, BUNDLE_EXECUTABLE_FAILED)) return finish(BUNDLE_EXECUTABLE_FAILED);
    // The header slot starts right after the player: a 1000-byte player puts the header at 1000
    // and the PSI at 1024.
    const int64_t headerAt = Position(output);
    // Zeros reserve the slot. The real header is written only after every part was copied and
    // rechecked, so output stopped partway holds a zeroed header.
    uint8_t zeros[AppendedDataHeader::kSize] = {};
    errno = 0;
    if (headerAt < 0 || std::fwrite(zeros, 1, sizeof zeros, output) != sizeof zeros) {
        return finish(Fail(BundleFailure::WRITE, BUNDLE_HEADER_FAILED, errno));
    }
    AppendedDataHeader h;
    h.psiOffset = uint32_t(headerAt + int64_t(sizeof zeros));
    if (!CopyPart(output, m_psi, psi, BUNDLE_PSI_FAILED)) return finish(BUNDLE_PSI_FAILED);
    int64_t at = Position(output);
    if (at < 0) return finish(Fail(BundleFailure::WRITE, BUNDLE_PSI_FAILED, errno));
    // Each size comes from output positions, which equal the bytes written; CopyPart has made that
    // count equal to the measured size.
    h.psiSize = uint32_t(at - h.psiOffset);
    // Without xml, xmlOffset and xmlSize stay 0 and the PS follows the PSI directly.
    if (m_xml) {
        h.xmlOffset = uint32_t(at);
        if (!CopyPart(output, m_xml, xml, BUNDLE_XML_FAILED)) return finish(BUNDLE_XML_FAILED);
        at = Position(output);
        if (at < 0) return finish(Fail(BundleFailure::WRITE, BUNDLE_XML_FAILED, errno));
        h.xmlSize = uint32_t(at - h.xmlOffset);
    }
    h.psOffset = uint32_t(at);
    if (!CopyPart(output, m_ps, ps, BUNDLE_PS_FAILED)) return finish(BUNDLE_PS_FAILED);
    at = Position(output);
    if (at < 0) return finish(Fail(BundleFailure::WRITE, BUNDLE_PS_FAILED, errno));
    h.psSize = uint32_t(at - h.psOffset);
    // Each part was whole when its copy ended; one changed since would not agree with the others.
    if (!Unchanged(m_executable, exe, BUNDLE_EXECUTABLE_FAILED)) return finish(BUNDLE_EXECUTABLE_FAILED);
    if (!Unchanged(m_psi, psi, BUNDLE_PSI_FAILED)) return finish(BUNDLE_PSI_FAILED);
    if (!Unchanged(m_xml, xml, BUNDLE_XML_FAILED)) return finish(BUNDLE_XML_FAILED);
    if (!Unchanged(m_ps, ps, BUNDLE_PS_FAILED)) return finish(BUNDLE_PS_FAILED);

    // A bundle whose header was not written is no bundle: report it.
    uint8_t bytes[AppendedDataHeader::kSize];
    h.Encode(bytes);
    errno = 0;
    // Seeks back over the parts already written, so output must be seekable.
    if (fseeko(output, off_t(headerAt), SEEK_SET) != 0) return finish(Fail(BundleFailure::WRITE, BUNDLE_HEADER_FAILED, errno));
    if (std::fwrite(bytes, 1, sizeof bytes, output) != sizeof bytes)
        return finish(Fail(BundleFailure::WRITE, BUNDLE_HEADER_FAILED, errno));
    // Set only on success; a failed Write leaves Header() returning the previous result.
    m_header = h;
    return finish(BUNDLE_OK);
}

// Closes each input that is still open and nulls its pointer, so a second call closes nothing.
// Only the xml's fclose result is returned; the other results are dropped.
int BundleWriter::CloseAll() {
    int rc = 0;
    for (std::FILE** f : {&m_executable, &m_ps, &m_psi, &m_xml}) {
        if (*f) {
            int r = std::fclose(*f);
            if (f == &m_xml) rc = r;
            *f = nullptr;
        }
    }
    return rc;
}
