#include "recording/BundleWriter.h"

#include <sys/types.h>

#include "recording/PsFormat.h"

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

// Size of a stream, leaving it at its start; -1 when it cannot be positioned.
int64_t StreamSize(std::FILE* f) {
    if (!f) return 0;
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) return -1;
    return int64_t(size);
}

int64_t Position(std::FILE* f) {
    off_t at = ftello(f);
    return at < 0 ? -1 : int64_t(at);
}

}  // namespace

BundleWriter::BundleWriter(std::FILE* executable, std::FILE* ps, std::FILE* psi, std::FILE* xml)
    : m_executable(executable), m_ps(ps), m_psi(psi), m_xml(xml) {}

bool BundleWriter::CopyStream(std::FILE* output, std::FILE* input, StopCheck stop) {
    if (!input || !output) return false;
    if (fseeko(input, 0, SEEK_SET) != 0) return false;
    char buf[4096];
    for (;;) {
        if (stop && stop()) return false;
        size_t n = std::fread(buf, 1, sizeof buf, input);
        if (n == 0) return !std::ferror(input) && std::feof(input);
        if (std::fwrite(buf, 1, n, output) != n) return false;
        if (n < sizeof buf && std::ferror(input)) return false;
    }
}

int BundleWriter::Write(std::FILE* output) {
    auto finish = [output](int rc) {
        if (output && std::fclose(output) != 0 && rc == BUNDLE_OK) rc = BUNDLE_HEADER_FAILED;
        return rc;
    };
    if (!output) return BUNDLE_HEADER_FAILED;

    const int64_t exeSize = StreamSize(m_executable);
    const int64_t psSize = StreamSize(m_ps);
    const int64_t psiSize = StreamSize(m_psi);
    const int64_t xmlSize = StreamSize(m_xml);
    if (!m_executable || exeSize < 0) return finish(BUNDLE_EXECUTABLE_FAILED);
    if (!m_psi || psiSize < 0) return finish(BUNDLE_PSI_FAILED);
    if (xmlSize < 0) return finish(BUNDLE_XML_FAILED);
    if (!m_ps || psSize < 0) return finish(BUNDLE_PS_FAILED);
    if (uint64_t(exeSize) + uint64_t(psSize) + uint64_t(psiSize) + uint64_t(xmlSize) + AppendedDataHeader::kSize >=
        kBundleSizeLimit) {
        return finish(BUNDLE_TOO_LARGE);
    }

    if (!CopyStream(output, m_executable, m_stop)) return finish(BUNDLE_EXECUTABLE_FAILED);
    const int64_t headerAt = Position(output);
    uint8_t zeros[AppendedDataHeader::kSize] = {};
    if (headerAt < 0 || std::fwrite(zeros, 1, sizeof zeros, output) != sizeof zeros) {
        return finish(BUNDLE_HEADER_FAILED);
    }
    AppendedDataHeader h;
    h.psiOffset = uint32_t(headerAt + int64_t(sizeof zeros));
    if (!CopyStream(output, m_psi, m_stop)) return finish(BUNDLE_PSI_FAILED);
    int64_t at = Position(output);
    if (at < 0) return finish(BUNDLE_PSI_FAILED);
    h.psiSize = uint32_t(at - h.psiOffset);
    if (m_xml) {
        h.xmlOffset = uint32_t(at);
        if (!CopyStream(output, m_xml, m_stop)) return finish(BUNDLE_XML_FAILED);
        at = Position(output);
        if (at < 0) return finish(BUNDLE_XML_FAILED);
        h.xmlSize = uint32_t(at - h.xmlOffset);
    }
    h.psOffset = uint32_t(at);
    if (!CopyStream(output, m_ps, m_stop)) return finish(BUNDLE_PS_FAILED);
    at = Position(output);
    if (at < 0) return finish(BUNDLE_PS_FAILED);
    h.psSize = uint32_t(at - h.psOffset);

    // A bundle whose header was not written is no bundle: report it.
    uint8_t bytes[AppendedDataHeader::kSize];
    h.Encode(bytes);
    if (fseeko(output, off_t(headerAt), SEEK_SET) != 0) return finish(BUNDLE_HEADER_FAILED);
    if (std::fwrite(bytes, 1, sizeof bytes, output) != sizeof bytes) return finish(BUNDLE_HEADER_FAILED);
    m_header = h;
    return finish(BUNDLE_OK);
}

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
