// The display mode the engine runs in, and the two window frames that go with it.
#pragma once

#include <cstdint>

// Full screen switches the display to width x height while the window is active (32 bits per
// pixel, else 24, else 16). When no depth is accepted the player is told, `full_screen` is
// cleared and the result is false. With full false, or when the player's settings fill the
// desktop instead, the desktop mode is given back (always true).
bool SetDisplayMode(int width, int height, bool full);

// A window's style and outer rectangle.
struct WindowFrame {
    std::uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The popup covering the switched display at (0, 0), the engine's width x height; filling the
// desktop, the popup covers the desktop at its own size and the picture is scaled to it.
WindowFrame FullScreenFrame();
// The captioned window whose client area is the engine's width x height, centred on the
// display; the metrics are read at the moment of the call, so it follows a mode change.
WindowFrame WindowedFrame();
