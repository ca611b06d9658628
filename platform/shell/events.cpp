// The window's event pump: SDL's events become the window messages Windows would send.
#include "platform/shell/input.h"
#include "platform/shell/placement.h"
#include "platform/shell/shell_internal.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace shell::detail {
namespace {

// 0 for keys the engine has no code for.
WPARAM virtual_key(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<WPARAM>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<WPARAM>(key);
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return VK_F1 + static_cast<WPARAM>(key - SDLK_F1);
    }
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        return VK_NUMPAD0 + 1 + static_cast<WPARAM>(key - SDLK_KP_1);
    }
    switch (key) {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return VK_ADD;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return VK_DIVIDE;
    default:
        return 0;
    }
}

WPARAM key_state(std::uint32_t buttons)
{
    WPARAM flags = 0;
    if ((buttons & SDL_BUTTON_LMASK) != 0) {
        flags |= MK_LBUTTON;
    }
    if ((buttons & SDL_BUTTON_RMASK) != 0) {
        flags |= MK_RBUTTON;
    }
    if ((buttons & SDL_BUTTON_MMASK) != 0) {
        flags |= MK_MBUTTON;
    }
    const SDL_Keymod modifiers = SDL_GetModState();
    if ((modifiers & KMOD_SHIFT) != 0) {
        flags |= MK_SHIFT;
    }
    if ((modifiers & KMOD_CTRL) != 0) {
        flags |= MK_CONTROL;
    }
    return flags;
}

// A window pixel as the lParam of a pointer message, in screen pixels.
LPARAM pointer(const Window& window, int x, int y)
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdl, &width, &height);
    const ScreenPoint point = area_to_screen(width, height, x, y);
    return make_point_lparam(std::clamp(point.x, -32768, 32767), std::clamp(point.y, -32768, 32767));
}

// Events without a window (0) go to the one window there is.
bool for_window(const Window& window, std::uint32_t id) { return id == 0 || id == window.sdl_id; }

void window_event(Window& window, const SDL_WindowEvent& event)
{
    const WPARAM minimized = (SDL_GetWindowFlags(window.sdl) & SDL_WINDOW_MINIMIZED) != 0 ? activate_minimized_flag : 0;
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        PostMessage(&window, WM_ACTIVATE, WA_ACTIVE | minimized, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        PostMessage(&window, WM_ACTIVATE, WA_INACTIVE | minimized, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        invalidate(window);
        break;
    case SDL_WINDOWEVENT_SHOWN:
        // Being shown is not an activation; only the picture has to be put back.
        window.needs_present = true;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        PostMessage(&window, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

void translate(Window& window, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        PostMessage(&window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID == window.sdl_id) {
            window_event(window, event.window);
        }
        break;
    case SDL_KEYDOWN:
        if (for_window(window, event.key.windowID)) {
            if (const WPARAM key = virtual_key(event.key.keysym.sym); key != 0) {
                PostMessage(&window, WM_KEYDOWN, key, 1 | (event.key.repeat != 0 ? key_repeat_flag : 0));
            }
        }
        break;
    case SDL_MOUSEMOTION:
        if (for_window(window, event.motion.windowID)) {
            PostMessage(&window, WM_MOUSEMOVE, key_state(event.motion.state), pointer(window, event.motion.x, event.motion.y));
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (for_window(window, event.button.windowID)) {
            const std::uint32_t held = SDL_GetMouseState(nullptr, nullptr) | SDL_BUTTON(event.button.button);
            const LPARAM where = pointer(window, event.button.x, event.button.y);
            if (event.button.button == SDL_BUTTON_LEFT) {
                PostMessage(&window, WM_LBUTTONDOWN, key_state(held), where);
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                PostMessage(&window, WM_RBUTTONDOWN, key_state(held), where);
            }
        }
        break;
    default:
        gamepad_event(window, event);
        break;
    }
}

std::chrono::steady_clock::time_point last_sdl_pump;  // window thread only

// The display went away: the window is closed as if by its close button, once.
bool close_if_lost(Window& window)
{
    if (!display_lost()) {
        return false;
    }
    if (!window.close_posted) {
        window.close_posted = true;
        PostMessage(&window, WM_CLOSE, 0, 0);
    }
    return true;
}

} // namespace

bool pump_can_wait()
{
    if (display_waits()) {
        return true;
    }
    // These drivers wait on the display connection and let SDL_PushEvent end the wait; SDL's
    // fallback for the others polls every millisecond.
    const char* driver = SDL_GetCurrentVideoDriver();
    return wake_event_type() != 0 && driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

void wake_pump()
{
    if (display_waits()) {
        wake_display_wait();
        return;
    }
    SDL_Event event{};
    event.type = wake_event_type();
    SDL_PushEvent(&event);
}

void pump_events(int wait_ms)
{
    Window* window = main_window();
    if (window == nullptr) {
        return;
    }
    wait_ms = gamepad_wait_limit(wait_ms);
    if (wait_ms != 0) {
        // Whatever was drawn since the last pass reaches the window before the thread sleeps:
        // nothing else may wake it to show a menu or a last frame drawn without input.
        PresentScreen();
        // A display found lost since the last pass (presenting may find it) is closed before
        // the sleep: a sleep on a lost display ends only by a wake or its time.
        if (!window->close_posted && close_if_lost(*window)) {
            return;
        }
        if (display_waits()) {
            wait_display(wait_ms);
            wait_ms = 0;
        }
    }
    if (close_if_lost(*window)) {
        return;
    }
    SDL_Event event;
    if (display_waits()) {
        // SDL's pump reads the display several times over, and most passes find nothing there
        // (the story ticks a hundred times a second): those take only what other threads or SDL
        // itself queued. SDL's pump also does timed work of its own (a focus change it holds
        // back), so it runs at least every pump_interval all the same.
        constexpr auto pump_interval = std::chrono::milliseconds(50);
        const auto now = std::chrono::steady_clock::now();
        if (display_has_input() || now - last_sdl_pump >= pump_interval) {
            last_sdl_pump = now;
            SDL_PumpEvents();
        }
        update_gamepads();
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            translate(*window, event);
        }
    } else {
        bool have = wait_ms != 0 ? SDL_WaitEventTimeout(&event, wait_ms) != 0 : SDL_PollEvent(&event) != 0;
        while (have) {
            translate(*window, event);
            have = SDL_PollEvent(&event) != 0;
        }
    }
    // However many events asked for painting, one WM_PAINT answers them.
    if (window->paint_pending && window->visible) {
        window->paint_pending = false;
        PostMessage(window, WM_PAINT, 0, 0);
    }
    if (close_if_lost(*window)) {
        return;  // Xlib met the closed connection during the pump
    }
    PresentScreen();
}

} // namespace shell::detail

namespace shell {

std::int16_t GetKeyState(WPARAM virtual_key)
{
    const SDL_Keymod modifiers = SDL_GetModState();
    int mask = 0;
    switch (virtual_key) {
    case VK_SHIFT:
        mask = KMOD_SHIFT;
        break;
    case VK_CONTROL:
        mask = KMOD_CTRL;
        break;
    case VK_MENU:
        mask = KMOD_ALT;
        break;
    default:
        return 0;
    }
    return (modifiers & mask) != 0 ? std::int16_t{-32768} : std::int16_t{0};
}

} // namespace shell
