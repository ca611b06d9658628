/*
 * Forwards the public calls of a filter graph to its GraphCore, which holds the state and does the
 * work. The playback, seeking, event and volume calls first run detail::pass_on_waiting_notice on
 * the calling thread; FreeEventParams and the const queries leave it out. The rest makes graphs:
 * CreateFilterGraph uses the steady clock unless UseSteppedTime has set a shared one, and that
 * same setting switches the sound output off.
 */
#include "platform/media/filter_graph.h"

#include "platform/media/audio_output_registry.h"
#include "platform/media/graph_core.h"

#include <new>
#include <variant>

namespace media {

// ---- FilterGraph ----

FilterGraph::FilterGraph() : core_(std::make_unique<detail::GraphCore>()) {}
FilterGraph::FilterGraph(std::shared_ptr<Clock> clock) : core_(std::make_unique<detail::GraphCore>(std::move(clock))) {}
// The body runs before core_ is destroyed, so the notice is passed on while the core still exists.
// Defined here because unique_ptr needs the complete GraphCore to delete it.
FilterGraph::~FilterGraph() { detail::pass_on_waiting_notice(); }

HRESULT FilterGraph::AddFilter(std::shared_ptr<BaseFilter> filter, std::wstring_view name)
{
    detail::pass_on_waiting_notice();
    return core_->add_filter(std::move(filter), name);
}
HRESULT FilterGraph::AddSourceFilter(std::wstring_view path, std::wstring_view name, std::shared_ptr<BaseFilter>* source)
{
    detail::pass_on_waiting_notice();
    return core_->add_source_filter(path, name, source);
}
HRESULT FilterGraph::RenderFile(std::wstring_view path, const wchar_t* play_list)
{
    detail::pass_on_waiting_notice();
    return core_->render_file(path, play_list);
}
HRESULT FilterGraph::Run()
{
    detail::pass_on_waiting_notice();
    return core_->run();
}
HRESULT FilterGraph::Pause()
{
    detail::pass_on_waiting_notice();
    return core_->pause();
}
HRESULT FilterGraph::Stop()
{
    detail::pass_on_waiting_notice();
    return core_->stop();
}
HRESULT FilterGraph::GetState(std::uint32_t timeout_ms, FilterState* state)
{
    detail::pass_on_waiting_notice();
    return core_->get_state(timeout_ms, state);
}
HRESULT FilterGraph::GetPositions(REFERENCE_TIME* current, REFERENCE_TIME* stop)
{
    detail::pass_on_waiting_notice();
    return core_->get_positions(current, stop);
}
HRESULT FilterGraph::SetPositions(REFERENCE_TIME* current, std::uint32_t current_flags, REFERENCE_TIME* stop,
                                  std::uint32_t stop_flags)
{
    detail::pass_on_waiting_notice();
    return core_->set_positions(current, current_flags, stop, stop_flags);
}
HRESULT FilterGraph::GetEvent(std::int32_t* code, std::intptr_t* param1, std::intptr_t* param2, std::uint32_t timeout_ms)
{
    detail::pass_on_waiting_notice();
    return core_->get_event(code, param1, param2, timeout_ms);
}
HRESULT FilterGraph::FreeEventParams(std::int32_t, std::intptr_t, std::intptr_t)
{
    return S_OK;  // event parameters are plain numbers here: nothing to free
}
HRESULT FilterGraph::SetNotifyWindow(shell::Window* window, std::uint32_t message, std::intptr_t instance)
{
    detail::pass_on_waiting_notice();
    return core_->set_notify_window(window, message, instance);
}
HRESULT FilterGraph::put_Volume(std::int32_t volume)
{
    detail::pass_on_waiting_notice();
    return core_->put_volume(volume);
}
// The core takes the choice of PassEnd as a bool, true when each pass is to report its end.
// Setting it has no failure to report, hence the fixed S_OK.
HRESULT FilterGraph::SetLoopWhileWatched(bool loop, PassEnd pass_end)
{
    detail::pass_on_waiting_notice();
    core_->set_looping(loop, pass_end == PassEnd::complete);
    return S_OK;
}
HRESULT FilterGraph::get_Volume(std::int32_t* volume)
{
    detail::pass_on_waiting_notice();
    return core_->get_volume(volume);
}

HRESULT FilterGraph::PlaybackError(REFERENCE_TIME* at) const
{
    // Works on one copy of the phase, so the error and the position returned belong together.
    // Unless the phase is Failed, *at is left untouched, so callers should read it only when the
    // result is not S_OK.
    const detail::Phase phase = core_->phase();
    if (const auto* failed = std::get_if<detail::Failed>(&phase)) {
        *at = failed->end;
        return failed->error;
    }
    return S_OK;
}

// The tolerance is in units of 100 ns: 5,000,000 of them are half a second.
REFERENCE_TIME FilterGraph::EndedShort() const { return core_->short_end(5'000'000); }

bool FilterGraph::Decoding() const { return core_->worker_started(); }

namespace {

// Set by one thread (a play test's) before any graph is made and cleared after the last goes.
std::shared_ptr<Clock> stepped_clock;
// Empty whenever stepped_clock is null.
std::function<void(const std::shared_ptr<FilterGraph>&)> stepped_made;

} // namespace

void UseSteppedTime(std::shared_ptr<Clock> clock, std::function<void(const std::shared_ptr<FilterGraph>&)> made)
{
    stepped_clock = std::move(clock);
    // With a null clock the callback is dropped too, so nothing it captured stays alive after a
    // test.
    stepped_made = stepped_clock != nullptr ? std::move(made) : nullptr;
}

namespace detail {
// The clock alone decides; whether a callback was given makes no difference.
bool sound_output_off() { return stepped_clock != nullptr; }
} // namespace detail

std::shared_ptr<FilterGraph> CreateFilterGraph()
{
    try {
        if (stepped_clock == nullptr) {
            return std::make_shared<FilterGraph>();
        }
        // Graphs made under stepped time share one clock, so a single step moves them all.
        auto graph = std::make_shared<FilterGraph>(stepped_clock);
        if (stepped_made) {
            // Runs before the caller has the graph, so the tester sees it before any filter is
            // added. Running out of memory in the callback also ends in null.
            stepped_made(graph);
        }
        return graph;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace media
