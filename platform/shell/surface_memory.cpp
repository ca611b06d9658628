// SDL's window surface as the memory presents draw into: the whole window in one band (fewer
// only when a test asks), put on the display with SDL_UpdateWindowSurfaceRects.
#include "platform/shell/pixel_memory.h"
#include "platform/shell/window_memory.h"

#include <SDL.h>

#include <algorithm>

namespace shell {
namespace {

// Zero or less means one band over the whole window. A change takes effect at the next begin,
// which works out rows_ from it.
int band_rows_for_testing = 0;

bool plain_format(std::uint32_t format)
{
    // The screen's 0xAARRGGBB words are laid out like both; alpha is not used.
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

// Serves one present at a time, in the order begin, band and show as needed, then end. In a plain
// layout band hands out the surface's own pixels and show merely notes the rectangle. In another
// layout band hands out converted_, and show also converts the shown rectangle into the surface.
// The display itself changes in end.
class SurfaceMemory final : public WindowMemory {
public:
    explicit SurfaceMemory(SDL_Window* window) : window_(window) {}

    bool begin(int width, int height) override
    {
        // Asked for at each begin, because SDL replaces the surface when the window's size changes
        // and the old pointer is then dead. A surface that doesn't match the caller's size is
        // refused before anything is locked.
        surface_ = SDL_GetWindowSurface(window_);
        if (surface_ == nullptr || surface_->w != width || surface_->h != height || width <= 0 || height <= 0) {
            return false;
        }
        if (surface_->pixels != known_pixels_) {
            // A new surface: its pages go in place at once rather than one trap at a time.
            known_pixels_ = surface_->pixels;
            place_pages(surface_->pixels, static_cast<std::size_t>(surface_->pitch) * static_cast<std::size_t>(height));
        }
        plain_ = plain_format(surface_->format->format);
        if (!plain_) {
            const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
            // Grows but never shrinks, so a smaller window reuses the larger block. A failed
            // allocation records 0 bytes, so the next begin tries again.
            if (converted_ == nullptr || converted_bytes_ < bytes) {
                converted_ = allocate_pixel_memory(bytes);
                converted_bytes_ = converted_ == nullptr ? 0 : bytes;
            }
            if (converted_ == nullptr) {
                return false;
            }
        }
        rows_ = band_rows_for_testing > 0 ? std::min(band_rows_for_testing, height) : height;
        shown_.clear();
        // The last step, so a begin that returns false leaves no lock behind and needs no end.
        return SDL_MUSTLOCK(surface_) == 0 || SDL_LockSurface(surface_) == 0;
    }

    int band_rows() const override { return rows_; }

    WindowBand band(int top, int rows) override
    {
        // SDL's pitch is in bytes and may include padding, while the stride is in pixels: a pitch
        // of 2560 gives 640. With that stride a band at top 100 starts at pixel 64000. The last
        // value handed over counts the pixels from there to the end of the whole window, not just
        // of this band.
        const int stride = plain_ ? surface_->pitch / 4 : surface_->w;
        std::uint32_t* base = plain_ ? static_cast<std::uint32_t*>(surface_->pixels) : converted_.get();
        const std::size_t first = static_cast<std::size_t>(top) * static_cast<std::size_t>(stride);
        const std::size_t all = static_cast<std::size_t>(surface_->h) * static_cast<std::size_t>(stride);
        return WindowBand{base + first, stride, top, rows, all - first};
    }

    void show(const ScreenArea& area) override
    {
        // The clip keeps the conversion below inside both buffers, and end relies on it too.
        const ScreenArea clipped = common(area, ScreenArea{0, 0, surface_->w, surface_->h});
        if (clipped.empty()) {
            return;
        }
        SDL_Rect rect{clipped.left, clipped.top, clipped.right - clipped.left, clipped.bottom - clipped.top};
        if (!plain_) {
            // The source offset counts 4-byte pixels in rows of exactly surface_->w. The target
            // offset counts bytes, with the surface's own pitch and pixel size.
            const std::uint32_t* from =
                converted_.get() + static_cast<std::size_t>(rect.y) * static_cast<std::size_t>(surface_->w) + static_cast<std::size_t>(rect.x);
            auto* to = static_cast<std::uint8_t*>(surface_->pixels) + static_cast<std::ptrdiff_t>(rect.y) * surface_->pitch +
                       static_cast<std::ptrdiff_t>(rect.x) * surface_->format->BytesPerPixel;
            SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_ARGB8888, from, surface_->w * 4, surface_->format->format, to,
                              surface_->pitch);
        }
        shown_.push_back(rect);
    }

    void end() override
    {
        if (SDL_MUSTLOCK(surface_)) {
            SDL_UnlockSurface(surface_);
        }
        // The rectangles are clipped to the surface, so one with its full width and height must
        // also start at 0, 0. With nothing shown, the display is left as it is.
        if (shown_.size() == 1 && shown_.front().w == surface_->w && shown_.front().h == surface_->h) {
            SDL_UpdateWindowSurface(window_);
        } else if (!shown_.empty()) {
            SDL_UpdateWindowSurfaceRects(window_, shown_.data(), static_cast<int>(shown_.size()));
        }
        shown_.clear();
    }

    bool read(std::vector<std::uint32_t>& argb, int& width, int& height) override
    {
        // Fetches the surface itself, so it doesn't depend on an earlier begin. The result is
        // packed, with no padding between rows, whatever the surface's pitch.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) {
            return false;
        }
        width = surface->w;
        height = surface->h;
        argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        return SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch, SDL_PIXELFORMAT_ARGB8888,
                                 argb.data(), width * 4) == 0;
    }

private:
    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    // The pixel address last handed to place_pages, so an unchanged surface is not prepared again
    // for each present.
    void* known_pixels_ = nullptr;
    bool plain_ = true;
    int rows_ = 0;
    // A surface in another layout: the window drawn here, converted into it where shown.
    PixelMemory converted_;
    // The size of the allocation, which can exceed what the present window needs.
    std::size_t converted_bytes_ = 0;
    std::vector<SDL_Rect> shown_;  // kept for its memory
};

} // namespace

std::unique_ptr<WindowMemory> make_surface_memory(SDL_Window* window)
{
    // Creates the surface as a trial; null tells the caller that SDL can't provide one for this
    // window.
    if (SDL_GetWindowSurface(window) == nullptr) {
        return nullptr;
    }
    return std::make_unique<SurfaceMemory>(window);
}

void set_surface_band_rows_for_testing(int rows) { band_rows_for_testing = rows; }

} // namespace shell
