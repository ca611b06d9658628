// Where the presenter draws the window's pixels: one band of rows at a time, each band shown on
// the display once it is drawn. Memory that holds the whole window (SDL's window surface) has one
// band; the X11 memory is a strip shared with the server (MIT-SHM) a few megabytes high, so a
// window of any size costs the program no more than the strip.
//
// Window thread only, like everything that presents.
#pragma once

#include "platform/shell/screen.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Window;

namespace shell {

// A band of window rows to draw into.
struct WindowBand {
    std::uint32_t* pixels = nullptr;  // window row `top`, 0xAARRGGBB words (alpha unused)
    int stride = 0;                   // in pixels
    int top = 0;                      // the band's first window row
    int rows = 0;
    std::size_t writable = 0;  // pixels that may be written from `pixels`: at least rows * stride
};

class WindowMemory {
public:
    virtual ~WindowMemory() = default;
    // Ready for a present to a window of this size; false when there is nothing to draw into.
    virtual bool begin(int width, int height) = 0;
    // The most rows a band has in the present begun.
    virtual int band_rows() const = 0;
    // Window rows [top, top + rows), rows at most band_rows(). What the memory held before is
    // not kept: every pixel shown must be drawn in this band.
    virtual WindowBand band(int top, int rows) = 0;
    // Puts a window area drawn in the band last asked for on the display.
    virtual void show(const ScreenArea& area) = 0;
    // The present is drawn: the display gets everything shown.
    virtual void end() = 0;
    // The window as the display holds it, as 0xAARRGGBB; for checks.
    virtual bool read(std::vector<std::uint32_t>& argb, int& width, int& height) = 0;
};

// SDL's window surface: the whole window, one band, updated with SDL_UpdateWindowSurfaceRects.
// A surface in another layout than 0x00RRGGBB gets its bands from memory of its own and
// converts what is shown.
std::unique_ptr<WindowMemory> make_surface_memory(SDL_Window* window);
// A MIT-SHM strip put into the X11 window band by band; null when the window is not on X11,
// the server cannot share memory with the program (a remote display), the window's pixels are
// not 32-bit 0x00RRGGBB words, or the environment variable QM_NO_SHM is set to anything but
// nothing (a way back to SDL's surface on a server that misbehaves).
std::unique_ptr<WindowMemory> make_x11_memory(SDL_Window* window);

// Tests only: the surface memory hands out bands of at most this many rows (0: the whole
// window), so that band-wise presenting can be checked against a whole present.
void set_surface_band_rows_for_testing(int rows);

} // namespace shell
