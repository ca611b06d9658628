// Which way a film reaches the window, from what its source and the presenter know.
#include "platform/shell/film_route.h"

#include <gtest/gtest.h>

namespace {

using shell::FilmFacts;
using shell::FilmRoute;

FilmFacts film(bool picture, bool on_screen, bool rows_alone)
{
    FilmFacts f;
    f.picture = picture;
    f.on_screen = on_screen;
    f.rows_alone = rows_alone;
    return f;
}

// Every mix of the three: a frame, wholly on the screen, the rows under its overlay convertible
// on their own. Only all three together leave the film out of the screen.
TEST(FilmRoute, AFilmIsDeferredOnlyWhenTheWindowCanTakeItWhole)
{
    for (int mix = 0; mix < 8; ++mix) {
        SCOPED_TRACE(mix);
        const FilmFacts f = film((mix & 1) != 0, (mix & 2) != 0, (mix & 4) != 0);
        EXPECT_EQ(shell::route_when_drawn(f), mix == 7 ? FilmRoute::deferred : FilmRoute::screen);
    }
}

TEST(FilmRoute, PresentingTakesTheFilmStraightOnlyWhereTheScreenWouldNotDo)
{
    struct Case {
        const char* name;
        bool whole_present;
        bool other_films;
        bool deferred;
        bool window_at_screen_size;
        bool asked;
        FilmRoute route;  // once asked; the screen settled else
    };
    const Case cases[] = {
        {"deferred, at the screen's size", false, false, true, true, true, FilmRoute::deferred},
        {"deferred, in a larger window", false, false, true, false, true, FilmRoute::deferred},
        {"in the screen, at the screen's size: copied", false, false, false, true, true, FilmRoute::screen},
        {"in the screen, in a larger window", false, false, false, false, true, FilmRoute::straight},
        {"a whole present", true, false, true, false, false, FilmRoute::screen},
        {"another film drawn or deferred", false, true, true, false, false, FilmRoute::screen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmFacts f = film(true, true, true);
        f.whole_present = c.whole_present;
        f.other_films = c.other_films;
        f.deferred = c.deferred;
        f.window_at_screen_size = c.window_at_screen_size;
        EXPECT_EQ(shell::presenter_asks_source(f), c.asked);
        if (c.asked) {
            EXPECT_EQ(shell::route_when_presented(f), c.route);
        }
    }
    // What draw left off the screen, or without a picture, is never taken from the source.
    FilmFacts gone = film(false, true, true);
    gone.deferred = true;
    EXPECT_EQ(shell::route_when_presented(gone), FilmRoute::screen);
    FilmFacts off = film(true, false, true);
    EXPECT_EQ(shell::route_when_presented(off), FilmRoute::screen);
}

} // namespace
