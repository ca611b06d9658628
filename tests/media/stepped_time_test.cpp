// Playing by a clock that moves only when told: positions, due frames, holding and the end,
// exactly and without waiting for the wall clock.
#include "media_support.h"

#include "platform/media/clock.h"
#include "platform/media/graph_core.h"
#include "platform/media/source_filter.h"

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace media_test {
namespace {

using media::REFERENCE_TIME;
constexpr REFERENCE_TIME ms = 10'000;  // units per millisecond

// Ten frames a second for two seconds, no sound. Frame n is plain grey of luma 26 + 10 n, so
// the screen tells which frame is on it.
fs::path counted_film()
{
    return testing_support::make_media(
        "counted-320x240.mp4", "-f lavfi -i \"color=c=black:size=320x240:rate=10:duration=2,"
                               "geq=lum='26+N*10':cb=128:cr=128\" -c:v libx264 -preset veryfast -pix_fmt yuv420p -an");
}

const media::RECT where{0, 0, 640, 480};

// The frame on screen once the window thread has presented; -1 when none of the film's is.
int shown_frame()
{
    present();
    std::uint32_t middle = screen_area(media::RECT{320, 240, 321, 241}).front();
    // Video luma 16 - 235 spans 0 - 255 on screen: one frame's step of 10 is 11.6 levels.
    double steps = green(middle) / (10.0 * 255.0 / 219.0);
    return static_cast<int>(std::lround(steps)) - 1;
}

bool event_waiting(media::FilterGraph& graph, std::int32_t* code = nullptr)
{
    std::int32_t c = 0;
    std::intptr_t p1 = 0, p2 = 0;
    if (graph.GetEvent(&c, &p1, &p2, 0) != S_OK) {
        return false;
    }
    EXPECT_EQ(p1, S_OK);
    if (code != nullptr) {
        *code = c;
    }
    return true;
}

media::FilterState state_of(media::FilterGraph& graph)
{
    media::FilterState state = media::State_Stopped;
    EXPECT_EQ(graph.GetState(0, &state), S_OK);
    return state;
}

// Reads fail while one lives.
struct FailingReads {
    FailingReads() { media::detail::fail_reads(true); }
    ~FailingReads() { media::detail::fail_reads(false); }
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;
};

// Nothing is decoded while one lives: only what was decoded ahead can be shown.
struct HeldDecoding {
    HeldDecoding() { media::detail::hold_decoding(true); }
    ~HeldDecoding() { media::detail::hold_decoding(false); }
    HeldDecoding(const HeldDecoding&) = delete;
    HeldDecoding& operator=(const HeldDecoding&) = delete;
};

class SteppedTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        drain_messages();
        threads_before_ = thread_count();
    }
    void TearDown() override { EXPECT_EQ(thread_count(), threads_before_); }

    FilmGraph build()
    {
        FilmGraph f = build_film(counted_film(), false, std::make_shared<media::FilterGraph>(clock));
        EXPECT_EQ(f.video, S_OK);
        place(f, where);
        return f;
    }
    // Until the graph's decode thread has done all it can at the clock's time.
    void settle() { ASSERT_TRUE(clock->settle(1)) << "the decode thread never went to sleep"; }
    void step(REFERENCE_TIME by)
    {
        clock->advance(std::chrono::nanoseconds(by * 100));
        settle();
    }

    std::shared_ptr<media::ManualClock> clock = std::make_shared<media::ManualClock>();
    int threads_before_ = 0;
};

TEST_F(SteppedTime, SleepersWakeAtTheirDeadlineOrWhenWokenAndNotBefore)
{
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool told = false;
    const auto start = clock->now();
    std::thread timed([&] {
        std::unique_lock lock(mutex);
        while (clock->now() < start + std::chrono::seconds(1)) {
            clock->sleep_until(lock, wake, start + std::chrono::seconds(1));
        }
        done = true;
    });
    ASSERT_TRUE(clock->settle(1));
    clock->advance(std::chrono::milliseconds(999));
    ASSERT_TRUE(clock->settle(1));  // still asleep: its deadline has not come
    {
        std::lock_guard guard(mutex);
        EXPECT_FALSE(done);
    }
    clock->advance(std::chrono::milliseconds(1));
    timed.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(clock->now() - start, std::chrono::seconds(1));

    // No deadline: only a wake through the clock ends the sleep.
    std::thread untimed([&] {
        std::unique_lock lock(mutex);
        while (!told) {
            clock->sleep_until(lock, wake, media::Clock::never);
        }
    });
    ASSERT_TRUE(clock->settle(1));
    clock->advance(std::chrono::hours(1));
    ASSERT_TRUE(clock->settle(1));
    {
        std::lock_guard guard(mutex);
        told = true;
        clock->wake(wake);
    }
    untimed.join();
    EXPECT_TRUE(clock->settle(0));
}

TEST_F(SteppedTime, TheFrameDueAtEachStepIsOnScreenAndThePositionIsExact)
{
    using std::chrono::nanoseconds;
    struct Step {
        const char* what;
        nanoseconds advance;
        REFERENCE_TIME position;
        int frame;
    };
    const Step steps[] = {
        {"started", nanoseconds(0), 0, 0},
        {"within the first frame", std::chrono::milliseconds(40), 400'000, 0},
        {"exactly when the second falls due", std::chrono::milliseconds(60), 1'000'000, 1},
        {"a jump of nine frames: the one due shows", std::chrono::milliseconds(900), 10'000'000, 10},
        {"one unit before the next is due", nanoseconds(99'999'900), 10'999'999, 10},
        {"the unit it falls due", nanoseconds(100), 11'000'000, 11},
        {"less than a unit more", nanoseconds(99), 11'000'000, 11},
    };
    FilmGraph f = build();
    run(*f.graph);
    settle();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        clock->advance(s.advance);
        settle();
        EXPECT_EQ(current_of(*f.graph), s.position);
        EXPECT_EQ(shown_frame(), s.frame);
        EXPECT_FALSE(event_waiting(*f.graph));
        EXPECT_TRUE(std::holds_alternative<media::detail::Running>(f.graph->core().phase()));
    }
}

TEST_F(SteppedTime, PausedOrStoppedThePositionAndPictureHoldWhileTimeGoesOn)
{
    struct Hold {
        const char* what;
        std::function<void(media::FilterGraph&)> hold;
        media::FilterState state;
    };
    const Hold holds[] = {
        {"paused", [](media::FilterGraph& g) { pause(g); }, media::State_Paused},
        {"stopped", [](media::FilterGraph& g) { ASSERT_EQ(g.Stop(), S_OK); }, media::State_Stopped},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.what);
        FilmGraph f = build();
        run(*f.graph);
        settle();
        step(500 * ms);
        ASSERT_EQ(shown_frame(), 5);
        h.hold(*f.graph);
        settle();
        auto presented = f.renderer->frames_presented();
        step(1000 * ms);
        EXPECT_EQ(current_of(*f.graph), 5'000'000);
        EXPECT_EQ(shown_frame(), 5);
        EXPECT_EQ(f.renderer->frames_presented(), presented);
        EXPECT_EQ(state_of(*f.graph), h.state);
        EXPECT_FALSE(event_waiting(*f.graph));

        // Running again goes on from there, by the time that passes from then on.
        EXPECT_EQ(f.graph->Run(), S_OK);
        settle();
        EXPECT_EQ(current_of(*f.graph), 5'000'000);
        step(200 * ms);
        EXPECT_EQ(current_of(*f.graph), 7'000'000);
        EXPECT_EQ(shown_frame(), 7);
    }
}

TEST_F(SteppedTime, TheEndComesExactlyAtTheStopWithOneCompleteEvent)
{
    FilmGraph f = build();
    REFERENCE_TIME stop = stop_of(*f.graph);
    ASSERT_EQ(stop, 20'000'000);
    run(*f.graph);
    settle();
    drain_messages();

    step(stop - 1);
    EXPECT_EQ(current_of(*f.graph), stop - 1);
    EXPECT_EQ(shown_frame(), 19);
    EXPECT_FALSE(event_waiting(*f.graph));
    EXPECT_TRUE(std::holds_alternative<media::detail::Running>(f.graph->core().phase()));

    step(1);
    std::int32_t code = 0;
    ASSERT_TRUE(event_waiting(*f.graph, &code));
    EXPECT_EQ(code, media::EC_COMPLETE);
    EXPECT_EQ(count_messages(graph_notify), 1);
    media::detail::Phase phase = f.graph->core().phase();
    ASSERT_TRUE(std::holds_alternative<media::detail::AtEnd>(phase));
    EXPECT_EQ(std::get<media::detail::AtEnd>(phase).end, stop);
    EXPECT_EQ(current_of(*f.graph), stop);
    EXPECT_EQ(state_of(*f.graph), media::State_Running);

    // It stays there: no second event however long it runs.
    step(10'000 * ms);
    EXPECT_FALSE(event_waiting(*f.graph));
    EXPECT_EQ(count_messages(graph_notify), 0);
    EXPECT_EQ(current_of(*f.graph), stop);
    EXPECT_EQ(shown_frame(), 19);

    // Paused at the end, it is still at the end and reports the state asked for.
    pause(*f.graph);
    phase = f.graph->core().phase();
    ASSERT_TRUE(std::holds_alternative<media::detail::AtEnd>(phase));
    EXPECT_EQ(std::get<media::detail::AtEnd>(phase).asked, media::State_Paused);
    EXPECT_EQ(current_of(*f.graph), stop);
}

// A looping film watched by its owner goes on from its first frame one frame interval after its
// last, its position starting again from 0 with no EC_COMPLETE (or, with its passes reported,
// one as each pass ends while it goes on); left unwatched at its end, it ends there as any film
// does.
TEST_F(SteppedTime, AWatchedLoopingFilmShowsItsFirstFrameOneIntervalAfterItsLast)
{
    using PassEnd = media::FilterGraph::PassEnd;
    struct Case {
        const char* name;
        bool watched;
        PassEnd pass_end;
        std::vector<int> completed_at;  // the steps after which EC_COMPLETE came
    };
    const Case cases[] = {
        {"watched", true, PassEnd::silent, {}},
        {"watched, each pass reported", true, PassEnd::complete, {20, 40, 60}},
        {"left alone", false, PassEnd::silent, {20}},
        {"left alone, each pass reported", false, PassEnd::complete, {20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmGraph f = build();
        const REFERENCE_TIME stop = stop_of(*f.graph);
        ASSERT_EQ(stop, 20'000'000);
        ASSERT_EQ(f.graph->SetLoopWhileWatched(true, c.pass_end), S_OK);
        run(*f.graph);
        settle();
        drain_messages();
        // Three passes in steps of one frame (100 ms), the owner asking for the position at
        // each (or, left alone, only before the last second).
        std::vector<int> shown;
        std::vector<REFERENCE_TIME> positions;
        std::vector<int> completed_at;
        bool ended = false;
        for (int i = 0; i < 60 && !ended; ++i) {
            if (c.watched || i < 10) {
                positions.push_back(current_of(*f.graph));
            }
            shown.push_back(shown_frame());
            step(100 * ms);
            for (std::int32_t code = 0; event_waiting(*f.graph, &code);) {
                EXPECT_EQ(code, media::EC_COMPLETE);
                completed_at.push_back(i + 1);
            }
            ended = std::holds_alternative<media::detail::AtEnd>(f.graph->core().phase());
        }
        EXPECT_EQ(completed_at, c.completed_at);
        if (!c.watched) {
            EXPECT_TRUE(ended);
            EXPECT_EQ(shown.size(), 20u);
            EXPECT_EQ(shown.back(), 19);
            EXPECT_EQ(current_of(*f.graph), stop);
            continue;
        }
        EXPECT_FALSE(ended);
        ASSERT_EQ(shown.size(), 60u);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i], static_cast<int>(i % 20)) << "step " << i;
            EXPECT_EQ(positions[i], static_cast<REFERENCE_TIME>(i % 20) * 100 * ms) << "step " << i;
        }
        EXPECT_TRUE(std::holds_alternative<media::detail::Running>(f.graph->core().phase()));
        // A rewind by the owner starts it from its first frame as before.
        REFERENCE_TIME start = 0;
        ASSERT_EQ(f.graph->SetPositions(&start, media::AM_SEEKING_AbsolutePositioning, nullptr,
                                        media::AM_SEEKING_NoPositioning),
                  S_OK);
        settle();
        EXPECT_EQ(shown_frame(), 0);
        EXPECT_EQ(current_of(*f.graph), 0);
    }
}

// The frames behind a loop's kept start are decoded while the last frames of the pass still
// show, before any of them falls due: a decoder that then falls behind (here it stops
// altogether as the last frame shows) still leaves the first and the second frame of the next
// pass one interval each, and nothing skipped.
TEST_F(SteppedTime, ALoopDecodesTheFramesBehindItsKeptStartBeforeItsLastFrameShows)
{
    FilmGraph f = build();
    ASSERT_EQ(f.graph->SetLoopWhileWatched(true), S_OK);
    run(*f.graph);
    settle();
    std::vector<int> shown;
    {
        std::optional<HeldDecoding> held;
        for (int i = 0; i < 22; ++i) {
            current_of(*f.graph);  // watched, as a scene's ticks do
            shown.push_back(shown_frame());
            if (shown.back() == 19) {
                held.emplace();
            }
            step(100 * ms);
        }
        ASSERT_TRUE(held.has_value()) << "the last frame never showed";
        shown.push_back(shown_frame());
    }
    std::vector<int> expected;
    for (int i = 0; i < 23; ++i) {
        expected.push_back(i % 20);
    }
    // Frames 0 and 1 are the kept start; frame 2 was decoded ahead.
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(current_of(*f.graph), 200 * ms);
    // Decoding again, it goes on with the frame after.
    step(100 * ms);
    EXPECT_EQ(shown_frame(), 3);
}

// Only a looping film keeps the pictures of its start decoded (they are large): its rewind
// shows the first frame while nothing is decoded; a film that does not loop shows it once its
// decoder has it again.
TEST_F(SteppedTime, OnlyALoopingFilmKeepsThePicturesOfItsStartForARewind)
{
    for (bool looping : {true, false}) {
        SCOPED_TRACE(looping ? "looping" : "not looping");
        FilmGraph f = build();
        ASSERT_EQ(f.graph->SetLoopWhileWatched(looping), S_OK);
        run(*f.graph);
        settle();
        step(500 * ms);
        ASSERT_EQ(shown_frame(), 5);
        {
            HeldDecoding held;
            rewind(*f.graph);
            settle();
            EXPECT_EQ(shown_frame(), looping ? 0 : 5);
        }
        step(100 * ms);
        EXPECT_EQ(shown_frame(), 1);
        EXPECT_EQ(current_of(*f.graph), 100 * ms);
    }
}

TEST_F(SteppedTime, AReadErrorFailsTheGraphOnceWhatWasReadHasPlayed)
{
    struct Case {
        const char* what;
        REFERENCE_TIME fail_at;  // -1: reads never fail
    };
    const Case cases[] = {
        {"reads never fail", -1},
        {"reads fail from the start", 0},
        {"reads fail half a second in", 5'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drain_messages();
        FilmGraph f = build();
        REFERENCE_TIME stop = stop_of(*f.graph);
        {
            std::unique_ptr<FailingReads> failing;
            if (c.fail_at == 0) {
                failing = std::make_unique<FailingReads>();
            }
            run(*f.graph);
            settle();
            if (c.fail_at > 0) {
                step(c.fail_at);
                EXPECT_EQ(shown_frame(), static_cast<int>(c.fail_at / (100 * ms)));
                failing = std::make_unique<FailingReads>();
            }
            int steps = 0;
            std::int32_t code = 0;
            while (!event_waiting(*f.graph, &code)) {
                ASSERT_LT(++steps, 40) << "no end";
                step(100 * ms);
            }
            EXPECT_EQ(code, media::EC_COMPLETE);
        }
        media::detail::Phase phase = f.graph->core().phase();
        if (c.fail_at < 0) {
            ASSERT_TRUE(std::holds_alternative<media::detail::AtEnd>(phase));
            EXPECT_EQ(std::get<media::detail::AtEnd>(phase).end, stop);
        } else {
            ASSERT_TRUE(std::holds_alternative<media::detail::Failed>(phase));
            const auto& failed = std::get<media::detail::Failed>(phase);
            EXPECT_EQ(failed.error, hresult_from_win32(ERROR_READ_FAULT));
            EXPECT_EQ(failed.asked, media::State_Running);
            // What had been read before the damage played; the rest never came.
            EXPECT_GE(failed.end, c.fail_at);
            EXPECT_LT(failed.end, stop);
        }
        // To its owner a failed graph is one at its end, as before.
        EXPECT_EQ(current_of(*f.graph), stop);
        EXPECT_EQ(stop_of(*f.graph), stop);
        EXPECT_EQ(state_of(*f.graph), media::State_Running);
        EXPECT_EQ(count_messages(graph_notify), 1);
        step(1000 * ms);
        EXPECT_FALSE(event_waiting(*f.graph));

        // A rewind leaves the end (or the failure) and plays the whole film again.
        rewind(*f.graph);
        settle();
        EXPECT_TRUE(std::holds_alternative<media::detail::Running>(f.graph->core().phase()));
        EXPECT_EQ(current_of(*f.graph), 0);
        EXPECT_EQ(shown_frame(), 0);
        step(stop);
        std::int32_t code = 0;
        ASSERT_TRUE(event_waiting(*f.graph, &code));
        EXPECT_EQ(code, media::EC_COMPLETE);
        phase = f.graph->core().phase();
        ASSERT_TRUE(std::holds_alternative<media::detail::AtEnd>(phase));
        EXPECT_EQ(std::get<media::detail::AtEnd>(phase).end, stop);
    }
}

// A sound's position is its mixed samples, which the device plays in real time: the graph's clock
// only measures the moment since the device took its last buffer.
TEST_F(SteppedTime, ASoundsPositionFollowsItsSamplesWhateverTheClockSays)
{
    auto graph = std::make_shared<media::FilterGraph>(clock);
    ASSERT_EQ(graph->RenderFile(sine_mp3("sine-3s.mp3", 3).wstring()), S_OK);
    REFERENCE_TIME stop = stop_of(*graph);
    run(*graph);
    // The clock stands still, and the position moves with the sound.
    ASSERT_TRUE(wait_for([&] { return current_of(*graph) >= 2'000'000; }));
    settle();
    // Ten seconds of the clock are not ten seconds of sound.
    step(10'000 * ms);
    REFERENCE_TIME current = current_of(*graph);
    EXPECT_GE(current, 2'000'000);
    EXPECT_LT(current, stop);
    EXPECT_FALSE(event_waiting(*graph));
    ASSERT_EQ(graph->Stop(), S_OK);
    graph.reset();
    EXPECT_EQ(media::audio_driver(), "");
}

} // namespace
} // namespace media_test
