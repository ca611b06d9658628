// Gamepads through SDL's game controller support: each button and the left stick become the
// WM_KEYDOWN of the key that does the same, so the engine knows only keys. Controllers are
// opened at start and whenever one is plugged in.
#include "platform/shell/input.h"
#include "platform/shell/sdl_subsystems.h"
#include "platform/shell/shell_internal.h"

#include <SDL.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace shell::detail {
namespace {

// The stick is a key once pushed past the first bound, and ready for the next push once back
// inside the second: one key per push, however long it is held.
constexpr Sint16 stick_pushed = 16000;
constexpr Sint16 stick_released = 8000;

// While a gamepad is open its buttons are looked at this often. With none, a new device in
// /dev/input wakes the display's wait (plug_watch), and SDL is asked for the pad every
// plug_interval for plug_settle after it, while udev gives the device its permissions; an idle
// menu so wakes for nothing. Where the wait cannot watch the folder (not X11), a pad plugged in
// is looked for once a second.
constexpr int open_pad_interval_ms = 16;
constexpr int plug_interval_ms = 1000;
constexpr int plug_look_interval_ms = 250;
constexpr auto plug_settle = std::chrono::seconds(3);

bool started = false;  // window thread only, like everything here but the script reader
int plug_watch = -1;   // inotify on /dev/input; -1 where there is no such folder
std::chrono::steady_clock::time_point look_for_plug_until{};
std::map<SDL_JoystickID, SDL_GameController*> pads;
// The stick's direction per axis (-1, 0, 1) of each pad.
std::map<SDL_JoystickID, int> stick_x, stick_y;

WPARAM button_key(Uint8 button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return VK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return VK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return VK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return VK_RIGHT;
    case SDL_CONTROLLER_BUTTON_A:
        return VK_RETURN;
    case SDL_CONTROLLER_BUTTON_X:
        return 'C';
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_START:
        return VK_ESCAPE;
    case SDL_CONTROLLER_BUTTON_Y:
        return VK_GAMEPAD_Y;
    default:
        return 0;
    }
}

void open_pad(int device)
{
    if (!SDL_IsGameController(device)) {
        return;
    }
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
    if (pads.count(id) != 0) {
        return;
    }
    if (SDL_GameController* pad = SDL_GameControllerOpen(device); pad != nullptr) {
        pads[id] = pad;
    }
}

void close_pad(SDL_JoystickID id)
{
    if (auto found = pads.find(id); found != pads.end()) {
        SDL_GameControllerClose(found->second);
        pads.erase(found);
    }
    stick_x.erase(id);
    stick_y.erase(id);
}

// A push of the stick along one axis: the arrow of its direction, once.
void stick_moved(Window& window, int& direction, Sint16 value, WPARAM negative, WPARAM positive)
{
    const int now = value >= stick_pushed ? 1 : value <= -stick_pushed ? -1 : 0;
    if (now != 0 && direction == 0) {
        PostMessage(&window, WM_KEYDOWN, now > 0 ? positive : negative, 1);
    }
    if (now != 0) {
        direction = now;
    } else if (value > -stick_released && value < stick_released) {
        direction = 0;
    }
}

// The test hook: QM_VIRTUAL_GAMEPAD names a file (a FIFO) of lines "BUTTON 1", "BUTTON 0" or
// "AXIS VALUE" in SDL's names (a, b, x, y, start, dpup ..., leftx, lefty); a virtual gamepad
// plugged in at start plays them as a player would press them.
void read_virtual_script(std::string path, SDL_Joystick* joystick)
{
    for (;;) {
        std::FILE* script = std::fopen(path.c_str(), "r");
        if (script == nullptr) {
            return;
        }
        char line[128];
        while (std::fgets(line, sizeof line, script) != nullptr) {
            char name[64] = {};
            int value = 0;
            if (std::sscanf(line, "%63s %d", name, &value) != 2) {
                continue;
            }
            const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name);
            if (button != SDL_CONTROLLER_BUTTON_INVALID) {
                SDL_JoystickSetVirtualButton(joystick, button, static_cast<Uint8>(value != 0));
            } else if (const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name);
                       axis != SDL_CONTROLLER_AXIS_INVALID) {
                SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(value));
            }
        }
        // A FIFO's writer went away: wait for the next one.
        std::fclose(script);
    }
}

void attach_virtual_pad(const char* script)
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Quillmarden virtual gamepad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    if (device < 0) {
        std::fprintf(stderr, "quillmarden: QM_VIRTUAL_GAMEPAD: no virtual gamepad: %s\n", SDL_GetError());
        return;
    }
    // The reader's own reference; the controller opened for the engine is another.
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    if (joystick == nullptr) {
        return;
    }
    std::thread(read_virtual_script, std::string(script), joystick).detach();
}

} // namespace

void start_gamepads()
{
    if (started) {
        return;
    }
    {
        auto subsystems = hold_sdl_subsystems();
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            return;  // no gamepads: the keyboard and the pointer still do everything
        }
    }
    started = true;
    plug_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (plug_watch >= 0 && inotify_add_watch(plug_watch, "/dev/input", IN_CREATE | IN_ATTRIB) < 0) {
        // No input devices at all here (a container, a remote session): none can be plugged in.
        close(plug_watch);
        plug_watch = -1;
    }
    if (const char* script = SDL_getenv("QM_VIRTUAL_GAMEPAD"); script != nullptr && script[0] != '\0') {
        attach_virtual_pad(script);
    }
    for (int device = 0; device < SDL_NumJoysticks(); ++device) {
        open_pad(device);
    }
}

void stop_gamepads()
{
    if (!started) {
        return;
    }
    while (!pads.empty()) {
        close_pad(pads.begin()->first);
    }
    started = false;
    if (plug_watch >= 0) {
        close(plug_watch);
        plug_watch = -1;
    }
    auto subsystems = hold_sdl_subsystems();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int gamepad_wait_limit(int wait_ms)
{
    if (!started) {
        return wait_ms;
    }
    int limit = open_pad_interval_ms;
    if (pads.empty()) {
        if (!display_waits()) {
            limit = plug_interval_ms;
        } else if (plug_watch >= 0 && std::chrono::steady_clock::now() < look_for_plug_until) {
            limit = plug_look_interval_ms;
        } else {
            return wait_ms;
        }
    }
    return wait_ms < 0 || wait_ms > limit ? limit : wait_ms;
}

int gamepad_plug_descriptor() { return pads.empty() ? plug_watch : -1; }

void gamepad_plug_noticed()
{
    char events[4096];
    while (read(plug_watch, events, sizeof events) > 0) {
    }
    look_for_plug_until = std::chrono::steady_clock::now() + plug_settle;
}

void update_gamepads()
{
    if (started) {
        SDL_GameControllerUpdate();
    }
}

bool gamepad_event(Window& window, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        open_pad(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        close_pad(event.cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
        if (pads.count(event.cbutton.which) != 0) {
            if (const WPARAM key = button_key(event.cbutton.button); key != 0) {
                PostMessage(&window, WM_KEYDOWN, key, 1);
            }
        }
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (pads.count(event.caxis.which) == 0) {
            return true;
        }
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
            stick_moved(window, stick_x[event.caxis.which], event.caxis.value, VK_LEFT, VK_RIGHT);
        } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            stick_moved(window, stick_y[event.caxis.which], event.caxis.value, VK_UP, VK_DOWN);
        }
        return true;
    default:
        return false;
    }
}

} // namespace shell::detail
