// Rectangles in screen pixels, as the renderer places a film and its overlay.
#pragma once

#include "platform/media/media_types.h"
#include "platform/shell/screen.h"

#include <algorithm>
#include <cstdint>

namespace media::detail {

// Half-open rectangle arithmetic on which the placing and clipping of a film rest: the right and
// bottom edges lie outside, so a width is right minus left.
inline bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

inline RECT intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that are disjoint or merely touch would give zero or negative extents; they all
    // become the zero rectangle, so same() finds such results equal.
    if (empty(r)) {
        return RECT{};
    }
    return r;
}

inline bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

constexpr RECT screen_rect{0, 0, shell::screen_width, shell::screen_height};
constexpr std::uint32_t opaque = 0xFF000000u;
constexpr std::uint32_t black = 0xFF000000u;

inline void fill(std::uint32_t* screen, const RECT& area, std::uint32_t colour)
{
    RECT r = intersect(area, screen_rect);
    // Clipped to the screen first, so no row or column outside its buffer is written.
    for (int y = r.top; y < r.bottom; ++y) {
        std::fill(screen + y * shell::screen_width + r.left, screen + y * shell::screen_width + r.right, colour);
    }
}

} // namespace media::detail
