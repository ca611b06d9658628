// Playing films and sounds: positions, the end, pausing, rewinding, releasing.
#include "media_support.h"

#include <functional>

namespace media_test {
namespace {

// Takes the thread count before each test and compares it afterwards, when the test's local graphs
// are gone, so a film that leaves a decode thread or the sound output behind fails in the test
// that played it.
class Playback : public ::testing::Test {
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

struct Film {
    const char* what;
    std::function<fs::path()> file;
    bool sound;
};

// The files are named by functions because this table is filled at program start-up: a film is
// made only when a test asks for it.
const Film films[] = {
    {"H.264 and AAC in MP4", [] { return film_with_sound(1280, 720); }, true},
    {"MPEG-4 and MP3 in AVI", avi_film, true},
    {"without sound (system clock)", [] { return film_without_sound(854, 480); }, false},
};

TEST_F(Playback, PositionsAdvanceAndEndExactlyAtTheStopWithOneCompleteEvent)
{
    for (const Film& film : films) {
        SCOPED_TRACE(film.what);
        drain_messages();
        FilmGraph f = build_film(film.file(), film.sound);
        ASSERT_EQ(f.video, S_OK);
        place(f, media::RECT{0, 0, 1280, 720});
        std::int32_t code = 0;
        std::intptr_t p1 = 0, p2 = 0;
        EXPECT_EQ(f.graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);

        media::REFERENCE_TIME stop = stop_of(*f.graph);
        run(*f.graph);
        std::vector<media::REFERENCE_TIME> seen;
        // Polling with no wait lets the loop sample the position between events; the call that
        // ends the loop also takes the event, leaving its code and p1 for the checks below.
        while (f.graph->GetEvent(&code, &p1, &p2, 0) == E_ABORT) {
            media::REFERENCE_TIME current = 0, s = 0;
            ASSERT_EQ(f.graph->GetPositions(&current, &s), S_OK);
            EXPECT_EQ(s, stop);
            seen.push_back(current);
            // Bounds the loop: 20000 polls with 5 ms of sleep each come to at least 100 seconds,
            // far beyond a film of one second.
            ASSERT_LT(seen.size(), 20000u) << "no end in sight";
            present();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(code, media::EC_COMPLETE);
        EXPECT_EQ(p1, S_OK);
        // Never backwards, never past the stop, and somewhere in between on the way.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_LE(seen.back(), stop);
        auto between = std::count_if(seen.begin(), seen.end(), [&](auto t) { return t > 0 && t < stop; });
        // A one-second film polled about every 5 ms gives up to 200 samples; asking for 10 in
        // between leaves room for a slow machine.
        EXPECT_GE(between, 10);
        // At the end the position is the stop position itself, and it stays there.
        EXPECT_EQ(current_of(*f.graph), stop);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(current_of(*f.graph), stop);
        media::FilterState state = media::State_Stopped;
        EXPECT_EQ(f.graph->GetState(0, &state), S_OK);
        // Reaching the end does not stop the graph: it stays in the running state until Stop() is
        // called.
        EXPECT_EQ(state, media::State_Running);
        // One event, one message.
        EXPECT_EQ(f.graph->GetEvent(&code, &p1, &p2, 100), E_ABORT);
        EXPECT_EQ(count_messages(graph_notify), 1);
        // One second at 25 frames a second makes 25 frames; the limit of 20 allows a few to be
        // dropped.
        EXPECT_GT(f.renderer->frames_presented(), 20u);
    }
}

TEST_F(Playback, TheNotifyMessageGoesToTheWindowWithTheInstanceAndStopsWhenCleared)
{
    FilmGraph f = build_film(film_without_sound(854, 480), false);
    ASSERT_EQ(f.graph->SetNotifyWindow(test_window(), graph_notify, 77), S_OK);
    place(f, media::RECT{0, 0, 1280, 719});
    run_last(*f.graph);
    ASSERT_EQ(next_event(*f.graph), media::EC_COMPLETE);
    shell::Message m;
    ASSERT_TRUE(shell::PeekMessage(m, nullptr, graph_notify, graph_notify, shell::PM_REMOVE));
    EXPECT_EQ(m.window, test_window());
    EXPECT_EQ(m.wparam, 0u);
    EXPECT_EQ(m.lparam, 77);

    // Cleared: the next end is queued but not announced.
    ASSERT_EQ(f.graph->SetNotifyWindow(nullptr, 0, 0), S_OK);
    // The graph is still running at its end; run_last() then seeks back 0.3 seconds from the stop
    // and brings about a second end.
    ASSERT_EQ(f.graph->Stop(), S_OK);
    run_last(*f.graph);
    EXPECT_EQ(next_event(*f.graph), media::EC_COMPLETE);
    EXPECT_EQ(count_messages(graph_notify), 0);
}

TEST_F(Playback, PauseHoldsPictureSoundAndPosition)
{
    FilmGraph f = build_film(film_with_sound(1280, 720));
    place(f, media::RECT{0, 0, 1280, 720});
    run(*f.graph);
    // Waits until 0.3 seconds of the one-second film have played, which leaves enough to hear and
    // see after the pause.
    ASSERT_TRUE(wait_for([&] { return current_of(*f.graph) >= 3'000'000; }));
    pause(*f.graph);
    media::REFERENCE_TIME held = current_of(*f.graph);
    auto frames = f.renderer->frames_presented();
    auto picture = screen_area(media::RECT{0, 0, 1280, 720});
    // Nothing sounds while the film is paused: the output mixes a silent buffer and pauses.
    ASSERT_TRUE(wait_for([] { return media::audio_output_paused(); }));
    // 200 ms is five frame periods at 25 frames a second: a clock that still ran would show in the
    // position.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(current_of(*f.graph), held);
    EXPECT_EQ(f.renderer->frames_presented(), frames);
    EXPECT_EQ(screen_area(media::RECT{0, 0, 1280, 720}), picture);
    EXPECT_EQ(media::last_mix_level().peak, 0);
    std::int32_t code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    EXPECT_EQ(f.graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    // And goes on from there.
    EXPECT_EQ(f.graph->Run(), S_OK);
    ASSERT_TRUE(wait_for([&] { return media::last_mix_level().peak > 0; }));
    EXPECT_EQ(next_event(*f.graph), media::EC_COMPLETE);
    // next_event() blocks without drawing, so frames that fell due meanwhile reach the screen with
    // this call.
    present();
    EXPECT_GT(f.renderer->frames_presented(), frames);
}

TEST_F(Playback, StopThenRunGoesOnFromWhereItStopped)
{
    FilmGraph f = build_film(film_with_sound(640, 480));
    // 640x480 enlarged to the full height of 720 is 960 wide; centred in 1280 that leaves 160 on
    // each side, hence 160 to 1120.
    place(f, media::RECT{160, 0, 1120, 720});
    run(*f.graph);
    ASSERT_TRUE(wait_for([&] { return current_of(*f.graph) >= 4'000'000; }));
    ASSERT_EQ(f.graph->Stop(), S_OK);
    media::FilterState state = media::State_Running;
    EXPECT_EQ(f.graph->GetState(media::INFINITE, &state), S_OK);
    EXPECT_EQ(state, media::State_Stopped);
    media::REFERENCE_TIME held = current_of(*f.graph);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(current_of(*f.graph), held);
    run(*f.graph);
    // Not an equality: run() waits for the running state, and the position may have moved on by
    // the time it is read. Starting again from 0 would fail.
    EXPECT_GE(current_of(*f.graph), held);
    EXPECT_EQ(next_event(*f.graph), media::EC_COMPLETE);
}

// The loop of the dialogue and interactive scenes: at the end, stop, rewind and run; the first
// frame comes back.
TEST_F(Playback, RewindAtTheEndReplaysTheFirstFrame)
{
    // Two frames a second put pictures at 0 and 0.5 seconds, so there is half a second to compare
    // the first before the second replaces it.
    FilmGraph f = build_film(slow_film(), false);
    const media::RECT where{160, 0, 1120, 720};
    place(f, where);
    pause(*f.graph);
    auto first = screen_area(where);
    EXPECT_EQ(f.renderer->frames_presented(), 1u);

    for (int loop = 0; loop < 2; ++loop) {
        SCOPED_TRACE(loop);
        run(*f.graph);
        media::REFERENCE_TIME current = 0, stop = 1;
        ASSERT_TRUE(wait_for([&] {
            f.graph->GetPositions(&current, &stop);
            return current >= stop;
        }));
        EXPECT_NE(screen_area(where), first);  // the last frame is on screen
        // Counted before the rewind, so the wait below ends on a frame drawn by the new run and
        // not on the old picture.
        auto frames = f.renderer->frames_presented();
        ASSERT_EQ(f.graph->Stop(), S_OK);
        rewind(*f.graph);
        EXPECT_EQ(current_of(*f.graph), 0);
        run(*f.graph);
        // The next frame comes half a second later: this one is the first.
        ASSERT_TRUE(wait_for([&] { return f.renderer->frames_presented() > frames; }));
        EXPECT_EQ(screen_area(where), first);
        // Still short of 0.5 seconds, so the second frame was not due when the screen was
        // compared.
        EXPECT_LT(current_of(*f.graph), 5'000'000);
        ASSERT_EQ(next_event(*f.graph), media::EC_COMPLETE);
        ASSERT_EQ(f.graph->Stop(), S_OK);
        rewind(*f.graph);
    }
}

// A looping film with its sound, watched by its owner, goes on from its start by itself: the
// position starts again from 0 and no EC_COMPLETE comes, frames keep coming; once nobody asks
// for the position it ends at its stop as any film does.
TEST_F(Playback, AWatchedLoopingFilmWithSoundGoesOnFromItsStartWithoutAnEnd)
{
    FilmGraph f = build_film(film_with_sound(640, 480));
    ASSERT_EQ(f.video, S_OK);
    ASSERT_EQ(f.graph->SetLoopWhileWatched(true), S_OK);
    run(*f.graph);
    int wraps = 0;
    media::REFERENCE_TIME last = 0;
    media::REFERENCE_TIME stop = 0;
    std::uint64_t frames_at_wrap = 0;
    // Polled as a scene's ticks do, until the film has gone on from its start twice.
    ASSERT_TRUE(wait_for([&] {
        media::REFERENCE_TIME current = 0;
        EXPECT_EQ(f.graph->GetPositions(&current, &stop), S_OK);
        // While the film loops the stop itself must not be reported; a film that had ended would
        // fail here.
        EXPECT_LT(current, stop);
        // A position smaller than the one before is the sign of a new round, as within a round the
        // position does not go back.
        if (current < last) {
            ++wraps;
            // Frames still come after the start was reached again.
            EXPECT_GT(f.renderer->frames_presented(), frames_at_wrap);
            frames_at_wrap = f.renderer->frames_presented();
        }
        last = current;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return wraps >= 2;
    }));
    std::int32_t code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    EXPECT_NE(f.graph->GetEvent(&code, &p1, &p2, 0), S_OK) << "event " << code;
    // Left alone, it ends where a film ends.
    ASSERT_EQ(next_event(*f.graph), media::EC_COMPLETE);
    EXPECT_EQ(current_of(*f.graph), stop);
}

TEST_F(Playback, RewindingAPausedFilmShowsItsFirstFrameAgain)
{
    for (const Film& film : films) {
        SCOPED_TRACE(film.what);
        FilmGraph f = build_film(film.file(), film.sound);
        const media::RECT where{0, 0, 1280, 720};
        place(f, where);
        pause(*f.graph);
        auto first = screen_area(where);
        run(*f.graph);
        ASSERT_TRUE(wait_for([&] { return current_of(*f.graph) >= 2'000'000; }));
        pause(*f.graph);
        EXPECT_NE(screen_area(where), first);
        rewind(*f.graph);
        // Called although the film is paused already: it waits until the graph is ready at the new
        // position and then draws the frame.
        pause(*f.graph);
        EXPECT_EQ(screen_area(where), first);
        EXPECT_EQ(current_of(*f.graph), 0);
    }
}

TEST_F(Playback, SeekingShowsTheFrameAtThePositionAndReturnsTimes)
{
    FilmGraph f = build_film(slow_film(), false);
    const media::RECT where{160, 0, 1120, 720};
    place(f, where);
    pause(*f.graph);
    auto first = screen_area(where);

    // 0.6 seconds lies in the second frame, which at two frames a second covers 0.5 to 1.0.
    media::REFERENCE_TIME target = 6'000'000;
    ASSERT_EQ(f.graph->SetPositions(&target, media::AM_SEEKING_AbsolutePositioning | media::AM_SEEKING_ReturnTime,
                                    nullptr, media::AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(target, 6'000'000);
    pause(*f.graph);
    EXPECT_EQ(current_of(*f.graph), 6'000'000);
    auto second = screen_area(where);
    EXPECT_NE(second, first);

    // A stop position before the end ends the playing there.
    media::REFERENCE_TIME end = 8'000'000;
    ASSERT_EQ(f.graph->SetPositions(nullptr, media::AM_SEEKING_NoPositioning, &end, media::AM_SEEKING_AbsolutePositioning),
              S_OK);
    EXPECT_EQ(stop_of(*f.graph), 8'000'000);
    run(*f.graph);
    EXPECT_EQ(next_event(*f.graph), media::EC_COMPLETE);
    EXPECT_EQ(current_of(*f.graph), 8'000'000);
    EXPECT_EQ(screen_area(where), second);

    // Counted from the current position: 8,000,000 less 2,000,000 is 6,000,000, which ReturnTime
    // writes back into the variable.
    media::REFERENCE_TIME relative = -2'000'000;
    EXPECT_EQ(f.graph->SetPositions(&relative, media::AM_SEEKING_RelativePositioning | media::AM_SEEKING_ReturnTime,
                                    nullptr, media::AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(relative, 6'000'000);
    EXPECT_EQ(f.graph->SetPositions(nullptr, media::AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
    media::REFERENCE_TIME t = 0;
    EXPECT_EQ(f.graph->SetPositions(&t, media::AM_SEEKING_IncrementalPositioning, nullptr, 0), E_INVALIDARG);
}

// Releasing a graph in any state ends its thread and its sound.
TEST_F(Playback, ReleasingAGraphInAnyStateStopsItsThreadAndSound)
{
    struct Case {
        const char* what;
        bool render;
        // Brings the graph into the state to be released; the rows that call Pause() or Run() and
        // nothing more do not wait, so the release can fall in the middle of a change.
        std::function<void(FilmGraph&)> bring;
    };
    const Case cases[] = {
        {"half built: a source and no stream", false, [](FilmGraph& f) { f.graph->Pause(); }},
        {"built, never run", true, [](FilmGraph&) {}},
        {"running", true, [](FilmGraph& f) { run(*f.graph); }},
        {"paused", true, [](FilmGraph& f) {
             run(*f.graph);
             pause(*f.graph);
         }},
        {"pausing from stopped, not waited for", true, [](FilmGraph& f) { f.graph->Pause(); }},
        {"running, not waited for", true, [](FilmGraph& f) { f.graph->Run(); }},
        {"stopped after running", true, [](FilmGraph& f) {
             run(*f.graph);
             f.graph->Stop();
         }},
        {"at its end", true, [](FilmGraph& f) {
             run_last(*f.graph);
             next_event(*f.graph);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            FilmGraph f;
            if (c.render) {
                f = build_film(film_with_sound(1280, 720));
                place(f, media::RECT{0, 0, 1280, 720});
            } else {
                f.graph = media::CreateFilterGraph();
                f.renderer = media::CreateVideoMixingRenderer();
                ASSERT_EQ(f.graph->AddFilter(f.renderer, L"Video Mixing Renderer 9"), S_OK);
                ASSERT_EQ(f.graph->AddSourceFilter(film_with_sound(1280, 720).wstring(), L"Source1", &f.source), S_OK);
            }
            c.bring(f);
            // Connecting the sound stream opens the output, even if the film is never run; the
            // half-built graph, with a source but no stream, has none.
            EXPECT_EQ(media::audio_driver() != "", c.render);
            // The scene's order: the renderer first, the graph last.
            f.renderer.reset();
            f.source.reset();
            f.builder.reset();
            // The handle the test holds on the graph goes last, and the checks follow at once, so
            // the thread must have ended when the release returns.
            f.graph.reset();
        }
        EXPECT_EQ(thread_count(), threads_before_);
        EXPECT_EQ(media::audio_driver(), "");
    }
}

TEST_F(Playback, StateChangesReportTheirState)
{
    FilmGraph f = build_film(film_with_sound(640, 480));
    place(f, media::RECT{160, 0, 1120, 720});
    media::FilterState state = media::State_Running;
    EXPECT_EQ(f.graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, media::State_Stopped);
    EXPECT_EQ(f.graph->GetState(0, nullptr), E_POINTER);
    HRESULT paused = f.graph->Pause();
    EXPECT_TRUE(paused == S_OK || paused == S_FALSE);
    // With no wait the change may be unfinished; the call then says VFW_S_STATE_INTERMEDIATE but
    // already gives the paused state as its target.
    HRESULT waited = f.graph->GetState(0, &state);
    EXPECT_TRUE(waited == S_OK || waited == VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, media::State_Paused);
    EXPECT_EQ(f.graph->GetState(media::INFINITE, &state), S_OK);
    EXPECT_EQ(state, media::State_Paused);
    // Ready once paused: running starts at once.
    EXPECT_EQ(f.graph->Run(), S_OK);
    // Running a running graph again is no error and leaves it running.
    EXPECT_EQ(f.graph->Run(), S_OK);
    EXPECT_EQ(f.graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, media::State_Running);
    EXPECT_EQ(f.graph->Stop(), S_OK);
    EXPECT_EQ(f.graph->GetState(media::INFINITE, &state), S_OK);
    EXPECT_EQ(state, media::State_Stopped);
}

} // namespace
} // namespace media_test
