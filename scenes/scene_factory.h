// The scene factory: the scene the script's TYPE asks for.
#pragma once

#include "scenes/scene.h"
#include "story/navigation.h"

#include <memory>

// Builds the scene of `kind` from the SCENE element the script's cursor stands in (on its TYPE),
// and logs which it builds; null for a kind no scene plays or when memory runs out. The last
// scene of the story is a film.
std::unique_ptr<SCENE> CreateScene(navigation::SceneKind kind, const CMarkup& script, STATE_HOLDER* states,
                                   const SceneWindow& window);
