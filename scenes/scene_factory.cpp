/*
 * Turns a scene kind into a scene object: the switch picks the class, and one template logs the
 * choice and constructs it. The caller owns the result.
 */
#include "scenes/scene_factory.h"

#include "diagnostics/log.h"
#include "scenes/dialogue.h"
#include "scenes/interactive.h"
#include "scenes/video.h"

#include <new>

namespace {

template <typename Scene>
std::unique_ptr<SCENE> build(const char* logged, const CMarkup& script, STATE_HOLDER* states, const SceneWindow& window)
{
    log_event(logged);
    // Null here means only that the allocation failed. A scene whose set-up stopped early still
    // comes back as an object, so callers have to ask IsReady() as well.
    return std::unique_ptr<SCENE>(new (std::nothrow) Scene(script, states, window));
}

} // namespace

std::unique_ptr<SCENE> CreateScene(navigation::SceneKind kind, const CMarkup& script, STATE_HOLDER* states,
                                   const SceneWindow& window)
{
    switch (kind) {
    case navigation::SceneKind::video:
        return build<VIDEO>("    Creating VIDEO scene", script, states, window);
    case navigation::SceneKind::dialogue:
        return build<DIALOGUE>("    Creating DIALOGUE scene", script, states, window);
    case navigation::SceneKind::interactive:
        return build<INTERACTIVE>("    Creating INTERACTIVE scene", script, states, window);
    case navigation::SceneKind::finish:
        return build<VIDEO>("    Creating LAST VIDEO scene", script, states, window);
    case navigation::SceneKind::none:
        break;
    }
    return nullptr;
}
