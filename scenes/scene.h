// The base of every scene of a story. A scene owns its own copy of the script, positioned
// inside its SCENE element, and reads the game states through a pointer it does not own.
#pragma once

#include "platform/results.h"
#include "platform/xml/markup.h"

#include <cstdint>
#include <string>

class STATE_HOLDER;

class SCENE {
public:
    // A placeholder scene: no film, no media; every operation returns last_result.
    SCENE();
    // A scene of the script's SCENE element; the document's cursor stands on its TYPE.
    SCENE(const CMarkup& scene_script, STATE_HOLDER* states);
    virtual ~SCENE();

    // Scenes are never copied.
    SCENE(const SCENE&) = delete;
    SCENE& operator=(const SCENE&) = delete;

    virtual std::int32_t Play();
    virtual std::int32_t Pause();
    virtual std::int32_t Display();
    virtual std::int32_t HandleGraphEvent();
    virtual std::int32_t LeftButtonDown(int x, int y);
    virtual std::int32_t RightButtonDown(int x, int y);
    virtual std::int32_t MouseMove(int x, int y);
    virtual std::int32_t Poll();

protected:
    // Decides the TEST group of the element this scene's script has just entered.
    bool EvaluateTests();

    STATE_HOLDER* game_states = nullptr;
    CMarkup script;
    std::wstring source;
    HRESULT last_result = E_FAIL;
    std::string failure_text;
};
