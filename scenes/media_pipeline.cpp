// The scene's film graph and sound graph: building them, loading and placing the film, and
// the playback operations.
#include "diagnostics/log.h"
#include "scenes/film_loop.h"
#include "scenes/film_steps.h"
#include "scenes/scene.h"

#include <cstdio>
#include <string>
#include <utility>

using namespace media;

namespace {

const wchar_t* const renderer_name = L"Video Mixing Renderer 9";
const wchar_t* const source_name = L"Source1";

} // namespace

bool SCENE::BuildGraph()
{
    // Failures in BuildGraph leave through here, so a half-built graph is not kept. The step is
    // taken by value because AddRenderer's failure passes failure_text itself, which is then
    // assigned again.
    auto fail = [this](std::string step, HRESULT hr) {
        failure_text = std::move(step);
        last_result = hr;
        DropGraphReferences();
        return false;
    };

    capture_builder = CreateCaptureGraphBuilder();
    // The create functions give back an object or null and no result code, so E_OUTOFMEMORY is
    // recorded for a null.
    if (!capture_builder) {
        return fail("CoCreateInstance - ICaptureGraphBuilder2", E_OUTOFMEMORY);
    }
    graph = CreateFilterGraph();
    if (!graph) {
        return fail("CoCreateInstance - IGraphBuilder (video)", E_OUTOFMEMORY);
    }
    // The builder has to know the graph before RenderSource asks it to connect streams in it.
    last_result = capture_builder->SetFiltergraph(graph);
    if (last_result != S_OK) {
        return fail("ICaptureGraphBuilder2.SetFiltergraph (IGraphBuilder)", last_result);
    }
    // The graph object answers every role itself: one reference serves them all.
    last_result = graph->SetNotifyWindow(scene_window.window, GRAPH_NOTIFY, 0);
    if (last_result != S_OK) {
        return fail("IMediaEvent.SetNotifyWindow", last_result);
    }
    if (!AddRenderer()) {
        return fail(failure_text, last_result);
    }
    return true;
}

// On failure sets failure_text and last_result but releases nothing; BuildGraph does that.
bool SCENE::AddRenderer()
{
    renderer = CreateVideoMixingRenderer();
    if (!renderer) {
        failure_text = "CoCreateInstance - IBaseFilter (video mixer)";
        last_result = E_OUTOFMEMORY;
        return false;
    }
    last_result = graph->AddFilter(renderer, renderer_name);
    if (last_result != S_OK) {
        failure_text = "IGraphBuilder.AddFilter (IBaseFilter)";
        return false;
    }
    // Windowless mode has to be chosen before the clipping window is set and before the renderer
    // is connected to the film, since the mode cannot be changed afterwards.
    last_result = renderer->SetRenderingMode(VMR9Mode_Windowless);
    if (last_result != S_OK) {
        failure_text = "IVMRFilterConfig9.SetRenderingMode(VMR9Mode_Windowless)";
        return false;
    }
    last_result = renderer->SetVideoClippingWindow(scene_window.window);
    if (last_result != S_OK) {
        failure_text = "QueryInterface - IVMRWindowlessControl9.SetVideoClippingWindow";
        return false;
    }
    return true;
}

// Leaves the film graph alone on failure. Playback, volume and PlaySound each check
// sound_graph_built, so they can do without this graph.
bool SCENE::BuildSoundGraph()
{
    sound_graph = CreateFilterGraph();
    if (!sound_graph) {
        failure_text = "CoCreateInstance - IGraphBuilder (audio)";
        last_result = E_OUTOFMEMORY;
        return false;
    }
    return true;
}

bool SCENE::RenderSource()
{
    std::shared_ptr<BaseFilter> source_filter;
    last_result = graph->AddSourceFilter(source, source_name, &source_filter);
    if (last_result != S_OK) {
        failure_text = film_steps::Loading(to_narrow(source));
        return false;
    }
    bool rendered = false;
    last_result = capture_builder->RenderStream(nullptr, nullptr, source_filter.get(), nullptr, renderer.get());
    if (last_result != S_OK) {
        failure_text = film_steps::render_video;
    } else {
        // With no renderer named, the sound goes to the default output. A film whose sound cannot
        // be connected fails as a whole, although its picture is connected by now.
        last_result = capture_builder->RenderStream(nullptr, &MEDIATYPE_Audio, source_filter.get(), nullptr, nullptr);
        if (last_result != S_OK) {
            failure_text = film_steps::render_audio;
        } else {
            rendered = true;
        }
    }
    // The graph keeps the source filter; this reference is not needed any more.
    source_filter.reset();
    return rendered;
}

bool SCENE::PlaceFilm()
{
    // At this point film_width and film_height hold the renderer's ideal maximum, for the log line
    // below only; both branches further down overwrite them with the placed size.
    last_result = renderer->GetMaxIdealVideoSize(&film_width, &film_height);
    check_hresult("IVMRWindowlessControl9.GetMaxIdealVideoSize()", last_result, false);
    if (film_width < scene_window.width) {
        log_event("Clipping will cause performance lost");
    }

    std::int32_t w = 0;
    std::int32_t h = 0;
    last_result = renderer->GetNativeVideoSize(&w, &h, nullptr, nullptr);
    check_hresult("IVMRWindowlessControl9.GetNativeVideoSize()", last_result, false);
    // A film whose size cannot be read (or reads as nothing) fills the whole window.
    bool sized = last_result == S_OK && w > 0 && h > 0;
    RECT source_rect{0, 0, w, h};
    if (!sized) {
        film_rect = RECT{0, 0, scene_window.width, scene_window.height};
        film_width = scene_window.width;
        film_height = scene_window.height;
    } else {
        // The rectangle worked out below already has the film's proportions, so the renderer is
        // told to fill it exactly and add no borders of its own.
        last_result = renderer->SetAspectRatioMode(VMR9ARMode_None);
        check_hresult("IVMRWindowlessControl9.SetAspectRatioMode()", last_result, false);

        double ratio = static_cast<double>(h) / static_cast<double>(w);
        std::int32_t x = 0;
        std::int32_t y = 0;
        // A film flatter than the window takes its full width and is centred vertically; otherwise
        // it takes the full height and is centred horizontally. In an 800 by 600 window (0.75) a
        // 640 by 272 film (0.425) is scaled by 1.25 to 800 by 340 and placed at y = 130. A 400 by
        // 600 film keeps its size and goes to x = 200. Equal proportions take the second branch,
        // with x = 0.
        if (ratio < static_cast<double>(scene_window.height) / scene_window.width) {
            double scale = static_cast<double>(scene_window.width) / w;
            film_width = scene_window.width;
            film_height = static_cast<std::int32_t>(h * scale);
            y = (scene_window.height - film_height) / 2;
        } else {
            double scale = static_cast<double>(scene_window.height) / h;
            film_height = scene_window.height;
            film_width = static_cast<std::int32_t>(w * scale);
            x = (scene_window.width - film_width) / 2;
        }
        film_rect = RECT{x, y, x + film_width, y + film_height};
    }

    // Of all the steps here only this one can fail the placing; the earlier results are just
    // logged. A film of unknown size has no source rectangle to pass.
    last_result = renderer->SetVideoPosition(sized ? &source_rect : nullptr, &film_rect);
    if (last_result != S_OK) {
        failure_text = "IVMRWindowlessControl9.SetVideoPosition()";
        return false;
    }
    return true;
}

std::int32_t SCENE::Play()
{
    FilterState state = State_Stopped;
    if (sound_graph_built) {
        last_result = sound_graph->GetState(INFINITE, &state);
        check_hresult("IMediaControl.GetState - audio playing", last_result, false);
        // Only a paused sound is resumed. A stopped sound graph stays stopped, as starting a sound
        // is PlaySound's work.
        if (state == State_Paused) {
            sound_graph->Run();
        }
    }
    if (graph_built) {
        graph->Run();
        // Run can return before the graph is running; this waits for the change, so that the state
        // tested next is the final one.
        graph->GetState(INFINITE, &state);
        if (state != State_Running) {
            log_event("    Video playback failed.");
        }
    }
    // The caller gets the result of the repaint, not of the start: a film that does not run is
    // logged only, and the scene constructors' test for 0 does not see it.
    return Display();
}

std::int32_t SCENE::Pause()
{
    FilterState state = State_Stopped;
    if (sound_graph_built) {
        last_result = sound_graph->GetState(INFINITE, &state);
        check_hresult("IMediaControl.GetState - audio pause", last_result, false);
        // The counterpart of the test in Play: pausing a stopped graph would make Play start it
        // later, as if a sound had been interrupted.
        if (state == State_Running) {
            sound_graph->Pause();
        }
    }
    if (!graph_built) {
        return last_result;
    }
    last_result = graph->Pause();
    // Returned as it was given, so it may be S_FALSE for a pause still under way; the wait below
    // only serves the log.
    HRESULT paused = last_result;
    graph->GetState(INFINITE, &state);
    if (state != State_Paused) {
        log_event("    Video pausing failed.");
    }
    return paused;
}

std::int32_t SCENE::Display()
{
    if (!graph_built) {
        return last_result;
    }
    gfx::DeviceContext* dc = gfx::GetWindowDC(scene_window.window);
    last_result = renderer->RepaintVideo(scene_window.window, dc);
    check_hresult("IVMRWindowlessControl9.RepaintVideo", last_result, false);
    // Paired with GetWindowDC above and reached even when the repaint fails, so the device context
    // is not leaked.
    gfx::ReleaseDC(scene_window.window, dc);
    return last_result;
}

std::int32_t SCENE::HandleGraphEvent()
{
    if (!graph_built) {
        return last_result;
    }
    std::int32_t code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
    // A timeout of 0 takes one waiting event or returns at once with a failure code, so the window
    // thread is never held up here.
    last_result = graph->GetEvent(&code, &param1, &param2, 0);
    check_hresult("IMediaEvent.GetEvent", last_result, false);
    if (last_result >= 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<std::uint32_t>(code));
        log_event((std::string("    Video event occured. Event code: ") + hex + ".").c_str());
        // Parameters may hold memory that belongs to the event, so each event fetched successfully
        // has to be given back.
        graph->FreeEventParams(code, param1, param2);
    }
    return last_result;
}

bool SCENE::SetVolume(int setting)
{
    // put_Volume counts in hundredths of a decibel, with 0 as full volume. A setting of 100 gives
    // 0, 90 gives -200 and 0 gives -2000, which is 20 dB down and not silence. The value is kept
    // even when there is no graph, because PlaySound applies it to each new sound.
    volume = (setting - 100) * 20;
    if (graph_built) {
        last_result = graph->put_Volume(volume);
        check_hresult("IBasicAudio.put_Volume (video)", last_result, false);
    }
    if (sound_graph_built) {
        FilterState state = State_Stopped;
        last_result = sound_graph->GetState(INFINITE, &state);
        check_hresult("IMediaControl.GetState - audio pause", last_result, false);
        // A stopped sound graph keeps its volume; every new sound sets it anyway.
        if (state > State_Stopped) {
            last_result = sound_graph->put_Volume(volume);
        }
        check_hresult("IBasicAudio.put_Volume (audio)", last_result, false);
    }
    return true;
}

void SCENE::LoopWhileWatched()
{
    // The ticks' positions keep it watched: the position never reaches the stop, so RewindAtEnd
    // rewinds only a film left unwatched at its end (the window inactive, the menu shown). Each
    // pass still ends with EC_COMPLETE, which HandleGraphEvent logs as at every rewind before.
    if (graph_built) {
        // The looping scenes call this in their constructors before Play, so the first pass loops
        // already.
        graph->SetLoopWhileWatched(true, FilterGraph::PassEnd::complete);
    }
}

HRESULT SCENE::RewindAtEnd()
{
    if (!graph_built) {
        return last_result;
    }
    // The positions are members, so they keep the values last read if a later reading fails to
    // fill them in.
    last_result = RunAgainAtEnd(*graph, position, stop_position,
                                LoopSteps{"After-end-of-loop IMediaControl.Stop", "After-end-of-loop IMediaSeeking.SetPositions",
                                          "IMediaControl.GetState - after-end-of-loop video playing"});
    return last_result;
}

// Has no result of its own: the last step's stays in last_result, which the interactive scene's
// click handlers return.
void SCENE::PlaySound(const std::string& file_name)
{
    if (!sound_graph_built) {
        return;
    }
    // Each step runs whatever the one before it gave: a file that cannot be rendered still
    // leaves the graph at the scene's volume and running.
    last_result = sound_graph->Stop();
    last_result = sound_graph->RenderFile(to_wide(file_name), nullptr);
    check_hresult("IGraphBuilder.RenderFile() - additional audio", last_result, false);
    // Needed for each sound, since SetVolume passes over a stopped sound graph and a change made
    // in the meantime has not reached it.
    last_result = sound_graph->put_Volume(volume);
    check_hresult("IBasicAudio.put_Volume (audio)", last_result, false);
    last_result = sound_graph->Run();
    // S_FALSE means the graph is still starting; waiting in GetState replaces it with the final
    // result.
    if (last_result != S_OK) {
        FilterState state = State_Stopped;
        last_result = sound_graph->GetState(INFINITE, &state);
        check_hresult("IMediaControl.GetState - additional audio play", last_result, false);
    }
}
