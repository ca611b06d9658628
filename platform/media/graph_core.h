// Inside the media layer: the state of a filter graph and its decode thread. Everything the
// window thread and the decode thread share is guarded by mutex_; the sources' decoders and
// queues belong to the decode thread while the graph plays and to the window thread while it is
// stopped and the decode thread idle. Lock order: mutex_, then a renderer's lock (connecting),
// a sound stream's lock (the clock), the message queue's lock (events) or a manual clock's lock
// (sleeping and waking); the decode thread holds none while it decodes or hands frames to
// renderers (docs/architecture.md).
#pragma once

#include "platform/media/clock.h"
#include "platform/media/filter_graph.h"
#include "platform/media/source_filter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace media {
class VideoMixingRenderer;
}

namespace media::detail {

// The graph's position: the sound of one of its streams while that sound lasts, else the
// graph's clock (the steady clock outside checks) carried on from where the sound ended.
class PositionClock {
public:
    void seek(REFERENCE_TIME target, std::shared_ptr<MixerStream> master);
    REFERENCE_TIME now(SteadyClock::time_point at) const;
    void start(SteadyClock::time_point at);
    void stop(SteadyClock::time_point at);
    bool running() const { return running_; }
    bool follows_sound() const { return following_sound_; }
    void sound_ended(REFERENCE_TIME end, SteadyClock::time_point end_wall);

private:
    bool running_ = false;
    REFERENCE_TIME held_ = 0;
    std::shared_ptr<MixerStream> master_;
    bool following_sound_ = false;
    REFERENCE_TIME anchor_ = 0;
    SteadyClock::time_point anchor_wall_{};
};

// Getting the picture and the sound at a position ready: after a seek, a rewind or a new file.
struct Cue {
    enum class Step {
        seek,         // asked for; the decode thread has not moved the sources yet
        first_frame,  // the sources are there; the first frame is handed over once decoded
        fill,         // the first frame is handed over; the sound is still filling up
        ready,        // picture and sound are ready: the clock may run
    };
    Step step = Step::seek;
    REFERENCE_TIME target = 0;
    bool picture_shown = false;  // a film frame was handed over in the fill step

    // The steps, taken by the decode thread alone.
    void sought() { step = Step::first_frame; }
    void handing_over_first_frame() { step = Step::fill; }
    // The change counts as complete once a film's first frame is handed over.
    void first_frame_handed_over(bool film) { picture_shown = film; }
    void filled() { step = Step::ready; }
    // The change of state is complete (see GraphCore::settled).
    bool settled() const { return step == Step::ready || (step == Step::fill && picture_shown); }
};

// The phases of playback. Stopped, paused and running carry the cue they are getting to (or
// have reached); at the end, the graph remembers where it ended and which state its owner
// last asked for, since GetState still reports that state there. A file that cannot be read
// on plays up to the damage and then fails: to the public calls a failed graph is one at its
// end (EC_COMPLETE, the position at the stop), but the error is kept.
struct Stopped {
    Cue cue;
};
struct Paused {
    Cue cue;
};
struct Running {
    Cue cue;  // the clock runs once the cue is ready
};
struct AtEnd {
    FilterState asked = State_Running;
    REFERENCE_TIME end = 0;  // the position reached, the stop for files of unknown duration
};
struct Failed {
    FilterState asked = State_Running;
    REFERENCE_TIME end = 0;
    HRESULT error = E_FAIL;
};
using Phase = std::variant<Stopped, Paused, Running, AtEnd, Failed>;

class GraphCore {
public:
    explicit GraphCore(std::shared_ptr<Clock> clock = steady_clock());
    ~GraphCore();
    GraphCore(const GraphCore&) = delete;
    GraphCore& operator=(const GraphCore&) = delete;

    HRESULT add_filter(std::shared_ptr<BaseFilter> filter, std::wstring_view name);
    HRESULT add_source_filter(std::wstring_view path, std::wstring_view name, std::shared_ptr<BaseFilter>* source);
    HRESULT render_file(std::wstring_view path, const wchar_t* play_list);
    // The connections of CaptureGraphBuilder::RenderStream.
    HRESULT render_stream(const MediaType* type, BaseFilter* source, BaseFilter* sink);

    HRESULT run();
    HRESULT pause();
    HRESULT stop();
    HRESULT get_state(std::uint32_t timeout_ms, FilterState* state);
    HRESULT get_positions(REFERENCE_TIME* current, REFERENCE_TIME* stop);
    HRESULT set_positions(REFERENCE_TIME* current, std::uint32_t current_flags, REFERENCE_TIME* stop,
                          std::uint32_t stop_flags);
    HRESULT get_event(std::int32_t* code, std::intptr_t* param1, std::intptr_t* param2, std::uint32_t timeout_ms);
    HRESULT set_notify_window(shell::Window* window, std::uint32_t message, std::intptr_t instance);
    HRESULT put_volume(std::int32_t volume);
    HRESULT get_volume(std::int32_t* volume);
    void set_looping(bool looping, bool report_passes);

    // For checks: the phase as it is now.
    Phase phase() const;
    // For checks: where a play ended more than `margin` short of the file's length (pictures
    // that stop with the data of a cut file); -1 when it did not.
    REFERENCE_TIME short_end(REFERENCE_TIME margin) const;
    // Asked by the thread that runs and stops the graph, the one that starts its worker.
    bool worker_started() const { return worker_.joinable(); }

private:
    struct Entry {
        std::shared_ptr<BaseFilter> filter;
        std::wstring name;
    };
    struct Event {
        std::int32_t code;
        std::intptr_t param1;
        std::intptr_t param2;
    };
    using Lock = std::unique_lock<std::mutex>;
    using Sources = std::vector<std::shared_ptr<SourceFilter>>;

    // All with mutex_ held.
    // The state the owner asked for, as GetState reports it.
    FilterState asked_state() const;
    // The cue of a stopped, paused or running graph; null at the end or failed. Valid until
    // mutex_ is released: a change of phase replaces it.
    Cue* cue();
    const Cue* cue() const;
    bool seek_pending() const;
    bool ended() const;  // at the end or failed
    // Transitions.
    void ask(FilterState state);  // Run, Pause or Stop: the cue or the end is kept
    void cue_at(REFERENCE_TIME target);  // a seek: back to the start of a cue
    void end_at(REFERENCE_TIME position, HRESULT error);  // at the end, or failed on `error`
    void wake_worker();
    bool playable() const;
    // The change of state is complete: the first frame (and sound) at the position are ready.
    // A film counts as ready once its first frame is handed over, so that the window thread
    // shows it at once instead of waiting for the sound to fill up as well; its clock still
    // starts with the sound.
    bool settled() const;
    bool has_sound() const;
    Sources playing_sources() const;
    // Building needs a stopped graph (VFW_E_NOT_STOPPED otherwise) whose decode thread is idle:
    // waits for that, with mutex_ released meanwhile.
    HRESULT stopped_and_idle(Lock& lock);
    void track(std::shared_ptr<BaseFilter> filter, std::wstring_view name);
    std::shared_ptr<VideoMixingRenderer> renderer_in_graph(BaseFilter* filter) const;
    std::shared_ptr<VideoMixingRenderer> free_renderer() const;
    HRESULT connect_video(SourceFilter& source, const std::shared_ptr<VideoMixingRenderer>& renderer);
    HRESULT connect_audio(SourceFilter& source);
    HRESULT connect_all(SourceFilter& source);
    void retire_played_sources();
    void request_seek(REFERENCE_TIME target);
    void recompute_duration();
    REFERENCE_TIME stop_position() const;  // -1 while unknown
    REFERENCE_TIME current_position(SteadyClock::time_point now) const;
    // The sound goes on from its start behind its end; or, for a film without sound, whose clock
    // `clock` runs on over its passes, its next pass is queued.
    bool loop_pending(REFERENCE_TIME clock) const;
    // The source of the graph's film: the one whose sound leads, else the first with pictures.
    SourceFilter* film_source() const;
    // The length of a looping film (0 when the graph does not loop a film).
    REFERENCE_TIME looping_film_length() const;
    // The film's own time, by which its frames are due: it runs on over the passes of a looping
    // film, while the position starts again from 0 at each.
    REFERENCE_TIME film_time(SteadyClock::time_point now) const;
    // The position within the pass: the film time less the passes behind it (only a film
    // without sound has its clock run on over them).
    REFERENCE_TIME within_pass(REFERENCE_TIME clock) const;
    // A looping film whose passes are reported: EC_COMPLETE once the film's time `film` is in a
    // pass not reported yet.
    void report_pass_end(REFERENCE_TIME film);
    void start_clock(SteadyClock::time_point now);
    void stop_clock(SteadyClock::time_point now);
    bool ensure_worker();
    void queue_event(std::int32_t code, std::intptr_t param1, std::intptr_t param2);
    // The streams ended at `at`: at the end, or failed when a source could not be read on.
    void complete(REFERENCE_TIME at, const Sources& sources);

    // The decode thread, in its steps; each is called with mutex_ held.
    void work();
    // Nothing to do (stopped, nothing to play, or at the end): the thread sleeps until woken.
    bool resting() const;
    void rest(Lock& lock);
    void apply_seek(Lock& lock);
    // One round of playing: decode, get the cue ready, show what is due, check for the end.
    void play_step(Lock& lock);
    // One step of each source, with mutex_ released; true when any of them did something.
    bool pump(Lock& lock, const Sources& sources);
    // Since mutex_ was released, the graph is going, a seek came or the owner stopped it: the
    // round is over.
    bool interrupted() const;
    // The owner asked to run and the cue is ready: the position moves.
    bool clock_runs() const;
    // Moves the cue on; true once it is ready.
    bool get_ready(Lock& lock, const Sources& sources, bool worked);
    void show_first_frame(Lock& lock, const Sources& sources);
    void play_on(Lock& lock, const Sources& sources, bool worked);
    // Runs `frames` with mutex_ released and handing_over_ set.
    template <typename HandOver>
    void hand_over(Lock& lock, HandOver&& frames);
    // Hands over the frames due by `position`; returns when the next one is due, -1 for none.
    // `ran_dry`: a source handed its last waiting frame over.
    REFERENCE_TIME show_frames(Lock& lock, const Sources& sources, REFERENCE_TIME position, bool* ran_dry);
    void check_end(const Sources& sources, bool worked, SteadyClock::time_point now);
    // Sleeps until the next frame or the stop is due, and no longer than the sound's top-up.
    void sleep_until_due(Lock& lock, SteadyClock::time_point now, REFERENCE_TIME next);

    // The time played by (steady, or stepped in checks); never changes, read without mutex_.
    const std::shared_ptr<Clock> time_source_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the decode thread sleeps on it, through time_source_
    std::condition_variable changed_;  // callers waiting for a state, an event or the idle thread

    std::vector<Entry> filters_;
    std::vector<std::shared_ptr<SourceFilter>> sources_;  // not retired

    Phase phase_ = Stopped{};
    REFERENCE_TIME duration_ = -1;
    bool stop_set_ = false;
    REFERENCE_TIME stop_set_to_ = 0;
    PositionClock position_clock_;
    std::shared_ptr<SourceFilter> leading_source_;  // whose sound position_clock_ follows
    std::int32_t volume_ = 0;
    bool looping_ = false;  // SetLoopWhileWatched; guarded by mutex_ like the rest
    bool report_passes_ = false;  // ... with PassEnd::complete
    REFERENCE_TIME passes_reported_ = 0;  // since the last seek

    std::deque<Event> events_;
    shell::Window* notify_window_ = nullptr;
    std::uint32_t notify_message_ = 0;
    std::intptr_t notify_instance_ = 0;

    std::thread worker_;
    bool quit_ = false;          // the graph is going: the decode thread ends (mutex_)
    bool busy_ = false;          // the decode thread is working the sources (mutex_)
    bool handing_over_ = false;  // ... and handing frames to renderers, with mutex_ released
};

} // namespace media::detail
