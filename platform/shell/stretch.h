// The screen stretched bilinearly onto its place in a window of another size, computed only for
// the window pixels asked for. Every window pixel comes out the same whichever part or band it
// is computed in, so a window drawn in bands, or only where it changed, shows no seam.
#pragma once

#include "platform/shell/placement.h"
#include "platform/shell/screen.h"

#include <cstdint>

namespace shell {

// Source: `width` x `height` 0xAARRGGBB pixels, `stride` pixels per row.
struct StretchSource {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Output: window rows from `top` on, `stride` pixels per row; `pixels` is window row `top`.
struct StretchTarget {
    std::uint32_t* pixels = nullptr;
    int stride = 0;
    int top = 0;
    int rows = 0;
};

// Writes the window pixels of `part` (window coordinates; clipped to `place` and to the
// target's rows) of the whole source stretched onto `place`. Pixels come out opaque.
void stretch_linear(const StretchSource& source, const ScreenPlacement& place, const StretchTarget& target,
                    const ScreenArea& part);

} // namespace shell
