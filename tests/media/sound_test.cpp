// The sound: volume in the mix, the scenes' sound graph, the music's path and loop, and the
// sound output's fallback. Checks that need a sound driver of their own run in a child process.
#include "media_support.h"

#include "diagnostics/log.h"
#include "platform/media/audio_device.h"
#include "platform/media/audio_test_hooks.h"
#include "platform/shell/sdl_subsystems.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace media_test {
namespace {

using testing_support::ScratchFolder;

class Sound : public ::testing::Test {
protected:
    void SetUp() override
    {
        drain_messages();
        threads_before_ = thread_count();
    }
    void TearDown() override
    {
        EXPECT_EQ(thread_count(), threads_before_);
        EXPECT_EQ(media::audio_driver(), "");
    }
    int threads_before_ = 0;
};

// The loudest of the next few mixed buffers (a buffer only part filled is quieter, never louder).
// An output paused because nothing plays mixes no more buffers: what it plays is silence.
double loudness_now()
{
    auto start = media::last_mix_level().buffers;
    double loudest = 0.0;
    for (std::uint64_t seen = start; seen < start + 4;) {
        bool paused = false;
        EXPECT_TRUE(wait_for([&] {
            paused = media::audio_output_paused();
            return paused || media::last_mix_level().buffers > seen;
        }));
        auto level = media::last_mix_level();
        if (level.buffers > seen) {
            seen = level.buffers;
            loudest = std::max(loudest, level.rms);
        }
        if (paused) {
            break;
        }
    }
    return loudest;
}

TEST_F(Sound, VolumeChangesReachTheMix)
{
    auto graph = media::CreateFilterGraph();
    ASSERT_EQ(graph->RenderFile(sine_mp3("sine-3s.mp3", 3).wstring()), S_OK);
    ASSERT_EQ(graph->put_Volume(0), S_OK);
    run(*graph);
    ASSERT_TRUE(wait_for([&] { return current_of(*graph) > 2'000'000; }));
    double full = loudness_now();
    EXPECT_GT(full, 1500.0);  // the sine source plays at an eighth of full scale

    struct Step {
        std::int32_t volume;
        double ratio;
    };
    for (Step step : {Step{-600, 0.501}, Step{-2000, 0.1}, Step{-350, 0.668}}) {
        SCOPED_TRACE(step.volume);
        ASSERT_EQ(graph->put_Volume(step.volume), S_OK);
        std::int32_t back = 0;
        EXPECT_EQ(graph->get_Volume(&back), S_OK);
        EXPECT_EQ(back, step.volume);
        loudness_now();  // let the buffers mixed before the change go by
        EXPECT_NEAR(loudness_now() / full, step.ratio, 0.04);
    }
    ASSERT_EQ(graph->put_Volume(-10000), S_OK);
    loudness_now();
    EXPECT_EQ(loudness_now(), 0.0);
    EXPECT_EQ(media::last_mix_level().peak, 0);

    EXPECT_EQ(graph->put_Volume(-10001), E_INVALIDARG);
    EXPECT_EQ(graph->put_Volume(1), E_INVALIDARG);
    std::int32_t back = 0;
    EXPECT_EQ(graph->get_Volume(&back), S_OK);
    EXPECT_EQ(back, -10000);
}

// While the game's voice speaks, the whole mix is lowered by 12 dB, and it comes back after.
TEST_F(Sound, TheMixIsLoweredWhileTheVoiceSpeaks)
{
    auto graph = media::CreateFilterGraph();
    ASSERT_EQ(graph->RenderFile(sine_mp3("sine-3s.mp3", 3).wstring()), S_OK);
    run(*graph);
    ASSERT_TRUE(wait_for([&] { return current_of(*graph) > 500'000; }));
    const double full = loudness_now();
    ASSERT_GT(full, 1500.0);
    media::SetDucked(true);
    loudness_now();  // the buffers mixed before, and the ramp
    EXPECT_NEAR(loudness_now() / full, 0.251, 0.04);
    media::SetDucked(false);
    loudness_now();
    EXPECT_NEAR(loudness_now() / full, 1.0, 0.04);
}

TEST_F(Sound, AFilmWithoutSoundHasNoVolume)
{
    FilmGraph f = build_film(film_without_sound(854, 480), false);
    EXPECT_EQ(f.graph->put_Volume(-350), E_NOTIMPL);
    std::int32_t back = 0;
    EXPECT_EQ(f.graph->get_Volume(&back), E_NOTIMPL);
}

// The sound graph of a scene: stop, render the new file, set the volume, run.
TEST_F(Sound, EachNewSoundStartsFromItsBeginningAtTheGraphsVolume)
{
    auto graph = media::CreateFilterGraph();
    ASSERT_EQ(graph->RenderFile(sine_mp3("sine-3s.mp3", 3).wstring()), S_OK);
    ASSERT_EQ(graph->put_Volume(0), S_OK);
    run(*graph);
    ASSERT_TRUE(wait_for([&] { return current_of(*graph) > 2'000'000; }));
    double full = loudness_now();
    ASSERT_EQ(graph->put_Volume(-600), S_OK);

    ASSERT_EQ(graph->Stop(), S_OK);
    ASSERT_EQ(graph->RenderFile(sine_mp3("sine-1s-880.mp3", 1, 880).wstring()), S_OK);
    // The graph is about the new file now: from its start, to its end.
    EXPECT_EQ(current_of(*graph), 0);
    EXPECT_NEAR(static_cast<double>(stop_of(*graph)), 1e7, 0.1e7);
    run(*graph);
    EXPECT_LT(current_of(*graph), 5'000'000);
    EXPECT_NEAR(loudness_now() / full, 0.501, 0.04);
    EXPECT_EQ(next_event(*graph), media::EC_COMPLETE);
}

TEST_F(Sound, AnInterruptedSoundDoesNotComeBack)
{
    auto graph = media::CreateFilterGraph();
    ASSERT_EQ(graph->RenderFile(sine_mp3("sine-3s.mp3", 3).wstring()), S_OK);
    run(*graph);
    ASSERT_TRUE(wait_for([&] { return media::last_mix_level().peak > 1000; }));

    ASSERT_EQ(graph->Stop(), S_OK);
    ASSERT_EQ(graph->RenderFile(silence_mp3().wstring()), S_OK);
    ASSERT_EQ(graph->put_Volume(0), S_OK);
    run(*graph);
    // While the silence plays and after it ended, nothing of the first sound is heard. The
    // buffer being mixed when the switch happened may still hold the old sound: skip it.
    const std::uint64_t switched = media::last_mix_level().buffers + 1;
    std::int32_t code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    int peak = 0;
    while (graph->GetEvent(&code, &p1, &p2, 0) == E_ABORT) {
        media::MixLevel level = media::last_mix_level();
        if (level.buffers > switched) {
            peak = std::max(peak, level.peak);
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(code, media::EC_COMPLETE);
    EXPECT_LE(peak, 2);
    ASSERT_EQ(graph->Stop(), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    EXPECT_LE(loudness_now(), 2.0);

    // A file that cannot be rendered leaves the graph without sound; it still runs and stops.
    ASSERT_EQ(graph->Stop(), S_OK);
    EXPECT_EQ(graph->RenderFile(L"no-such-sound.wav"), hresult_from_win32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(graph->put_Volume(-200), E_NOTIMPL);
    EXPECT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(graph->Stop(), S_OK);
}

TEST_F(Sound, SoundsOfSeveralGraphsMixTogether)
{
    auto a = media::CreateFilterGraph();
    auto b = media::CreateFilterGraph();
    ASSERT_EQ(a->RenderFile(sine_mp3("sine-3s.mp3", 3).wstring()), S_OK);
    ASSERT_EQ(b->RenderFile(sine_mp3("sine-3s-660.mp3", 3, 660).wstring()), S_OK);
    run(*a);
    ASSERT_TRUE(wait_for([&] { return current_of(*a) > 1'000'000; }));
    double one = loudness_now();
    run(*b);
    ASSERT_TRUE(wait_for([&] { return current_of(*b) > 1'000'000; }));
    // Two unrelated sines of equal strength: their mix has sqrt(2) times the RMS of one.
    EXPECT_NEAR(loudness_now() / one, std::sqrt(2.0), 0.1);
    ASSERT_EQ(a->put_Volume(-10000), S_OK);
    loudness_now();
    EXPECT_NEAR(loudness_now() / one, 1.0, 0.06);
}

// The music: "..\Audio\background.mp3" beside the story folder, in whatever letter case.
TEST_F(Sound, TheMusicIsFoundByItsWindowsPathAndLoops)
{
    ScratchFolder folder;
    fs::create_directories(folder.path() / "story");
    folder.write("AUDIO/Background.MP3", bytes_of(sine_mp3("sine-half.mp3", 0.5)));
    fs::path previous = fs::current_path();
    fs::current_path(folder.path() / "story");
    auto music = media::CreateFilterGraph();
    HRESULT rendered = music->RenderFile(L"..\\Audio\\background.mp3");
    fs::current_path(previous);
    ASSERT_EQ(rendered, S_OK);
    ASSERT_EQ(music->put_Volume((90 - 100) * 35), S_OK);
    run(*music);

    for (int loop = 0; loop < 2; ++loop) {
        SCOPED_TRACE(loop);
        // As the music loop does: wait for the end, then stop, rewind and run again.
        media::REFERENCE_TIME current = 0, stop = 1;
        ASSERT_TRUE(wait_for([&] {
            music->GetPositions(&current, &stop);
            return current >= stop;
        }));
        EXPECT_EQ(current, stop);
        ASSERT_EQ(music->Stop(), S_OK);
        rewind(*music);
        run(*music);
        EXPECT_LT(current_of(*music), stop / 2);
        EXPECT_GT(loudness_now(), 500.0);
    }
}

// --- in a child process, with a sound driver of its own ---

bool in_child() { return std::getenv("QM_MEDIA_CHILD") != nullptr; }

// The disk driver's output, read from a pipe: a device closed while idle and opened again
// starts its file anew, while a pipe keeps all it was given, in order.
constexpr int played_fd = 9;
const std::string played_driver[] = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/proc/self/fd/" + std::to_string(played_fd)};

// Runs one test of this program in a child process working in `folder`, with extra environment.
// With `played`, the child plays to the disk driver and `played` gets what it played.
int run_child(const std::string& test, const fs::path& folder, std::vector<std::string> extra,
              std::string* played = nullptr)
{
    if (played != nullptr) {
        extra.insert(extra.end(), std::begin(played_driver), std::end(played_driver));
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            return entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        });
        if (!replaced) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    env.push_back("QM_MEDIA_CHILD=1");
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::string where = folder.string();
    int pipe_fds[2] = {-1, -1};
    if (played != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return 128;
    }
    pid_t child = ::fork();
    if (child == 0) {
        if (pipe_fds[1] >= 0) {
            // Kept open across exec: the disk driver opens it by its /proc path.
            bool kept = pipe_fds[1] == played_fd ? ::fcntl(played_fd, F_SETFD, 0) == 0 : ::dup2(pipe_fds[1], played_fd) == played_fd;
            if (!kept) {
                ::_exit(126);
            }
        }
        if (::chdir(where.c_str()) == 0) {
            ::execve(self.c_str(), argv, envp.data());
        }
        ::_exit(127);
    }
    if (played != nullptr) {
        ::close(pipe_fds[1]);
        played->clear();
        char chunk[65536];
        for (;;) {
            ssize_t got = ::read(pipe_fds[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            played->append(chunk, static_cast<std::size_t>(got));
        }
        ::close(pipe_fds[0]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

using media::detail::AudioDevice;
using media::detail::MixerStream;

// Lets the opener go on however a check ends, so that no device is left waiting.
struct HeldOpens {
    HeldOpens() { media::detail::hold_device_opens(true); }
    ~HeldOpens() { media::detail::hold_device_opens(false); }
};

// How long the device stays paused before it closes, for one check.
class CloseSpan {
public:
    explicit CloseSpan(media::detail::SteadyClock::duration span) : previous_(media::detail::set_device_close_span(span)) {}
    ~CloseSpan() { media::detail::set_device_close_span(previous_); }
    CloseSpan(const CloseSpan&) = delete;
    CloseSpan& operator=(const CloseSpan&) = delete;

private:
    media::detail::SteadyClock::duration previous_;
};

TEST_F(Sound, StreamsAreWrittenBeforeTheDeviceOpensAndPlayOnceItDoes)
{
    constexpr media::REFERENCE_TIME base = 5'000'000;
    constexpr std::size_t frames = 4410;
    std::vector<std::int16_t> samples(frames * media::detail::mix_channels, 1000);
    std::shared_ptr<AudioDevice> device;
    auto stream = std::make_shared<MixerStream>();
    {
        HeldOpens held;
        // With the opener held, a first use that waited for the driver would never return.
        device = AudioDevice::acquire();
        ASSERT_NE(device, nullptr);
        EXPECT_FALSE(device->open());
        EXPECT_EQ(AudioDevice::acquire(), device);
        stream->reset(base);
        device->attach(stream);
        stream->write(samples.data(), frames);
        stream->set_playing(true);
        // Not started: the position holds at its base however long the device takes.
        auto now = media::detail::SteadyClock::now();
        EXPECT_EQ(stream->position(now), base);
        EXPECT_EQ(stream->position(now + std::chrono::seconds(5)), base);
        EXPECT_EQ(stream->buffered(), frames);
        EXPECT_FALSE(device->open());
    }
    device->wait_open();
    EXPECT_TRUE(device->open());
    EXPECT_TRUE(wait_for([&] { return stream->buffered() == 0; }));
    EXPECT_GT(stream->position(media::detail::SteadyClock::now()), base);
    stream->set_playing(false);
    device->detach(stream.get());
    device.reset();
}

// The ways the device falls silent, and the ways a sound then starts again.
struct PauseCase {
    const char* name;
    enum class Silence { played_out, paused_with_frames_left, detached } silence;
    enum class Start { play_what_was_written, write_while_playing, attach_a_sounding_stream } start;
};

const PauseCase pause_cases[] = {
    {"played_out_then_played", PauseCase::Silence::played_out, PauseCase::Start::play_what_was_written},
    {"played_out_then_written", PauseCase::Silence::played_out, PauseCase::Start::write_while_playing},
    {"paused_then_played_on", PauseCase::Silence::paused_with_frames_left, PauseCase::Start::play_what_was_written},
    {"detached_then_attached", PauseCase::Silence::detached, PauseCase::Start::attach_a_sounding_stream},
};

media::REFERENCE_TIME end_of(const MixerStream& stream)
{
    media::REFERENCE_TIME end = -1;
    media::detail::SteadyClock::time_point end_wall;
    EXPECT_TRUE(wait_for([&] { return stream.played_out(media::detail::SteadyClock::now(), &end, &end_wall); }));
    return end;
}

TEST_F(Sound, TheDevicePausesWhileNothingSoundsAndResumesWhenASoundStarts)
{
    using Silence = PauseCase::Silence;
    using Start = PauseCase::Start;
    constexpr std::size_t frames = 8820;  // 0.2 s
    std::vector<std::int16_t> samples(frames * media::detail::mix_channels, 1000);
    for (const PauseCase& c : pause_cases) {
        SCOPED_TRACE(c.name);
        auto device = AudioDevice::acquire();
        device->wait_open();
        ASSERT_TRUE(device->open());
        // Nothing attached: paused, and no buffer is mixed while it is.
        ASSERT_TRUE(wait_for([&] { return device->paused(); }));
        EXPECT_TRUE(media::audio_output_paused());
        const auto idle_buffers = media::last_mix_level().buffers;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(media::last_mix_level().buffers, idle_buffers);

        // A first sound: the call that starts it has resumed the device when it returns.
        auto first = std::make_shared<MixerStream>();
        first->reset(0);
        device->attach(first);
        // Stopped early, a sound has a second to go: enough to stop it with frames left.
        const std::size_t first_frames = c.silence == Silence::played_out ? frames : frames * 5;
        std::vector<std::int16_t> longer(first_frames * media::detail::mix_channels, 1000);
        first->write(longer.data(), first_frames);
        EXPECT_TRUE(device->paused());  // written, not yet playing
        first->set_playing(true);
        EXPECT_FALSE(device->paused());

        switch (c.silence) {
        case Silence::played_out:
            EXPECT_EQ(end_of(*first), media::detail::frames_to_time(static_cast<std::int64_t>(frames)));
            break;
        case Silence::paused_with_frames_left:
            ASSERT_TRUE(wait_for([&] { return first->buffered() < first_frames; }));
            first->set_playing(false);
            break;
        case Silence::detached:
            ASSERT_TRUE(wait_for([&] { return first->buffered() < first_frames; }));
            device->detach(first.get());
            break;
        }
        ASSERT_TRUE(wait_for([&] { return device->paused(); }));
        const auto paused_buffers = media::last_mix_level().buffers;
        EXPECT_EQ(media::last_mix_level().peak, 0);  // the buffer that let it pause was silence

        // While paused the clock holds at the end of the frames handed over.
        auto now = media::detail::SteadyClock::now();
        const std::size_t left = first->buffered();
        EXPECT_EQ(left != 0, c.silence != Silence::played_out);
        const media::REFERENCE_TIME held = first->position(now + 1s);
        EXPECT_EQ(held, media::detail::frames_to_time(static_cast<std::int64_t>(first_frames - left)));
        EXPECT_EQ(first->position(now + 5s), held);

        // The next sound, from a base of its own: its clock holds at the base until mixed from.
        constexpr media::REFERENCE_TIME base = 7'000'000;
        std::shared_ptr<MixerStream> next = first;
        switch (c.start) {
        case Start::play_what_was_written:
            if (c.silence == Silence::played_out) {
                next->set_playing(false);
                next->reset(base);
                next->write(samples.data(), frames);
                EXPECT_EQ(next->position(media::detail::SteadyClock::now() + 5s), base);
            }
            EXPECT_TRUE(device->paused());
            next->set_playing(true);
            break;
        case Start::write_while_playing:
            next->reset(base);
            EXPECT_TRUE(device->paused());  // playing, but nothing to play
            next->write(samples.data(), frames);
            break;
        case Start::attach_a_sounding_stream:
            next = std::make_shared<MixerStream>();
            next->reset(base);
            next->write(samples.data(), frames);
            next->set_playing(true);
            EXPECT_TRUE(device->paused());  // not attached yet
            device->attach(next);
            break;
        }
        EXPECT_FALSE(device->paused());
        // Every frame is mixed, and the clock ends where the frames end: nothing lost, no jump.
        const bool goes_on = c.silence == Silence::paused_with_frames_left;
        const media::REFERENCE_TIME expected_end =
            goes_on ? media::detail::frames_to_time(static_cast<std::int64_t>(first_frames))
                    : base + media::detail::frames_to_time(static_cast<std::int64_t>(frames));
        EXPECT_EQ(end_of(*next), expected_end);
        EXPECT_GT(media::last_mix_level().buffers, paused_buffers);
        // And it pauses again once played out.
        EXPECT_TRUE(wait_for([&] { return device->paused(); }));
        next->set_playing(false);
        device->detach(next.get());
        device->detach(first.get());
        device.reset();
    }
}

// The ways a sound starts once the device has closed.
struct ReopenCase {
    const char* name;
    PauseCase::Start start;
};

const ReopenCase reopen_cases[] = {
    {"played", PauseCase::Start::play_what_was_written},
    {"written_while_playing", PauseCase::Start::write_while_playing},
    {"attached_sounding", PauseCase::Start::attach_a_sounding_stream},
};

TEST_F(Sound, TheDeviceClosesAfterStayingPausedAndReopensWhenASoundStarts)
{
    using Start = PauseCase::Start;
    CloseSpan short_span(20ms);
    constexpr std::size_t frames = 4410;  // 0.1 s
    std::vector<std::int16_t> samples(frames * media::detail::mix_channels, 1000);
    auto device = AudioDevice::acquire();
    device->wait_open();
    ASSERT_TRUE(device->open());
    const int threads_open = thread_count();
    const std::string driver = media::audio_driver();
    int threads_closed = -1;
    for (const ReopenCase& c : reopen_cases) {
        SCOPED_TRACE(c.name);
        // Nothing sounds: paused, then closed once the span has passed. Closed counts as paused,
        // and mixes nothing.
        ASSERT_TRUE(wait_for([&] { return device->closed(); }));
        EXPECT_TRUE(device->paused());
        EXPECT_TRUE(media::audio_output_paused());
        // The device's own thread ends with the close, and no close or reopening leaves one behind.
        // A thread leaves the process's count a moment after it has been joined.
        if (threads_closed < 0) {
            EXPECT_TRUE(wait_for([&] { return thread_count() < threads_open; }));
            threads_closed = thread_count();
            EXPECT_LT(threads_closed, threads_open);
        } else {
            EXPECT_TRUE(wait_for([&] { return thread_count() == threads_closed; }));
            EXPECT_EQ(thread_count(), threads_closed);
        }
        const auto closed_buffers = media::last_mix_level().buffers;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(media::last_mix_level().buffers, closed_buffers);

        constexpr media::REFERENCE_TIME base = 3'000'000;
        auto stream = std::make_shared<MixerStream>();
        stream->reset(base);
        {
            // With the opener held, a start that waited for the reopening would never return.
            HeldOpens held;
            switch (c.start) {
            case Start::play_what_was_written:
                device->attach(stream);
                stream->write(samples.data(), frames);
                EXPECT_TRUE(device->paused());
                stream->set_playing(true);
                break;
            case Start::write_while_playing:
                device->attach(stream);
                stream->set_playing(true);
                EXPECT_TRUE(device->paused());
                stream->write(samples.data(), frames);
                break;
            case Start::attach_a_sounding_stream:
                stream->write(samples.data(), frames);
                stream->set_playing(true);
                EXPECT_TRUE(device->paused());
                device->attach(stream);
                break;
            }
            // Running as far as writers know, so the next ones do not wait either; still closed.
            EXPECT_FALSE(device->paused());
            EXPECT_TRUE(device->closed());
            // Not mixed from yet: the clock holds at its base however long the reopening takes.
            auto now = media::detail::SteadyClock::now();
            EXPECT_EQ(stream->position(now), base);
            EXPECT_EQ(stream->position(now + 5s), base);
            EXPECT_EQ(stream->buffered(), frames);
            EXPECT_EQ(media::last_mix_level().buffers, closed_buffers);
        }
        // Reopened on the driver chosen at the start: every frame is played, and the clock ends
        // where the frames end.
        EXPECT_EQ(end_of(*stream), base + media::detail::frames_to_time(static_cast<std::int64_t>(frames)));
        EXPECT_GT(media::last_mix_level().buffers, closed_buffers);
        EXPECT_EQ(media::audio_driver(), driver);
        stream->set_playing(false);
        device->detach(stream.get());
    }
    ASSERT_TRUE(wait_for([&] { return device->closed(); }));
    EXPECT_EQ(thread_count(), threads_closed);
    device.reset();
}

// SDL's start and stop of its audio part also start and stop its events part, which the window's
// thread starts with video: done at the same moment on two threads, SDL loses a count or its event
// lock. The device starts and stops SDL only while no other thread does.
TEST_F(Sound, TheDeviceStartsAndStopsSoundOnlyWhileNoOtherThreadStartsOrStopsSDL)
{
    auto sdl = shell::hold_sdl_subsystems();
    auto device = AudioDevice::acquire();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(device->open());
    sdl.unlock();
    device->wait_open();
    EXPECT_TRUE(device->open());

    sdl.lock();
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        device.reset();
        released = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(released);
    EXPECT_NE(media::audio_driver(), "");
    sdl.unlock();
    releaser.join();
    EXPECT_TRUE(released);
}

// A device closed while its opener is held to reopen it: releasing the device ends the opener
// without opening anything.
TEST_F(Sound, ADeviceReleasedWhileItWaitsToReopenEndsCleanly)
{
    CloseSpan short_span(20ms);
    auto device = AudioDevice::acquire();
    device->wait_open();
    ASSERT_TRUE(wait_for([&] { return device->closed(); }));
    auto stream = std::make_shared<MixerStream>();
    stream->reset(0);
    std::vector<std::int16_t> samples(441 * media::detail::mix_channels, 1000);
    HeldOpens held;
    device->attach(stream);
    stream->write(samples.data(), 441);
    stream->set_playing(true);
    EXPECT_TRUE(device->closed());
    device->detach(stream.get());
    device.reset();
    EXPECT_EQ(stream->buffered(), 441u);
}

struct HeldPauses {
    HeldPauses() { media::detail::hold_device_pauses(true); }
    ~HeldPauses() { media::detail::hold_device_pauses(false); }
};

// A sound started after the callback found nothing to mix, while the pause is being decided:
// the device must not pause on it.
TEST_F(Sound, ASoundStartedWhileAPauseIsDecidedKeepsTheDeviceRunning)
{
    constexpr std::size_t frames = 4410;
    std::vector<std::int16_t> samples(frames * 10 * media::detail::mix_channels, 1000);
    auto device = AudioDevice::acquire();
    device->wait_open();
    ASSERT_TRUE(wait_for([&] { return device->paused(); }));
    auto stream = std::make_shared<MixerStream>();
    stream->reset(0);
    device->attach(stream);
    stream->set_playing(true);
    {
        HeldPauses held;
        stream->write(samples.data(), frames);
        ASSERT_FALSE(device->paused());
        // Played out: the callback reports the device idle, and the pauser waits.
        ASSERT_TRUE(wait_for([] { return media::detail::device_pause_held(); }));
        EXPECT_FALSE(device->paused());
        // A second of sound, still sounding when the pauser goes on.
        stream->write(samples.data(), frames * 10);
    }
    EXPECT_EQ(end_of(*stream), media::detail::frames_to_time(static_cast<std::int64_t>(frames * 11)));
    EXPECT_TRUE(wait_for([&] { return device->paused(); }));
    stream->set_playing(false);
    device->detach(stream.get());
}

// Two sounds, each started right after the device paused, or once it has closed: every frame of
// each reaches the driver, from the first one to the last.
std::vector<std::int16_t> marked_sound(int which, std::size_t frames)
{
    std::vector<std::int16_t> samples(frames * media::detail::mix_channels);
    for (std::size_t i = 0; i < frames; ++i) {
        auto value = static_cast<std::int16_t>(1000 + which * 7000 + static_cast<int>((i * (7 + which * 6)) % 5000));
        samples[i * 2] = value;
        samples[i * 2 + 1] = static_cast<std::int16_t>(-value);
    }
    return samples;
}
constexpr std::size_t marked_frames = 13230;  // 0.3 s, not a whole number of buffers

struct SilenceCase {
    const char* name;
    bool closes;  // else the device stays open, paused
};

const SilenceCase silence_cases[] = {
    {"right_after_a_pause", false},
    {"after_the_device_closed", true},
};

TEST(SoundOutputChild, StartsSoundsAfterPausesOrClosesToTheDiskDriver)
{
    const char* which_case = std::getenv("QM_SILENCE_CASE");
    if (!in_child() || which_case == nullptr) {
        GTEST_SKIP() << "runs inside SoundOutput.ASoundStartedAfterAPauseOrACloseIsHeardFromItsStart";
    }
    const SilenceCase& c = silence_cases[std::atoi(which_case)];
    CloseSpan span(c.closes ? media::detail::SteadyClock::duration(20ms) : media::detail::SteadyClock::duration(1h));
    auto device = AudioDevice::acquire();
    device->wait_open();
    ASSERT_EQ(media::audio_driver(), "disk");
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        ASSERT_TRUE(wait_for([&] { return c.closes ? device->closed() : device->paused(); }));
        EXPECT_EQ(device->closed(), c.closes);
        auto stream = std::make_shared<MixerStream>();
        stream->reset(0);
        device->attach(stream);
        std::vector<std::int16_t> samples = marked_sound(which, marked_frames);
        stream->set_playing(true);
        stream->write(samples.data(), marked_frames);
        EXPECT_FALSE(device->paused());
        ASSERT_TRUE(wait_for([&] { return device->paused(); }));
        EXPECT_EQ(stream->buffered(), 0u);
        device->detach(stream.get());
    }
    device.reset();  // closing completes the output
}

TEST(SoundOutput, ASoundStartedAfterAPauseOrACloseIsHeardFromItsStart)
{
    if (in_child()) {
        GTEST_SKIP();
    }
    for (std::size_t i = 0; i < std::size(silence_cases); ++i) {
        SCOPED_TRACE(silence_cases[i].name);
        ScratchFolder folder;
        std::string bytes;
        int status = run_child("SoundOutputChild.StartsSoundsAfterPausesOrClosesToTheDiskDriver", folder.path(),
                               {"QM_SILENCE_CASE=" + std::to_string(i)}, &bytes);
        ASSERT_EQ(status, 0);
        std::vector<std::int16_t> played(bytes.size() / 4 * 2);
        std::memcpy(played.data(), bytes.data(), played.size() * 2);
        // The runs of sounding frames (no frame of either sound is silent), split by the pauses.
        std::vector<std::vector<std::int16_t>> runs;
        bool sounding = false;
        for (std::size_t f = 0; f < played.size() / 2; ++f) {
            bool now = played[f * 2] != 0 || played[f * 2 + 1] != 0;
            if (now && !sounding) {
                runs.emplace_back();
            }
            if (now) {
                runs.back().insert(runs.back().end(), {played[f * 2], played[f * 2 + 1]});
            }
            sounding = now;
        }
        ASSERT_EQ(runs.size(), 2u);
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE(which);
            EXPECT_EQ(runs[static_cast<std::size_t>(which)].size() / 2, marked_frames);
            EXPECT_TRUE(runs[static_cast<std::size_t>(which)] == marked_sound(which, marked_frames));
        }
    }
}

TEST(SoundOutputChild, PlaysThroughTheFallback)
{
    if (!in_child()) {
        GTEST_SKIP() << "runs inside SoundOutput.FallsBackToTheSilentDriverWithOneLogLine";
    }
    // As the program does at its start.
    media::set_notice_sink(log_event);
    CloseSpan short_span(20ms);
    for (int play = 0; play < 2; ++play) {
        auto graph = media::CreateFilterGraph();
        ASSERT_EQ(graph->RenderFile(sine_mp3("sine-half.mp3", 0.5).wstring()), S_OK);
        run(*graph);
        EXPECT_EQ(media::audio_driver(), "dummy");
        EXPECT_EQ(next_event(*graph), media::EC_COMPLETE);
        EXPECT_EQ(current_of(*graph), stop_of(*graph));
        // Played out: the output pauses until the next play wakes it.
        EXPECT_TRUE(wait_for([] { return media::audio_output_paused(); }));
        // Closed after its pause, it opens again on the silent driver, without trying the
        // missing one again (which would log once more).
        ASSERT_TRUE(wait_for([] { return AudioDevice::acquire()->closed(); }));
        ASSERT_EQ(graph->Stop(), S_OK);
        rewind(*graph);
        run(*graph);
        EXPECT_EQ(next_event(*graph), media::EC_COMPLETE);
        EXPECT_EQ(current_of(*graph), stop_of(*graph));
        EXPECT_EQ(media::audio_driver(), "dummy");
    }
}

TEST(SoundOutput, FallsBackToTheSilentDriverWithOneLogLine)
{
    if (in_child()) {
        GTEST_SKIP();
    }
    ScratchFolder folder;
    int status = run_child("SoundOutputChild.PlaysThroughTheFallback", folder.path(),
                           {"SDL_AUDIODRIVER=no-such-driver"});
    EXPECT_EQ(status, 0);
    std::string log = testing_support::read_file(folder.path() / "log.txt");
    EXPECT_EQ(count_of(log, "Sound output could not be opened"), 1) << log;
}

// A film that follows its sound plays at the sound's speed: on a driver that sleeps whole
// milliseconds a buffer (dummy: 11 ms for 11.6) the sample count runs fast, so such a device is
// held to the system clock, and a real one is not.
TEST(SoundOutput, OnlyDriversThatDoNotKeepTimeAreHeldToTheSystemClock)
{
    const struct {
        const char* driver;
        bool keeps_time;
    } cases[] = {{"pulseaudio", true}, {"alsa", true}, {"pipewire", true}, {"dummy", false}, {"disk", false},
                 {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver != nullptr ? c.driver : "none");
        EXPECT_EQ(media::detail::driver_keeps_time(c.driver), c.keeps_time);
    }
    // The suite runs on the dummy driver.
    auto device = AudioDevice::acquire();
    device->wait_open();
    ASSERT_EQ(media::audio_driver(), "dummy");
    EXPECT_TRUE(device->paced());
}

TEST(SoundOutputChild, PlaysToTheDiskDriver)
{
    if (!in_child()) {
        GTEST_SKIP() << "runs inside SoundOutput.WhatIsPlayedIsWhatTheVolumeSays";
    }
    auto graph = media::CreateFilterGraph();
    ASSERT_EQ(graph->RenderFile(sine_mp3("sine-half.mp3", 0.5).wstring()), S_OK);
    ASSERT_EQ(graph->put_Volume(0), S_OK);
    run(*graph);
    ASSERT_EQ(media::audio_driver(), "disk");
    ASSERT_EQ(next_event(*graph), media::EC_COMPLETE);
    // A pause between the two plays, then the same sound at -6 dB.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(graph->Stop(), S_OK);
    rewind(*graph);
    ASSERT_EQ(graph->put_Volume(-600), S_OK);
    run(*graph);
    ASSERT_EQ(next_event(*graph), media::EC_COMPLETE);
    std::this_thread::sleep_for(200ms);
}

TEST(SoundOutput, WhatIsPlayedIsWhatTheVolumeSays)
{
    if (in_child()) {
        GTEST_SKIP();
    }
    ScratchFolder folder;
    std::string bytes;
    int status = run_child("SoundOutputChild.PlaysToTheDiskDriver", folder.path(), {}, &bytes);
    ASSERT_EQ(status, 0);
    // Signed 16-bit stereo at 44100 Hz: cut into blocks of 1024 frames and find the sounding runs.
    std::size_t frames = bytes.size() / 4;
    std::vector<std::int16_t> samples(frames * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    struct Run {
        std::size_t blocks = 0;
        std::vector<double> levels;
    };
    std::vector<Run> runs;
    bool sounding = false;
    for (std::size_t block = 0; (block + 1) * 1024 <= frames; ++block) {
        double squares = 0;
        for (std::size_t i = block * 2048; i < (block + 1) * 2048; ++i) {
            squares += static_cast<double>(samples[i]) * samples[i];
        }
        double rms = std::sqrt(squares / 2048);
        if (rms > 50) {
            if (!sounding) {
                runs.emplace_back();
            }
            runs.back().blocks += 1;
            runs.back().levels.push_back(rms);
        }
        sounding = rms > 50;
    }
    ASSERT_EQ(runs.size(), 2u);
    for (const Run& run : runs) {
        // Half a second of sound each time: about 21.5 blocks.
        EXPECT_NEAR(static_cast<double>(run.blocks), 21.5, 2.5);
    }
    auto middle = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    EXPECT_NEAR(middle(runs[1].levels) / middle(runs[0].levels), 0.501, 0.03);
}

// A 440 Hz sine at half of full scale, as a file of its own kind: the same signal on every
// channel, so each channel a speaker plays should carry it at the graph's volume.
struct LevelFile {
    const char* name;
    const char* arguments;  // the ffmpeg recipe
};

const LevelFile level_files[] = {
    {"stereo.wav", "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=0.6' -c:a pcm_s16le"},
    {"mono.wav", "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=0.6' -c:a pcm_s16le"},
    {"mono-22050.wav", "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=22050:d=0.6' -c:a pcm_s16le"},
    // At 320k: at 192k the encoder itself leaves this tone 0.27 dB (3 %) low.
    {"mono-320k.mp3", "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=0.6' -c:a libmp3lame -b:a 320k"},
    {"mono-film.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=0.6 -f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=0.6' "
                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k -shortest"},
};
constexpr std::int32_t level_volume = (90 - 100) * 35;

TEST(SoundOutputChild, PlaysEachLevelFileToTheDiskDriver)
{
    if (!in_child()) {
        GTEST_SKIP() << "runs inside SoundOutput.MonoPlaysAtFullLevelOnBothChannels";
    }
    // Every graph stays until the end: the output, and the file it writes, close with the last.
    std::vector<std::shared_ptr<media::FilterGraph>> graphs;
    for (const LevelFile& file : level_files) {
        SCOPED_TRACE(file.name);
        auto graph = graphs.emplace_back(media::CreateFilterGraph());
        HRESULT rendered = graph->RenderFile(testing_support::make_media(std::string("level-") + file.name, file.arguments).wstring());
        ASSERT_TRUE(rendered == S_OK || rendered == VFW_S_VIDEO_NOT_RENDERED) << std::hex << rendered;
        ASSERT_EQ(graph->put_Volume(level_volume), S_OK);
        run(*graph);
        ASSERT_EQ(media::audio_driver(), "disk");
        ASSERT_EQ(next_event(*graph), media::EC_COMPLETE);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(graph->Stop(), S_OK);
    }
}

TEST(SoundOutput, MonoPlaysAtFullLevelOnBothChannels)
{
    if (in_child()) {
        GTEST_SKIP();
    }
    ScratchFolder folder;
    std::string bytes;
    int status = run_child("SoundOutputChild.PlaysEachLevelFileToTheDiskDriver", folder.path(), {}, &bytes);
    ASSERT_EQ(status, 0);
    std::vector<std::int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const std::size_t frames = samples.size() / 2;
    // Each sounding run of 1024-frame blocks, with the level of each channel per block.
    struct Run {
        std::vector<double> left, right;
    };
    std::vector<Run> runs;
    bool sounding = false;
    for (std::size_t block = 0; (block + 1) * 1024 <= frames; ++block) {
        double squares[2] = {0, 0};
        for (std::size_t i = block * 1024; i < (block + 1) * 1024; ++i) {
            for (int c = 0; c < 2; ++c) {
                squares[c] += static_cast<double>(samples[i * 2 + c]) * samples[i * 2 + c];
            }
        }
        double left = std::sqrt(squares[0] / 1024);
        double right = std::sqrt(squares[1] / 1024);
        bool now = left > 100 || right > 100;
        if (now && !sounding) {
            runs.emplace_back();
        }
        if (now) {
            runs.back().left.push_back(left);
            runs.back().right.push_back(right);
        }
        sounding = now;
    }
    ASSERT_EQ(runs.size(), std::size(level_files));
    auto middle = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // A sine at half of full scale, -3.5 dB: its RMS in 16-bit samples.
    const double expected = 0.5 * 32767.0 / std::sqrt(2.0) * std::pow(10.0, level_volume / 2000.0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(level_files[i].name);
        EXPECT_NEAR(middle(runs[i].left) / expected, 1.0, 0.03);
        EXPECT_NEAR(middle(runs[i].right) / expected, 1.0, 0.03);
    }
}

// The music loop: LoopMusic's steps on every tick for three seconds, then no more ticks. A
// looping scene's film with the same sound loops the same way: its sound goes on from its end
// into its start, neither cut nor doubled there.
struct LoopCase {
    const char* name;
    bool loop_while_watched;
    bool seamless;
    bool film;
};

const LoopCase loop_cases[] = {
    {"restarted_by_its_owner", false, false, false},
    {"looping_while_watched", true, true, false},
    {"film_looping_while_watched", true, true, true},
};

// Five frames and the sine of loop_music() in AAC, whose last packet holds a few hundred
// samples of padding behind the film's end.
fs::path loop_film()
{
    return testing_support::make_media("loop-film.mp4", "-f lavfi -i color=c=gray:size=160x120:rate=10:duration=0.5 "
                                                        "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=0.5' "
                                                        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k");
}

fs::path loop_music()
{
    return testing_support::make_media("loop-music.mp3", "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=0.5' "
                                                         "-c:a libmp3lame -b:a 192k");
}

TEST(SoundOutputChild, LoopsTheMusicToTheDiskDriver)
{
    const char* which = std::getenv("QM_LOOP_CASE");
    if (!in_child() || which == nullptr) {
        GTEST_SKIP() << "runs inside SoundOutput.MusicLoopsWithoutAGapWhileTheTicksRun";
    }
    const LoopCase& c = loop_cases[std::atoi(which)];
    FilmGraph film;
    std::shared_ptr<media::FilterGraph> music;
    if (c.film) {
        film = build_film(loop_film());
        ASSERT_EQ(film.video, S_OK);
        ASSERT_EQ(film.audio, S_OK);
        music = film.graph;
    } else {
        music = media::CreateFilterGraph();
        ASSERT_EQ(music->RenderFile(loop_music().wstring()), S_OK);
    }
    ASSERT_EQ(music->SetLoopWhileWatched(c.loop_while_watched), S_OK);
    ASSERT_EQ(music->put_Volume(0), S_OK);
    run(*music);
    ASSERT_EQ(media::audio_driver(), "disk");
    int restarts = 0;
    for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
        media::REFERENCE_TIME current = 0, stop = 0;
        ASSERT_EQ(music->GetPositions(&current, &stop), S_OK);
        if (current >= stop) {
            ASSERT_EQ(music->Stop(), S_OK);
            rewind(*music);
            run(*music);
            ++restarts;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(restarts == 0, c.seamless) << restarts;
    // Without ticks (nobody asks for the position) the music plays to its end and falls silent.
    std::this_thread::sleep_for(1500ms);
    media::REFERENCE_TIME current = 0, stop = 1;
    ASSERT_EQ(music->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, stop);
}

TEST(SoundOutput, MusicLoopsWithoutAGapWhileTheTicksRun)
{
    if (in_child()) {
        GTEST_SKIP();
    }
    for (std::size_t i = 0; i < std::size(loop_cases); ++i) {
        const LoopCase& c = loop_cases[i];
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::string bytes;
        int status = run_child("SoundOutputChild.LoopsTheMusicToTheDiskDriver", folder.path(), {"QM_LOOP_CASE=" + std::to_string(i)}, &bytes);
        ASSERT_EQ(status, 0);
            std::vector<std::int16_t> samples(bytes.size() / 4 * 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        const std::size_t frames = samples.size() / 2;
        auto loud = [&](std::size_t f) { return std::abs(samples[f * 2]) >= 64 || std::abs(samples[f * 2 + 1]) >= 64; };
        std::size_t first = 0;
        while (first < frames && !loud(first)) {
            ++first;
        }
        std::size_t last = frames;
        while (last > first && !loud(last - 1)) {
            --last;
        }
        ASSERT_LT(first, last);
        // The longest silence between the first and the last sound: a 440 Hz sine at half of
        // full scale stays below 64 for one sample at each zero crossing, never longer.
        std::size_t longest = 0;
        for (std::size_t f = first, run_length = 0; f < last; ++f) {
            run_length = loud(f) ? 0 : run_length + 1;
            longest = std::max(longest, run_length);
        }
        const double gap_ms = 1000.0 * static_cast<double>(longest) / 44100.0;
        const double sounding_s = static_cast<double>(last - first) / 44100.0;
        std::printf("%s: longest silence inside the music %.2f ms over %.2f s of music\n", c.name, gap_ms, sounding_s);
        if (c.seamless) {
            EXPECT_LT(gap_ms, 0.1);
            // Nor a jump: the sine goes on from its end into its start in the same phase,
            // never moving further from one sample to the next than it can (about 1030).
            int steepest = 0;
            for (std::size_t f = first; f + 1 < last; ++f) {
                steepest = std::max(steepest, std::abs(samples[(f + 1) * 2] - samples[f * 2]));
            }
            EXPECT_LT(steepest, 1300);
        } else {
            EXPECT_GT(gap_ms, 5.0);
        }
        // Six loops of half a second while ticked, then the one that falls silent at its end.
        EXPECT_GT(sounding_s, 3.0);
        EXPECT_LT(sounding_s, 4.2);
        // After the music fell silent nothing more was played.
        EXPECT_GT(static_cast<double>(frames - last) / 44100.0, 0.3);
    }
}

} // namespace
} // namespace media_test
