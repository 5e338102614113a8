#pragma once
// Damaged and unusual variants of a written recording, for tests of the reader.
#include <string>
#include <vector>

namespace mkrec {

struct DamageRow {
    const char* name;
    const char* help;
};
const std::vector<DamageRow>& DamageKinds();

// Applies the named variants to the recording at path (and path + "i"). startMs is the
// recording's start (ms since 1970) for time form 1.
bool ApplyDamage(const std::string& path, const std::vector<std::string>& kinds, long long startMs,
                 std::string* error);

}  // namespace mkrec
