// The window message queue: one queue for the process, filled by any thread, emptied by the
// window thread. Window events from the display system are turned into messages by the event
// pump that the window installs; without a window the queue still carries posted messages.
#pragma once

#include <cstdint>

namespace shell {

struct Window;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WindowProcedure = LRESULT (*)(Window* window, std::uint32_t message, WPARAM wparam, LPARAM lparam);

struct Message {
    Window* window = nullptr;
    std::uint32_t message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};

constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint32_t WM_PAINT = 0x000F;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_APP = 0x8000;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;

constexpr unsigned PM_NOREMOVE = 0;
constexpr unsigned PM_REMOVE = 1;

// lParam of pointer messages: x in the low word, y in the high word, each a signed 16-bit value.
constexpr LPARAM make_point_lparam(int x, int y)
{
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                               static_cast<std::uint16_t>(x));
}
constexpr int point_x(LPARAM lparam) { return static_cast<std::int16_t>(lparam & 0xFFFF); }
constexpr int point_y(LPARAM lparam) { return static_cast<std::int16_t>((lparam >> 16) & 0xFFFF); }

// Appends a message; safe from any thread. Returns false (last error set) when window is not
// a live window and not null.
bool PostMessage(Window* window, std::uint32_t message, WPARAM wparam, LPARAM lparam);
// Posts WM_QUIT carrying the exit code in wparam.
void PostQuitMessage(int exit_code);
// Takes at most one message. Returns true when one was taken (removed with PM_REMOVE).
bool PeekMessage(Message& out, Window* filter, std::uint32_t first, std::uint32_t last, unsigned remove);
// Waits for the next message. Returns 0 for WM_QUIT, nonzero otherwise.
int GetMessage(Message& out, Window* filter, std::uint32_t first, std::uint32_t last);

constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
// Sleeps until a message is queued, WakeWindowThread is called or timeout_ms have passed,
// turning system events that arrive meanwhile into messages. True when a message is queued.
// Window thread only.
bool WaitMessage(std::uint32_t timeout_ms);
// Ends the window thread's WaitMessage (or GetMessage's wait) without a message, so that its
// event pump runs and presents the screen; safe from any thread. The window procedure never
// sees a wake.
void WakeWindowThread();
bool TranslateMessage(const Message& message);
LRESULT DispatchMessage(const Message& message);

// The window installs its procedure and an event pump. The pump turns pending system events
// into posted messages, waiting up to wait_ms (-1: no limit) for one to arrive when it has a
// waker (0: do not wait), then presents the screen. The waker, callable from any thread, ends
// such a wait; without one the queue waits on its own and the pump only polls.
using EventPump = void (*)(int wait_ms);
using EventWaker = void (*)();
void set_window_procedure(Window* window, WindowProcedure procedure);
void set_event_pump(EventPump pump, EventWaker waker = nullptr);
bool is_window(const Window* window);

// Posts WM_CLOSE to the live window, or to the next window made when none lives yet; safe
// from any thread. What termination signals turn into (system.h).
void post_close_request();
// Whether a close waits in the queue (or for the next window); a modal loop that reads only
// the display's events ends on it, so that a termination signal is not kept waiting.
bool close_request_pending();

// Drops every queued message and wake; the start of a test or of a new engine run.
void clear_message_queue();

} // namespace shell
