// Usage: bench_elementary_stream RECORDING.ps CHANNEL OUT
// Writes the channel's elementary stream, as the outside peers read it.
#include <cstdio>
#include <cstdlib>

#include "bench/ElementaryStream.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_elementary_stream RECORDING.ps CHANNEL OUT\n");
        return 2;
    }
    if (!WriteElementaryStream(argv[1], std::atoi(argv[2]), argv[3])) {
        std::fprintf(stderr, "bench_elementary_stream: cannot write channel %s of %s\n", argv[2], argv[1]);
        return 1;
    }
    return 0;
}
