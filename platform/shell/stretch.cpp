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

// The two channel pairs a lerp works on: red and blue 16 bits apart, green alone. Each lane's
// weighted sum stays below 2^16, so the difference form's wrap-around cancels exactly and one
// multiply serves two channels; the result is rounded to the nearest.
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    const std::uint32_t a_rb = a & 0x00FF00FFu;
    const std::uint32_t a_g = a & 0x0000FF00u;
    const std::uint32_t rb = (a_rb << 8) + ((b & 0x00FF00FFu) - a_rb) * weight + 0x00800080u;
    const std::uint32_t g = (a_g << 8) + ((b & 0x0000FF00u) - a_g) * weight + 0x00008000u;
    return ((rb >> 8) & 0x00FF00FFu) | ((g >> 8) & 0x0000FF00u);
}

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
    thread_local std::vector<std::uint32_t> blended;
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
    // The last column's upper neighbour is clamped: it reads itself (with any weight, the same).
    const std::size_t span = static_cast<std::size_t>(last - first + 1);
    blended.resize(span + 1);

    for (int y = area.top; y < area.bottom; ++y) {
        const Tap row = tap_for(y - place.y, place.height, source.height);
        const int below = std::min(row.index + 1, source.height - 1);
        const std::uint32_t* upper = source.pixels + static_cast<std::ptrdiff_t>(row.index) * source.stride + first;
        const std::uint32_t* lower = source.pixels + static_cast<std::ptrdiff_t>(below) * source.stride + first;
        std::uint32_t* mixed = blended.data();
        for (std::size_t c = 0; c < span; ++c) {
            mixed[c] = lerp(upper[c], lower[c], row.weight);
        }
        mixed[span] = mixed[span - 1];

        std::uint32_t* out = target.pixels + static_cast<std::ptrdiff_t>(y - target.top) * target.stride + area.left;
        const Tap* taps = columns.data();
        for (int x = 0; x < width; ++x) {
            const Tap column = taps[x];
            const auto at = static_cast<std::size_t>(column.index);
            out[x] = lerp(mixed[at], mixed[at + 1], column.weight) | 0xFF000000u;
        }
    }
}

} // namespace shell
