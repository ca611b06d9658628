// The screen: what changed is told to the presenter as one area, and only the window thread
// may write it.
#include "platform/shell/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using shell::Screen;
using shell::ScreenArea;

TEST(ScreenChanges, TheAreasMarkedAreTakenAsTheirUnionOnce)
{
    struct Case {
        const char* what;
        std::vector<ScreenArea> marked;
        bool changed;
        ScreenArea expected;
    };
    const Case cases[] = {
        {"nothing", {}, false, {}},
        {"one area", {{10, 20, 30, 40}}, true, {10, 20, 30, 40}},
        {"two apart", {{10, 20, 30, 40}, {100, 5, 120, 25}}, true, {10, 5, 120, 40}},
        {"clipped to the screen", {{-50, -10, 2000, 10}}, true, {0, 0, 1280, 10}},
        {"empty areas do not count", {{10, 10, 10, 50}, {1300, 0, 1400, 10}}, false, {}},
        {"the whole screen", {{0, 0, 1280, 720}, {5, 5, 6, 6}}, true, {0, 0, 1280, 720}},
    };
    Screen& screen = Screen::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen.take_changed();
        for (const ScreenArea& area : c.marked) {
            screen.mark_changed(area);
        }
        ScreenArea taken{1, 1, 1, 1};
        EXPECT_EQ(screen.take_changed(&taken), c.changed);
        if (c.changed) {
            EXPECT_EQ(taken.left, c.expected.left);
            EXPECT_EQ(taken.top, c.expected.top);
            EXPECT_EQ(taken.right, c.expected.right);
            EXPECT_EQ(taken.bottom, c.expected.bottom);
        }
        EXPECT_FALSE(screen.take_changed());  // taken once
    }
}

struct CountingSource final : shell::ScreenSource {
    int calls = 0;
    void draw_due() override { ++calls; }
};

TEST(ScreenChanges, RegisteredSourcesDrawWhenAskedUntilRemoved)
{
    Screen& screen = Screen::instance();
    CountingSource a;
    CountingSource b;
    screen.add_source(&a);
    screen.add_source(&b);
    screen.draw_sources();
    screen.remove_source(&a);
    screen.draw_sources();
    screen.remove_source(&b);
    screen.draw_sources();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 2);
}

// Paints one pixel; the top layer also notes what had changed when it drew.
struct PaintingSource final : shell::ScreenSource {
    std::uint32_t colour = 0;
    ScreenArea seen_changed;
    void draw_due() override
    {
        seen_changed = Screen::instance().changed_area();
        Screen::instance().pixels()[5 * shell::screen_width + 5] = colour;
        Screen::instance().mark_changed(ScreenArea{5, 5, 6, 6});
    }
};

TEST(ScreenChanges, TheTopLayerDrawsOverEverySourceAndSeesWhatChanged)
{
    Screen& screen = Screen::instance();
    screen.take_changed();
    PaintingSource film;
    film.colour = 0xFF00FF00u;
    PaintingSource top;
    top.colour = 0xFFFF0000u;
    // Set before the source is added: it is drawn last all the same.
    screen.set_top_layer(&top);
    screen.add_source(&film);
    screen.draw_sources();
    EXPECT_EQ(screen.pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(top.seen_changed.left, 5);
    EXPECT_EQ(top.seen_changed.bottom, 6);
    EXPECT_TRUE(screen.take_changed());
    screen.set_top_layer(nullptr);
    screen.draw_sources();
    EXPECT_EQ(screen.pixel(5, 5), 0xFF00FF00u);
    screen.remove_source(&film);
}

// Marks its film drawn without its pixels, as a renderer that shows it from its decoded
// picture does; settling paints it.
struct DeferringSource final : shell::ScreenSource {
    static constexpr std::uint32_t film = 0xFF0000FFu;
    ScreenArea area{100, 100, 200, 150};
    int settled = 0;
    void draw_due() override
    {
        Screen::instance().mark_film(this, area);
        Screen::instance().defer(this);
    }
    bool settle(std::uint32_t* pixels) override
    {
        ++settled;
        for (int y = area.top; y < area.bottom; ++y) {
            std::fill(pixels + y * shell::screen_width + area.left, pixels + y * shell::screen_width + area.right, film);
        }
        return true;
    }
};

// A deferred film reaches the pixels once, before anyone reads them or draws over it, and
// before its source goes on the window thread; a source going on another thread only leaves.
TEST(ScreenDeferral, ADeferredFilmReachesThePixelsBeforeTheyAreReadOrDrawnOver)
{
    enum class Then { read, drawn_over_by_top_layer, removed, removed_elsewhere };
    struct Case {
        const char* name;
        Then then;
        std::uint32_t at_film;  // screen pixel (150, 120) afterwards
        std::uint32_t at_line;  // (5, 5), where the top layer paints
        int settled;
    };
    constexpr std::uint32_t old = 0xFF123456u;
    const Case cases[] = {
        {"read", Then::read, DeferringSource::film, old, 1},
        {"drawn over by the top layer", Then::drawn_over_by_top_layer, DeferringSource::film, 0xFFFF0000u, 1},
        {"removed on the window thread", Then::removed, DeferringSource::film, old, 1},
        {"removed on another thread", Then::removed_elsewhere, old, old, 0},
    };
    Screen& screen = Screen::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.fill(old);
        DeferringSource source;
        PaintingSource top;
        top.colour = 0xFFFF0000u;
        screen.add_source(&source);
        if (c.then == Then::drawn_over_by_top_layer) {
            screen.set_top_layer(&top);  // asks for the pixels inside draw_sources, under its lock
        }
        const std::uint64_t before = screen.settled_count();
        screen.draw_sources();
        screen.set_top_layer(nullptr);
        EXPECT_EQ(source.settled, c.then == Then::drawn_over_by_top_layer ? 1 : 0);
        EXPECT_EQ(screen.present_pixels()[120 * shell::screen_width + 150],
                  c.then == Then::drawn_over_by_top_layer ? DeferringSource::film : old);
        EXPECT_EQ(screen.deferred_at_most(&source), true);
        if (c.then == Then::removed) {
            screen.remove_source(&source);
        } else if (c.then == Then::removed_elsewhere) {
            std::thread([&] { screen.remove_source(&source); }).join();
        }
        EXPECT_EQ(screen.pixel(150, 120), c.at_film);
        EXPECT_EQ(screen.pixel(5, 5), c.at_line);
        EXPECT_EQ(screen.pixel(150, 120), c.at_film);  // read again: settled once only
        EXPECT_EQ(source.settled, c.settled);
        EXPECT_EQ(screen.settled_count(), before + static_cast<std::uint64_t>(c.settled));
        screen.remove_source(&source);
    }
}

#ifndef NDEBUG
// A source leaving on another thread while the window thread draws it goes only once that
// drawing is over, and the drawing meanwhile asks for the pixels with nothing of the screen's
// held, so the two never wait on each other.
TEST(ScreenDeferral, ASourceLeavingElsewhereWaitsUntilItsDrawingIsOver)
{
    struct LeavingSource : shell::ScreenSource {
        std::atomic<bool> leaving{false};
        std::atomic<bool> gone{false};
        bool gone_while_drawn = true;
        std::thread remover;
        void draw_due() override
        {
            Screen& screen = Screen::instance();
            remover = std::thread([this, &screen] {
                leaving = true;
                screen.remove_source(this);
                gone = true;
            });
            while (!leaving) {
                std::this_thread::yield();
            }
            // Time for a removal that does not wait to return; a right one cannot, however long.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen.pixels()[0] = 0xFF00FF00u;
            screen.mark_changed(ScreenArea{0, 0, 1, 1});
            gone_while_drawn = gone;
        }
    };
    Screen& screen = Screen::instance();
    LeavingSource source;
    screen.add_source(&source);
    screen.draw_sources();
    source.remover.join();
    EXPECT_FALSE(source.gone_while_drawn);
    EXPECT_TRUE(source.gone);
    EXPECT_EQ(screen.pixel(0, 0), 0xFF00FF00u);
    // Gone: drawing again does not reach it (a second remover would start).
    screen.draw_sources();
    EXPECT_FALSE(source.remover.joinable());
}

TEST(ScreenWriterDeathTest, AnotherThreadWritingTheScreenAborts)
{
    Screen::instance();  // the window thread is the one that first asks for the screen
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other([] { Screen::instance().pixels()[0] = 0xFF00FF00u; });
            other.join();
        },
        "other than the window thread");
    EXPECT_DEATH(
        {
            std::thread other([] { Screen::instance().mark_changed(); });
            other.join();
        },
        "other than the window thread");
    // The window thread itself writes freely.
    Screen::instance().pixels()[0] = 0xFF0000FFu;
    EXPECT_EQ(Screen::instance().pixel(0, 0), 0xFF0000FFu);
}
#endif

} // namespace
