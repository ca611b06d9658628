// Putting the screen frame buffer in the window, band by band through the window's memory
// (window_memory.h): each band of window rows is drawn, then shown, before the next. Only what
// changed is drawn; copied when the window shows the screen at its own size, else stretched. A
// film is converted by its source straight into the band rather than taken from the screen,
// which gets it only when its pixels are next asked for (Screen::defer); what was drawn over
// the film (its overlay) comes from the screen over it in the same band, so a film and its
// overlay always reach the display together.
#include "platform/shell/film_route.h"
#include "platform/shell/placement.h"
#include "platform/shell/screen.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/stretch.h"
#include "platform/shell/trace.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace shell {
namespace {

// The window rows of a band, as an area as wide as the window.
ScreenArea band_area(const PresentTarget& band) { return ScreenArea{0, band.top, band.width, band.top + band.rows}; }

void fill_black(const PresentTarget& band, const ScreenArea& area)
{
    const ScreenArea a = common(area, band_area(band));
    for (int y = a.top; y < a.bottom; ++y) {
        std::uint32_t* row = band.pixels + static_cast<std::ptrdiff_t>(y - band.top) * band.stride;
        std::fill(row + a.left, row + a.right, 0xFF000000u);
    }
}

// The screen area, a pixel wider each way when stretched: a stretched pixel mixes its
// neighbours, so the window pixels a change reaches lie a little outside its own.
ScreenArea reach(const PresentTarget& band, const ScreenArea& area)
{
    if (area.empty() || (band.placed_width == screen_width && band.placed_height == screen_height)) {
        return area;
    }
    return common(ScreenArea{area.left - 1, area.top - 1, area.right + 1, area.bottom + 1}, ScreenArea{0, 0, screen_width, screen_height});
}

// The screen area onto the window pixels of the band it covers: copied when the window shows
// the screen at its own size, else stretched.
void show_area(const PresentTarget& band, const ScreenArea& area)
{
    if (area.empty()) {
        return;
    }
    const std::uint32_t* from = Screen::instance().present_pixels();
    if (band.placed_width == screen_width && band.placed_height == screen_height) {
        const int top = std::max(area.top, band.top - band.y);
        const int bottom = std::min(area.bottom, band.top + band.rows - band.y);
        const std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * 4;
        for (int row = top; row < bottom; ++row) {
            std::memcpy(band.pixels + static_cast<std::ptrdiff_t>(band.y + row - band.top) * band.stride + band.x + area.left,
                        from + static_cast<std::ptrdiff_t>(row) * screen_width + area.left, bytes);
        }
        return;
    }
    stretch_linear(StretchSource{from, screen_width, screen_height, screen_width},
                   ScreenPlacement{band.x, band.y, band.placed_width, band.placed_height},
                   StretchTarget{band.pixels, band.stride, band.top, band.rows}, window_area(band, area));
}

// One present's plan, the same for every band.
struct Plan {
    bool whole = false;         // everything, bars included, from the screen
    ScreenArea changed;         // else: what changed (screen pixels), reach included
    const Screen::Film* film = nullptr;  // a film its source puts into the window itself
    bool film_failed = false;   // its source could not; the screen holds it now
};

// What changed around the film: above, below, left and right of it.
void show_around(const PresentTarget& band, const ScreenArea& c, const ScreenArea& f)
{
    show_area(band, ScreenArea{c.left, c.top, c.right, std::min(c.bottom, f.top)});
    show_area(band, ScreenArea{c.left, std::max(c.top, f.bottom), c.right, c.bottom});
    show_area(band, ScreenArea{c.left, std::max(c.top, f.top), std::min(c.right, f.left), std::min(c.bottom, f.bottom)});
    show_area(band, ScreenArea{std::max(c.left, f.right), std::max(c.top, f.top), c.right, std::min(c.bottom, f.bottom)});
}

// Draws the band and puts what it drew on the display.
void present_band(WindowMemory& memory, const PresentTarget& band, Plan& plan)
{
    const ScreenArea rows = band_area(band);
    if (plan.whole) {
        const ScreenArea placed{band.x, band.y, band.x + band.placed_width, band.y + band.placed_height};
        fill_black(band, ScreenArea{0, 0, band.width, placed.top});
        fill_black(band, ScreenArea{0, placed.bottom, band.width, band.height});
        fill_black(band, ScreenArea{0, placed.top, placed.left, placed.bottom});
        fill_black(band, ScreenArea{placed.right, placed.top, band.width, placed.bottom});
        show_area(band, ScreenArea{0, 0, screen_width, screen_height});
        memory.show(rows);
        return;
    }
    if (plan.film == nullptr || plan.film_failed) {
        show_area(band, plan.changed);
        memory.show(common(window_area(band, plan.changed), rows));
        return;
    }
    const ScreenArea f = plan.film->area;
    const ScreenArea film_window = common(window_area(band, f), rows);
    ScreenArea over;
    if (film_window.empty()) {
        // The film lies outside this band; only what changed around it is here.
    } else if (plan.film->source->present_film(band, over)) {
        // The overlay is keyed over the film: the screen holds the two together.
        show_area(band, common(reach(band, over), f));
        show_area(band, common(reach(band, plan.film->drawn_over), f));
    } else {
        plan.film_failed = true;
        Screen::instance().settle();  // the film comes from the screen after all
        show_area(band, f);
    }
    show_around(band, plan.changed, f);
    // The film's area is marked changed with it, so one put mostly covers both.
    const ScreenArea changed_window = common(window_area(band, plan.changed), rows);
    memory.show(changed_window);
    if (!film_window.empty() && bounds(changed_window, film_window) != changed_window) {
        memory.show(film_window);
    }
}

// The one film whose source puts it into the window itself, when the presenter asks for it
// (film_route.h); null when all comes from the screen.
const Screen::Film* film_from_source(const Screen& screen, const std::vector<Screen::Film>& films, bool whole)
{
    const bool other_films = films.size() != 1 || !screen.deferred_at_most(films.front().source);
    return presenter_asks_source({.whole_present = whole, .other_films = other_films}) ? &films.front() : nullptr;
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
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window->sdl, &width, &height);
    if (width <= 0 || height <= 0 || window->memory == nullptr) {
        return;
    }
    const bool resized = width != window->presented_width || height != window->presented_height;
    ScreenArea changed;
    const bool any = screen.take_changed(&changed);
    static std::vector<Screen::Film> films;  // kept for its memory
    screen.take_films(films);
    const TraceFrame frame_note = trace().take_frame();
    if (!any && !resized && !window->needs_present) {
        return;
    }
    if (!window->memory->begin(width, height)) {
        // The server's shared memory ran out, say: SDL's own surface is the way left.
        window->memory = make_surface_memory(window->sdl);
        if (window->memory == nullptr || !window->memory->begin(width, height)) {
            return;
        }
    }
    WindowMemory& memory = *window->memory;
    const ScreenPlacement placement = place_screen(width, height);
    Plan plan;
    plan.whole = resized || window->needs_present;
    plan.film = film_from_source(screen, films, plan.whole);
    if (plan.film == nullptr) {
        screen.settle();  // all that follows reads the screen alone
    }
    PresentTarget band{nullptr, 0, width, height, 0, 0, 0, placement.x, placement.y, placement.width, placement.height};
    plan.changed = plan.whole ? ScreenArea{} : reach(band, changed);
    // The window rows this present touches; bands outside them are not drawn at all.
    ScreenArea touched = band_area(PresentTarget{nullptr, 0, width, height, 0, height});
    if (!plan.whole) {
        touched = window_area(band, plan.film != nullptr ? bounds(plan.changed, plan.film->area) : plan.changed);
    }
    const int step = std::max(1, memory.band_rows());
    for (int top = std::max(0, touched.top); top < std::min(height, touched.bottom); top += step) {
        const WindowBand rows = memory.band(top, std::min(step, height - top));
        band.pixels = rows.pixels;
        band.stride = rows.stride;
        band.top = rows.top;
        band.rows = rows.rows;
        band.writable = rows.writable;
        present_band(memory, band, plan);
    }
    memory.end();
    trace().present(frame_note);
    window->presented_width = width;
    window->presented_height = height;
    window->needs_present = false;
}

namespace detail {

void show_window_picture(Window& window, const std::uint32_t* argb, int width, int height)
{
    if (display_lost() || window.memory == nullptr || !window.memory->begin(width, height)) {
        return;
    }
    const int step = std::max(1, window.memory->band_rows());
    for (int top = 0; top < height; top += step) {
        const WindowBand band = window.memory->band(top, std::min(step, height - top));
        for (int y = 0; y < band.rows; ++y) {
            std::memcpy(band.pixels + static_cast<std::ptrdiff_t>(y) * band.stride, argb + static_cast<std::ptrdiff_t>(top + y) * width,
                        static_cast<std::size_t>(width) * 4);
        }
        window.memory->show(ScreenArea{0, top, width, top + band.rows});
    }
    window.memory->end();
}

} // namespace detail

bool read_presented_pixels_for_testing(std::vector<std::uint32_t>& argb, int& width, int& height)
{
    Window* window = detail::main_window();
    return window != nullptr && window->memory != nullptr && window->memory->read(argb, width, height);
}

} // namespace shell
