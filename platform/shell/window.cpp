/*
 * Keeps a registry of window classes and at most one live window, and maps the Windows-style calls
 * onto SDL. Creation looks up the class, starts video, makes the SDL window with its presenting
 * memory, and only then publishes the handle and installs the procedure and event pump;
 * destruction undoes this in reverse. Calls that take a handle compare it with the live window
 * before using it. Style and outer rectangle are stored first and reach SDL through apply_frame,
 * which chooses between full screen and an ordinary frame. Once the display is lost, calls that
 * would wait on it are skipped.
 */
#include "platform/shell/window.h"

#include "platform/results.h"
#include "platform/shell/screen.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/system.h"

#include <SDL.h>

#include <map>
#include <memory>

namespace shell {
namespace {

struct RegisteredClass {
    WindowClass window_class;
    std::uint16_t atom = 0;
};

// The transparent comparator lets find take a string_view without building a string first.
std::map<std::string, RegisteredClass, std::less<>>& classes()
{
    static std::map<std::string, RegisteredClass, std::less<>> registry;
    return registry;
}

std::uint16_t next_atom = 0xC000;  // where Windows numbers registered classes from
Window* live_window = nullptr;

// Compares addresses only and never reads through the pointer, so a handle kept after
// DestroyWindow is refused without touching freed memory.
bool live(const Window* window)
{
    if (window == nullptr || window != live_window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// WS_CAPTION is two bits, so both must be present; a test for non-zero would accept a style
// holding just one of them.
bool has_caption(std::uint32_t style) { return (style & WS_CAPTION) == WS_CAPTION; }

// The client area (screen coordinates) that an outer rectangle of this style leaves.
SDL_Rect client_area(std::uint32_t style, const WindowRect& rect)
{
    // With borders of 1 and a caption of 20, an outer rectangle from (100, 50) to (742, 551)
    // leaves a client area at (101, 70) of 640 x 480. The caption height takes the place of the
    // top border, so only the bottom border is added to it.
    SDL_Rect area{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    if (has_caption(style)) {
        const int border_x = GetSystemMetrics(SM_CXBORDER);
        const int border_y = GetSystemMetrics(SM_CYBORDER);
        const int caption = GetSystemMetrics(SM_CYCAPTION);
        area.x += border_x;
        area.y += caption;
        area.w -= 2 * border_x;
        area.h -= caption + border_y;
    }
    // A rectangle smaller than its own frame would give zero or negative sizes here; the window
    // keeps at least one pixel each way.
    area.w = std::max(area.w, 1);
    area.h = std::max(area.h, 1);
    return area;
}

// The match must be exact: a popup one pixel short, or offset by one, is an ordinary window. An
// unknown screen size also counts as not covering.
bool covers_screen(const Window& window)
{
    int width = 0;
    int height = 0;
    return (window.style & WS_POPUP) != 0 && !has_caption(window.style) && detail::screen_size(width, height) &&
           window.rect.left == 0 && window.rect.top == 0 && window.rect.right == width && window.rect.bottom == height;
}

// The surface borrows the icon's pixels instead of copying them, so the icon must outlive it, and
// freeing the surface leaves the pixels alone. The pitch is in bytes, hence width * 4.
SDL_Surface* icon_surface(const Icon& icon)
{
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(icon.pixels.data()), icon.width, icon.height,
                                              32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
}

void release(Window& window)
{
    window.memory.reset();  // before the window it puts its pixels into
    if (detail::display_lost()) {
        return;  // SDL would wait on the dead server; the process is ending anyway
    }
    if (window.sdl != nullptr) {
        SDL_DestroyWindow(window.sdl);
    }
    // Events still waiting for this window would reach the next one.
    SDL_FlushEvents(SDL_WINDOWEVENT, SDL_MOUSEWHEEL);
}

// Puts the client area on this rectangle, calling SDL only for what differs: each of these
// calls waits on the X server, and a move or resize polls up to 100 ms for the result.
void place(Window& window, const SDL_Rect& area, bool bordered, bool resizable)
{
    SDL_SetWindowBordered(window.sdl, bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window.sdl, resizable ? SDL_TRUE : SDL_FALSE);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdl, &width, &height);
    if (width != area.w || height != area.h) {
        SDL_SetWindowSize(window.sdl, area.w, area.h);
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window.sdl, &x, &y);
    if (x != area.x || y != area.y) {
        SDL_SetWindowPosition(window.sdl, area.x, area.y);
    }
}

// The memory presents draw into (present.cpp): a strip the X server reads where it can, else
// SDL's window surface, which making now keeps out of the first frame.
bool create_presenter(Window& window)
{
    window.memory = make_x11_memory(window.sdl);
    if (window.memory == nullptr) {
        window.memory = make_surface_memory(window.sdl);
    }
    return window.memory != nullptr;
}

} // namespace

std::uint16_t RegisterClassEx(const WindowClass& window_class)
{
    if (window_class.name.empty() || window_class.procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& registry = classes();
    if (registry.find(window_class.name) != registry.end()) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Taken only after both checks, so a refused registration uses up no number.
    const std::uint16_t atom = next_atom++;
    // The class is copied, but its icon is copied as a pointer, so the icon must stay alive as
    // long as windows may be created from the class.
    registry.emplace(window_class.name, RegisteredClass{window_class, atom});
    return atom;
}

bool UnregisterClass(std::string_view name)
{
    auto& registry = classes();
    auto found = registry.find(name);
    if (found == registry.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return false;
    }
    // A window already created from the class goes on working, as it holds its own copy of the
    // procedure.
    registry.erase(found);
    return true;
}

Window* CreateWindowEx(std::uint32_t ex_style, std::string_view class_name, std::string_view title,
                       std::uint32_t style, int x, int y, int width, int height)
{
    if (live_window != nullptr) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    auto found = classes().find(class_name);
    if (found == classes().end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const WindowClass& window_class = found->second.window_class;
    // Must come before acquire_video, because SDL reads the class name when its video starts.
    detail::use_window_class(window_class.name);
    if (!detail::acquire_video()) {
        // acquire_video has already set the last error.
        return nullptr;
    }

    auto window = std::make_unique<Window>();
    window->procedure = window_class.procedure;
    // Visibility is kept apart in the window's visible flag, which ShowWindow maintains;
    // GetWindowLong adds the bit back when asked for the style.
    window->style = style & ~WS_VISIBLE;
    window->ex_style = ex_style;
    // One default dimension replaces both. The frame is added on top, so that client_area later
    // takes it off again and leaves exactly the screen buffer's size.
    if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
        width = screen_width;
        height = screen_height;
        if (has_caption(style)) {
            width += 2 * GetSystemMetrics(SM_CXBORDER);
            height += GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYBORDER);
        }
    }
    // One default coordinate centres the window both ways. This needs the final outer size: 642
    // wide on a 1920 screen gives x = 639.
    if (x == CW_USEDEFAULT || y == CW_USEDEFAULT) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    window->rect = {x, y, x + width, y + height};

    const SDL_Rect area = client_area(window->style, window->rect);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (!has_caption(window->style)) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if ((window->style & WS_THICKFRAME) != 0) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    // A string_view need not end in a zero byte, which SDL's C string requires.
    const std::string title_text(title);
    window->sdl = SDL_CreateWindow(title_text.c_str(), area.x, area.y, area.w, area.h, flags);
    if (window->sdl == nullptr || !create_presenter(*window)) {
        // Copes with a half-made window: a null SDL window is skipped, and the Window object
        // itself is freed by the unique_ptr.
        release(*window);
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    window->sdl_id = SDL_GetWindowID(window->sdl);
    detail::watch_display_connection(window->sdl);
    detail::set_window_class(window->sdl, window_class.name);
    if (window_class.icon != nullptr) {
        if (SDL_Surface* icon = icon_surface(*window_class.icon); icon != nullptr) {
            SDL_SetWindowIcon(window->sdl, icon);
            SDL_FreeSurface(icon);
        }
    }

    // Published before the calls below, since ShowWindow refuses any handle that is not the live
    // window.
    live_window = window.get();
    set_window_procedure(live_window, window_class.procedure);
    set_event_pump(detail::pump_events, detail::pump_can_wait() ? detail::wake_pump : nullptr);
    detail::start_gamepads();
    // The result is ignored on purpose of the contract: a refused full screen still leaves a
    // usable borderless window, so creation succeeds.
    detail::apply_frame(*live_window);
    // The new window's picture starts from whatever the screen holds.
    Screen::instance().mark_changed();
    if ((style & WS_VISIBLE) != 0) {
        ShowWindow(live_window, SW_SHOW);
    }
    // Ownership passes to the caller's handle here; DestroyWindow deletes it.
    return window.release();
}

bool DestroyWindow(Window* window)
{
    if (!live(window)) {
        return false;
    }
    // The window is still live during this message, so the procedure may use the handle, or even
    // destroy the window itself.
    SendMessage(window, WM_DESTROY, 0, 0);
    if (window != live_window) {
        return true;  // the window procedure destroyed it already
    }
    // Pump, procedure and live handle are all cleared before the memory goes, so nothing can
    // dispatch to or accept a window that is being torn down.
    set_event_pump(nullptr);
    set_window_procedure(nullptr, nullptr);
    live_window = nullptr;
    release(*window);
    delete window;
    return true;
}

bool ShowWindow(Window* window, int command)
{
    if (!live(window)) {
        return false;
    }
    const bool was_visible = window->visible;
    if (detail::display_lost()) {
        return was_visible;
    }
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(window->sdl);
        window->visible = false;
        break;
    // A minimised window still counts as visible, so restoring it later is not a change from
    // hidden to shown.
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        SDL_ShowWindow(window->sdl);
        SDL_MinimizeWindow(window->sdl);
        window->visible = true;
        break;
    case SW_RESTORE:
        SDL_ShowWindow(window->sdl);
        SDL_RestoreWindow(window->sdl);
        window->visible = true;
        break;
    default:
        SDL_ShowWindow(window->sdl);
        window->visible = true;
        break;
    }
    // Only the step from hidden to visible marks the window for painting and brings up message
    // boxes that were waiting for it.
    if (window->visible && !was_visible) {
        detail::invalidate(*window);
        detail::show_pending_message_boxes();
    }
    return was_visible;
}

// Does not go through live(), so asking about a null or old handle leaves the last error as it
// was.
bool IsWindowVisible(const Window* window) { return window != nullptr && window == live_window && window->visible; }

bool UpdateWindow(Window* window)
{
    if (!live(window)) {
        return false;
    }
    if (window->visible && window->invalid) {
        // Cleared first, as the message sent here stands in for the one the pump would post. The
        // invalid flag stays until the procedure validates the area.
        window->paint_pending = false;
        SendMessage(window, WM_PAINT, 0, 0);
    }
    // The procedure may have destroyed the window by now, so the pointer is not used from here on.
    if (!detail::display_lost()) {
        PresentScreen();
    }
    return true;
}

bool InvalidateRect(Window* window, const WindowRect*, bool)
{
    if (!live(window)) {
        return false;
    }
    // The rectangle is ignored: the whole client area is marked, even for a small one.
    detail::invalidate(*window);
    return true;
}

bool ValidateRect(Window* window, const WindowRect* rect)
{
    if (!live(window)) {
        return false;
    }
    WindowRect client;
    GetClientRect(window, client);
    // For a 640 x 480 client area, (-5, 0, 640, 480) covers it and clears the marks, while (0, 0,
    // 639, 480) changes nothing yet still returns true.
    if (rect == nullptr || (rect->left <= 0 && rect->top <= 0 && rect->right >= client.right && rect->bottom >= client.bottom)) {
        window->invalid = false;
        window->paint_pending = false;
    }
    return true;
}

bool GetClientRect(Window* window, WindowRect& out)
{
    if (!live(window)) {
        return false;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window->sdl, &width, &height);
    out = {0, 0, width, height};
    return true;
}

bool GetWindowRect(Window* window, WindowRect& out)
{
    if (!live(window)) {
        return false;
    }
    out = window->rect;
    return true;
}

std::uint32_t GetWindowLong(Window* window, int index)
{
    SetLastError(ERROR_SUCCESS);
    if (!live(window)) {
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return window->style | (window->visible ? WS_VISIBLE : 0);
    case GWL_EXSTYLE:
        return window->ex_style;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

std::uint32_t SetWindowLong(Window* window, int index, std::uint32_t value)
{
    // Also checks the handle and the index, so past the error test the index can only be GWL_STYLE
    // or GWL_EXSTYLE.
    const std::uint32_t previous = GetWindowLong(window, index);
    if (GetLastError() != ERROR_SUCCESS) {
        return 0;
    }
    if (index == GWL_STYLE) {
        window->style = value & ~WS_VISIBLE;
    } else {
        window->ex_style = value;
    }
    return previous;
}

bool SetWindowPos(Window* window, Window* insert_after, int x, int y, int width, int height, std::uint32_t flags)
{
    if (!live(window)) {
        return false;
    }
    WindowRect& rect = window->rect;
    if ((flags & SWP_NOMOVE) == 0) {
        // The right-hand side is built in full from the old rectangle before it is assigned, so
        // the size survives: (10, 10, 110, 60) moved to (200, 300) becomes (200, 300, 300, 350).
        rect = {x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
    }
    if ((flags & SWP_NOSIZE) == 0) {
        // Measured from the left and top just set, so the move has to come before the resize.
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    // Runs whatever the flags say, so a call with both SWP_NOMOVE and SWP_NOSIZE still applies a
    // style changed by SetWindowLong.
    detail::apply_frame(*window);
    // Hiding wins when both flags are given.
    if ((flags & SWP_HIDEWINDOW) != 0) {
        ShowWindow(window, SW_HIDE);
    } else if ((flags & SWP_SHOWWINDOW) != 0) {
        ShowWindow(window, SW_SHOW);
    }
    // HWND_TOP is null, so a null insert_after raises the window unless SWP_NOZORDER is set.
    // Tested after the show above, so a window shown by this very call is raised too.
    if ((flags & SWP_NOZORDER) == 0 && insert_after == HWND_TOP && window->visible && !detail::display_lost()) {
        SDL_RaiseWindow(window->sdl);
    }
    return true;
}

LRESULT SendMessage(Window* window, std::uint32_t message, WPARAM wparam, LPARAM lparam)
{
    if (!live(window) || window->procedure == nullptr) {
        return 0;
    }
    return window->procedure(window, message, wparam, lparam);
}

LRESULT DefWindowProc(Window* window, std::uint32_t message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_PAINT:
        // Without this the area would stay marked, and every UpdateWindow on a visible window
        // would send WM_PAINT again.
        ValidateRect(window, nullptr);
        break;
    case WM_CLOSE:
        // The window is deleted when this returns, so a procedure that passes WM_CLOSE on must not
        // use its handle afterwards.
        DestroyWindow(window);
        break;
    default:
        break;
    }
    return 0;
}

std::uint32_t sdl_window_id_for_testing(const Window* window) { return live(window) ? window->sdl_id : 0; }

namespace detail {

Window* main_window() { return live_window; }

// ValidateRect clears the first two flags but not needs_present, so a window that has been
// validated still gets its picture presented.
void invalidate(Window& window)
{
    window.invalid = true;
    window.paint_pending = true;
    window.needs_present = true;
}

// Returns false only when full screen was wanted and refused; a lost display counts as accepted,
// as there is nothing left to apply.
bool apply_frame(Window& window)
{
    if (display_lost()) {
        return true;
    }
    const bool resizable = (window.style & WS_THICKFRAME) != 0;
    bool accepted = true;
    if (covers_screen(window)) {
        const SDL_Rect whole{0, 0, window.rect.right, window.rect.bottom};
        const std::optional<HeldMode> held = held_display_mode();
        SDL_DisplayMode desktop{};
        // True when the window already fits the desktop's own mode, either because no mode is held
        // or because the held one has the desktop's size. Otherwise a real mode change is needed,
        // even without a window manager.
        const bool desktop_size = !held || (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w == whole.w &&
                                            desktop.h == whole.h);
        if (desktop_size && !window_manager_running()) {
            // Nobody would act on SDL's full-screen request (SDL waits 100 ms for it in vain),
            // and a window over the whole screen in its own mode is all full screen means here.
            SDL_SetWindowFullscreen(window.sdl, 0);
            place(window, whole, false, resizable);
            window.full_screen = true;
            invalidate(window);
            return true;
        }
        // Placed first, so that leaving full screen later finds the window where it was asked to be.
        if ((SDL_GetWindowFlags(window.sdl) & SDL_WINDOW_FULLSCREEN) == 0) {
            place(window, whole, false, resizable);
        }
        int result = 0;
        if (held) {
            SDL_DisplayMode mode{held->sdl_format, static_cast<int>(held->mode.width),
                                 static_cast<int>(held->mode.height), held->refresh_rate, nullptr};
            result = SDL_SetWindowDisplayMode(window.sdl, &mode);
            // SDL puts the closest mode it has in place of one it lacks; that is a refusal.
            SDL_DisplayMode chosen;
            // If 640 x 480 was asked for and SDL settled on 800 x 600, the result becomes -1 and
            // the borderless path below is taken.
            if (result == 0 && (SDL_GetWindowDisplayMode(window.sdl, &chosen) != 0 || chosen.w != mode.w || chosen.h != mode.h)) {
                result = -1;
            }
            if (result == 0) {
                result = SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN);
            }
        } else {
            // With no held mode the desktop's mode stays as it is, and the window merely fills the
            // screen.
            result = SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        if (result == 0) {
            window.full_screen = true;
            invalidate(window);
            return true;
        }
        accepted = false;  // shown as a borderless window over the same rectangle instead
    }
    // Full screen is left before placing, so that the size and position apply to the ordinary
    // window. After a refusal the style has no caption, so client_area returns the whole screen
    // rectangle and the window covers it without borders.
    SDL_SetWindowFullscreen(window.sdl, 0);
    place(window, client_area(window.style, window.rect), has_caption(window.style), resizable);
    window.full_screen = false;
    invalidate(window);
    return accepted;
}

// Having no window counts as success, since there is no frame that could be refused.
bool refresh_window_frame() { return live_window == nullptr || apply_frame(*live_window); }

} // namespace detail
} // namespace shell
