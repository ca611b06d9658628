// Shared between the shell's own sources only: the window record and the hooks between the
// window, its event pump, the presenter and the display modes.
#pragma once

#include "platform/shell/display.h"
#include "platform/shell/window.h"

#include <cstdint>
#include <optional>
#include <string>

struct SDL_Window;

namespace shell {

struct Window {
    SDL_Window* sdl = nullptr;
    std::uint32_t sdl_id = 0;
    WindowProcedure procedure = nullptr;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    WindowRect rect;  // outer rectangle as last set
    bool visible = false;
    bool full_screen = false;    // shown full screen now
    bool invalid = false;        // the client area needs painting
    bool paint_pending = false;  // the pump still has to post WM_PAINT for it
    bool needs_present = true;   // the window lost what it showed
    int presented_width = 0;     // output size of the last present
    int presented_height = 0;
};

namespace detail {

// The live window, or null.
Window* main_window();

// Starts SDL's video for the shell (once; kept until exit). False with the last error
// ERROR_NOT_SUPPORTED when there is no display.
bool acquire_video();
// Video that draws nowhere (the dummy and offscreen drivers).
bool video_is_headless();
// The window-manager class is read when SDL's video starts, so a class other than the one it
// started with restarts it; call with no window alive.
void use_window_class(const std::string& name);

// The display mode ChangeDisplaySettings switched to, with the SDL pixel format it stands for.
struct HeldMode {
    DisplayMode mode;
    std::uint32_t sdl_format = 0;
    int refresh_rate = 0;
};
std::optional<HeldMode> held_display_mode();
// Size of the primary display in its current mode; false without a display.
bool screen_size(int& width, int& height);

// Re-applies the window's frame (after the display mode changed); false when the display
// refused full screen.
bool apply_frame(Window& window);
bool refresh_window_frame();

// Marks the client area for painting and presenting.
void invalidate(Window& window);
// The window's event pump (messages.h).
void pump_events(int wait_ms);
// Puts the pointer's display counter into effect once video runs.
void apply_cursor();

} // namespace detail
} // namespace shell
