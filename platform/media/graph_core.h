// Inside the media layer: the state of a filter graph and its decode thread. Everything the
// window thread and the decode thread share is guarded by one lock; the sources' decoders and
// queues belong to the decode thread while the graph plays and to the window thread while it is
// stopped and the decode thread idle.
#pragma once

#include "platform/media/filter_graph.h"
#include "platform/media/source_filter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace media {
class VideoMixingRenderer;
}

namespace media::detail {

// The graph's position: the sound of one of its streams while that sound lasts, else the
// system clock carried on from where the sound ended.
class PlaybackClock {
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

class GraphCore {
public:
    GraphCore() = default;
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
    void set_looping(bool looping);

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

    // All with mutex_ held.
    bool playable() const;
    bool has_sound() const;
    std::vector<std::shared_ptr<SourceFilter>> playing_sources() const;
    void wait_idle(Lock& lock);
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
    bool loop_pending() const;  // the sound goes on from its start behind its end
    void start_clock(SteadyClock::time_point now);
    void stop_clock(SteadyClock::time_point now);
    bool ensure_worker();
    void queue_event(std::int32_t code, std::intptr_t param1, std::intptr_t param2);
    void complete(REFERENCE_TIME at);

    void work();
    void apply_seek(Lock& lock);
    // Draws the frames due by `position`; returns when the next one is due, -1 for none.
    REFERENCE_TIME show_frames(Lock& lock, const std::vector<std::shared_ptr<SourceFilter>>& sources,
                               REFERENCE_TIME position);
    void check_end(const std::vector<std::shared_ptr<SourceFilter>>& sources, bool worked,
                   SteadyClock::time_point now);

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the decode thread waits on it
    std::condition_variable changed_;  // callers waiting for a state, an event or the idle thread

    std::vector<Entry> filters_;
    std::vector<std::shared_ptr<SourceFilter>> sources_;  // not retired

    FilterState state_ = State_Stopped;
    bool cued_ = false;           // the first frame and sound at the current position are ready
    bool seek_pending_ = false;
    REFERENCE_TIME seek_target_ = 0;
    bool first_frame_due_ = false;  // the first frame after a seek is drawn as soon as it is ready
    bool completed_ = false;
    REFERENCE_TIME duration_ = -1;
    bool stop_set_ = false;
    REFERENCE_TIME stop_set_to_ = 0;
    REFERENCE_TIME ended_at_ = -1;  // the end found by playing, for files of unknown duration
    PlaybackClock clock_;
    std::shared_ptr<SourceFilter> clock_source_;  // whose sound the clock follows
    std::int32_t volume_ = 0;
    bool looping_ = false;

    std::deque<Event> events_;
    shell::Window* notify_window_ = nullptr;
    std::uint32_t notify_message_ = 0;
    std::intptr_t notify_instance_ = 0;

    std::thread worker_;
    bool quit_ = false;
    bool busy_ = false;  // the decode thread is working the sources
};

} // namespace media::detail
