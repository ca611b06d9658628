// Where a scene plays: the engine's window and the size of its client area, and how the player
// wants its text drawn. A scene is given it when it is built.
#pragma once

namespace settings {
struct Settings;
}

namespace shell {
struct Window;
}
namespace speech {
class Voice;
}

struct SceneWindow {
    shell::Window* window = nullptr;
    int width = 0;
    int height = 0;
    // The engine's settings; none: the defaults.
    const settings::Settings* settings = nullptr;
    speech::Voice* voice = nullptr;  // reads what the player points at; none unless self-voicing is on
};
