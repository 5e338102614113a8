// Packets that end right before unreadable memory: the front ends must not read past them.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "DecodingTestUtil.h"
#include "VideoTestUtil.h"
#include "decoding/AudioDecoderWrapper.h"
#include "decoding/VideoDecoderWrapper.h"
#include "recording/PsFormat.h"

using decodingtest::Ffmpeg;

namespace {

// Holds a copy of `bytes` that ends exactly at a page that cannot be read.
class GuardedCopy {
public:
    // The mapping is the data rounded up to whole pages plus one guard page: with 4096-byte pages,
    // 5000 bytes map 8192 + 4096 = 12288.
    explicit GuardedCopy(const std::vector<uint8_t>& bytes) {
        long page = sysconf(_SC_PAGESIZE);
        m_size = (bytes.size() + size_t(page) - 1) / size_t(page) * size_t(page) + size_t(page);
        void* p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        m_base = static_cast<uint8_t*>(p);
        uint8_t* guard = m_base + m_size - size_t(page);
        // The last page is made unreadable, so any read past the data faults.
        EXPECT_EQ(mprotect(guard, size_t(page), PROT_NONE), 0);
        // The copy ends exactly where the guard page begins, so its start is generally not page
        // aligned.
        m_data = guard - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    // The whole mapping, guard page included, is released.
    ~GuardedCopy() { munmap(m_base, m_size); }
    const uint8_t* data() const { return m_data; }

private:
    uint8_t* m_base = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace

TEST(PacketBounds, VideoDecodersStopAtTheEndOfThePacket) {
    testsupport::TempDir dir;
    struct Case {
        int type;
        const char* encode;
        bool keyed;
    } cases[] = {
        {PS_STREAM_JPEG, "-c:v mjpeg -f mjpeg", false},
        {PS_STREAM_MPEG2, "-c:v mpeg2video -bf 1 -f mpeg2video", false},
        {PS_STREAM_H263, "-c:v h263 -f h263", false},
        {PS_STREAM_MPEG4, "-c:v mpeg4 -bf 1 -f m4v", false},
        {PS_STREAM_MPEG4, "-c:v mpeg4 -flags +bitexact -f m4v", true},
        {PS_STREAM_H264, "-c:v libx264 -bf 1 -f h264", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encode);
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 4 " + std::string(c.encode) +
                           " " + dir.file("s")));
        decodingtest::Packets packets =
            decodingtest::SplitStream(c.type, testsupport::ReadFileBytes(dir.file("s")));
        ASSERT_FALSE(packets.empty());
        VideoDecoderWrapper w;
        const uint8_t key[16] = {};
        if (c.keyed) w.SetWatermarkKey(1, 0, key);
        ASSERT_TRUE(w.Open(uint8_t(c.type), 176, 144, 1));
        int pictures = 0;
        for (const auto& p : packets) {
            // Each packet gets its own guarded copy, so its end touches the guard page.
            GuardedCopy copy(p);
            int got = 0;
            // got counts the pictures this packet produced.
            EXPECT_GE(w.Decompress(&got, copy.data(), int32_t(p.size())), 0);
            pictures += got;
        }
        EXPECT_GT(pictures, 0);
    }
}

TEST(PacketBounds, AudioDecodersStopAtTheEndOfThePayload) {
    // The audio payloads are fixed byte patterns; the G.726 and PCM lengths, 101 and 99, are odd.
    std::vector<uint8_t> adpcm(288, 0x5A);
    adpcm[30] = 20;
    std::vector<uint8_t> g726(101, 0xA5);
    std::vector<uint8_t> pcm(99, 0x31);
    struct Case {
        int type;
        const std::vector<uint8_t>* payload;
    } cases[] = {{PS_STREAM_ADPCM, &adpcm}, {PS_STREAM_G726, &g726}, {PS_STREAM_PCM, &pcm}};
    // 4096 samples, passed as 8192, the buffer's size in bytes.
    std::vector<int16_t> out(4096);
    for (const Case& c : cases) {
        AudioDecoderWrapper w;
        ASSERT_TRUE(w.Open(uint8_t(c.type), 8000, 0));
        GuardedCopy copy(*c.payload);
        // A read past the payload faults, and a positive result shows that samples were produced.
        EXPECT_GT(w.Decode(out.data(), int32_t(out.size() * 2), copy.data(), int32_t(c.payload->size())), 0);
    }
}
