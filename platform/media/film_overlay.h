// A film's overlay (a subtitle, answers, captions): copied in from a bitmap as runs of the
// pixels that show, placed as spans of screen pixels for the picture it lies over, keyed over
// the film there, and drawn from its vector steps in a window larger than the screen. The
// window thread's alone: it takes no lock.
#pragma once

#include "platform/media/media_types.h"
#include "platform/media/screen_rects.h"
#include "platform/media/video_mixing_renderer.h"
#include "platform/shell/screen.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gfx {
struct WindowsBitmap;
}
namespace shell {
class ScaledDrawing;
}

namespace media::detail {

class FilmOverlay {
public:
    // Takes the bitmap's overlay, or drops it (VMR9AlphaBitmap_Disable); E_INVALIDARG for a
    // bitmap no overlay can be taken from.
    HRESULT take(const VMR9AlphaBitmap& bitmap);
    // Places the overlay over the picture, unless it is placed there already.
    void place_over(const RECT& picture)
    {
        if (!placed_valid_ || !same(placed_for_, picture)) {
            place_overlay(picture);
        }
    }
    // The picture moved or changed shape: placed anew when next drawn.
    void forget_placement() { placed_valid_ = false; }
    // Keys the placed overlay over the screen's pixels.
    void paint(std::uint32_t* pixels) const;
    // In a window larger than the screen: draws the overlay placed over `picture` over the
    // band from the vector steps it was drawn with, at the window's resolution; false when it
    // has none that stand for its pixels, and its pixels are to come from the screen.
    bool draw_at_scale(const shell::PresentTarget& target, const RECT& picture) const;
    // The screen rows its placed pixels lie on, [first_row, last_row]; none when placed_nothing.
    bool placed_nothing() const { return spans_.empty(); }
    int first_row() const { return spans_.front().y; }
    int last_row() const { return spans_.back().y; }
    // The screen area of its placed pixels.
    shell::ScreenArea placed_area() const;
    // Totals since creation: pixels copied in from bitmaps, and screen pixels scanned to place it.
    std::uint64_t pixels_copied() const { return overlay_copied_; }
    std::uint64_t pixels_placed() const { return overlay_placed_; }

private:
    struct Span {
        int y;
        int x;
        int count;
        std::size_t first;  // index into placed_pixels_
    };

    RECT overlay_area(const RECT& picture) const;
    // Scans screen row y from left to right, appending the overlay's unkeyed runs.
    void place_row(const RECT& area, int y, int left, int right, std::vector<Span>& spans,
                   std::vector<std::uint32_t>& pixels);
    void place_overlay(const RECT& picture);
    // Places again only the screen pixels fed by a changed part of the overlay (overlay pixels).
    void place_overlay_part(const RECT& part);
    // The same with VMR9AlphaBitmap_ShadeColorKey: its pixels dim the film instead.
    void paint_shaded(std::uint32_t* pixels) const;
    // Copies the `part` (overlay pixels) of the overlay at `from` in `source`, keeping only
    // the pixels that show (all of them when not keyed).
    void copy_overlay(const gfx::WindowsBitmap& source, const RECT& from, const RECT& part, bool keyed, std::uint32_t key);
    // How an overlay is keyed, blended and placed, as a bitmap hands it over.
    struct OverlayLook {
        bool keyed = false;
        std::uint32_t key = 0;  // 0x00RRGGBB
        float alpha = 1.0f;
        bool shaded = false;
        std::uint32_t shade_key = 0;  // 0x00RRGGBB
        std::uint32_t shade = 256;
        NormalizedRect dest{};
    };
    static OverlayLook look_of(const VMR9AlphaBitmap& bitmap);
    // Whether a bitmap of that size and look changes only part of the overlay held.
    bool changes_part_of_held(int width, int height, const OverlayLook& look) const;
    void hold_look(const OverlayLook& look);

    // The overlay as handed over, as runs of the pixels that show (a subtitle is a small part
    // of its bitmap), and where it lands for the current placement.
    struct Run {
        int x;
        int count;
        std::size_t first;  // index into overlay_pixels_
    };
    bool overlay_on_ = false;
    int overlay_width_ = 0;
    int overlay_height_ = 0;
    std::vector<Run> overlay_runs_;            // row by row, left to right
    std::vector<std::size_t> overlay_rows_;    // row y's runs: [overlay_rows_[y], overlay_rows_[y + 1])
    std::vector<std::uint32_t> overlay_pixels_;
    std::vector<Run> spare_runs_;  // the next copy, kept for their memory
    std::vector<std::size_t> spare_rows_;
    std::vector<std::uint32_t> spare_overlay_pixels_;
    bool overlay_keyed_ = false;
    std::uint32_t overlay_key_ = 0;  // 0x00RRGGBB
    float overlay_alpha_ = 1.0f;
    bool overlay_shaded_ = false;
    std::uint32_t overlay_shade_key_ = 0;  // 0x00RRGGBB
    std::uint32_t overlay_shade_ = 256;    // the video's light kept under it, of 256
    NormalizedRect overlay_dest_{};
    // The overlay's vector steps, in bitmap pixels from (overlay_origin_x_, overlay_origin_y_).
    std::shared_ptr<const shell::ScaledDrawing> overlay_drawing_;
    int overlay_origin_x_ = 0;
    int overlay_origin_y_ = 0;
    bool placed_valid_ = false;
    RECT placed_for_{};
    std::vector<Span> spans_;
    std::vector<std::uint32_t> placed_pixels_;
    std::vector<Span> spare_spans_;  // the next placement of a part, kept for their memory
    std::vector<std::uint32_t> spare_pixels_;
    std::uint64_t overlay_copied_ = 0;
    std::uint64_t overlay_placed_ = 0;
};

} // namespace media::detail
