#include "platform/shell/screen.h"

#include <algorithm>

namespace shell {

Screen& Screen::instance()
{
    static Screen* screen = new Screen();  // never destroyed: media threads may outlive statics
    return *screen;
}

std::uint32_t Screen::pixel(int x, int y)
{
    auto guard = lock();
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) {
        return 0;
    }
    return pixels_[y * screen_width + x];
}

void Screen::fill(std::uint32_t argb)
{
    auto guard = lock();
    std::fill(std::begin(pixels_), std::end(pixels_), argb);
    changed_ = true;
}

} // namespace shell
