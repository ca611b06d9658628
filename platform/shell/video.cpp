#include "platform/results.h"
#include "platform/shell/sdl_subsystems.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/system.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

namespace shell::detail {
namespace {

bool video_held = false;
bool video_refused = false;  // no display: asked again, the answer stays the same
std::uint32_t wake_type = 0;  // registered once; SDL keeps the numbers across restarts

void release_video()
{
    stop_gamepads();
    auto subsystems = hold_sdl_subsystems();
    if (video_held) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_held = false;
    }
}

void release_at_exit()
{
    if (display_lost()) {
        return;  // closing SDL's video would wait on the server that went away
    }
    release_video();
    // The last user of SDL also lets go of what SDL itself holds (its D-Bus connection ...).
    auto subsystems = hold_sdl_subsystems();
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
        SDL_Quit();
    }
}

bool has_value(const char* variable) { return variable != nullptr && variable[0] != '\0'; }

// No video for this process; the user is told why once, on standard error.
bool refuse(const std::string& why)
{
    video_refused = true;
    std::fputs(why.c_str(), stderr);
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

} // namespace

bool acquire_video()
{
    auto subsystems = hold_sdl_subsystems();
    if (video_held) {
        return true;
    }
    // A software frame is presented several times faster without the OpenGL-backed window
    // framebuffer, which on machines without a GPU runs on a software OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Deactivation gives the display mode back by itself; SDL must not also minimise.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Closing the window is one WM_CLOSE, not a close plus a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Termination signals are the shell's own (system.h), not SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The click that activates the window reaches it, as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (video_refused) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // Unless the user names a driver, only a real display will do: SDL would otherwise fall back
    // to its offscreen driver, and a program started from a console or over ssh would run with
    // a window nobody can see until it is killed.
    const bool driver_named = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    const bool x11 = has_value(SDL_getenv("DISPLAY"));
    const bool wayland = has_value(SDL_getenv("WAYLAND_DISPLAY"));
    if (!driver_named) {
        if (!x11 && !wayland) {
            return refuse("quillmarden: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                          "SDL_VIDEODRIVER=offscreen plays without one\n");
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    }
    // An X server that resets as its last client leaves refuses connections for a moment; a
    // start that falls into that moment tries again for up to a second.
    for (int attempts_left = x11 ? 25 : 1;; --attempts_left) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            break;
        }
        if (attempts_left == 1) {
            const std::string display = x11 ? std::string(SDL_getenv("DISPLAY")) : "of the video driver";
            return refuse("quillmarden: the display " + display + " refused the window: " + SDL_GetError() + "\n");
        }
        SDL_Delay(40);
    }
    video_held = true;
    if (wake_type == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        wake_type = type != static_cast<Uint32>(-1) ? type : 0;
    }
    static const bool release_registered = (std::atexit(release_at_exit), true);
    (void)release_registered;
    apply_cursor();
    return true;
}

std::uint32_t wake_event_type() { return wake_type; }

bool video_is_headless()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

void use_window_class(const std::string& name)
{
    // Read when video starts; a window made later on a running video gets the class from
    // set_window_class (display_connection.cpp) instead of a restart of SDL's video, which
    // would drop the display connection (an X server without -noreset then resets under us).
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", name.c_str(), 1);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", name.c_str(), 1);
}

} // namespace shell::detail
