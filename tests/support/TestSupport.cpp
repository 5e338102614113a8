#include "TestSupport.h"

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
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/clipora-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    RunCommand("rm -rf " + ShellQuote(m_path));
}

int RunCommand(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        if (out) out->append(buf, n);
    }
    int status = pclose(p);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BuiltTool(const std::string& relativePath) {
    const char* env = std::getenv("CLIPORA_BINARY_DIR");
    std::string root = env && *env ? env : CLIPORA_BINARY_DIR;
    return root + "/" + relativePath;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::string ShellQuote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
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
    return static_cast<unsigned>((z ^ (z >> 31)) >> 32);
}

std::string XmlDamage::Next(const std::vector<std::string>& texts) {
    static const std::string kMarkup = "<>/=\"'!?-[] \n&;#xk";
    std::string xml = texts[Random() % texts.size()];
    for (unsigned edits = 1 + Random() % 3; edits > 0 && !xml.empty(); --edits) {
        const size_t at = Random() % xml.size();
        switch (Random() % 4) {
        case 0: xml[at] = kMarkup[Random() % kMarkup.size()]; break;
        case 1: xml.erase(at, 1 + Random() % 4); break;
        case 2: xml.insert(at, xml.substr(at, 1 + Random() % 8)); break;
        default: xml[at] = static_cast<char>(Random() % 256); break;
        }
    }
    return xml;
}

}  // namespace testsupport
