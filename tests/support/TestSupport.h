#pragma once
// Helpers shared by every test folder.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell command; returns its exit status (or -1), standard output into *out when given.
int RunCommand(const std::string& command, std::string* out = nullptr);

// Path of a built tool in the build tree, e.g. BuiltTool("tools/mkrecording/mkrecording").
std::string BuiltTool(const std::string& relativePath);

// Whole-file helpers.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Damaged copies of xml texts, the same for the same seed: one of the texts with one to three
// edits (bytes replaced by markup characters or any byte, dropped or doubled).
class XmlDamage {
public:
    explicit XmlDamage(unsigned seed) : m_state(seed) {}
    std::string Next(const std::vector<std::string>& texts);

private:
    unsigned Random();
    uint64_t m_state;
};

// A UTF-8 text in the wide forms Windows tools write: UTF-16 or UTF-32 in either byte order,
// with its byte-order mark or without.
enum class WideForm { kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };
std::string ToWide(const std::string& utf8, WideForm form, bool mark);

// A document (UTF-8, from its root on) in the forms Windows tools write, each named: UTF-8 with
// a byte-order mark; UTF-16 and UTF-32 in either byte order, with a mark and without; with
// declarations that name another encoding than the bytes have; and with `doctype` (a document
// type declaration) before the root, in UTF-8 and UTF-16.
struct XmlForm {
    std::string what;
    std::string bytes;
};
std::vector<XmlForm> WindowsXmlForms(const std::string& root, const std::string& doctype);

// Quotes a string for /bin/sh.
std::string ShellQuote(const std::string& s);

// The read-fault fixture (support/ReadFault.c), which fails, slows or holds the reads of one
// file: whether it is preloaded into this process; and this test program run again with it
// preloaded for one test ("Suite.Name"), true when that test passed there (its output into
// *output).
bool ReadFaultsLoaded();
bool PassesWithReadFaults(const std::string& test, std::string* output);

}  // namespace testsupport
