#include "scenes/scene.h"

#include "story/state_holder.h"
#include "story/state_tests.h"

SCENE::SCENE() = default;

SCENE::SCENE(const CMarkup& scene_script, STATE_HOLDER* states)
    : game_states(states), script(scene_script), failure_text("Non-HRESULT function.")
{
}

SCENE::~SCENE() = default;

std::int32_t SCENE::Play() { return last_result; }
std::int32_t SCENE::Pause() { return last_result; }
std::int32_t SCENE::Display() { return last_result; }
std::int32_t SCENE::HandleGraphEvent() { return last_result; }
std::int32_t SCENE::LeftButtonDown(int, int) { return last_result; }
std::int32_t SCENE::RightButtonDown(int, int) { return last_result; }
std::int32_t SCENE::MouseMove(int, int) { return last_result; }
std::int32_t SCENE::Poll() { return last_result; }

bool SCENE::EvaluateTests()
{
    return ::EvaluateTests(script, *game_states);
}
