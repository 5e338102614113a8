#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "playback/PortAudioApi.h"
#include "tests/support/TestSupport.h"

// The real library with the machine's own sound configuration: sound systems that are not there
// (no card, no JACK server on a build machine) must not fill the user's terminal while PortAudio
// looks for them.
TEST(SoundProbing, StartingTheLibraryPrintsNothingOnStandardError) {
    testsupport::TempDir dir;
    std::string path = dir.file("stderr.txt");
    fflush(stderr);
    int saved = dup(2);
    FILE* capture = fopen(path.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), 2);

    PortAudioApi& pa = SystemPortAudio();
    PaError started = pa.Initialize();
    pa.GetDefaultOutputDevice();
    if (started == paNoError) pa.Terminate();

    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(capture);
    std::stringstream printed;
    printed << std::ifstream(path).rdbuf();
    EXPECT_EQ(printed.str(), "");
}

// Started early on its own thread, the library is started once: the panel's own start takes that
// start's result, and the one matching end leaves the library ended.
TEST(SoundProbing, AnEarlyStartIsTheStartThePanelMakes) {
    StartSystemPortAudioEarly();
    PortAudioApi& pa = SystemPortAudio();
    ASSERT_EQ(pa.Initialize(), paNoError);
    EXPECT_GE(Pa_GetHostApiCount(), 1);
    EXPECT_EQ(pa.Terminate(), paNoError);
    EXPECT_EQ(Pa_GetHostApiCount(), paNotInitialized);
}
