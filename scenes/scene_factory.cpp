#include "scenes/scene_factory.h"

#include "diagnostics/log.h"
#include "scenes/dialogue.h"
#include "scenes/interactive.h"
#include "scenes/video.h"

#include <new>

std::unique_ptr<SCENE> CreateScene(navigation::SceneKind kind, const CMarkup& script, STATE_HOLDER* states,
                                   const SceneWindow& window)
{
    switch (kind) {
    case navigation::SceneKind::video:
        log_event("    Creating VIDEO scene");
        return std::unique_ptr<SCENE>(new (std::nothrow) VIDEO(script, states, window));
    case navigation::SceneKind::dialogue:
        log_event("    Creating DIALOGUE scene");
        return std::unique_ptr<SCENE>(new (std::nothrow) DIALOGUE(script, states, window));
    case navigation::SceneKind::interactive:
        log_event("    Creating INTERACTIVE scene");
        return std::unique_ptr<SCENE>(new (std::nothrow) INTERACTIVE(script, states, window));
    case navigation::SceneKind::finish:
        log_event("    Creating LAST VIDEO scene");
        return std::unique_ptr<SCENE>(new (std::nothrow) VIDEO(script, states, window));
    case navigation::SceneKind::none:
        break;
    }
    return nullptr;
}
