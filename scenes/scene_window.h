// Where a scene plays: the engine's window and the size of its client area. A scene is given
// it when it is built.
#pragma once

namespace shell {
struct Window;
}

struct SceneWindow {
    shell::Window* window = nullptr;
    int width = 0;
    int height = 0;
};
