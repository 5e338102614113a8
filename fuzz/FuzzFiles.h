#pragma once
// Fuzzers whose code under test reads files: one scratch folder per process and a writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace fuzzfiles {

// A folder made once per process; `name` tells the fuzzers' folders apart in /tmp.
inline std::string Dir(const char* name) {
    static std::string dir = [name] {
        std::string tmpl = std::string("/tmp/fuzz-") + name + "-XXXXXX";
        const char* d = mkdtemp(&tmpl[0]);
        if (!d) std::abort();
        return std::string(d);
    }();
    return dir;
}

inline void Save(const std::string& path, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

}  // namespace fuzzfiles
