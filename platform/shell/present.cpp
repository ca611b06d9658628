// Putting the screen frame buffer in the window: straight into the window's own surface (the
// memory the display shows from). Only what changed is copied when the window shows the screen
// at its own size, and only what changed is stretched in a window of another size. A film is
// converted by its source straight into the window rather than taken from the screen, which
// gets it only when its pixels are next asked for (Screen::defer); what was drawn over the film
// (its overlay) comes from the screen over it in the same present.
#include "platform/shell/pixel_memory.h"
#include "platform/shell/placement.h"
#include "platform/shell/screen.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/trace.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace shell {
namespace {

bool plain_copy_format(std::uint32_t format)
{
    // The screen's 0xAARRGGBB words are laid out like both; alpha is not used.
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

// The screen as an SDL surface over its own pixels, for blits that convert or scale; in the
// window's format when the layouts agree, since SDL's stretch wants the same on both sides.
SDL_Surface* screen_surface(std::uint32_t window_format)
{
    const std::uint32_t format = plain_copy_format(window_format) ? window_format : std::uint32_t{SDL_PIXELFORMAT_ARGB8888};
    static SDL_Surface* surface = nullptr;
    if (surface == nullptr || surface->format->format != format) {
        SDL_FreeSurface(surface);
        surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(Screen::instance().present_pixels()), screen_width, screen_height, 32,
                                                     Screen::stride_bytes(), format);
    }
    return surface;
}

void copy_area(SDL_Surface* target, int x, int y, const ScreenArea& area)
{
    if (area.empty()) {
        return;
    }
    const std::uint32_t* from = Screen::instance().present_pixels();
    auto* to = static_cast<std::uint8_t*>(target->pixels);
    const std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * 4;
    for (int row = area.top; row < area.bottom; ++row) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y + row) * target->pitch + static_cast<std::ptrdiff_t>(x + area.left) * 4,
                    from + static_cast<std::ptrdiff_t>(row) * screen_width + area.left, bytes);
    }
}

// The screen area stretched bilinearly onto the window pixels it covers.
void stretch_area(SDL_Surface* screen, SDL_Surface* target, const PresentTarget& place, const ScreenArea& area)
{
    if (area.empty()) {
        return;
    }
    const ScreenArea to = window_area(place, area);
    if (to.empty()) {
        return;
    }
    SDL_Rect from_rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
    SDL_Rect to_rect{to.left, to.top, to.right - to.left, to.bottom - to.top};
    SDL_SoftStretchLinear(screen, &from_rect, target, &to_rect);
}

// The screen area onto the window pixels it covers: copied when the window shows the screen at
// its own size, else stretched.
void show_area(SDL_Surface* screen, SDL_Surface* target, const PresentTarget& place, const ScreenArea& area)
{
    if (place.placed_width == screen_width && place.placed_height == screen_height) {
        copy_area(target, place.x, place.y, area);
    } else {
        stretch_area(screen, target, place, area);
    }
}

// What changed: the film from its source when one was drawn (and only one), what lies around it
// and what was drawn over it from the screen. Returns the window area shown.
ScreenArea present_changed(SDL_Surface* screen, SDL_Surface* target, const PresentTarget& place, const ScreenArea& changed,
                           const std::vector<Screen::Film>& films)
{
    if (films.size() != 1) {
        show_area(screen, target, place, changed);
        return window_area(place, changed);
    }
    const Screen::Film& film = films.front();
    const ScreenArea f = film.area;
    const ScreenArea c = changed;
    // The changed area around the film: above, below, left and right of it.
    show_area(screen, target, place, ScreenArea{c.left, c.top, c.right, std::min(c.bottom, f.top)});
    show_area(screen, target, place, ScreenArea{c.left, std::max(c.top, f.bottom), c.right, c.bottom});
    show_area(screen, target, place, ScreenArea{c.left, std::max(c.top, f.top), std::min(c.right, f.left), std::min(c.bottom, f.bottom)});
    show_area(screen, target, place, ScreenArea{std::max(c.left, f.right), std::max(c.top, f.top), c.right, std::min(c.bottom, f.bottom)});
    ScreenArea over;
    if (film.source->present_film(place, over)) {
        // The overlay, a pixel wider each way so the stretch's edge falls on plain film.
        const ScreenArea wider{over.left - 1, over.top - 1, over.right + 1, over.bottom + 1};
        show_area(screen, target, place, common(wider, f));
        show_area(screen, target, place, common(film.drawn_over, f));
    } else {
        Screen::instance().settle();  // the film comes from the screen after all
        show_area(screen, target, place, f);
    }
    return window_area(place, bounds(c, f));
}

} // namespace

void PresentScreen()
{
    Screen& screen = Screen::instance();
    // Frames that fell due are drawn here, on the window thread, right before they are shown.
    screen.draw_sources();
    Window* window = detail::main_window();
    if (detail::display_lost()) {
        return;  // no SDL video call may wait on a server that went away
    }
    if (window == nullptr || !window->visible || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0) {
        return;  // the screen keeps its changes until there is somewhere to show them
    }
    SDL_Surface* target = SDL_GetWindowSurface(window->sdl);
    if (target == nullptr || target->w <= 0 || target->h <= 0) {
        return;
    }
    const int width = target->w;
    const int height = target->h;
    const bool resized = width != window->presented_width || height != window->presented_height;
    ScreenArea changed;
    const bool any = screen.take_changed(&changed);
    static std::vector<Screen::Film> films;  // kept for its memory
    screen.take_films(films);
    const TraceFrame frame_note = trace().take_frame();
    if (!any && !resized && !window->needs_present) {
        return;
    }
    if (resized) {
        // A new surface: its pages go in place at once rather than one trap at a time below.
        place_pages(target->pixels, static_cast<std::size_t>(target->pitch) * static_cast<std::size_t>(height));
    }
    const ScreenPlacement placement = place_screen(width, height);
    const bool whole = resized || window->needs_present;
    const bool same_size = placement.width == screen_width && placement.height == screen_height;
    const bool plain = plain_copy_format(target->format->format);
    if (SDL_MUSTLOCK(target)) {
        SDL_LockSurface(target);
    }
    if (whole && (placement.width != width || placement.height != height)) {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    }
    const ScreenArea area = whole ? ScreenArea{0, 0, screen_width, screen_height} : changed;
    SDL_Rect shown{placement.x, placement.y, placement.width, placement.height};
    const bool from_source = plain && !whole;
    if (!from_source || films.size() != 1 || !screen.deferred_at_most(films.front().source)) {
        screen.settle();  // all that follows reads the screen alone
    }
    if (from_source) {
        const PresentTarget place{static_cast<std::uint32_t*>(target->pixels), target->pitch / 4, width, height,
                                  placement.x, placement.y, placement.width, placement.height};
        const ScreenArea to = present_changed(screen_surface(target->format->format), target, place, changed, films);
        shown = SDL_Rect{to.left, to.top, to.right - to.left, to.bottom - to.top};
    } else if (same_size && plain) {
        copy_area(target, placement.x, placement.y, area);
        shown = SDL_Rect{placement.x + area.left, placement.y + area.top, area.right - area.left, area.bottom - area.top};
    } else if (same_size) {
        SDL_Rect from{area.left, area.top, area.right - area.left, area.bottom - area.top};
        SDL_Rect to{placement.x + area.left, placement.y + area.top, from.w, from.h};
        SDL_BlitSurface(screen_surface(target->format->format), &from, target, &to);
        shown = to;
    } else {
        SDL_Rect to{placement.x, placement.y, placement.width, placement.height};
        if (plain) {
            SDL_SoftStretchLinear(screen_surface(target->format->format), nullptr, target, &to);
        } else {
            SDL_BlitScaled(screen_surface(target->format->format), nullptr, target, &to);
        }
    }
    if (SDL_MUSTLOCK(target)) {
        SDL_UnlockSurface(target);
    }
    if (whole) {
        SDL_UpdateWindowSurface(window->sdl);
    } else {
        SDL_UpdateWindowSurfaceRects(window->sdl, &shown, 1);
    }
    trace().present(frame_note);
    window->presented_width = width;
    window->presented_height = height;
    window->needs_present = false;
}

bool read_presented_pixels_for_testing(std::vector<std::uint32_t>& argb, int& width, int& height)
{
    Window* window = detail::main_window();
    SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window->sdl) : nullptr;
    if (surface == nullptr) {
        return false;
    }
    width = surface->w;
    height = surface->h;
    argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                             SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) == 0;
}

} // namespace shell
