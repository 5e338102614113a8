// Sound played for real: the panel plays a recording's tone through PulseAudio on a null sink,
// reached the way the player reaches any sound card (PortAudio, ALSA's default device, ALSA's
// pulse plugin), and the sink's monitor is recorded. The machines that run the tests have no
// sound card, so the server is private to the test, as scripts/with-xvfb gives each window test
// an X server of its own.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "playback/VideoPanel.h"
#include "tests/playback/ChannelInOrder.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// PulseAudio on a null sink for one test, a silent stream that keeps the sink running (an idle
// null sink gives its monitor nothing, so pauses would vanish from the capture) and a recorder
// on the monitor. This process's ALSA and PulseAudio clients are pointed at it while it lives.
class SoundServer {
public:
    static constexpr int RATE = 16000;  // the sink's and the capture's, mono

    SoundServer() = default;
    ~SoundServer() { Stop(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool Start(std::string* error) {
        const std::string dir = m_dir.path();
        // A desktop's sound server runs ahead of everything else; here it, the recorder and the
        // player's sound thread (started from this thread later) are raised where the machine
        // allows, so that a loaded machine starves none of them into a gap. A real fault plays
        // out the same at any priority.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        if (errno == 0 && setpriority(PRIO_PROCESS, 0, -10) == 0) m_oldNice = nice;
        // ALSA's default device is the server: the system's configuration is not read, so the
        // test does not depend on what a machine has installed or running.
        std::ofstream(m_dir.file("asound.conf")) << "pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n";
        std::ofstream(m_dir.file("cookie")) << std::string(256, '\0');
        const std::vector<std::string> serverEnv = {
            "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "XDG_CONFIG_HOME=" + dir, "PULSE_RUNTIME_PATH=" + dir,
            "PULSE_STATE_PATH=" + dir,
            // No session bus and no display: nothing to find or to start one from.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/no-bus", "DISPLAY="};
        m_server = Spawn({"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--system=no",
                          "--exit-idle-time=-1", "--realtime=yes", "--high-priority=yes", "--no-cpu-limit",
                          "--disable-shm=yes", "--log-target=stderr", "-L",
                          "module-null-sink sink_name=test rate=" + std::to_string(RATE) + " channels=1", "-L",
                          "module-native-protocol-unix auth-anonymous=1 socket=" + m_dir.file("native")},
                         serverEnv, "/dev/null", m_dir.file("server.log"), m_dir.file("server.log"));
        if (m_server < 0) return Fail(error, "cannot run pulseaudio (scripts/install-deps installs it)");
        if (!WaitForSocket()) return Fail(error, "the sound server did not start:\n" + Log("server.log"));

        const std::vector<std::string> clientEnv = {"PULSE_SERVER=unix:" + m_dir.file("native"),
                                                    "PULSE_COOKIE=" + m_dir.file("cookie")};
        for (const std::string& v : clientEnv) SetEnv(v);
        SetEnv("ALSA_CONFIG_PATH=" + m_dir.file("asound.conf"));
        const std::string format[] = {"--raw", "--format=s16le", "--rate=" + std::to_string(RATE), "--channels=1"};
        m_silence = Spawn({"pacat", "--playback", "--latency-msec=50", "-d", "test", format[0], format[1], format[2],
                           format[3]},
                          clientEnv, "/dev/zero", m_dir.file("clients.log"), m_dir.file("clients.log"));
        m_recorder = Spawn({"parec", "--latency-msec=10", "-d", "test.monitor", format[0], format[1], format[2],
                            format[3]},
                           clientEnv, "/dev/null", m_dir.file("capture.raw"), m_dir.file("clients.log"));
        if (m_silence < 0 || m_recorder < 0) return Fail(error, "cannot run pacat and parec (pulseaudio-utils)");
        // Recording from here on: the capture grows in real time.
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (CapturedSamples() < RATE / 5) {
            if (Clock::now() > end) return Fail(error, "the monitor gives nothing:\n" + Log("clients.log"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Samples captured so far: the capture grows in real time, so this marks the moment.
    size_t CapturedSamples() const {
        struct stat st{};
        return stat(m_dir.file("capture.raw").c_str(), &st) == 0 ? size_t(st.st_size) / 2 : 0;
    }

    std::vector<int16_t> Captured() const {
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(m_dir.file("capture.raw"));
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return samples;
    }

private:
    static bool Fail(std::string* error, const std::string& text) {
        *error = text;
        return false;
    }

    std::string Log(const std::string& name) const {
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(m_dir.file(name));
        return std::string(bytes.begin(), bytes.end());
    }

    bool WaitForSocket() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = m_dir.file("native");
        if (path.size() >= sizeof address.sun_path) return false;
        std::copy(path.begin(), path.end(), address.sun_path);
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < end) {
            if (waitpid(m_server, nullptr, WNOHANG) != 0) return false;  // it exited
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool up = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (s >= 0) close(s);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The program with this process's environment plus env, standard input from in, standard
    // output to out and standard error to err. It ends with this process, should the test never
    // get to end it.
    pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& in,
                const std::string& out, const std::string& err) {
        std::string program;
        for (std::string dirs = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"; program.empty();) {
            const size_t colon = dirs.find(':');
            const std::string candidate = dirs.substr(0, colon) + "/" + args[0];
            if (access(candidate.c_str(), X_OK) == 0) program = candidate;
            if (colon == std::string::npos) break;
            dirs.erase(0, colon + 1);
        }
        if (program.empty()) return -1;
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(env.begin(), env.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; }))
                environment.push_back(entry);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0) return pid;
        // Only calls that are safe between fork and exec from here on.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        const int fdIn = open(in.c_str(), O_RDONLY);
        const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || dup2(fdIn, 0) < 0 || dup2(fdOut, 1) < 0 || dup2(fdErr, 2) < 0)
            _exit(127);
        close_range(3, ~0U, 0);  // the test's own descriptors (its X connection) stay with it
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }

    void SetEnv(const std::string& assignment) {
        const std::string name = assignment.substr(0, assignment.find('='));
        const char* old = getenv(name.c_str());
        m_savedEnv.emplace_back(name, old ? old : std::string());
        m_hadEnv.push_back(old != nullptr);
        setenv(name.c_str(), assignment.substr(name.size() + 1).c_str(), 1);
    }

    static void End(pid_t& pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    void Stop() {
        End(m_recorder);
        End(m_silence);
        End(m_server);
        if (m_oldNice != NO_NICE) setpriority(PRIO_PROCESS, 0, m_oldNice);
        m_oldNice = NO_NICE;
        for (size_t i = m_savedEnv.size(); i-- > 0;) {
            if (m_hadEnv[i])
                setenv(m_savedEnv[i].first.c_str(), m_savedEnv[i].second.c_str(), 1);
            else
                unsetenv(m_savedEnv[i].first.c_str());
        }
        m_savedEnv.clear();
        m_hadEnv.clear();
    }

    static constexpr int NO_NICE = 100;
    testsupport::TempDir m_dir;
    pid_t m_server = -1, m_silence = -1, m_recorder = -1;
    int m_oldNice = NO_NICE;
    std::vector<std::pair<std::string, std::string>> m_savedEnv;
    std::vector<bool> m_hadEnv;
};

void Pump(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < end);
}

// The tone of audio channel 16 (mkrecording): 300 Hz at amplitude 8000.
constexpr double TONE_HZ = 300.0;
constexpr double TONE_AMPLITUDE = 8000.0;
// 10 ms of capture, three whole periods of the tone.
constexpr size_t WINDOW = SoundServer::RATE / 100;
constexpr double WINDOW_MS = 10.0;

// One window of capture: the tone's amplitude and phase (against a clock that runs through the
// whole capture) and the level of everything in it.
struct Window {
    double amplitude = 0;
    double phase = 0;
    double rms = 0;
    int peak = 0;
    bool Tone() const { return amplitude > TONE_AMPLITUDE / 2; }
    bool Silent() const { return rms < 300; }
};

std::vector<Window> Windows(const std::vector<int16_t>& s) {
    std::vector<Window> windows;
    const double w = 2 * M_PI * TONE_HZ / SoundServer::RATE;
    for (size_t i = 0; i + WINDOW <= s.size(); i += WINDOW) {
        double in = 0, quad = 0, sum = 0;
        Window win;
        for (size_t k = i; k < i + WINDOW; ++k) {
            in += s[k] * std::cos(w * double(k));
            quad += s[k] * std::sin(w * double(k));
            sum += double(s[k]) * s[k];
            win.peak = std::max(win.peak, std::abs(int(s[k])));
        }
        win.amplitude = 2 * std::hypot(in, quad) / WINDOW;
        win.phase = std::atan2(quad, in);
        win.rms = std::sqrt(sum / WINDOW);
        windows.push_back(win);
    }
    return windows;
}

// '#' tone, '.' silence, '!' louder than allowed, '-' anything else; for failure messages.
std::string Picture(const std::vector<Window>& w, size_t from, size_t to, int loud) {
    std::string text;
    for (size_t i = from; i < std::min(to, w.size()); ++i)
        text += w[i].peak > loud ? '!' : w[i].Tone() ? '#' : w[i].Silent() ? '.' : '-';
    return text;
}

// Frequency of the tone over windows [from, to) from the slope of its phase, and the largest
// departure of the phase from that line: samples lost or repeated inside the run show there.
void Pitch(const std::vector<Window>& w, size_t from, size_t to, double* hz, double* jump) {
    std::vector<double> phase;
    for (size_t i = from; i < to; ++i) {
        double p = w[i].phase;
        if (!phase.empty()) p += std::round((phase.back() - p) / (2 * M_PI)) * 2 * M_PI;
        phase.push_back(p);
    }
    const double n = double(phase.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < phase.size(); ++i) {
        sx += double(i), sy += phase[i], sxx += double(i) * double(i), sxy += double(i) * phase[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double offset = (sy - slope * sx) / n;
    *jump = 0;
    for (size_t i = 0; i < phase.size(); ++i) *jump = std::max(*jump, std::abs(phase[i] - offset - slope * double(i)));
    // The phase is measured against the tone's own frequency: what is left is the difference.
    *hz = TONE_HZ - slope / (2 * M_PI) * (1000.0 / WINDOW_MS);
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        frame = new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(0, 0), wxSize(800, 600));
        wxPanel* holder = new wxPanel(frame);
        wxStaticText* label = new wxStaticText(holder, wxID_ANY, "", wxPoint(0, 500), wxSize(200, 20));
        wxSlider* timeline = new wxSlider(holder, wxID_ANY, 0, 0, 1, wxPoint(0, 530), wxSize(500, 30));
        // The real sound library: the default device is the server's sink.
        panel = new VideoPanel(holder, nullptr, nullptr);
        panel->SetTransportControls(label, timeline, nullptr, nullptr);
        panel->SetSize(0, 0, 402, 302);
        frame->Show();
        Pump(30);
        ASSERT_TRUE(panel->IsAudioAvailable()) << "the player found no sound device on the server";
    }
    void TearDown() override {
        if (panel) panel->Shutdown();
        if (frame) frame->Destroy();
        Pump(10);
    }

    std::string Record(const std::string& codec, int rate, int seconds) {
        const std::string path = dir.file(codec + "-" + std::to_string(rate) + ".ps");
        const std::string cmd = testsupport::ShellQuote(testsupport::BuiltTool("tools/mkrecording/mkrecording")) +
                                " --quiet --out " + testsupport::ShellQuote(path) + " --video 0:mpeg4:176x144 --audio 16:" +
                                codec + " --audio-rate " + std::to_string(rate) + " --duration " +
                                std::to_string(seconds);
        EXPECT_EQ(testsupport::RunCommand(cmd), 0) << cmd;
        return path;
    }

    // One transport step: a rate for StartPlayback, or 0 for Pause; held for a while.
    struct Step {
        int rate;
        int ms;
    };
    struct Mark {
        int rate;
        size_t window;  // the capture's length in windows when the step was taken
    };

    // Runs the steps on the open recording, then Pause; returns where in the capture each step
    // was taken, and a last mark a moment after the Pause.
    std::vector<Mark> Run(std::vector<Step> steps) {
        steps.push_back({0, 300});
        std::vector<Mark> marks;
        for (const Step& s : steps) {
            marks.push_back({s.rate, server.CapturedSamples() / WINDOW});
            if (s.rate == 0)
                panel->StopPlayback();
            else
                panel->StartPlayback(s.rate);
            Pump(s.ms);
        }
        marks.push_back({0, server.CapturedSamples() / WINDOW});
        return marks;
    }

    // Checks what was heard against the steps: sound from soon after each Play to soon after the
    // step that ends it, steady in pitch, without a gap and no louder than the recording itself;
    // silence otherwise. loud: the largest peak the recording decodes to; loudStart: the same at
    // its first moments, for a run that starts there.
    void Expect(const std::vector<Mark>& marks, int loud, int loudStart, bool firstRunAtStart) {
        // Generous for a loaded machine: a user hears a start within a third of a second, a stop
        // within a fifth; the capture's own marks lag a little behind the commands.
        const size_t startWindows = 60, stopWindows = 40;
        const std::vector<Window> w = Windows(server.Captured());
        ASSERT_GE(w.size(), marks.back().window);
        bool atStart = firstRunAtStart;
        for (size_t m = 0; m + 1 < marks.size(); ++m) {
            const size_t from = marks[m].window, to = marks[m + 1].window;
            const std::string seen = Picture(w, from, to + stopWindows, loud);
            SCOPED_TRACE("step " + std::to_string(m) + " at rate " + std::to_string(marks[m].rate) + ": " + seen);
            if (marks[m].rate != 1) {
                // Silence once the sound before has stopped.
                size_t i = from + stopWindows;
                while (i < to && w[i].Silent()) ++i;
                EXPECT_GE(i, to) << "sound " << (i - from) * WINDOW_MS << " ms after the step";
                continue;
            }
            const int loudest = std::exchange(atStart, false) ? loudStart : loud;
            size_t onset = from;
            while (onset < to && !w[onset].Tone()) ++onset;
            if (onset - from >= startWindows) {
                ADD_FAILURE() << "no sound after Play";
                continue;
            }
            size_t end = onset;
            while (end < w.size() && w[end].Tone()) ++end;
            // The capture's length is known to a window or two.
            EXPECT_GE(end + 2, to) << "a gap " << (end - onset) * WINDOW_MS << " ms after the sound began";
            EXPECT_LE(end, to + stopWindows) << "still sounding after the step that ends it";
            size_t i = onset;
            while (i < end && w[i].peak <= ((i - onset) * WINDOW_MS < 300 ? loudest : loud)) ++i;
            EXPECT_EQ(i, end) << "too loud " << (i - onset) * WINDOW_MS << " ms after the sound began";
            // The first and last windows hold the edges of the sound.
            if (end > onset + 10) {
                double hz, jump;
                Pitch(w, onset + 2, std::min(end, to) - 2, &hz, &jump);
                EXPECT_NEAR(hz, TONE_HZ, 1.5);
                EXPECT_LT(jump, 0.6) << "radians";
                std::printf("  sound %.0f ms after Play, %.0f ms long, %.2f Hz, phase within %.2f rad\n",
                            (onset - from) * WINDOW_MS, (end - onset) * WINDOW_MS, hz, jump);
            }
        }
    }

    // The loudest the recording's channel 16 decodes to, over all of it and after its first
    // 300 ms (AAC's start rings above the tone).
    static void RecordingPeaks(const std::string& path, int rate, int* all, int* after) {
        *all = *after = 0;
        size_t samples = 0;
        for (const std::vector<int16_t>& packet : DecodeChannelInOrder(path, 16))
            for (int16_t v : packet) {
                *all = std::max(*all, std::abs(int(v)));
                if (samples++ > size_t(rate) * 3 / 10) *after = std::max(*after, std::abs(int(v)));
            }
    }

    SoundServer server;
    testsupport::TempDir dir;
    wxFrame* frame = nullptr;
    VideoPanel* panel = nullptr;
};

}  // namespace

// Every codec from the recording's start: the sound begins at once and holds without a gap,
// Pause stops it, and Play resumes it without a blip.
TEST_F(SoundServerTest, EveryCodecStartsPausesAndResumesClean) {
    struct Case {
        const char* codec;
        int rate;
    } cases[] = {{"pcmu", 8000}, {"adpcm", 8000}, {"g726-4", 8000}, {"aac", 8000}, {"aac", 16000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " at " + std::to_string(c.rate) + " Hz");
        std::printf("%s at %d Hz\n", c.codec, c.rate);
        const std::string path = Record(c.codec, c.rate, 8);
        int loudStart = 0, loud = 0;
        RecordingPeaks(path, c.rate, &loudStart, &loud);
        panel->Open(wxString::FromUTF8(path));
        Pump(50);
        ASSERT_EQ(panel->GetAudioChannel(), 16);
        const auto marks = Run({{1, 1200}, {0, 400}, {1, 800}});
        // A little over the recording's own peaks: the server resamples.
        Expect(marks, loud * 103 / 100 + 100, loudStart * 103 / 100 + 100, true);
    }
}

// Sound plays at the normal rate only: fast forward, reverse and rewind are silent, and Play
// brings the sound back after each.
TEST_F(SoundServerTest, OnlyTheNormalRatePlaysSound) {
    const std::string path = Record("pcmu", 8000, 12);
    int loudStart = 0, loud = 0;
    RecordingPeaks(path, 8000, &loudStart, &loud);
    panel->Open(wxString::FromUTF8(path));
    Pump(50);
    panel->GoToFrame(panel->GetFrameCount() / 3);
    Pump(50);
    const auto marks = Run({{1, 700}, {2, 600}, {1, 700}, {-1, 600}, {1, 700}, {-2, 500}, {1, 700}});
    Expect(marks, loud * 103 / 100 + 100, loud * 103 / 100 + 100, false);
}
