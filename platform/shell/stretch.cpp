// Each window pixel is a function of its own position in the place alone (never of where the part
// or band begins), so pieces computed apart fit together exactly.
#include "platform/shell/stretch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace shell {

namespace {

// A source position: the lower of the two neighbours and the upper one's weight out of 256.
struct Tap {
    int index = 0;
    std::uint32_t weight = 0;
};

// Window pixel `at` (0 at the place's edge) of `placed` pixels, in a source of `size` pixels:
// the centre of the pixel mapped back, in 16.16, clamped to the first and last source pixel.
Tap tap_for(int at, int placed, int size)
{
    const std::int64_t centre = (2 * std::int64_t{at} + 1) * size - placed;
    if (centre <= 0) {
        return {};
    }
    const std::int64_t last = std::int64_t{size - 1} << 16;
    const std::int64_t position = std::min(centre * 65536 / (2 * std::int64_t{placed}), last);
    return {static_cast<int>(position >> 16), static_cast<std::uint32_t>((position >> 8) & 0xFF)};
}

// A pixel spread to a channel in each 16-bit lane (blue, red, green, alpha from the low end), so
// one multiply weighs all four. Every lane's weighted sum stays below 2^16, so the difference form's
// wrap-around between lanes cancels exactly.
inline std::uint64_t spread(std::uint32_t pixel)
{
    return (pixel & 0x00FF00FFu) | std::uint64_t{(pixel >> 8) & 0x00FF00FFu} << 32;
}

// Back from lanes holding 8 bits each.
inline std::uint32_t gather(std::uint64_t lanes)
{
    return static_cast<std::uint32_t>(lanes) | static_cast<std::uint32_t>(lanes >> 24);
}

constexpr std::uint64_t lane_mask = 0x00FF00FF00FF00FFu;
constexpr std::uint64_t lane_half = 0x0080008000800080u; // rounds to the nearest

} // namespace

void stretch_linear(const StretchSource& source, const ScreenPlacement& place, const StretchTarget& target,
                    const ScreenArea& part)
{
    if (source.pixels == nullptr || source.width <= 0 || source.height <= 0 || target.pixels == nullptr ||
        place.width <= 0 || place.height <= 0) {
        return;
    }
    const ScreenArea placed{place.x, place.y, place.x + place.width, place.y + place.height};
    const ScreenArea rows{part.left, target.top, part.right, target.top + target.rows};
    const ScreenArea area = common(common(part, placed), rows);
    if (area.empty()) {
        return;
    }

    // The columns' taps, once for the whole part, relative to the first source column used.
    thread_local std::vector<Tap> columns;
    thread_local std::vector<std::uint64_t> mixed;
    const int width = area.right - area.left;
    columns.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        columns[static_cast<std::size_t>(x)] = tap_for(area.left + x - place.x, place.width, source.width);
    }
    const int first = columns.front().index;
    const int last = std::min(columns.back().index + 1, source.width - 1);
    for (Tap& column : columns) {
        column.index -= first;
    }
    // One more than the columns read: the last source column is read as its own neighbour (with
    // weight 0, as its position is clamped there), which must stay within the row.
    const std::size_t span = static_cast<std::size_t>(last - first + 1);
    mixed.resize(span + 1);

    for (int y = area.top; y < area.bottom; ++y) {
        // The two source rows mixed once for the columns read, then each window pixel from two
        // neighbours of that row.
        const Tap row = tap_for(y - place.y, place.height, source.height);
        const int below = std::min(row.index + 1, source.height - 1);
        const std::uint32_t* upper = source.pixels + static_cast<std::ptrdiff_t>(row.index) * source.stride + first;
        const std::uint32_t* lower = source.pixels + static_cast<std::ptrdiff_t>(below) * source.stride + first;
        std::uint64_t* m = mixed.data();
        for (std::size_t c = 0; c < span; ++c) {
            const std::uint64_t a = spread(upper[c]);
            m[c] = (((a << 8) + (spread(lower[c]) - a) * row.weight + lane_half) >> 8) & lane_mask;
        }
        m[span] = m[span - 1];

        std::uint32_t* out = target.pixels + static_cast<std::ptrdiff_t>(y - target.top) * target.stride + area.left;
        const Tap* taps = columns.data();
        for (int x = 0; x < width; ++x) {
            const auto at = static_cast<std::size_t>(taps[x].index);
            const std::uint64_t a = m[at];
            out[x] = gather((((a << 8) + lane_half + (m[at + 1] - a) * taps[x].weight) >> 8) & lane_mask) | 0xFF000000u;
        }
    }
}

} // namespace shell
