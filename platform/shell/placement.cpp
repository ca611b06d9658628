/*
 * Fits the screen into an area of another size with whole-number arithmetic, and undoes that fit
 * for single points. area_to_screen works the placement out afresh through place_screen, so both
 * directions agree as long as they get the same area size.
 */
#include "platform/shell/placement.h"

#include "platform/shell/screen.h"

#include <cstdint>

namespace shell {
namespace {

// C++ division truncates towards zero; points left of or above the picture need rounding down
// instead.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The screen pixel under the centre of area pixel `offset` (counted from the picture's edge).
int to_screen(int offset, int picture_size, int screen_size)
{
    // With a picture 2560 wide, offset -1 gives -1280 / 5120, floored to -1; truncation would give
    // 0 and put a point over the bar on the screen.
    return static_cast<int>(floor_div((2 * std::int64_t{offset} + 1) * screen_size, 2 * std::int64_t{picture_size}));
}

} // namespace

ScreenPlacement place_screen(int area_width, int area_height)
{
    if (area_width <= 0 || area_height <= 0) {
        return {};
    }
    const std::int64_t w = area_width;
    const std::int64_t h = area_height;
    ScreenPlacement placement;
    if (w * screen_height <= h * screen_width) {
        // Width decides; bars above and below.
        placement.width = area_width;
        // Adding half the divisor rounds to nearest: width 1000 gives 720640 / 1280 = 563.
        placement.height = static_cast<int>((w * screen_height + screen_width / 2) / screen_width);
        placement.y = (area_height - placement.height) / 2;
    } else {
        placement.height = area_height;
        placement.width = static_cast<int>((h * screen_width + screen_height / 2) / screen_height);
        placement.x = (area_width - placement.width) / 2;
    }
    return placement;
}

ScreenPoint area_to_screen(int area_width, int area_height, int x, int y)
{
    const ScreenPlacement placement = place_screen(area_width, area_height);
    if (placement.width <= 0 || placement.height <= 0) {
        return {x, y};
    }
    return {to_screen(x - placement.x, placement.width, screen_width),
            to_screen(y - placement.y, placement.height, screen_height)};
}

} // namespace shell
