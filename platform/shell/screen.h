// The window's client area as one 1280 x 720 frame buffer of 32-bit ARGB pixels (0xAARRGGBB
// in native byte order). Drawing on the screen writes into it; the window presents what
// changed during the message pump. Tests read its pixels directly.
//
// The window thread is the only writer: the thread that first asked for the screen. Video
// renderers on other threads never touch the pixels; they register as sources and the window
// thread draws their due frames (draw_sources) right before it presents. A film shown in the
// window from its decoded picture reaches the pixels when they are next asked for (defer). In
// builds with assertions a write from any other thread aborts.
#pragma once

#include "platform/shell/pixel_memory.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

constexpr int screen_width = 1280;
constexpr int screen_height = 720;

// A part of the screen; right and bottom exclusive.
struct ScreenArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const ScreenArea&) const = default;
};

// The smallest area holding both; an empty one adds nothing.
ScreenArea bounds(const ScreenArea& a, const ScreenArea& b);
// Where the two overlap; empty when they do not.
ScreenArea common(const ScreenArea& a, const ScreenArea& b);

// A band of window rows being presented, for a source that puts its film there itself.
struct PresentTarget {
    std::uint32_t* pixels = nullptr;  // window row `top`: 0xAARRGGBB words
    int stride = 0;                   // in pixels
    int width = 0;                    // the whole window
    int height = 0;
    int top = 0;                // the band: window rows [top, top + rows)
    int rows = 0;
    std::size_t writable = 0;  // pixels that may be written from `pixels`
    // Where the screen lands in the window (see placement.h).
    int x = 0;
    int y = 0;
    int placed_width = 0;
    int placed_height = 0;
};

// The window pixels a screen area covers in the target: from the first column and row whose
// left or top edge lies in it to the last whose right or bottom edge does.
ScreenArea window_area(const PresentTarget& target, const ScreenArea& area);

// Something that hands pixels to the window thread: a video renderer with a frame due.
class ScreenSource {
public:
    // On the window thread: draws what fell due since the last call, if anything.
    virtual void draw_due() = 0;
    // On the window thread, presenting: puts the film this source last drew into the screen
    // straight into the target's band, converted once from its decoded picture, and sets
    // `from_screen` to the part of that area that must still come from the screen (its overlay;
    // empty for none). False when it cannot: the presenter then takes the screen there. Called
    // for each band of one present in turn, top to bottom.
    virtual bool present_film(const PresentTarget& target, ScreenArea& from_screen)
    {
        (void)target;
        (void)from_screen;
        return false;
    }
    // On the window thread: puts a film this source left out of the screen (Screen::defer)
    // into `pixels`, the screen's, as draw_due would have.
    // Returns whether it had one.
    virtual bool settle(std::uint32_t* pixels)
    {
        (void)pixels;
        return false;
    }
    virtual ~ScreenSource() = default;
};

class Screen {
public:
    static Screen& instance();

    // The pixels, to read or write, with every deferred film in them; window thread only.
    std::uint32_t* pixels()
    {
        check_writer();
        if (deferred_any_) {
            settle();
        }
        return pixels_.get();
    }
    // The pixels as they are, deferred films left out: for the presenter, which shows those
    // from their sources. Window thread only.
    const std::uint32_t* present_pixels()
    {
        check_writer();
        return pixels_.get();
    }
    static constexpr int stride_bytes() { return screen_width * 4; }

    // Writers say what they changed; the presenter shows only that. Window thread only.
    void mark_changed() { mark_changed(ScreenArea{0, 0, screen_width, screen_height}); }
    void mark_changed(const ScreenArea& area);
    // Takes what changed since the last take (the union of the areas marked); false when
    // nothing did.
    bool take_changed(ScreenArea* area = nullptr);

    // One pixel (0 outside the screen), deferred films settled first; for checks, window thread.
    std::uint32_t pixel(int x, int y);
    // Fills the whole screen; for the start of a test.
    void fill(std::uint32_t argb);

    // Sources register while they live; any thread. draw_sources runs each source's
    // draw_due on the window thread, with no lock held. A source leaving on the window thread
    // puts its deferred film into the pixels first; one leaving elsewhere waits until the
    // window thread's calls of sources are over and leaves the older pixels there.
    void add_source(ScreenSource* source);
    void remove_source(ScreenSource* source);
    void draw_sources();
    // A source drawn after all the others, so that what it draws stays over them; null: none.
    void set_top_layer(ScreenSource* layer);
    // What changed since the last take, left in place; window thread only.
    ScreenArea changed_area() const { return changed_; }

    // A film a source drew into the screen since the last take, and what was drawn over it
    // after it (in screen pixels).
    struct Film {
        ScreenSource* source = nullptr;
        ScreenArea area;
        ScreenArea drawn_over;
    };
    // A source drew its film over `area` (and marks it changed); drawing marked after it that
    // touches the area is kept as drawn over the film. Window thread only.
    void mark_film(ScreenSource* source, const ScreenArea& area);
    // Takes the films marked since the last take into `films` (its memory is kept for the
    // next take); window thread only.
    void take_films(std::vector<Film>& films);

    // A source drew its film's rectangle without the film's pixels, which it showed from its
    // decoded picture instead; the screen asks it for them (ScreenSource::settle) before anyone
    // next reads or writes the pixels. Window thread only.
    void defer(ScreenSource* source);
    // Puts every deferred film into the pixels now; window thread only.
    void settle();
    // Whether no film other than `source`'s is deferred; window thread only.
    bool deferred_at_most(const ScreenSource* source) const;
    // How many deferred films were put into the pixels since start; for checks.
    std::uint64_t settled_count() const { return settled_count_; }

    // Room after the last row, so that a scaler rounding its rows up may write there.
    static constexpr int padding_pixels = 64;

private:
    Screen();
    void check_writer() const;
    // Window thread: the source calls that follow may reach a source only while it is listed;
    // a source leaving elsewhere waits until they are over (remove_source).
    void begin_calls();
    void end_calls();
    // Window thread: drops from deferred_ the sources that left on other threads.
    void forget_removed();

    const std::thread::id writer_;
    ScreenArea changed_{0, 0, screen_width, screen_height};
    std::vector<Film> films_;  // window thread only

    // Guards sources_, top_layer_ and removed_. Never held while a source is called.
    mutable std::mutex sources_mutex_;
    std::vector<ScreenSource*> sources_;
    ScreenSource* top_layer_ = nullptr;
    // Sources that left on another thread since the window thread last looked; any that
    // deferred_ still names are dropped from it before it is next used.
    std::vector<ScreenSource*> removed_;
    std::atomic<bool> removed_any_{false};
    // How deep the window thread is in calls of its sources (draw_sources, settle); a source
    // leaving on another thread waits until it is 0.
    std::atomic<int> calling_{0};

    // The window thread's: the sources being drawn (kept for its memory), the sources whose
    // film is not in the pixels yet, and whether deferred_ may hold any.
    std::vector<ScreenSource*> drawing_;
    std::vector<ScreenSource*> deferred_;
    bool deferred_any_ = false;
    std::uint64_t settled_count_ = 0;

    PixelMemory pixels_;  // screen_width x screen_height, then the padding
};

} // namespace shell
