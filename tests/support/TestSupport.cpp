/*
 * Test helpers that work through the process and the shell: a temporary folder removed with its
 * object, running shell commands and capturing what they print, finding built tools, whole-file
 * reads and writes, and quoting for /bin/sh. They also build test inputs: seeded damage to XML
 * texts, UTF-8 turned into UTF-16 or UTF-32, and a document in many Windows encodings.
 * PassesWithReadFaults runs this same test program again with the read-fault fixture preloaded,
 * and ReadFaultsLoaded tells whether that fixture is present.
 */
#include "TestSupport.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp needs the six trailing X characters, which it
    // overwrites in place.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/clipora-test-XXXXXX";
    // mkdtemp writes into its argument, so the template is copied into a writable, NUL-terminated
    // buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    // Removal goes through the shell, so the path is quoted; a failure here is ignored.
    RunCommand("rm -rf " + ShellQuote(m_path));
}

int RunCommand(const std::string& command, std::string* out) {
    // Only standard output is read; a caller that wants standard error must add 2>&1 to the
    // command, as PassesWithReadFaults does.
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    // The whole output is drained before pclose, so the child never blocks on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        if (out) out->append(buf, n);
    }
    int status = pclose(p);
    if (status == -1) return -1;
    // A command killed by a signal gives -1, the same as a popen or pclose failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BuiltTool(const std::string& relativePath) {
    const char* env = std::getenv("CLIPORA_BINARY_DIR");
    // The environment variable takes precedence over the path compiled in.
    std::string root = env && *env ? env : CLIPORA_BINARY_DIR;
    return root + "/" + relativePath;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector, because the failed stream's iterator
    // equals the end iterator at once.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Only the stream state after the write is reported; the file is closed by the destructor.
    return static_cast<bool>(f);
}

std::string ShellQuote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        // Each quote ends the quoted run, adds an escaped quote, and starts a new run: it's
        // becomes 'it'\''s'.
        if (c == '\'') r += "'\\''";
        else r += c;
    }
    return r + "'";
}

unsigned XmlDamage::Random() {
    // splitmix64: small and the same everywhere.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // The top 32 bits of the mixed value are the result, so one seed always gives the same
    // sequence.
    return static_cast<unsigned>((z ^ (z >> 31)) >> 32);
}

std::string XmlDamage::Next(const std::vector<std::string>& texts) {
    static const std::string kMarkup = "<>/=\"'!?-[] \n&;#xk";
    // The text to damage is picked at random, and then one to three edits are applied to it; the
    // loop stops early if deletions empty the string.
    std::string xml = texts[Random() % texts.size()];
    for (unsigned edits = 1 + Random() % 3; edits > 0 && !xml.empty(); --edits) {
        const size_t at = Random() % xml.size();
        switch (Random() % 4) {
        case 0: xml[at] = kMarkup[Random() % kMarkup.size()]; break;
        // erase clamps the count at the end of the string.
        case 1: xml.erase(at, 1 + Random() % 4); break;
        // Repeats up to eight bytes starting at at, in front of themselves.
        case 2: xml.insert(at, xml.substr(at, 1 + Random() % 8)); break;
        // Any byte at all, including NUL and bytes that are not valid UTF-8.
        default: xml[at] = static_cast<char>(Random() % 256); break;
        }
    }
    return xml;
}

std::string ToWide(const std::string& utf8, WideForm form, bool mark) {
    const bool wide32 = form == WideForm::kUtf32Le || form == WideForm::kUtf32Be;
    const bool little = form == WideForm::kUtf16Le || form == WideForm::kUtf32Le;
    std::string out;
    auto unit = [&](uint32_t u) {
        const int bytes = wide32 ? 4 : 2;
        for (int k = 0; k < bytes; ++k) {
            // Little-endian puts the low byte first; big-endian counts the shift down from the top
            // byte.
            const int shift = 8 * (little ? k : bytes - 1 - k);
            out += static_cast<char>((u >> shift) & 0xFF);
        }
    };
    if (mark) unit(0xFEFF);
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The sequence length comes from the lead byte alone. For é (C3 A9), C3 gives length 2 and
        // keeps C3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < utf8.size(); ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // UTF-16 splits code points above U+FFFF into a surrogate pair. U+1F600 gives 0xF600 after
        // subtracting 0x10000, so the units are D83D and DE00.
        if (!wide32 && c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

std::vector<XmlForm> WindowsXmlForms(const std::string& root, const std::string& doctype) {
    auto declared = [](const char* encoding) {
        // CR LF ends the declaration, as Windows tools write it.
        return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\r\n";
    };
    return {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + declared("utf-8") + root},
        {"UTF-16 LE with a mark", ToWide(declared("UTF-16") + root, WideForm::kUtf16Le, true)},
        {"UTF-16 BE with a mark", ToWide(declared("UTF-16") + root, WideForm::kUtf16Be, true)},
        {"UTF-16 LE without a mark", ToWide(declared("UTF-16") + root, WideForm::kUtf16Le, false)},
        {"UTF-16 BE without a mark", ToWide(declared("UTF-16") + root, WideForm::kUtf16Be, false)},
        {"UTF-16 LE without declaration or mark", ToWide(root, WideForm::kUtf16Le, false)},
        {"UTF-16 BE starting with a blank line", ToWide("\r\n" + root, WideForm::kUtf16Be, false)},
        {"UTF-16 LE with a mark, declared UTF-8", ToWide(declared("UTF-8") + root, WideForm::kUtf16Le, true)},
        {"UTF-32 LE with a mark", ToWide(declared("UTF-32") + root, WideForm::kUtf32Le, true)},
        {"UTF-32 BE with a mark", ToWide(declared("UTF-32") + root, WideForm::kUtf32Be, true)},
        {"UTF-8 declared UTF-16", declared("utf-16") + root},
        {"UTF-8 declared windows-1252", declared("windows-1252") + root},
        {"a document type declaration", declared("UTF-8") + doctype + root},
        {"the same in UTF-16 LE", ToWide(declared("UTF-16") + doctype + root, WideForm::kUtf16Le, true)},
        {"the same in UTF-16 BE without a mark", ToWide(doctype + root, WideForm::kUtf16Be, false)},
    };
}

// The fixture exports this symbol; a global lookup finds it only when the fixture is loaded into
// the process.
bool ReadFaultsLoaded() { return dlsym(RTLD_DEFAULT, "clipora_read_fault_loaded") != nullptr; }

bool PassesWithReadFaults(const std::string& test, std::string* output) {
    // A run that finds the fixture missing must not start another.
    if (getenv("CLIPORA_READ_FAULT_RUN")) {
        *output = "the read-fault fixture was not preloaded";
        return false;
    }
    // The fixture is built without the sanitizers and comes before their runtime.
    const int rc = RunCommand("CLIPORA_READ_FAULT_RUN=1 ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                              "LD_PRELOAD=" + ShellQuote(BuiltTool("tests/libclipora_readfault.so")) + " /proc/" +
                                  std::to_string(getpid()) + "/exe --gtest_filter=" + ShellQuote(test) + " 2>&1",
                              output);
    // Success needs a zero exit status and the gtest summary for exactly one passing test; a
    // filter that matches nothing does not count as a pass.
    return rc == 0 && output->find("[  PASSED  ] 1 test") != std::string::npos;
}

}  // namespace testsupport
