// The engine's one top-level window, created and styled with the calls of its entry point and
// menu. The window shows the screen frame buffer (screen.h), scaled to the window's real size
// with black bars; pointer positions come back in screen pixels. Its system events reach the
// window procedure as messages (messages.h) through the event pump it installs.
//
// Frames: a WS_POPUP window placed at (0, 0) with the size of the screen (GetSystemMetrics)
// is shown full screen, in the display mode that ChangeDisplaySettings switched to, if any.
// Any other placement is an ordinary window; with WS_CAPTION its outer rectangle holds the
// caption and borders of GetSystemMetrics, and the client area is what remains.
//
// All calls belong to the window thread, except PostMessage.
#pragma once

#include "platform/shell/messages.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// 32-bit ARGB pixels (0xAARRGGBB, straight alpha), rows top to bottom.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The program's own icon, drawn when first asked for.
constexpr int program_icon_resource = 1000;
// The icon with this resource number; null (last error ERROR_RESOURCE_NAME_NOT_FOUND) when
// the program has none, and the window then keeps the system's default icon.
const Icon* LoadIcon(int resource);

struct WindowClass {
    std::string name;  // also the window-manager class (WM_CLASS) of its windows
    WindowProcedure procedure = nullptr;
    const Icon* icon = nullptr;  // null: the default icon
};

// Returns the class atom, or 0 with the last error set (ERROR_CLASS_ALREADY_EXISTS,
// ERROR_INVALID_PARAMETER for a class without name or procedure).
std::uint16_t RegisterClassEx(const WindowClass& window_class);
bool UnregisterClass(std::string_view name);

constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000;  // the user may resize the window
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Creates the window, hidden unless the style holds WS_VISIBLE. x, y, width and height are the
// outer rectangle. Only one window lives at a time. Null with the last error set on failure:
// ERROR_CANNOT_FIND_WND_CLASS, ERROR_ALREADY_EXISTS (a window lives already),
// ERROR_NOT_SUPPORTED (no display, or the display refused the window).
Window* CreateWindowEx(std::uint32_t ex_style, std::string_view class_name, std::string_view title,
                       std::uint32_t style, int x, int y, int width, int height);
// Sends WM_DESTROY, then closes the window. Its queued messages are no longer dispatched.
bool DestroyWindow(Window* window);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
// Returns whether the window was visible before.
bool ShowWindow(Window* window, int command);
bool IsWindowVisible(const Window* window);

struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The update region is the whole client area or nothing: showing the window, exposing it,
// restoring and resizing it, and InvalidateRect mark it; ValidateRect clears it. While it is
// marked, the event pump posts one WM_PAINT per pass that marked it and UpdateWindow sends
// WM_PAINT at once; UpdateWindow then presents the screen.
bool UpdateWindow(Window* window);
bool InvalidateRect(Window* window, const WindowRect* rect, bool erase);
// A null rectangle or one that covers the client area validates it; a smaller one leaves the
// client area marked, as any part of it may still need painting.
bool ValidateRect(Window* window, const WindowRect* rect);

// The client area's real size, at (0, 0). The outer rectangle as last set by CreateWindowEx
// or SetWindowPos (the window manager may have placed the window elsewhere since).
bool GetClientRect(Window* window, WindowRect& out);
bool GetWindowRect(Window* window, WindowRect& out);

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
// The style holds WS_VISIBLE while the window is visible. 0 with the last error set on
// failure (the last error is cleared first, so a previous value of 0 can be told apart).
std::uint32_t GetWindowLong(Window* window, int index);
// Returns the previous value. A new style takes effect at the next SetWindowPos, which
// re-applies the frame; WS_VISIBLE in it is ignored (ShowWindow shows and hides).
std::uint32_t SetWindowLong(Window* window, int index, std::uint32_t value);

inline Window* const HWND_TOP = nullptr;
constexpr std::uint32_t SWP_NOSIZE = 0x0001;
constexpr std::uint32_t SWP_NOMOVE = 0x0002;
constexpr std::uint32_t SWP_NOZORDER = 0x0004;
constexpr std::uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080;
// Places the window (outer rectangle) and applies its style's frame: full screen when a
// WS_POPUP window covers the screen, else a window with or without caption. insert_after
// HWND_TOP raises the window. When the display refuses full screen the window stays a
// borderless window over the same rectangle.
bool SetWindowPos(Window* window, Window* insert_after, int x, int y, int width, int height, std::uint32_t flags);

// Calls the window procedure at once.
LRESULT SendMessage(Window* window, std::uint32_t message, WPARAM wparam, LPARAM lparam);
// What a message gets when the window procedure does not handle it: WM_PAINT validates the
// client area, WM_CLOSE destroys the window, everything else returns 0.
LRESULT DefWindowProc(Window* window, std::uint32_t message, WPARAM wparam, LPARAM lparam);

// Shows the screen frame buffer in the window, scaled to the window's size with black bars,
// when it changed, the window was exposed or its size changed. The event pump calls it on
// every pass; nothing happens without a visible window.
void PresentScreen();

// The display server went away (killed, or its connection broke): the window was closed by it,
// not by the player.
bool DisplayLost();

// For tests: the display system's id of the window (the windowID of its events), and the
// pixels last presented, read back from the window's surface (0xAARRGGBB, rows top to bottom).
std::uint32_t sdl_window_id_for_testing(const Window* window);
bool read_presented_pixels_for_testing(std::vector<std::uint32_t>& argb, int& width, int& height);

} // namespace shell
