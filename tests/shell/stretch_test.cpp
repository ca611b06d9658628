// The screen stretched onto its place: an exact copy at its own size, a flat colour kept flat,
// the bilinear values expected, and the same pixels whichever parts or bands they are computed
// in, with nothing written outside what was asked.
#include "platform/shell/stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t guard = 0x5A17C0DEu;

struct Picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint32_t> pixels;

    Picture(int w, int h, int extra, std::uint32_t fill)
        : width(w), height(h), stride(w + extra), pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), fill)
    {
    }
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)]; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)]; }
    shell::StretchSource source() const { return {pixels.data(), width, height, stride}; }
    // Rows [top, top + rows) of this window as a target.
    shell::StretchTarget band(int top, int rows)
    {
        return {pixels.data() + static_cast<std::ptrdiff_t>(top) * stride, stride, top, rows};
    }
    shell::ScreenArea all() const { return {0, 0, width, height}; }
};

// Every channel of every pixel differs from its neighbours', alpha included (it must not leak).
Picture pattern(int width, int height)
{
    Picture picture(width, height, 3, guard);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            picture.at(x, y) = state;
        }
    }
    return picture;
}

// A window with the place's bars (and a stride wider than the window) around it.
struct Case {
    int window_width;
    int window_height;
    shell::ScreenPlacement place;
};

Picture stretched_whole(const Picture& source, const Case& c)
{
    Picture window(c.window_width, c.window_height, 5, guard);
    shell::stretch_linear(source.source(), c.place, window.band(0, window.height), window.all());
    return window;
}

// Window pixels equal to `expected` inside `written` and still the guard elsewhere, past the
// window's width inside the stride too.
void expect_only(const Picture& window, const Picture& expected, const shell::ScreenArea& written)
{
    const auto row = [](const Picture& picture, int y) { return picture.pixels.data() + static_cast<std::ptrdiff_t>(y) * picture.stride; };
    const auto is_guard = [](std::uint32_t p) { return p == guard; };
    for (int y = 0; y < window.height; ++y) {
        const std::uint32_t* got = row(window, y);
        int left = 0;
        int right = 0;
        if (!written.empty() && y >= written.top && y < written.bottom) {
            left = std::max(written.left, 0);
            right = std::min(written.right, window.width);
            const std::uint32_t* want = row(expected, y);
            const auto wrong = std::mismatch(got + left, got + right, want + left).first;
            ASSERT_EQ(wrong, got + right) << "pixel " << (wrong - got) << "," << y << " is " << std::hex << *wrong
                                          << ", not " << want[wrong - got];
        }
        const auto before = std::find_if_not(got, got + left, is_guard);
        ASSERT_EQ(before, got + left) << "pixel " << (before - got) << "," << y << " written";
        const auto after = std::find_if_not(got + right, got + window.stride, is_guard);
        ASSERT_EQ(after, got + window.stride) << "pixel " << (after - got) << "," << y << " written";
    }
}

shell::ScreenArea area_of(const shell::ScreenPlacement& place)
{
    return {place.x, place.y, place.x + place.width, place.y + place.height};
}

TEST(Stretch, SameSizeCopiesExactlyAndOpaque)
{
    const Picture source = pattern(1280, 720);
    for (const Case c : {Case{1280, 720, {0, 0, 1280, 720}}, Case{1300, 740, {11, 9, 1280, 720}}}) {
        SCOPED_TRACE(c.place.x);
        const Picture window = stretched_whole(source, c);
        Picture expected(c.window_width, c.window_height, 5, guard);
        for (int y = 0; y < 720; ++y) {
            for (int x = 0; x < 1280; ++x) {
                expected.at(c.place.x + x, c.place.y + y) = source.at(x, y) | 0xFF000000u;
            }
        }
        expect_only(window, expected, area_of(c.place));
    }
}

TEST(Stretch, FlatColourStaysExactlyFlat)
{
    struct Flat {
        int source_width;
        int source_height;
        Case c;
    };
    const Flat table[] = {
        {1280, 720, {1920, 1080, {0, 0, 1920, 1080}}},
        {1280, 720, {3840, 2160, {0, 0, 3840, 2160}}},
        {1280, 720, {1917, 1079, {0, 1, 1917, 1078}}},
        {1280, 720, {640, 360, {0, 0, 640, 360}}},
        {1280, 720, {1000, 600, {0, 18, 1000, 563}}},
        {1280, 720, {3, 2, {1, 0, 1, 1}}},
        {1, 1, {5, 3, {0, 0, 5, 3}}},
        {7, 5, {23, 11, {0, 0, 23, 11}}},
    };
    for (const std::uint32_t colour : {0x00FFFFFFu, 0x7F123456u}) {
        for (const Flat& f : table) {
            SCOPED_TRACE(testing::Message() << std::hex << colour << std::dec << " " << f.source_width << "x"
                                            << f.source_height << " -> " << f.c.place.width << "x" << f.c.place.height);
            const Picture source(f.source_width, f.source_height, 2, colour);
            Picture expected(f.c.window_width, f.c.window_height, 5, colour | 0xFF000000u);
            expect_only(stretched_whole(source, f.c), expected, area_of(f.c.place));
        }
    }
}

TEST(Stretch, AnyBandsOrPartsGiveTheWholePixelsAndTouchNothingElse)
{
    const Picture source = pattern(1280, 720);
    const Case table[] = {
        {1920, 1080, {0, 0, 1920, 1080}},
        {3840, 2160, {0, 0, 3840, 2160}},
        {1917, 1079, {0, 1, 1917, 1078}},  // odd: bars of a row above and none below
        {2000, 1080, {40, 0, 1920, 1080}}, // bars left and right
        {640, 400, {0, 20, 640, 360}},     // shrinking, bars above and below
        {1000, 563, {0, 0, 1000, 563}},
        {1290, 725, {5, 2, 1280, 720}},    // own size, offset
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::Message() << c.place.width << "x" << c.place.height << " at " << c.place.x << ","
                                        << c.place.y);
        const Picture whole = stretched_whole(source, c);
        // The whole call itself writes the place and no bar.
        expect_only(whole, whole, area_of(c.place));
        for (int y = c.place.y; y < c.place.y + c.place.height; y += 97) {
            ASSERT_EQ(whole.at(c.place.x, y) >> 24, 0xFFu);
        }

        Picture window(c.window_width, c.window_height, 5, guard);
        for (const int band : {1, 7, 64}) {
            SCOPED_TRACE(band);
            std::fill(window.pixels.begin(), window.pixels.end(), guard);
            for (int top = 0; top < c.window_height; top += band) {
                shell::stretch_linear(source.source(), c.place, window.band(top, std::min(band, c.window_height - top)),
                                      window.all());
            }
            expect_only(window, whole, area_of(c.place));
        }

        // Parts reaching into the bars and past the window's rows, each into rows 100..399 alone.
        const int w = c.window_width;
        const int h = c.window_height;
        const shell::ScreenArea parts[] = {
            {0, 0, w, h},
            {1, 1, 2, 2},
            {w / 3, h / 5, w / 3 + 77, h / 2 + 13},
            {-10, 90, 33, 1000},
            {w - 51, 0, w + 20, h + 30},
            {c.place.x - 1, c.place.y + 150, c.place.x + 2, c.place.y + 151},
        };
        for (const shell::ScreenArea& part : parts) {
            SCOPED_TRACE(testing::Message() << "part " << part.left << "," << part.top << " " << part.right << ","
                                            << part.bottom);
            std::fill(window.pixels.begin(), window.pixels.end(), guard);
            shell::stretch_linear(source.source(), c.place, window.band(100, 300), part);
            const shell::ScreenArea written = shell::common(shell::common(part, area_of(c.place)), {0, 100, w, 400});
            expect_only(window, whole, written);
        }
    }
}

TEST(Stretch, NothingAskedNothingWritten)
{
    const Picture source = pattern(16, 9);
    const shell::ScreenPlacement place{2, 1, 32, 18};
    struct Call {
        shell::StretchSource source;
        shell::ScreenPlacement place;
        int top;
        int rows;
        shell::ScreenArea part;
    };
    const Call calls[] = {
        {source.source(), place, 0, 20, {5, 5, 5, 10}},                 // empty part
        {source.source(), place, 0, 20, {0, 0, 2, 20}},                 // part over the bar only
        {source.source(), place, 0, 0, {0, 0, 40, 20}},                 // no rows
        {source.source(), place, 19, 1, {0, 0, 40, 20}},                // the bar row below only
        {source.source(), {2, 1, 0, 18}, 0, 20, {0, 0, 40, 20}},        // empty place
        {{source.pixels.data(), 0, 9, 19}, place, 0, 20, {0, 0, 40, 20}}, // empty source
    };
    for (const Call& call : calls) {
        Picture window(40, 20, 5, guard);
        shell::stretch_linear(call.source, call.place, window.band(call.top, call.rows), call.part);
        expect_only(window, window, {});
    }
}

// Red 8 x along the rows, green 16 y down the columns, blue 255 - 4 x: linear, so bilinear gives
// them back exactly wherever a sample point falls on a quarter of a pixel. Doubled, window pixel
// X samples X / 2 - 0.25; halved, 2 X + 0.5; both clamped to the first and last pixel.
TEST(Stretch, RampsGiveTheBilinearValues)
{
    const int width = 16;
    const int height = 8;
    Picture source(width, height, 0, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            source.at(x, y) = static_cast<std::uint32_t>((8 * x) << 16 | (16 * y) << 8 | (255 - 4 * x));
        }
    }
    Picture doubled(2 * width, 2 * height, 0, guard);
    shell::stretch_linear(source.source(), {0, 0, 2 * width, 2 * height}, doubled.band(0, 2 * height), doubled.all());
    struct Expect {
        int x;
        int y;
        std::uint32_t value;
    };
    const Expect table[] = {
        {0, 0, 0xFF0000FFu},   // (0, 0): the corner, clamped both ways
        {1, 0, 0xFF0200FEu},   // (0.25, 0): red 2, blue 254
        {2, 1, 0xFF0604FCu},   // (0.75, 0.25): red 6, green 4, blue 252
        {9, 5, 0xFF2224EEu},   // (4.25, 2.25): red 34, green 36, blue 238
        {30, 14, 0xFF766CC4u}, // (14.75, 6.75): red 118, green 108, blue 196
        {31, 15, 0xFF7870C3u}, // (15, 7): the far corner, clamped
    };
    for (const Expect& e : table) {
        EXPECT_EQ(doubled.at(e.x, e.y), e.value) << e.x << "," << e.y;
    }

    // Every pixel, doubled and halved: eight times the sample position is
    // 8 ((X + 0.5) size / placed - 0.5) = 4 ((2 X + 1) size - placed) / placed, clamped.
    for (const int scale : {2, -2}) {
        SCOPED_TRACE(scale);
        const int placed_width = scale > 0 ? width * scale : width / -scale;
        const int placed_height = scale > 0 ? height * scale : height / -scale;
        Picture window(placed_width, placed_height, 0, guard);
        shell::stretch_linear(source.source(), {0, 0, placed_width, placed_height}, window.band(0, placed_height),
                              window.all());
        const auto eighths = [](int at, int size, int placed) {
            return std::clamp(4 * ((2 * at + 1) * size - placed) / placed, 0, 8 * (size - 1));
        };
        for (int y = 0; y < placed_height; ++y) {
            for (int x = 0; x < placed_width; ++x) {
                const auto sx = static_cast<std::uint32_t>(eighths(x, width, placed_width));
                const auto sy = static_cast<std::uint32_t>(eighths(y, height, placed_height));
                const std::uint32_t want = 0xFF000000u | sx << 16 | (2 * sy) << 8 | (255 - sx / 2);
                ASSERT_EQ(window.at(x, y), want) << x << "," << y;
            }
        }
    }
}

} // namespace
