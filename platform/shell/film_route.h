// How a film a screen source draws reaches the window: the one place that says which way it
// goes and when.
//
//   route     when drawn (draw_due)                      when presented (PresentScreen)
//   screen    converted into the screen's pixels         copied or stretched from the screen
//   straight  converted into the screen's pixels         converted again, from its decoded
//                                                        picture, into the window's band
//                                                        (ScreenSource::present_film)
//   deferred  only the rows under its overlay go into    converted from its decoded picture into
//             the screen (Screen::defer)                 the band; the screen gets the rest when
//                                                        its pixels are next asked for (settle)
//
// A conversion that fails on the way (a band whose memory or rows the scaler cannot write
// exactly) falls back to the screen's route: the presenter settles and takes the screen there.
#pragma once

namespace shell {

enum class FilmRoute { screen, straight, deferred };

// What the route depends on.
struct FilmFacts {
    // The source's.
    bool picture = false;    // a decoded frame, placed at a picture that is not empty
    bool on_screen = false;  // its destination wholly on the screen, the picture inside it
    bool rows_alone = false; // the rows under its overlay (if any) can be converted on their own
    bool deferred = false;   // presenting: it was drawn on the deferred route
    // The presenter's.
    bool whole_present = false;         // the window was resized or exposed: all from the screen
    bool other_films = false;           // another film was drawn since the last present, or is deferred
    bool window_at_screen_size = false; // a copy of the screen costs less than a conversion
};

// Drawing: a film the window can take from its decoded picture is left out of the screen.
constexpr FilmRoute route_when_drawn(const FilmFacts& f)
{
    return f.picture && f.on_screen && f.rows_alone ? FilmRoute::deferred : FilmRoute::screen;
}

// Presenting, the presenter's part: whether it asks the film's source at all.
constexpr bool presenter_asks_source(const FilmFacts& f) { return !f.whole_present && !f.other_films; }

// Presenting, the source's part, once asked: a deferred film goes straight into the window;
// one the screen holds does only where a copy of the screen would not do.
constexpr FilmRoute route_when_presented(const FilmFacts& f)
{
    if (!f.picture || !f.on_screen) {
        return FilmRoute::screen;
    }
    if (f.deferred) {
        return FilmRoute::deferred;
    }
    if (f.window_at_screen_size) {
        return FilmRoute::screen;
    }
    return FilmRoute::straight;
}

} // namespace shell
