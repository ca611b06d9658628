// Shared between the shell's own sources only: the window record and the hooks between the
// window, its event pump, the presenter and the display modes.
#pragma once

#include "platform/shell/display.h"
#include "platform/shell/window.h"
#include "platform/shell/window_memory.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;
union SDL_Event;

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
    bool close_posted = false;   // WM_CLOSE went out for a lost display
    int presented_width = 0;     // output size of the last present
    int presented_height = 0;
    std::unique_ptr<WindowMemory> memory;  // where presents draw; made with the window
};

namespace detail {

// The live window, or null.
Window* main_window();

// Starts SDL's video for the shell (once; kept until exit). False with the last error
// ERROR_NOT_SUPPORTED when there is no display.
bool acquire_video();
// Video that draws nowhere (the dummy and offscreen drivers).
bool video_is_headless();
// The window-manager class of windows made from now on.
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
// The window's event pump and its waker (messages.h); the waker is for drivers where
// pump_can_wait().
void pump_events(int wait_ms);
bool pump_can_wait();
void wake_pump();
// The SDL event type that only ends a wait of the pump; 0 when SDL had none to give.
std::uint32_t wake_event_type();

// The X11 display connection the window thread sleeps on (display_connection.cpp). Watching
// starts with a window; false when the window is not on X11.
bool watch_display_connection(SDL_Window* window);
// Gives an X11 window its window-manager class (WM_CLASS) before it is first shown.
void set_window_class(SDL_Window* window, const std::string& name);
bool display_waits();
// Sleeps until the display has events, wake_display_wait() is called or wait_ms have passed
// (-1: no limit); after the display is lost, only a wake or the time ends it.
void wait_display(int wait_ms);
// Whether the display has sent anything SDL's pump would find, without reading it. Events that
// an Xlib call took in with a reply may wait unseen until the next wait_display, which looks
// for them before it sleeps. False once the display is lost.
bool display_has_input();
// Any thread, async-signal-safe.
void wake_display_wait();
// False on an X display without a window manager (true off X11).
bool window_manager_running();
// The display server went away: no SDL video call may touch it any more.
bool display_lost();
// Puts a picture of the window's size (0xAARRGGBB, `width` pixels a row) in the window, as it is;
// for a message box drawn over what the window showed. Nothing when the size no longer matches.
void show_window_picture(Window& window, const std::uint32_t* argb, int width, int height);
// Shows the message boxes that waited for the window (message_box.h).
void show_pending_message_boxes();
// Gamepads (gamepad.cpp): opened with the window and closed with SDL's video; the pump waits no
// longer than gamepad_wait_limit(wait_ms) and looks at them with update_gamepads, and
// gamepad_event turns their events into key messages (false for any other event).
void start_gamepads();
void stop_gamepads();
int gamepad_wait_limit(int wait_ms);
// The descriptor that tells of a device plugged in while no pad is open (-1: none to watch), for
// the display's wait; gamepad_plug_noticed when it woke it.
int gamepad_plug_descriptor();
void gamepad_plug_noticed();
void update_gamepads();
bool gamepad_event(Window& window, const SDL_Event& event);
// Puts the pointer's display counter into effect once video runs.
void apply_cursor();

} // namespace detail
} // namespace shell
