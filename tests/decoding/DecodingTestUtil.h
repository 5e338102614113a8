#pragma once
// Helpers of the decoding tests: running the ffmpeg command line on temporary files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace decodingtest {

// Runs ffmpeg quietly with the given arguments; fails the test when it fails.
inline bool Ffmpeg(const std::string& args) {
    std::string out;
    int rc = testsupport::RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y " + args +
                                         " 2>&1",
                                     &out);
    EXPECT_EQ(rc, 0) << "ffmpeg " << args << "\n" << out;
    return rc == 0;
}

inline std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

inline std::vector<uint8_t> FromSamples(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        b[2 * i] = uint8_t(samples[i] & 0xFF);
        b[2 * i + 1] = uint8_t((samples[i] >> 8) & 0xFF);
    }
    return b;
}

}  // namespace decodingtest
