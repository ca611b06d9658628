// Presenting the screen in windows of other sizes, and pointer positions coming back in screen
// pixels. Pixels are read back from the window's renderer after each present.
#include "platform/shell/placement.h"
#include "platform/shell/screen.h"
#include "platform/shell/window_memory.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace shell;
using shell_test::drain;
using shell_test::WindowTest;

constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint32_t green = 0xFF00FF00;
constexpr std::uint32_t blue = 0xFF0000FF;
constexpr std::uint32_t white = 0xFFFFFFFF;
constexpr std::uint32_t black = 0xFF000000;

// Quadrants of four colours, so that a flipped or shifted picture shows.
void paint_quadrants()
{
    Screen& screen = Screen::instance();
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const bool right = x >= screen_width / 2;
            const bool bottom = y >= screen_height / 2;
            screen.pixels()[y * screen_width + x] = bottom ? (right ? white : blue) : (right ? green : red);
        }
    }
    screen.mark_changed();
}

struct Presented {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)] | 0xFF000000u; }
};

Presented read_back()
{
    Presented presented;
    EXPECT_TRUE(read_presented_pixels_for_testing(presented.pixels, presented.width, presented.height));
    return presented;
}

class Presenting : public WindowTest {
protected:
    // A borderless window with this client size, away from the screen's corner.
    void resize_client(int width, int height)
    {
        SetWindowLong(window, GWL_STYLE, WS_POPUP);
        ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 8, 8, width, height, SWP_SHOWWINDOW));
        settle();
        WindowRect client;
        GetClientRect(window, client);
        ASSERT_EQ(client.right, width);
        ASSERT_EQ(client.bottom, height);
    }
};

TEST_F(Presenting, AWindowOfTheScreensSizeShowsEveryPixelAsItIs)
{
    show();
    {
        Screen& screen = Screen::instance();
        for (int y = 0; y < screen_height; ++y) {
            for (int x = 0; x < screen_width; ++x) {
                screen.pixels()[y * screen_width + x] =
                    0xFF000000u | static_cast<std::uint32_t>(x & 0xFF) << 16 | static_cast<std::uint32_t>(y & 0xFF) << 8 |
                    static_cast<std::uint32_t>((x ^ y) & 0xFF);
            }
        }
        screen.mark_changed();
    }
    PresentScreen();
    const Presented presented = read_back();
    ASSERT_EQ(presented.width, screen_width);
    ASSERT_EQ(presented.height, screen_height);
    int wrong = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            wrong += presented.at(x, y) != Screen::instance().pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Presenting, OnlyAChangedScreenIsPresentedAgain)
{
    show();
    Screen::instance().fill(red);
    PresentScreen();
    ASSERT_EQ(read_back().at(10, 10), red);

    {
        Screen& screen = Screen::instance();
        screen.pixels()[10 * screen_width + 10] = green;  // changed without saying so
    }
    PresentScreen();
    EXPECT_EQ(read_back().at(10, 10), red);

    {
        Screen& screen = Screen::instance();
        screen.mark_changed();
    }
    PresentScreen();
    EXPECT_EQ(read_back().at(10, 10), green);
}

TEST_F(Presenting, AHiddenWindowLeavesTheChangeForLater)
{
    Screen::instance().fill(blue);
    PresentScreen();
    Screen& screen = Screen::instance();
    EXPECT_TRUE(screen.take_changed());
    screen.mark_changed();
}

TEST_F(Presenting, TheEventPumpPresents)
{
    show();
    Screen::instance().fill(green);
    drain();
    EXPECT_EQ(read_back().at(640, 360), green);
}

struct LetterboxCase {
    int width;
    int height;
    ScreenPlacement placement;  // where the picture must land
};

class Letterboxing : public Presenting, public ::testing::WithParamInterface<LetterboxCase> {};

TEST_P(Letterboxing, ScalesThePictureIntoTheWindowWithBlackBars)
{
    const LetterboxCase c = GetParam();
    resize_client(c.width, c.height);
    EXPECT_EQ(place_screen(c.width, c.height).x, c.placement.x);
    EXPECT_EQ(place_screen(c.width, c.height).y, c.placement.y);
    EXPECT_EQ(place_screen(c.width, c.height).width, c.placement.width);
    EXPECT_EQ(place_screen(c.width, c.height).height, c.placement.height);

    paint_quadrants();
    PresentScreen();
    const Presented presented = read_back();
    ASSERT_EQ(presented.width, c.width);
    ASSERT_EQ(presented.height, c.height);

    const ScreenPlacement p = c.placement;
    const int left = p.x;
    const int top = p.y;
    const int right = p.x + p.width - 1;
    const int bottom = p.y + p.height - 1;
    // The picture's four corners and quadrant centres.
    EXPECT_EQ(presented.at(left, top), red);
    EXPECT_EQ(presented.at(right, top), green);
    EXPECT_EQ(presented.at(left, bottom), blue);
    EXPECT_EQ(presented.at(right, bottom), white);
    EXPECT_EQ(presented.at(left + p.width / 4, top + p.height / 4), red);
    EXPECT_EQ(presented.at(left + 3 * p.width / 4, top + 3 * p.height / 4), white);
    // Black just outside the picture, where there are bars.
    if (top > 0) {
        EXPECT_EQ(presented.at(left + p.width / 4, top - 1), black);
        EXPECT_EQ(presented.at(left + p.width / 4, 0), black);
        EXPECT_EQ(presented.at(right, bottom + 1), black);
        EXPECT_EQ(presented.at(right, c.height - 1), black);
    }
    if (left > 0) {
        EXPECT_EQ(presented.at(left - 1, top), black);
        EXPECT_EQ(presented.at(0, bottom), black);
        EXPECT_EQ(presented.at(right + 1, top), black);
        EXPECT_EQ(presented.at(c.width - 1, bottom), black);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Letterboxing,
                         ::testing::Values(LetterboxCase{1280, 720, {0, 0, 1280, 720}},
                                           LetterboxCase{1024, 768, {0, 96, 1024, 576}},
                                           LetterboxCase{640, 720, {0, 180, 640, 360}},
                                           LetterboxCase{1600, 600, {266, 0, 1067, 600}},
                                           LetterboxCase{1920, 1080, {0, 0, 1920, 1080}},
                                           LetterboxCase{333, 1000, {0, 406, 333, 187}}),
                         [](const ::testing::TestParamInfo<LetterboxCase>& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

void paint(const ScreenArea& area, std::uint32_t colour)
{
    Screen& screen = Screen::instance();
    for (int y = area.top; y < area.bottom; ++y) {
        std::fill(screen.pixels() + y * screen_width + area.left, screen.pixels() + y * screen_width + area.right, colour);
    }
}

// A film source: into the screen it draws its film blue with a white overlay, as a renderer
// keys it; in a stretched window it paints its area itself, in its own colour, and asks for
// the overlay to come from the screen.
class FilmSource : public ScreenSource {
public:
    FilmSource(ScreenArea area, ScreenArea over, bool can) : area_(area), over_(over), can_(can) {}
    void draw_due() override
    {
        paint(area_, blue);
        paint(over_, white);
        Screen::instance().mark_film(this, area_);
    }
    bool present_film(const PresentTarget& target, ScreenArea& from_screen) override
    {
        ++presented;
        if (!can_) {
            return false;
        }
        // Only the target's band of window rows is its to draw.
        const ScreenArea to = common(window_area(target, area_), ScreenArea{0, target.top, target.width, target.top + target.rows});
        for (int y = to.top; y < to.bottom; ++y) {
            std::uint32_t* row = target.pixels + (y - target.top) * target.stride;
            for (int x = to.left; x < to.right; ++x) {
                // A pattern that differs row by row, so a band put at the wrong rows shows.
                row[x] = film_colour ^ static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF);
            }
        }
        from_screen = over_;
        return true;
    }
    static constexpr std::uint32_t film_colour = 0xFF00FFFFu;
    int presented = 0;

private:
    ScreenArea area_;
    ScreenArea over_;
    bool can_;
};

// Something drawn after the films, over them.
class LineOver : public ScreenSource {
public:
    void draw_due() override
    {
        paint(area, green);
        Screen::instance().mark_changed(area);
    }
    ScreenArea area{300, 120, 320, 130};
};

// The film's source puts it in a stretched window; its overlay, what was drawn over it and
// what changed around it come from the screen, stretched; a source that cannot leaves its
// area to the screen too.
TEST_F(Presenting, AStretchedWindowTakesTheFilmFromItsSourceAndTheRestFromTheScreen)
{
    struct Case {
        const char* name;
        bool can;
        bool draw_over;      // something marked over the film after it was drawn
        bool menu_changed;   // something changed beside the film
    };
    const Case cases[] = {
        {"film alone", true, false, false},
        {"film with a line drawn over it", true, true, false},
        {"film and a change beside it", true, false, true},
        {"a source that cannot", false, false, false},
    };
    resize_client(1920, 1080);  // 1.5 window pixels per screen pixel, no bars
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen& screen = Screen::instance();
        screen.fill(red);
        PresentScreen();
        ASSERT_EQ(read_back().at(1000, 500), red);
        FilmSource film(ScreenArea{200, 100, 1000, 600}, ScreenArea{400, 500, 800, 560}, c.can);
        LineOver line;
        screen.add_source(&film);
        if (c.draw_over) {
            screen.set_top_layer(&line);
        }
        if (c.menu_changed) {
            paint(ScreenArea{1100, 650, 1200, 700}, green);
            screen.mark_changed(ScreenArea{1100, 650, 1200, 700});
        }
        PresentScreen();
        screen.set_top_layer(nullptr);
        screen.remove_source(&film);
        EXPECT_EQ(film.presented, 1);
        const Presented shown = read_back();
        auto film_pixel = [&c](int x, int y) {
            return c.can ? FilmSource::film_colour ^ static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF) : blue;
        };
        // Screen pixel (x, y) lies at window pixel (1.5 x, 1.5 y).
        EXPECT_EQ(shown.at(301, 151), film_pixel(301, 151));    // the film's first pixel, screen (200, 100)
        EXPECT_EQ(shown.at(1498, 898), film_pixel(1498, 898));  // its last, screen (999, 599)
        EXPECT_EQ(shown.at(900, 810), white);                   // the overlay, screen (600, 540)
        EXPECT_EQ(shown.at(1230, 780), film_pixel(1230, 780));  // beside the overlay, screen (820, 520)
        EXPECT_EQ(shown.at(298, 151), red);           // left of the film: untouched
        EXPECT_EQ(shown.at(1501, 898), red);          // right of it
        EXPECT_EQ(shown.at(465, 187), c.draw_over ? green : film_pixel(465, 187));  // screen (310, 125)
        EXPECT_EQ(shown.at(1725, 1012), c.menu_changed ? green : red);   // screen (1150, 675)
    }
}

// Window memory that holds a few rows at a time is drawn band by band; what the window shows
// must not depend on where the bands fall: a whole present, a change, a film put by its source
// with an overlay and a line over it, all as one band holding the whole window shows them.
TEST_F(Presenting, AWindowDrawnInBandsShowsWhatOneBandShows)
{
    struct Case {
        const char* name;
        int width;
        int height;
    };
    const Case cases[] = {
        {"stretched", 1920, 1080},
        {"between bars", 1024, 768},
        {"odd size", 1917, 1079},
        {"the screen's size", 1280, 720},
    };
    // Screen pixels that differ everywhere, so that a stretch sampling the wrong rows shows.
    auto pattern = [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>((x * 5 + y * 3) & 0xFF) << 16 |
                                             static_cast<std::uint32_t>((x ^ y) & 0xFF) << 8 | static_cast<std::uint32_t>(y & 0xFF); };
    auto run = [&](int band_rows) {
        set_surface_band_rows_for_testing(band_rows);
        Screen& screen = Screen::instance();
        std::vector<std::vector<std::uint32_t>> shots;
        for (int y = 0; y < screen_height; ++y) {
            for (int x = 0; x < screen_width; ++x) {
                screen.pixels()[y * screen_width + x] = pattern(x, y);
            }
        }
        screen.mark_changed();
        PresentScreen();
        shots.push_back(read_back().pixels);
        paint(ScreenArea{1100, 650, 1203, 701}, green);
        screen.mark_changed(ScreenArea{1100, 650, 1203, 701});
        PresentScreen();
        shots.push_back(read_back().pixels);
        FilmSource film(ScreenArea{200, 100, 1000, 600}, ScreenArea{400, 500, 800, 560}, true);
        LineOver line;
        screen.add_source(&film);
        screen.set_top_layer(&line);
        PresentScreen();
        screen.set_top_layer(nullptr);
        screen.remove_source(&film);
        shots.push_back(read_back().pixels);
        set_surface_band_rows_for_testing(0);
        return shots;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resize_client(c.width, c.height);
        const auto whole = run(0);
        for (int band_rows : {1, 7, 64}) {
            SCOPED_TRACE("bands of " + std::to_string(band_rows) + " rows");
            const auto banded = run(band_rows);
            ASSERT_EQ(banded.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(banded[i].size(), whole[i].size());
                std::size_t wrong = 0;
                for (std::size_t p = 0; p < whole[i].size(); ++p) {
                    wrong += ((banded[i][p] ^ whole[i][p]) & 0xFFFFFFu) != 0 ? 1 : 0;
                }
                EXPECT_EQ(wrong, 0u) << "present " << i;
            }
        }
    }
}

TEST_F(Presenting, PointerPositionsComeBackInScreenPixelsAcrossTheBars)
{
    resize_client(1024, 768);  // picture 1024 x 576 at y 96: 1.25 screen pixels per window pixel
    struct Case {
        int x, y;
        int screen_x, screen_y;
    };
    const Case cases[] = {
        {512, 384, 640, 360},   // the centre
        {0, 96, 0, 0},          // the picture's first pixel
        {1023, 671, 1279, 719}, // its last
        {0, 0, 0, -120},        // in the bar above: negative
        {1023, 767, 1279, 839}, // in the bar below: past the last row
        {100, 95, 125, -1},     // the bar's last row
    };
    for (const Case& c : cases) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = id();
        event.motion.x = c.x;
        event.motion.y = c.y;
        SDL_PushEvent(&event);
        bool found = false;
        for (const Message& message : drain()) {
            if (message.message == WM_MOUSEMOVE) {
                found = true;
                EXPECT_EQ(point_x(message.lparam), c.screen_x) << "window " << c.x << "," << c.y;
                EXPECT_EQ(point_y(message.lparam), c.screen_y) << "window " << c.x << "," << c.y;
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST(Placement, MapsWindowPixelsToScreenPixels)
{
    struct Case {
        int area_w, area_h, x, y;
        int screen_x, screen_y;
    };
    const Case cases[] = {
        {1280, 720, 0, 0, 0, 0},
        {1280, 720, 1279, 719, 1279, 719},
        {1280, 720, -5, 800, -5, 800},       // outside the client area stays outside
        {2560, 1440, 1, 1, 0, 0},            // two window pixels per screen pixel
        {2560, 1440, 2559, 1439, 1279, 719},
        {1600, 600, 265, 0, -1, 0},          // the last column of the left bar
        {1600, 600, 266, 0, 0, 0},
        {1600, 600, 1332, 599, 1279, 719},
        {1600, 600, 1333, 300, 1280, 360},   // the first column of the right bar
    };
    for (const Case& c : cases) {
        const ScreenPoint point = area_to_screen(c.area_w, c.area_h, c.x, c.y);
        EXPECT_EQ(point.x, c.screen_x) << c.area_w << "x" << c.area_h << " at " << c.x << "," << c.y;
        EXPECT_EQ(point.y, c.screen_y) << c.area_w << "x" << c.area_h << " at " << c.x << "," << c.y;
    }
    EXPECT_EQ(place_screen(0, 720).width, 0);
    EXPECT_EQ(place_screen(1280, -1).height, 0);
}

} // namespace
