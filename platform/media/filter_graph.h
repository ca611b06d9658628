// A filter graph: the films, sounds and music of the engine each play in one. It answers the
// roles the engine asks of the filter graph manager: graph builder (AddFilter, AddSourceFilter,
// RenderFile), media control (Run, Pause, Stop, GetState), media seeking (GetPositions,
// SetPositions), media event (GetEvent, FreeEventParams, SetNotifyWindow) and basic audio
// (put_Volume). Where the engine held one interface per role, it holds one shared pointer to
// this object per role: the graph lives until the last of them is released.
//
// Releasing the graph in any state stops its decode thread and its sound and frees every filter
// it holds that nobody else holds. The graph is built while stopped: AddFilter, AddSourceFilter,
// RenderFile and the connections of CaptureGraphBuilder return VFW_E_NOT_STOPPED otherwise.
//
// Playing: while paused or running, the graph's own thread reads and decodes ahead, hands each
// frame to its renderer when the frame falls due (the window thread draws it into the screen
// during its next pump), and feeds its sound to the sound output. The position follows the sound that has been played (the system clock
// when the graph has no sound); at the end of its streams the current position equals the stop
// position, the graph queues EC_COMPLETE and stays running. Stop and Pause hold the picture and
// the sound where they are; Run goes on from there. A graph whose streams changed starts from
// the beginning.
#pragma once

#include "platform/media/media_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace shell {
struct Window;
}

namespace media {

class Clock;

class FilterGraph {
public:
    FilterGraph();
    // A graph playing by the given clock (checks step a ManualClock); FilterGraph() and
    // CreateFilterGraph use the steady clock.
    explicit FilterGraph(std::shared_ptr<Clock> clock);
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    // --- graph builder ---
    // Adds a filter made elsewhere (the video renderer). E_POINTER for null; E_INVALIDARG when
    // the filter is in a graph already.
    HRESULT AddFilter(std::shared_ptr<BaseFilter> filter, std::wstring_view name);
    // Opens a media file as a source filter of this graph; its streams are connected with
    // CaptureGraphBuilder::RenderStream. The path is a Windows path, resolved like every file
    // name of a story (backslashes, letter case). Fails with
    // hresult_from_win32(ERROR_FILE_NOT_FOUND) for a missing file and
    // VFW_E_INVALID_FILE_FORMAT for a file that holds no sound or picture to play.
    HRESULT AddSourceFilter(std::wstring_view path, std::wstring_view name, std::shared_ptr<BaseFilter>* source);
    // Opens a file and connects every stream it can: the video to a free renderer of this
    // graph (when there is one), the sound to the sound output. Files rendered earlier that have
    // already played are dropped from playback (a sound that a later one interrupted does not
    // come back); the new file starts from its beginning at the graph's volume. Results: S_OK;
    // VFW_S_AUDIO_NOT_RENDERED or VFW_S_VIDEO_NOT_RENDERED when one of two streams could not be
    // connected; the errors of AddSourceFilter; VFW_E_UNSUPPORTED_STREAM when no stream could
    // be connected. The play list must be null (E_INVALIDARG).
    HRESULT RenderFile(std::wstring_view path, const wchar_t* play_list = nullptr);

    // --- media control ---
    // S_FALSE while the first frame (and the first sound) is still being prepared; GetState
    // waits for it. A film is ready once its first frame is handed over to its renderer.
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    // The state the graph is in or going to. VFW_S_STATE_INTERMEDIATE when the change did not
    // complete within the time-out; INFINITE waits until it does.
    HRESULT GetState(std::uint32_t timeout_ms, FilterState* state);

    // --- media seeking (100 ns units) ---
    // E_NOTIMPL while the graph has no connected stream. The stop position is the duration
    // unless set with SetPositions.
    HRESULT GetPositions(REFERENCE_TIME* current, REFERENCE_TIME* stop);
    // Flags: AM_SEEKING_NoPositioning, AbsolutePositioning or RelativePositioning for the
    // current position (IncrementalPositioning too for the stop position), optionally with
    // AM_SEEKING_ReturnTime to get the resulting times back in the same variables.
    HRESULT SetPositions(REFERENCE_TIME* current, std::uint32_t current_flags, REFERENCE_TIME* stop,
                         std::uint32_t stop_flags);

    // --- media event ---
    // Takes the oldest event; E_ABORT when none came within the time-out.
    HRESULT GetEvent(std::int32_t* code, std::intptr_t* param1, std::intptr_t* param2, std::uint32_t timeout_ms);
    HRESULT FreeEventParams(std::int32_t code, std::intptr_t param1, std::intptr_t param2);
    // Posts `message` (wParam 0, lParam `instance`) to the window once for every event queued
    // from now on, and once for each already waiting; window null and message 0 stop it.
    HRESULT SetNotifyWindow(shell::Window* window, std::uint32_t message, std::intptr_t instance);

    // --- basic audio ---
    // Hundredths of a decibel: 0 full volume, -10000 silence. E_INVALIDARG outside that range;
    // E_NOTIMPL while the graph has no sound stream.
    HRESULT put_Volume(std::int32_t volume);
    HRESULT get_Volume(std::int32_t* volume);

    // --- looping (no counterpart in the graph interfaces) ---
    // A graph that loops goes on from its start without a gap when it reaches its end while
    // watched, that is while its owner asked for the positions within the last quarter second:
    // as if Stop, SetPositions to 0 and Run had come at the very sample, with no EC_COMPLETE and
    // the position starting again from 0. A film's first frame then follows its last one frame
    // interval later. Unwatched at its end it ends as any graph does, and the owner's rewind
    // restarts it from its kept start. With PassEnd::complete each pass still ends with
    // EC_COMPLETE, queued as the first frame of the next pass falls due, while the graph goes on:
    // an owner that heard the end of each pass before it rewound hears it as before.
    enum class PassEnd { silent, complete };
    HRESULT SetLoopWhileWatched(bool loop, PassEnd pass_end = PassEnd::silent);

    // The error a file that could not be read on ended the graph with, and the position it
    // ended at; S_OK while it plays or after a whole play (to the owner both are an end).
    HRESULT PlaybackError(REFERENCE_TIME* at) const;
    // Where a play that ended more than half a second short of its stop ended (a cut file's
    // pictures run out early without a read error); -1 when it did not.
    REFERENCE_TIME EndedShort() const;
    // The graph has its decode thread (it was run or paused once): one more sleeper on its clock.
    bool Decoding() const;

    // The media layer's side of the graph.
    detail::GraphCore& core() { return *core_; }

private:
    std::unique_ptr<detail::GraphCore> core_;
};

// Null when out of memory.
std::shared_ptr<FilterGraph> CreateFilterGraph();

// For play tests: every graph CreateFilterGraph makes from now on plays by `clock` (stepped by
// the tester), with no sound output (a sound is opened and its decoder made, its samples
// skipped, so the clock alone moves the position), and is handed to `made` first. A null clock
// puts back the steady clock and the sound output. Called with no graph alive.
void UseSteppedTime(std::shared_ptr<Clock> clock, std::function<void(const std::shared_ptr<FilterGraph>&)> made = {});

namespace detail {
bool sound_output_off();
}

} // namespace media
