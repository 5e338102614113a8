// Streams from libavcodec that use tools the core does not decode: every access unit gives
// the decode-error code and no picture is counted.
#include <gtest/gtest.h>

#include "DecoreTestUtil.h"
#include "decoding/decore/DecoreInternal.h"

using namespace decoretest;

namespace {

TEST(DecoreRejection, UnsupportedStreamsReturnTheDecodeError) {
  struct Case { const char* name; const char* encoder; } cases[] = {
      {"data partitioning", "-c:v mpeg4 -flags +bitexact -data_partitioning 1 -f m4v"},
      {"short header", "-c:v h263 -flags +bitexact -f h263"},
      // Without bitexact the encoder puts its user data right after the layer header.
      {"user data after the layer", "-c:v mpeg4 -f m4v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::string path = dir.file("s.bin");
    ASSERT_EQ(testsupport::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=176x144:rate=25 "
                                      "-frames:v 1 -threads 1 -fflags +bitexact " +
                                      std::string(c.encoder) + " " + testsupport::ShellQuote(path)),
              0);
    Bytes stream = testsupport::ReadFileBytes(path);
    ASSERT_FALSE(stream.empty());
    DecoreSession s(176, 144);
    EXPECT_EQ(s.Decode(stream), DECORE_DECODE_ERROR);
    EXPECT_EQ(static_cast<dcore::DecoreState*>(s.params().state)->pictureCounter, 0);
  }
}

}  // namespace
