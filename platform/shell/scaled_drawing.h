// A drawing kept beside an overlay's pixels as the vector steps that made them (text outlines
// with their pen and fill, boxes), so that a window larger than the screen can draw it at its
// own resolution instead of stretching the screen's pixels. Made by the drawing layer, held by
// the video renderer, drawn by it into a band being presented; window thread only.
#pragma once

#include "platform/shell/screen.h"

#include <cstdint>

namespace shell {

class ScaledDrawing {
public:
    struct Placement {
        // Window pixel = origin + drawing pixel x scale.
        double origin_x = 0.0;
        double origin_y = 0.0;
        double scale_x = 1.0;
        double scale_y = 1.0;
        ScreenArea clip;  // window pixels drawn at most
        // Boxes of this colour (0x00RRGGBB) dim what lies under them, keeping `shade_kept` of it.
        bool shaded = false;
        std::uint32_t shade_key = 0;
        float shade_kept = 1.0f;
    };
    // Whether every step drawn on the bitmap was kept (black all around being see-through);
    // when not, the drawing cannot stand for the pixels.
    virtual bool complete() const = 0;
    // Draws the steps over the band's pixels, as the overlay keyed over them.
    virtual void draw(const PresentTarget& band, const Placement& placement) const = 0;
    virtual ~ScaledDrawing() = default;
};

} // namespace shell
