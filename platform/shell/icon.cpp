// The program's icon, drawn here rather than shipped as a picture: a parchment "Q" on an
// ink-blue tile, its tail a golden quill.
#include "platform/results.h"
#include "platform/shell/system.h"
#include "platform/shell/window.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace shell {
namespace {

constexpr int icon_size = 48;
constexpr int samples = 4;  // per axis, for smooth edges

// Channels run from 0 to 255, like the bytes paint unpacks; opacity comes separately, as coverage.
struct Colour {
    double r, g, b;
};

using Shape = std::function<bool(double x, double y)>;

// Straight-alpha "over" of a colour with this coverage.
void paint(std::uint32_t& pixel, Colour colour, double coverage)
{
    // This also keeps out_a above 0, so mix never divides by zero on a transparent pixel.
    if (coverage <= 0.0) {
        return;
    }
    const double dst_a = static_cast<double>(pixel >> 24) / 255.0;
    const Colour dst{static_cast<double>((pixel >> 16) & 0xFF), static_cast<double>((pixel >> 8) & 0xFF),
                     static_cast<double>(pixel & 0xFF)};
    const double out_a = coverage + dst_a * (1.0 - coverage);
    // Dividing by out_a keeps the colour at full strength on an empty pixel: 242 at half coverage
    // gives 121 / 0.5 = 242 with alpha 0.5, so edges do not darken.
    auto mix = [&](double src, double under) { return (src * coverage + under * dst_a * (1.0 - coverage)) / out_a; };
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    pixel = (byte(out_a * 255.0) << 24) | (byte(mix(colour.r, dst.r)) << 16) | (byte(mix(colour.g, dst.g)) << 8) |
            byte(mix(colour.b, dst.b));
}

void fill(Icon& icon, const Shape& shape, Colour colour)
{
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Samples sit at the centres of a 4 x 4 grid, at 0.125, 0.375, 0.625 and 0.875
                    // within the pixel; 8 hits of 16 give a coverage of 0.5.
                    if (shape(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)) {
                        ++hits;
                    }
                }
            }
            paint(icon.pixels[static_cast<std::size_t>(y * icon.width + x)], colour,
                  static_cast<double>(hits) / (samples * samples));
        }
    }
}

// Distance from a point to the segment a-b.
double segment_distance(double x, double y, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    // Clamping t makes points beyond an end measure to that end, which rounds the line's tips. The
    // two ends must differ, or this divides by zero.
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

Icon draw_program_icon()
{
    Icon icon;
    icon.width = icon_size;
    icon.height = icon_size;
    icon.pixels.assign(static_cast<std::size_t>(icon_size * icon_size), 0);

    const Shape tile = [](double x, double y) {
        constexpr double lo = 1.0;
        constexpr double hi = icon_size - 1.0;
        constexpr double radius = 9.0;
        // The nearest point of an inner square from 10 to 38. The corner (1, 1) is about 12.7 from
        // (10, 10), more than the radius of 9, so it is cut away.
        const double cx = std::clamp(x, lo + radius, hi - radius);
        const double cy = std::clamp(y, lo + radius, hi - radius);
        return x >= lo && x <= hi && y >= lo && y <= hi && std::hypot(x - cx, y - cy) <= radius;
    };
    const Shape ring = [](double x, double y) {
        const double r = std::hypot(x - 21.5, y - 21.0);
        return r <= 14.0 && r >= 9.0;
    };
    // The quill lies along the diagonal through the ring's lower right.
    const Shape vane = [](double x, double y) {
        // Turns the axes by 45 degrees: u runs down and to the right, v across it, giving an
        // ellipse 25 pixels long and 7.2 wide.
        const double u = ((x - 33.0) + (y - 34.0)) / std::sqrt(2.0);
        const double v = ((x - 33.0) - (y - 34.0)) / std::sqrt(2.0);
        return (u * u) / (12.5 * 12.5) + (v * v) / (3.6 * 3.6) <= 1.0;
    };
    const Shape shaft = [](double x, double y) { return segment_distance(x, y, 24.0, 25.0, 44.5, 45.5) <= 0.7; };

    // Each fill paints over the ones before it, so the order runs from the background to the shaft
    // on top.
    fill(icon, tile, {31, 53, 80});
    fill(icon, ring, {242, 230, 200});
    fill(icon, vane, {217, 164, 65});
    fill(icon, shaft, {90, 58, 18});
    return icon;
}

} // namespace

const Icon* LoadIcon(int resource)
{
    if (resource != program_icon_resource) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Drawn once, on the first valid request, and shared by later ones; callers must not free it.
    static const Icon icon = draw_program_icon();
    return &icon;
}

} // namespace shell
