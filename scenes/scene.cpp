/*
 * Runs a scene's set-up and tear-down and supplies the default answers to input. The constructor
 * goes through the stages in order and stops at the first failure it can't do without, leaving
 * ready false; the destructor releases in the opposite order, guided by the flags. A scene reports
 * its creation and its end by posting messages to its window, which does not wait for them to be
 * handled.
 */
#include "scenes/scene.h"

#include "diagnostics/log.h"
#include "platform/shell/messages.h"
#include "platform/shell/trace.h"
#include "platform/speech/voice.h"
#include "scenes/scene_readers.h"
#include "story/state_holder.h"
#include "story/state_tests.h"

SCENE::SCENE() = default;

const settings::Settings& SCENE::player_settings() const
{
    static const settings::Settings defaults;
    return scene_window.settings != nullptr ? *scene_window.settings : defaults;
}

// A failure shows only in IsReady(), so ask that before using the scene. Each flag is set only
// from its stage's success, so a stage that fails part way must undo its own work, as BuildOverlay
// does: the release methods skip it.
SCENE::SCENE(const CMarkup& scene_script, STATE_HOLDER* states, const SceneWindow& window)
    : scene_window(window),
      game_states(states), script(scene_script), failure_text("Non-HRESULT function.")
{
    if (!ReadSceneSource(script, source)) {
        return;
    }

    graph_built = BuildGraph();
    if (!graph_built) {
        check_hresult(failure_text.c_str(), last_result, true);
        return;
    }
    // Without the sound graph the scene goes on silent.
    sound_graph_built = BuildSoundGraph();
    if (!sound_graph_built) {
        check_hresult(failure_text.c_str(), last_result, false);
    }
    film_rendered = RenderSource();
    if (!film_rendered) {
        check_hresult(failure_text.c_str(), last_result, true);
        return;
    }
    film_placed = PlaceFilm();
    if (!film_placed) {
        check_hresult(failure_text.c_str(), last_result, true);
        return;
    }
    overlay_built = BuildOverlay();
    if (!overlay_built) {
        check_ok(failure_text.c_str(), false, true);
        return;
    }
    text_tools_built = BuildTextTools();
    if (!text_tools_built) {
        check_ok(failure_text.c_str(), false, true);
        return;
    }
    ready = true;
}

SCENE::~SCENE()
{
    ReleaseTextTools();
    ReleaseOverlay();
    ReleaseSoundGraph();
    ReleaseGraph();
}

void SCENE::ReleaseTextTools()
{
    if (!text_tools_built) {
        return;
    }
    font_family.reset();
    fext_outline.reset();
    fext_filler.reset();
    dark_filler.reset();
    text_tools_built = false;
}

void SCENE::ReleaseOverlay()
{
    if (!overlay_built) {
        return;
    }
    // GDI won't delete a bitmap while it is selected into a device context, so the stock bitmap
    // goes back in first.
    gfx::SelectObject(overlay_dc, overlay_stock);
    gfx::DeleteObject(overlay_converted);
    overlay_converted = nullptr;
    overlay_stock = nullptr;
    gfx::DeleteDC(overlay_dc);
    overlay_dc = nullptr;
    overlay_bitmap.reset();
    overlay_graphics.reset();
    overlay_built = false;
}

void SCENE::ReleaseSoundGraph()
{
    if (!sound_graph_built) {
        return;
    }
    sound_graph.reset();
    sound_graph_built = false;
}

void SCENE::ReleaseGraph()
{
    if (!graph_built) {
        return;
    }
    graph->Stop();
    // Cuts the graph off from the window before the references go, so it posts no more events
    // there.
    graph->SetNotifyWindow(nullptr, 0, 0);
    DropGraphReferences();
    graph_built = false;
}

void SCENE::DropGraphReferences()
{
    renderer.reset();
    capture_builder.reset();
    graph.reset();
}

// Scene kinds that don't override these ignore the input; on a placeholder scene last_result is
// still its initial E_FAIL.
std::int32_t SCENE::LeftButtonDown(int, int) { return last_result; }
std::int32_t SCENE::RightButtonDown(int, int) { return last_result; }
std::int32_t SCENE::MouseMove(int, int) { return last_result; }
std::int32_t SCENE::Poll() { return last_result; }
std::int32_t SCENE::KeyDown(FocusKey) { return last_result; }

std::vector<ChoiceSpot> SCENE::ChoiceSpots() { return {}; }

void SCENE::PostFinished()
{
    // A scene ends once. Ticks and clicks may come again before the window has taken the first
    // SCENE_FINISHED, and a second one would skip the scene that replaces this one.
    if (finish_posted) {
        return;
    }
    // Nothing here clears the flag again, so HasFinished() stays true from now on and a failed
    // post is not repeated.
    finish_posted = true;
    shell::trace().event("scene_end");
    check_api("PostMessage SCENE_FINISHED", !shell::PostMessage(scene_window.window, SCENE_FINISHED, 0, 0), true);
}

void SCENE::PostCreated()
{
    check_api("PostMessage SCENE_CREATED", !shell::PostMessage(scene_window.window, SCENE_CREATED, 0, 0), true);
}

bool SCENE::EvaluateTests()
{
    // The leading :: is needed, since the member of the same name would otherwise hide the free
    // function. game_states must not be null here, as it is in a placeholder scene.
    return ::EvaluateTests(script, *game_states);
}

void SCENE::Speak(const std::wstring& text)
{
    if (scene_window.voice != nullptr && player_settings().self_voicing) {
        scene_window.voice->Say(text);
    }
}
