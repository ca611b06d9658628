/*
 * Plays films and sound by moving decoded data from source filters to video renderers and the
 * sound output. The owner's calls and one decode thread share the phase, cue, clock and event
 * queue under mutex_. A call records what is wanted and wakes the thread; the thread applies
 * seeks, decodes, shows frames, starts the clock once the cue is ready, and queues EC_COMPLETE at
 * the end. Long work runs with mutex_ released, so the thread checks afterwards whether a call
 * changed the phase. changed_ wakes callers waiting for a state, an event, a finished hand-over or
 * an idle thread. Times count in units of 100 ns, and a negative duration or stop means unknown.
 */
#include "platform/media/graph_core.h"

#include "platform/files/paths.h"
#include "platform/media/renderer_core.h"
#include "platform/media/video_mixing_renderer.h"
#include "platform/shell/messages.h"
#include "platform/shell/trace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace media::detail {
namespace {

// While playing with nothing to decode, the thread still looks in this often to keep the sound
// topped up.
constexpr auto top_up_interval = std::chrono::milliseconds(50);

// A looping graph whose position was asked for this recently counts as watched: its owner
// ticks many times a second while it restarts it at its end, and not at all while it lets it
// fall silent.
constexpr auto watch_span = std::chrono::milliseconds(250);

// Volume is in hundredths of a decibel, so the amplitude is 10^(volume/2000): 0 gives 1.0 and
// -2000 gives 0.1. At -10000 and below the formula would still leave a trace of sound, so the
// result is cut to exact silence.
float gain_of(std::int32_t volume)
{
    return volume <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, volume / 2000.0));
}

// Positive codes such as VFW_S_VIDEO_NOT_RENDERED count as success too, so a file of which only
// one stream could be connected is kept.
bool succeeded(HRESULT hr) { return hr >= 0; }

} // namespace

// ---- PositionClock ----

void PositionClock::seek(REFERENCE_TIME target, std::shared_ptr<MixerStream> master)
{
    // The clock comes out of a seek stopped and holding the target; start() must follow before
    // time moves. Without a master it runs by wall time from the first start.
    running_ = false;
    held_ = target;
    master_ = std::move(master);
    following_sound_ = master_ != nullptr;
}

// Stopped, it gives the held position; following sound, whatever the sound reports; otherwise the
// anchor plus the wall time since. Nanoseconds divided by 100 give the units: 2 ms after the
// anchor, 2,000,000 ns add 20,000.
REFERENCE_TIME PositionClock::now(SteadyClock::time_point at) const
{
    if (!running_) {
        return held_;
    }
    if (following_sound_) {
        return master_->position(at);
    }
    return anchor_ + std::chrono::duration_cast<std::chrono::nanoseconds>(at - anchor_wall_).count() / 100;
}

// A second start must not move the anchor, or the time played since the first one would be lost.
// The anchor is set even while sound leads, though now() reads it only once the sound has been let
// go.
void PositionClock::start(SteadyClock::time_point at)
{
    if (running_) {
        return;
    }
    running_ = true;
    anchor_ = held_;
    anchor_wall_ = at;
}

void PositionClock::stop(SteadyClock::time_point at)
{
    if (!running_) {
        return;
    }
    // Read before running_ is cleared: afterwards now() would return the old held_ and the
    // position would jump back to where playing began.
    held_ = now(at);
    running_ = false;
}

// Hands the lead from the sound to wall time without a jump. The position goes on from end as of
// end_wall, which may already lie in the past: with an end of 50,000,000 reached 10 ms ago, now()
// gives 50,100,000. A stopped clock holds end instead, and its next start anchors there.
void PositionClock::sound_ended(REFERENCE_TIME end, SteadyClock::time_point end_wall)
{
    if (!following_sound_) {
        return;
    }
    following_sound_ = false;
    anchor_ = end;
    anchor_wall_ = end_wall;
    if (!running_) {
        held_ = end;
    }
}

// ---- GraphCore: the phase ----

GraphCore::GraphCore(std::shared_ptr<Clock> clock) : time_source_(std::move(clock)) {}

// An ended or failed graph still answers with the state last asked for, so one that played to its
// end while running reports State_Running until Pause or Stop.
FilterState GraphCore::asked_state() const
{
    struct Visitor {
        FilterState operator()(const Stopped&) const { return State_Stopped; }
        FilterState operator()(const Paused&) const { return State_Paused; }
        FilterState operator()(const Running&) const { return State_Running; }
        FilterState operator()(const AtEnd& e) const { return e.asked; }
        FilterState operator()(const Failed& f) const { return f.asked; }
    };
    return std::visit(Visitor{}, phase_);
}

// The pointer leads into phase_ and dies with the next assignment to it, so fetch it again after
// ask(), cue_at() or a release of mutex_. It is null once the graph has ended or failed.
Cue* GraphCore::cue()
{
    if (auto* stopped = std::get_if<Stopped>(&phase_)) {
        return &stopped->cue;
    }
    if (auto* paused = std::get_if<Paused>(&phase_)) {
        return &paused->cue;
    }
    if (auto* running = std::get_if<Running>(&phase_)) {
        return &running->cue;
    }
    return nullptr;
}

const Cue* GraphCore::cue() const { return const_cast<GraphCore*>(this)->cue(); }

bool GraphCore::seek_pending() const
{
    const Cue* c = cue();
    return c != nullptr && c->step == Cue::Step::seek;
}

bool GraphCore::ended() const { return cue() == nullptr; }

// Changes the wanted state and nothing else. A live graph carries its cue over, so pausing or
// stopping loses neither the target nor the progress made; an ended or failed one stays ended and
// just remembers the state. Leaving the end takes a cue_at().
void GraphCore::ask(FilterState state)
{
    if (auto* at_end = std::get_if<AtEnd>(&phase_)) {
        at_end->asked = state;
        return;
    }
    if (auto* failed = std::get_if<Failed>(&phase_)) {
        failed->asked = state;
        return;
    }
    // A copy is needed, because assigning phase_ destroys the alternative that holds the cue.
    Cue kept = *cue();
    switch (state) {
    case State_Stopped:
        phase_ = Stopped{kept};
        break;
    case State_Paused:
        phase_ = Paused{kept};
        break;
    case State_Running:
        phase_ = Running{kept};
        break;
    }
}

// Replaces whatever phase there is, the end included, with a fresh cue. It passes through Stopped
// so that ask() finds a live phase to move into the state that was asked before.
void GraphCore::cue_at(REFERENCE_TIME target)
{
    FilterState state = asked_state();
    phase_ = Stopped{Cue{Cue::Step::seek, target, false}};
    ask(state);
}

void GraphCore::end_at(REFERENCE_TIME position, HRESULT error)
{
    // Taken before phase_ is overwritten, since the state lives inside it.
    FilterState state = asked_state();
    if (error == S_OK) {
        phase_ = AtEnd{state, position};
    } else {
        phase_ = Failed{state, position, error};
    }
}

// Tells where a graph ended if that was more than margin before its stop, and -1 otherwise. With a
// stop at 100 and an end at 90, a margin of 5 gives 90, while a margin of 10 gives -1 because 100
// is not below 100. A failed graph gives -1 as well.
REFERENCE_TIME GraphCore::short_end(REFERENCE_TIME margin) const
{
    std::lock_guard guard(mutex_);
    const auto* at_end = std::get_if<AtEnd>(&phase_);
    const REFERENCE_TIME stop = stop_set_ ? stop_set_to_ : duration_;
    return at_end != nullptr && stop >= 0 && at_end->end + margin < stop ? at_end->end : -1;
}

// Callers hold mutex_, so a change and its wake-up cannot fall between the thread's test of the
// state and its going to sleep.
void GraphCore::wake_worker() { time_source_->wake(wake_); }

Phase GraphCore::phase() const
{
    std::lock_guard guard(mutex_);
    return phase_;
}

// ---- GraphCore: building ----

GraphCore::~GraphCore()
{
    {
        std::lock_guard guard(mutex_);
        quit_ = true;
        wake_worker();
    }
    if (worker_.joinable()) {
        // Joined with mutex_ released, because the thread needs it to leave its loop. Sources are
        // closed only after this, when the thread no longer decodes from them.
        worker_.join();
    }
    // Someone may still hold a filter: it leaves the graph silent and disconnected.
    for (Entry& entry : filters_) {
        if (auto* source = dynamic_cast<SourceFilter*>(entry.filter.get())) {
            source->close();
        }
        entry.filter->graph_ = nullptr;
    }
}

// One playable source is enough. Without any, Run and Pause merely record the state and start no
// thread.
bool GraphCore::playable() const
{
    return std::any_of(sources_.begin(), sources_.end(), [](const auto& s) { return s->playable(); });
}

bool GraphCore::has_sound() const
{
    return std::any_of(sources_.begin(), sources_.end(), [](const auto& s) { return s->connected(MediaType::Audio); });
}

// The copied pointers keep the sources alive while the thread uses them with mutex_ released.
GraphCore::Sources GraphCore::playing_sources() const
{
    Sources playing;
    for (const auto& source : sources_) {
        if (source->playable()) {
            playing.push_back(source);
        }
    }
    return playing;
}

// Every change to the filters or connections goes through here first. An ended graph whose last
// asked state is Running is refused too: the owner has to stop it. The wait releases mutex_ until
// the thread clears busy_, and the lock is held again on return, so the thread cannot begin a new
// round before the caller is done.
HRESULT GraphCore::stopped_and_idle(Lock& lock)
{
    if (asked_state() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    changed_.wait(lock, [this] { return !busy_; });
    return S_OK;
}

// The back pointer marks the filter as taken: add_filter refuses one that has it set, and the
// destructor clears it for filters that outlive the graph.
void GraphCore::track(std::shared_ptr<BaseFilter> filter, std::wstring_view name)
{
    filter->graph_ = this;
    filters_.push_back(Entry{std::move(filter), std::wstring(name)});
}

// Null both for a filter that is not in this graph and for one that is no video renderer.
std::shared_ptr<VideoMixingRenderer> GraphCore::renderer_in_graph(BaseFilter* filter) const
{
    for (const Entry& entry : filters_) {
        if (entry.filter.get() == filter) {
            return std::dynamic_pointer_cast<VideoMixingRenderer>(entry.filter);
        }
    }
    return nullptr;
}

// Takes the first renderer without a connection, in the order they were added, so that order
// decides which film goes to which renderer.
std::shared_ptr<VideoMixingRenderer> GraphCore::free_renderer() const
{
    for (const Entry& entry : filters_) {
        auto renderer = std::dynamic_pointer_cast<VideoMixingRenderer>(entry.filter);
        if (renderer != nullptr && !renderer->core().connected()) {
            return renderer;
        }
    }
    return nullptr;
}

HRESULT GraphCore::connect_video(SourceFilter& source, const std::shared_ptr<VideoMixingRenderer>& renderer)
{
    return source.connect_video(renderer);
}

HRESULT GraphCore::connect_audio(SourceFilter& source)
{
    // A source connected late must start with the graph's present loop setting and volume; later
    // changes reach it through set_looping and put_volume.
    source.set_looping(looping_);
    return source.connect_audio(gain_of(volume_));
}

// Connects what it can, and one stream is enough for success. A film with picture and sound but no
// free renderer plays its sound and returns VFW_S_VIDEO_NOT_RENDERED; only when neither stream
// connects does it fail.
HRESULT GraphCore::connect_all(SourceFilter& source)
{
    bool has_video = source.has_stream(MediaType::Video);
    bool has_audio = source.has_stream(MediaType::Audio);
    bool video_done = false;
    bool audio_done = false;
    if (has_video) {
        if (auto renderer = free_renderer()) {
            video_done = connect_video(source, renderer) == S_OK;
        }
    }
    if (has_audio) {
        audio_done = connect_audio(source) == S_OK;
    }
    if (!video_done && !audio_done) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    if (has_video && !video_done) {
        return VFW_S_VIDEO_NOT_RENDERED;
    }
    if (has_audio && !audio_done) {
        return VFW_S_AUDIO_NOT_RENDERED;
    }
    return S_OK;
}

// Removes the sources that have been run or paused, so the next file does not play together with
// the last one. Sources not yet started stay, which lets several files rendered in a row play at
// once. A retired source keeps its entry in filters_.
void GraphCore::retire_played_sources()
{
    bool retired = false;
    for (auto it = sources_.begin(); it != sources_.end();) {
        if ((*it)->started) {
            (*it)->close();
            it = sources_.erase(it);
            retired = true;
        } else {
            ++it;
        }
    }
    if (retired) {
        recompute_duration();
        request_seek(0);
    }
}

// The longest playable source sets the duration, but a single unknown length makes the whole
// unknown: 30 s and 45 s give 45 s, 30 s and unknown give -1. A stop set by the owner is only ever
// lowered to fit, not raised again when the duration grows.
void GraphCore::recompute_duration()
{
    duration_ = -1;
    bool unknown = false;
    for (const auto& source : sources_) {
        if (!source->playable()) {
            continue;
        }
        if (source->duration() < 0) {
            unknown = true;
        }
        duration_ = std::max(duration_, source->duration());
    }
    if (unknown) {
        duration_ = -1;
    }
    if (stop_set_ && duration_ >= 0) {
        stop_set_to_ = std::min(stop_set_to_, duration_);
    }
}

HRESULT GraphCore::add_filter(std::shared_ptr<BaseFilter> filter, std::wstring_view name)
{
    if (filter == nullptr) {
        return E_POINTER;
    }
    Lock lock(mutex_);
    if (HRESULT hr = stopped_and_idle(lock); hr != S_OK) {
        return hr;
    }
    // A filter belongs to one graph at a time; adding it twice, even to the same graph, is
    // refused.
    if (filter->graph_ != nullptr) {
        return E_INVALIDARG;
    }
    track(std::move(filter), name);
    return S_OK;
}

// Opens and tracks the source but connects nothing. render_stream does that, and then brings the
// duration and the cue up to date.
HRESULT GraphCore::add_source_filter(std::wstring_view path, std::wstring_view name, std::shared_ptr<BaseFilter>* source)
{
    if (source == nullptr) {
        return E_POINTER;
    }
    Lock lock(mutex_);
    if (HRESULT hr = stopped_and_idle(lock); hr != S_OK) {
        return hr;
    }
    std::shared_ptr<SourceFilter> opened;
    HRESULT hr = SourceFilter::open(files::resolve_path(path), &opened);
    if (hr != S_OK) {
        return hr;
    }
    track(opened, name);
    sources_.push_back(opened);
    *source = std::move(opened);
    return S_OK;
}

// Opens a file, connects its streams and cues the graph at its start, all while stopped. A play
// list is not supported and must be null.
HRESULT GraphCore::render_file(std::wstring_view path, const wchar_t* play_list)
{
    if (play_list != nullptr) {
        return E_INVALIDARG;
    }
    Lock lock(mutex_);
    if (HRESULT hr = stopped_and_idle(lock); hr != S_OK) {
        return hr;
    }
    // Comes before connect_all, which looks for a renderer that has no connection.
    retire_played_sources();
    std::shared_ptr<SourceFilter> opened;
    HRESULT hr = SourceFilter::open(files::resolve_path(path), &opened);
    if (hr != S_OK) {
        return hr;
    }
    hr = connect_all(*opened);
    // The source is not tracked yet, so closing it here undoes the attempt. A partial success goes
    // on and its code reaches the caller.
    if (!succeeded(hr)) {
        opened->close();
        return hr;
    }
    track(opened, path);
    sources_.push_back(opened);
    recompute_duration();
    request_seek(0);
    return hr;
}

// The type chooses the stream and the sink the renderer. Without a type, a given sink gets the
// picture alone, while no sink means every stream goes wherever there is room.
HRESULT GraphCore::render_stream(const MediaType* type, BaseFilter* source, BaseFilter* sink)
{
    if (source == nullptr) {
        return E_POINTER;
    }
    Lock lock(mutex_);
    if (HRESULT hr = stopped_and_idle(lock); hr != S_OK) {
        return hr;
    }
    // Only a source filter can be rendered from. The error tells a filter of this graph that is no
    // source from one that does not belong here.
    auto found = std::find_if(sources_.begin(), sources_.end(), [source](const auto& s) { return s.get() == source; });
    if (found == sources_.end()) {
        return source->graph_ == this ? VFW_E_CANNOT_CONNECT : VFW_E_NOT_IN_GRAPH;
    }
    SourceFilter& from = **found;
    std::shared_ptr<VideoMixingRenderer> renderer;
    if (sink != nullptr) {
        if (sink->graph_ != this) {
            return VFW_E_NOT_IN_GRAPH;
        }
        renderer = renderer_in_graph(sink);
        if (renderer == nullptr) {
            return VFW_E_CANNOT_CONNECT;
        }
    }
    HRESULT hr;
    if (type == nullptr) {
        hr = renderer != nullptr ? connect_video(from, renderer) : connect_all(from);
    } else if (*type == MediaType::Video) {
        if (!from.has_stream(MediaType::Video)) {
            hr = VFW_E_NOT_FOUND;
        } else {
            if (renderer == nullptr) {
                renderer = free_renderer();
            }
            hr = renderer != nullptr ? connect_video(from, renderer) : VFW_E_CANNOT_RENDER;
        }
    } else {
        // Sound goes to the sound output; it cannot go into a video renderer.
        hr = renderer != nullptr ? VFW_E_CANNOT_CONNECT : connect_audio(from);
    }
    if (succeeded(hr)) {
        recompute_duration();
        request_seek(0);
    }
    return hr;
}

// ---- GraphCore: control ----

bool GraphCore::ensure_worker()
{
    // The thread is created once and then lives until the destructor. It starts while the caller
    // holds mutex_, so it sees the graph only after the calling Run or Pause lets go.
    if (worker_.joinable()) {
        return true;
    }
    try {
        worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Clock and sources start together. An ended graph stays still, because Run by itself does not
// start it over.
void GraphCore::start_clock(SteadyClock::time_point now)
{
    if (ended() || position_clock_.running()) {
        return;
    }
    position_clock_.start(now);
    for (const auto& source : sources_) {
        source->set_playing(true);
    }
}

void GraphCore::stop_clock(SteadyClock::time_point now)
{
    position_clock_.stop(now);
    for (const auto& source : sources_) {
        source->set_playing(false);
    }
}

// Only records the seek; the decode thread moves the sources later, in apply_seek. Until then the
// clock holds the target without a master, so the position already reads as the new one. In a
// stopped graph the seek stays pending until Run or Pause.
void GraphCore::request_seek(REFERENCE_TIME target)
{
    stop_clock(time_source_->now());
    cue_at(target);
    leading_source_ = nullptr;
    position_clock_.seek(target, nullptr);
    wake_worker();
}

// Returns S_FALSE while the cue is still filling; the thread then starts the clock from get_ready.
// After a pause with a ready cue the clock starts right here.
HRESULT GraphCore::run()
{
    Lock lock(mutex_);
    if (!playable()) {
        ask(State_Running);
        return S_OK;
    }
    if (asked_state() == State_Running) {
        return settled() ? S_OK : S_FALSE;
    }
    if (!ensure_worker()) {
        return E_OUTOFMEMORY;
    }
    ask(State_Running);
    // Marks the sources as played, so that the next render_file retires them.
    for (const auto& source : sources_) {
        source->started = true;
    }
    if (const Cue* c = cue(); c != nullptr && c->step == Cue::Step::ready) {
        start_clock(time_source_->now());
    }
    wake_worker();
    return settled() ? S_OK : S_FALSE;
}

HRESULT GraphCore::pause()
{
    Lock lock(mutex_);
    if (!playable()) {
        ask(State_Paused);
        return S_OK;
    }
    if (!ensure_worker()) {
        return E_OUTOFMEMORY;
    }
    // Tested before ask(), which would overwrite the state being tested.
    if (asked_state() == State_Running) {
        stop_clock(time_source_->now());
    }
    ask(State_Paused);
    // No frame is handed over once Pause has returned: the picture holds.
    changed_.wait(lock, [this] { return !handing_over_; });
    for (const auto& source : sources_) {
        source->started = true;
    }
    wake_worker();
    return settled() ? S_OK : S_FALSE;
}

// Keeps the cue and the position, so a later Run goes on from here. It waits for a frame being
// handed over but not for the thread to go idle; stopped_and_idle does that when the graph is to
// be changed.
HRESULT GraphCore::stop()
{
    Lock lock(mutex_);
    if (asked_state() == State_Running) {
        stop_clock(time_source_->now());
    }
    ask(State_Stopped);
    changed_.wait(lock, [this] { return !handing_over_; });
    wake_worker();
    changed_.notify_all();
    return S_OK;
}

// Waits until the cue is settled, or until there is nothing to wait for: a Stop, or no playable
// source. On a time-out the asked state is still written, with VFW_S_STATE_INTERMEDIATE to say it
// is not reached yet.
HRESULT GraphCore::get_state(std::uint32_t timeout_ms, FilterState* state)
{
    if (state == nullptr) {
        return E_POINTER;
    }
    Lock lock(mutex_);
    auto settled = [this] { return asked_state() == State_Stopped || !playable() || this->settled(); };
    // A caller's time-out is real time whatever the graph's clock: it bounds how long the
    // caller's thread is held.
    if (timeout_ms == INFINITE) {
        changed_.wait(lock, settled);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), settled)) {
        *state = asked_state();
        return VFW_S_STATE_INTERMEDIATE;
    }
    *state = asked_state();
    return S_OK;
}

bool GraphCore::settled() const
{
    const Cue* c = cue();
    if (c == nullptr) {
        return true;  // the end was reached from a cue that was ready
    }
    return c->settled();
}

// ---- GraphCore: positions ----

REFERENCE_TIME GraphCore::stop_position() const
{
    // The owner's stop goes before the duration. If neither is known, the place where the graph
    // ended serves, and before the end the result stays negative.
    REFERENCE_TIME stop = stop_set_ ? stop_set_to_ : duration_;
    if (stop < 0) {
        if (const auto* at_end = std::get_if<AtEnd>(&phase_)) {
            stop = at_end->end;
        } else if (const auto* failed = std::get_if<Failed>(&phase_)) {
            stop = failed->end;
        }
    }
    return stop;
}

// Tells whether playing will carry on past the end of this pass. With sound leading, the sound
// knows. Otherwise the passes queued are compared with those the clock has completed: at length
// 100 and clock 250 two are complete, so three queued passes mean another follows.
bool GraphCore::loop_pending(REFERENCE_TIME clock) const
{
    if (!looping_) {
        return false;
    }
    if (position_clock_.follows_sound()) {
        return leading_source_ != nullptr && leading_source_->sound() != nullptr && leading_source_->sound()->loop_pending();
    }
    // A length above 0 also proves that film_source() is not null, so the order of the tests
    // matters.
    const REFERENCE_TIME length = looping_film_length();
    return length > 0 && film_source()->passes() > clock / length;
}

// A leading source without a picture gives null even if another source has one, because the loop
// passes are counted on the source that leads. Before a leader is chosen, the first source with a
// picture stands in.
SourceFilter* GraphCore::film_source() const
{
    if (leading_source_ != nullptr) {
        return leading_source_->connected(MediaType::Video) ? leading_source_.get() : nullptr;
    }
    for (const auto& source : sources_) {
        if (source->connected(MediaType::Video)) {
            return source.get();
        }
    }
    return nullptr;
}

// 0 covers not looping, no film and an unknown duration, so callers need a single test before they
// divide by it.
REFERENCE_TIME GraphCore::looping_film_length() const
{
    const SourceFilter* film = looping_ ? film_source() : nullptr;
    return film != nullptr ? std::max<REFERENCE_TIME>(0, film->duration()) : 0;
}

// Gives the position counted on through all passes, as the frames are timed. The sound starts
// again at each pass, so its finished loops are added: at length 100, two loops and a sound
// position of 30 give 230. A clock running by itself already counts on.
REFERENCE_TIME GraphCore::film_time(SteadyClock::time_point now) const
{
    const REFERENCE_TIME length = looping_film_length();
    if (length <= 0 || !position_clock_.follows_sound() || leading_source_ == nullptr || leading_source_->sound() == nullptr) {
        return position_clock_.now(now);
    }
    // The loops before the position: a loop played between the two reads then counts late (the
    // frames wait a moment), never twice (they would all be late).
    const int loops = leading_source_->sound()->loops_played();
    return position_clock_.now(now) + loops * length;
}

// Queues EC_COMPLETE for passes finished since the last report. If the film moved from pass 1 to
// pass 3 between two calls, one event is queued for both.
void GraphCore::report_pass_end(REFERENCE_TIME film)
{
    const REFERENCE_TIME length = looping_film_length();
    if (!report_passes_ || length <= 0) {
        return;
    }
    // Only a pass that was queued counts: a film that did not go on ends with its own EC_COMPLETE.
    const REFERENCE_TIME pass = std::min<REFERENCE_TIME>(film / length, film_source()->passes());
    if (pass > passes_reported_) {
        passes_reported_ = pass;
        queue_event(EC_COMPLETE, S_OK, 0);
    }
}

// Turns a clock that counts on into a position inside the current pass. At length 100 and clock
// 250, two queued passes give 50. With only one queued the result is 150, beyond the end, which is
// how check_end notices that the film did not go on.
REFERENCE_TIME GraphCore::within_pass(REFERENCE_TIME clock) const
{
    const REFERENCE_TIME length = looping_film_length();
    if (length <= 0 || position_clock_.follows_sound()) {
        return clock;
    }
    const REFERENCE_TIME behind = std::min<REFERENCE_TIME>(film_source()->passes(), clock / length);
    return clock - behind * length;
}

// Keeps the position between 0 and the stop. An ended graph reports its stop even if it ended
// earlier; short_end tells the two apart.
REFERENCE_TIME GraphCore::current_position(SteadyClock::time_point now) const
{
    REFERENCE_TIME stop = stop_position();
    if (ended()) {
        return stop;
    }
    const REFERENCE_TIME clock = position_clock_.now(now);
    REFERENCE_TIME current = std::max<REFERENCE_TIME>(0, within_pass(clock));
    // Going on from the start by itself, the graph has not reached its end.
    REFERENCE_TIME last = loop_pending(clock) ? stop - 1 : stop;
    return stop >= 0 ? std::min(current, last) : current;
}

void GraphCore::set_looping(bool looping, bool report_passes)
{
    Lock lock(mutex_);
    looping_ = looping;
    report_passes_ = looping && report_passes;
    for (const auto& source : sources_) {
        source->set_looping(looping);
    }
}

// Asking for the position also tells a looping graph that its owner is still watching, so the call
// has an effect beyond reading.
HRESULT GraphCore::get_positions(REFERENCE_TIME* current, REFERENCE_TIME* stop)
{
    Lock lock(mutex_);
    if (!playable()) {
        return E_NOTIMPL;
    }
    if (looping_) {
        // The device's time: its callback compares it, whatever the graph's clock.
        auto until = SteadyClock::now() + watch_span;
        // A film without sound is looked at by the decode thread, by the graph's clock.
        auto film_until = time_source_->now() + watch_span;
        for (const auto& source : sources_) {
            source->watch_until(film_until);
            if (auto sound = source->sound()) {
                sound->watch_until(until);
            }
        }
    }
    if (current != nullptr) {
        *current = current_position(time_source_->now());
    }
    if (stop != nullptr) {
        REFERENCE_TIME end = stop_position();
        *stop = end >= 0 ? end : std::numeric_limits<REFERENCE_TIME>::max();
    }
    return S_OK;
}

HRESULT GraphCore::set_positions(REFERENCE_TIME* current, std::uint32_t current_flags, REFERENCE_TIME* stop,
                                 std::uint32_t stop_flags)
{
    // The stop is worked out before the seek, because an incremental stop counts from the new
    // target and the target is then limited to the new stop. With a current of 50 and an
    // incremental stop of 20, the stop is 70, or 60 if the duration is 60.
    std::uint32_t current_mode = current_flags & AM_SEEKING_PositioningBitsMask;
    std::uint32_t stop_mode = stop_flags & AM_SEEKING_PositioningBitsMask;
    if ((current_mode != AM_SEEKING_NoPositioning && current == nullptr) ||
        (stop_mode != AM_SEEKING_NoPositioning && stop == nullptr)) {
        return E_POINTER;
    }
    if (current_mode == AM_SEEKING_IncrementalPositioning) {
        return E_INVALIDARG;
    }
    Lock lock(mutex_);
    if (!playable()) {
        return E_NOTIMPL;
    }
    REFERENCE_TIME here = current_position(time_source_->now());
    REFERENCE_TIME target = here;
    if (current_mode == AM_SEEKING_AbsolutePositioning) {
        target = *current;
    } else if (current_mode == AM_SEEKING_RelativePositioning) {
        target = here + *current;
    }
    if (stop_mode != AM_SEEKING_NoPositioning) {
        REFERENCE_TIME base = 0;
        if (stop_mode == AM_SEEKING_RelativePositioning) {
            // An unknown stop is negative and counts as 0 here.
            base = std::max<REFERENCE_TIME>(0, stop_position());
        } else if (stop_mode == AM_SEEKING_IncrementalPositioning) {
            base = target;
        }
        REFERENCE_TIME end = std::max<REFERENCE_TIME>(0, base + *stop);
        if (duration_ >= 0) {
            end = std::min(end, duration_);
        }
        stop_set_ = true;
        stop_set_to_ = end;
    }
    if (current_mode != AM_SEEKING_NoPositioning) {
        target = std::max<REFERENCE_TIME>(0, target);
        REFERENCE_TIME end = stop_position();
        if (end >= 0) {
            target = std::min(target, end);
        }
        request_seek(target);
        shell::trace().event("seek", "to", target);
    } else if (stop_mode != AM_SEEKING_NoPositioning) {
        wake_worker();  // a stop moved before the current position ends the playing
    }
    // The values handed back are those in effect after limiting, which may differ from the ones
    // passed in.
    if ((current_flags & AM_SEEKING_ReturnTime) != 0 && current != nullptr) {
        *current = current_mode != AM_SEEKING_NoPositioning ? target : here;
    }
    if ((stop_flags & AM_SEEKING_ReturnTime) != 0 && stop != nullptr) {
        *stop = stop_position();
    }
    return S_OK;
}

// ---- GraphCore: events and volume ----

void GraphCore::queue_event(std::int32_t code, std::intptr_t param1, std::intptr_t param2)
{
    // The window message carries only the instance value; the event itself waits here until
    // get_event takes it. Callers hold mutex_.
    events_.push_back(Event{code, param1, param2});
    if (notify_window_ != nullptr && notify_message_ != 0) {
        shell::PostMessage(notify_window_, notify_message_, 0, notify_instance_);
    }
    changed_.notify_all();
}

// Takes events oldest first. A time-out of 0 only looks, and E_ABORT means that nothing came in
// time.
HRESULT GraphCore::get_event(std::int32_t* code, std::intptr_t* param1, std::intptr_t* param2, std::uint32_t timeout_ms)
{
    if (code == nullptr || param1 == nullptr || param2 == nullptr) {
        return E_POINTER;
    }
    Lock lock(mutex_);
    auto waiting = [this] { return !events_.empty(); };
    if (!waiting()) {
        if (timeout_ms == 0) {
            return E_ABORT;
        }
        if (timeout_ms == INFINITE) {
            changed_.wait(lock, waiting);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), waiting)) {
            return E_ABORT;
        }
    }
    Event event = events_.front();
    events_.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT GraphCore::set_notify_window(shell::Window* window, std::uint32_t message, std::intptr_t instance)
{
    Lock lock(mutex_);
    notify_window_ = window;
    notify_message_ = message;
    notify_instance_ = instance;
    // Events queued before the window was set get their message now, one each, or the owner would
    // not hear of them.
    if (window != nullptr && message != 0) {
        for (std::size_t i = 0; i < events_.size(); ++i) {
            shell::PostMessage(window, message, 0, instance);
        }
    }
    return S_OK;
}

HRESULT GraphCore::put_volume(std::int32_t volume)
{
    if (volume < -10000 || volume > 0) {
        return E_INVALIDARG;
    }
    Lock lock(mutex_);
    if (!has_sound()) {
        return E_NOTIMPL;
    }
    // Kept for sources whose sound is connected later as well as applied to the present ones.
    volume_ = volume;
    for (const auto& source : sources_) {
        source->set_gain(gain_of(volume));
    }
    return S_OK;
}

HRESULT GraphCore::get_volume(std::int32_t* volume)
{
    if (volume == nullptr) {
        return E_POINTER;
    }
    Lock lock(mutex_);
    if (!has_sound()) {
        return E_NOTIMPL;
    }
    *volume = volume_;
    return S_OK;
}

// ---- GraphCore: the decode thread ----

void GraphCore::complete(REFERENCE_TIME at, const Sources& sources)
{
    // The first source that failed decides the outcome; with no failure the phase becomes AtEnd.
    HRESULT error = S_OK;
    for (const auto& source : sources) {
        if (source->failure() != S_OK) {
            error = source->failure();
            break;
        }
    }
    stop_clock(time_source_->now());
    end_at(at, error);
    // The owner hears of a failed graph as of any that ended: the story goes on.
    queue_event(EC_COMPLETE, S_OK, 0);
}

// Runs on the decode thread and leaves the clock stopped at the target until get_ready starts it.
void GraphCore::apply_seek(Lock& lock)
{
    Cue* c = cue();
    REFERENCE_TIME target = c->target;
    // The step is moved on before mutex_ is released. A seek requested meanwhile sets it back to
    // seek, and that is how the test after the lock tells a newer one.
    c->sought();
    auto sources = playing_sources();
    lock.unlock();
    for (const auto& source : sources) {
        source->seek(target);
    }
    lock.lock();
    if (seek_pending()) {
        return;  // a newer one came meanwhile
    }
    // The first source with sound leads the clock, and the pictures of all sources follow it.
    // Without sound the clock runs by itself.
    leading_source_ = nullptr;
    for (const auto& source : sources) {
        if (source->sound() != nullptr) {
            leading_source_ = source;
            break;
        }
    }
    position_clock_.seek(target, leading_source_ != nullptr ? leading_source_->sound() : nullptr);
    passes_reported_ = 0;
}

// One hand-over to the renderers, with mutex_ released: Pause and Stop wait for it to finish.
template <typename HandOver>
void GraphCore::hand_over(Lock& lock, HandOver&& frames)
{
    // The flag is set before mutex_ is released, so Pause or Stop cannot slip in without seeing
    // it. Callers must notify changed_ afterwards, or a waiting Pause would sleep on.
    handing_over_ = true;
    lock.unlock();
    frames();
    lock.lock();
    handing_over_ = false;
}

// Shows at most one due frame per source and returns the earliest start among the frames behind,
// or -1 if there are none. If the next frame starts at 40 and the position is 50, it is shown and
// the one behind it, say 80, is returned. ran_dry tells that showing a frame emptied a queue.
REFERENCE_TIME GraphCore::show_frames(Lock& lock, const Sources& sources, REFERENCE_TIME position, bool* ran_dry)
{
    REFERENCE_TIME next = -1;
    *ran_dry = false;
    hand_over(lock, [&] {
        for (const auto& source : sources) {
            source->drop_late_frames(position);
            const VideoFrame* frame = source->next_frame();
            if (frame != nullptr && frame->start <= position) {
                source->present_frame();
                frame = source->next_frame();
                *ran_dry = *ran_dry || frame == nullptr;
            }
            if (frame != nullptr) {
                next = next < 0 ? frame->start : std::min(next, frame->start);
            }
        }
    });
    changed_.notify_all();
    return next;
}

// Decides first who leads the clock, then whether playing is over. Once the sound has played out
// or starves, wall time takes over, so a picture longer than its sound still plays to its end.
void GraphCore::check_end(const Sources& sources, bool worked, SteadyClock::time_point now)
{
    if (position_clock_.follows_sound() && leading_source_ != nullptr) {
        REFERENCE_TIME end = 0;
        SteadyClock::time_point end_wall;
        // The sound's position starts again at each pass of a looping film: the clock carries on
        // in the film's time, or the frames of a later pass would wait passes x length for it.
        const REFERENCE_TIME passes_behind = film_time(now) - position_clock_.now(now);
        // The finished passes are added to the sound's own position: at length 100, after two
        // loops, a sound that ends at 100 hands the clock over at 300.
        if (leading_source_->sound_played_out(now, &end, &end_wall)) {
            position_clock_.sound_ended(end + passes_behind, end_wall);
        } else if (!worked && leading_source_->sound()->buffered() == 0) {
            // The sound starves and nothing can be decoded (a file whose streams lie too far
            // apart): go on by the system clock rather than stand still.
            position_clock_.sound_ended(position_clock_.now(now) + passes_behind, now);
        }
    }
    // Read only now, since the lead may just have passed from the sound to wall time.
    const REFERENCE_TIME film = film_time(now);
    report_pass_end(film);
    bool all_ended = std::all_of(sources.begin(), sources.end(), [&](const auto& s) { return s->ended(film, now); });
    const REFERENCE_TIME clock = position_clock_.now(now);
    const REFERENCE_TIME position = within_pass(clock);
    REFERENCE_TIME stop = stop_position();
    if (all_ended || (stop >= 0 && position >= stop && !loop_pending(clock))) {
        complete(position, sources);
    }
}

// Checked before a pending seek, so a stopped graph leaves its seek for the next Run or Pause.
bool GraphCore::resting() const { return asked_state() == State_Stopped || !playable() || ended(); }

void GraphCore::rest(Lock& lock)
{
    // Clearing busy_ lets a caller in stopped_and_idle go on and change the graph.
    if (busy_) {
        busy_ = false;
        changed_.notify_all();
    }
    time_source_->sleep_until(lock, wake_, Clock::never);
}

// To be tested after each stretch with mutex_ released: a cue that was sought, stopped or ended
// meanwhile must not be filled or shown. A pause does not count, since its cue goes on filling.
bool GraphCore::interrupted() const { return quit_ || seek_pending() || asked_state() == State_Stopped; }

bool GraphCore::clock_runs() const { return asked_state() == State_Running && position_clock_.running(); }

// Decodes without mutex_, so the owner's calls need not wait for it, and tells whether any source
// got something done.
bool GraphCore::pump(Lock& lock, const Sources& sources)
{
    const SteadyClock::time_point now = time_source_->now();
    lock.unlock();
    bool worked = false;
    for (const auto& source : sources) {
        // The source is pumped before worked is looked at; the other way round, || would skip the
        // sources after the first that had work.
        worked = source->pump(now) || worked;
    }
    lock.lock();
    return worked;
}

void GraphCore::show_first_frame(Lock& lock, const Sources& sources)
{
    // Noted in the cue before mutex_ is released, so that the step found afterwards shows whether
    // this cue is still the one being served.
    cue()->handing_over_first_frame();
    hand_over(lock, [&] {
        for (const auto& source : sources) {
            if (source->next_frame() != nullptr) {
                source->present_frame();
            }
        }
        shell::trace().event("first_frame");
    });
    // Unless a seek came meanwhile: its own first frame is still to come.
    if (Cue* c = cue(); c != nullptr && c->step == Cue::Step::fill) {
        c->first_frame_handed_over(
            std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s->connected(MediaType::Video); }));
    }
    changed_.notify_all();
}

// Takes the cue from filling to ready and returns true once it is. Called again each round until
// then.
bool GraphCore::get_ready(Lock& lock, const Sources& sources, bool worked)
{
    // Ready when every source is, or when nothing more can be done to get there.
    bool ready = !worked || std::all_of(sources.begin(), sources.end(), [](const auto& s) { return s->cued(); });
    // The picture may show while the sound is still filling, so a seek is seen sooner than it is
    // heard.
    bool pictures = std::all_of(sources.begin(), sources.end(), [](const auto& s) { return s->picture_ready(); });
    if (cue()->step == Cue::Step::first_frame && (ready || pictures)) {
        // The first frame shows as soon as it is decoded, and before anyone waiting for the
        // state hears that the graph is ready.
        show_first_frame(lock, sources);
        if (interrupted()) {
            return false;
        }
    }
    if (!ready) {
        return false;
    }
    // Looked up afresh, because a Run or Pause during the hand-over puts the cue into a new phase.
    cue()->filled();
    // Completes a Run that came while the cue was still filling.
    if (asked_state() == State_Running) {
        start_clock(time_source_->now());
    }
    changed_.notify_all();
    return true;
}

// Sleeps until the next frame or the stop is due, but no longer than top_up_interval. Frames are
// timed over all passes and the stop within one, so each is measured against its own position. A
// frame 120,000 units ahead gives 12,000,000 ns, so the thread wakes in 12 ms.
void GraphCore::sleep_until_due(Lock& lock, SteadyClock::time_point now, REFERENCE_TIME next)
{
    auto until = now + top_up_interval;
    const REFERENCE_TIME film = film_time(now);
    const REFERENCE_TIME position = within_pass(position_clock_.now(now));
    // Awake for the next frame (by the film's time), and for the stop where EC_COMPLETE is due
    // (unless a loop holds the position there).
    REFERENCE_TIME stop = stop_position();
    const REFERENCE_TIME waits[] = {next >= 0 ? next - film : -1, stop > position ? stop - position : -1};
    for (REFERENCE_TIME wait : waits) {
        if (wait >= 0) {
            until = std::min(until, now + std::chrono::nanoseconds(wait * 100));
        }
    }
    time_source_->sleep_until(lock, wake_, until);
}

void GraphCore::play_on(Lock& lock, const Sources& sources, bool worked)
{
    bool ran_dry = false;
    REFERENCE_TIME next = show_frames(lock, sources, film_time(time_source_->now()), &ran_dry);
    // The hand-over released mutex_: a pause may have stopped the clock, and then neither the end
    // nor the next frame is due.
    if (interrupted() || !clock_runs()) {
        return;
    }
    // Read again, because handing over the frames took time.
    auto now = time_source_->now();
    check_end(sources, worked, now);
    // A queue emptied by the hand-over is refilled at once: the frames behind may be due.
    if (ended() || worked || ran_dry) {
        return;
    }
    sleep_until_due(lock, now, next);
}

// One round of the thread: decode ahead, then either bring the cue to ready or play on. It returns
// early whenever a call has changed the course, and work() starts the next round from the new
// phase.
void GraphCore::play_step(Lock& lock)
{
    auto sources = playing_sources();
    bool worked = pump(lock, sources);
    // Only this thread ends the playing or applies a seek, so a cue is still there; but a change
    // of phase while mutex_ was released replaced it: it is looked up afresh.
    if (interrupted()) {
        return;
    }
    if (cue()->step != Cue::Step::ready && !get_ready(lock, sources, worked)) {
        return;
    }
    if (!clock_runs()) {
        if (!worked) {
            time_source_->sleep_until(lock, wake_, Clock::never);  // paused with everything decoded ahead
        }
        return;
    }
    play_on(lock, sources, worked);
}

// Holds mutex_ throughout, except while it sleeps, decodes, seeks the sources or hands over
// frames.
void GraphCore::work()
{
    Lock lock(mutex_);
    while (!quit_) {
        if (resting()) {
            rest(lock);
            continue;
        }
        busy_ = true;
        if (seek_pending()) {
            apply_seek(lock);
            continue;
        }
        play_step(lock);
    }
    // On quitting nobody may be left waiting for the thread to go idle.
    busy_ = false;
    changed_.notify_all();
}

} // namespace media::detail
