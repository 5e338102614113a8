#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "playback/PortAudioApi.h"
#include "playback/SoundUnavailable.h"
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

namespace {

// Runs a start of the real library in a child process of its own (ALSA reads its configuration
// once per process), with `setup` changing the environment first; the child reports on stderr.
void StartsInAChild(const std::function<void()>& setup, const std::function<void()>& check, const char* expected) {
    EXPECT_EXIT(
        {
            setup();
            check();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), expected);
}

}  // namespace

// With no ALSA configuration (its data files not installed, or ALSA_CONFIG_PATH naming a missing or
// empty file) ALSA names no device: the library starts with none, instead of PortAudio's device
// scan ending the program on an assertion, and there is nothing to end.
TEST(SoundProbing, WithoutAnAlsaConfigurationThereIsNoDevice) {
    testsupport::TempDir dir;
    std::ofstream(dir.file("empty.conf")).flush();
    for (const std::string& config : {dir.file("missing.conf"), dir.file("empty.conf")})
        for (bool early : {false, true}) {
            SCOPED_TRACE(config + (early ? ", started early" : ""));
            StartsInAChild([&] { setenv("ALSA_CONFIG_PATH", config.c_str(), 1); },
                           [&] {
                               if (early) StartSystemPortAudioEarly();
                               PortAudioApi& pa = SystemPortAudio();
                               const PaError started = pa.Initialize();
                               const PaDeviceIndex device = pa.GetDefaultOutputDevice();
                               const PaError ended = pa.Terminate();
                               fprintf(stderr, "start %d device %d end %d\n", started, device, ended);
                           },
                           "start 0 device -1 end 0");
        }
}

// A settings file of the user's that ALSA cannot read stops sound; the warning says so, names
// the file and where in it the reading stopped, instead of PortAudio's "Unanticipated host error".
// Its end afterwards has nothing to end (no second warning when the window closes).
TEST(SoundProbing, AnUnreadableSoundSettingsFileIsNamedWithWhere) {
    testsupport::TempDir dir;
    std::ofstream(dir.file(".asoundrc")) << "pcm.!default {\n  type hw\n  card 0 x\n";
    StartsInAChild(
        [&] {
            unsetenv("ALSA_CONFIG_PATH");
            setenv("HOME", dir.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        },
        [] {
            PortAudioApi& pa = SystemPortAudio();
            const PaError started = pa.Initialize();
            const wxString text = SoundUnavailableText(wxString::FromUTF8(pa.GetErrorText(started)),
                                                       pa.InitializeMessages());
            fprintf(stderr, "start %s end %d: %s\n", started == paNoError ? "ok" : "failed", pa.Terminate(),
                    text.utf8_str().data());
        },
        "start failed end 0: Sound is unavailable: the sound settings in .*/\\.asoundrc cannot be read \\(line 4: "
        "Unexpected char\\)");
}

// Without ALSA (the library, or one it needs, not on the machine) there is no sound system to
// start: the start fails without ending the program, there is no device and nothing to end, and
// the warning names the missing library.
TEST(SoundProbing, WithoutAlsaTheWarningNamesTheMissingLibrary) {
    for (bool early : {false, true}) {
        SCOPED_TRACE(early ? "started early" : "started by the panel");
        StartsInAChild([] { SetSoundLibraryFileForTesting("libclipora-no-such-sound.so.2"); },
                       [&] {
                           if (early) StartSystemPortAudioEarly();
                           PortAudioApi& pa = SystemPortAudio();
                           const PaError started = pa.Initialize();
                           const wxString text = SoundUnavailableText(wxString::FromUTF8(pa.GetErrorText(started)),
                                                                      pa.InitializeMessages());
                           const PaDeviceIndex device = pa.GetDefaultOutputDevice();
                           fprintf(stderr, "start %s device %d end %d: %s\n", started == paNoError ? "ok" : "failed",
                                   device, pa.Terminate(), text.utf8_str().data());
                       },
                       "start failed device -1 end 0: Sound is unavailable: the library "
                       "libclipora-no-such-sound\\.so\\.2 is missing\\. Recordings play without sound\\.");
    }
}

// The words for each thing the sound system can say (its own messages, as ALSA prints them).
TEST(SoundProbing, TheWarningSaysWhySoundIsUnavailable) {
    struct Case {
        std::vector<std::string> messages;
        const char* says;
    } cases[] = {
        {{"_toplevel_:2:7:Unexpected char", "/home/u/.asoundrc may be old or corrupted: consider to remove or fix it",
          "function snd_config_hook_load returned error: Invalid argument"},
         "Sound is unavailable: the sound settings in /home/u/.asoundrc cannot be read (line 2: Unexpected char). "
         "Recordings play without sound until that file is corrected or removed."},
        // A file named without a place in it: the library's word for it.
        {{"/etc/asound.conf may be old or corrupted: consider to remove or fix it"},
         "Sound is unavailable: the sound settings in /etc/asound.conf cannot be read (Unanticipated host error). "
         "Recordings play without sound until that file is corrected or removed."},
        {{"Cannot access file /opt/alsa.conf"},
         "Sound is unavailable: the sound system could not start (Unanticipated host error; Cannot access file "
         "/opt/alsa.conf). Recordings play without sound."},
        {{}, "Sound is unavailable: the sound system could not start (Unanticipated host error). Recordings play "
             "without sound."},
        // The loader's words: the library itself, or one it needs, is not on the machine.
        {{"libasound.so.2: cannot open shared object file: No such file or directory"},
         "Sound is unavailable: the library libasound.so.2 is missing. Recordings play without sound."},
        // One found that cannot be used is named with the loader's reason.
        {{"/usr/lib/libasound.so.2: wrong ELF class: ELFCLASS32"},
         "Sound is unavailable: the sound system could not start (Unanticipated host error; "
         "/usr/lib/libasound.so.2: wrong ELF class: ELFCLASS32). Recordings play without sound."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundUnavailableText("Unanticipated host error", c.messages).utf8_string(), c.says);
}
