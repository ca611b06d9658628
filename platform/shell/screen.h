// The window's client area as one 1280 x 720 frame buffer of 32-bit ARGB pixels (0xAARRGGBB
// in native byte order). Drawing on the screen writes into it; the window presents what
// changed during the message pump. Tests read its pixels directly.
//
// The window thread is the only writer: the thread that first asked for the screen. Video
// renderers on other threads never touch the pixels; they register as sources and the window
// thread draws their due frames (draw_sources) right before it presents. In builds with
// assertions a write from any other thread aborts.
#pragma once

#include "platform/shell/pixel_memory.h"

#include <algorithm>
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
};

// Something that hands pixels to the window thread: a video renderer with a frame due.
class ScreenSource {
public:
    // On the window thread: draws what fell due since the last call, if anything.
    virtual void draw_due() = 0;
    virtual ~ScreenSource() = default;
};

class Screen {
public:
    static Screen& instance();

    // The pixels, to write; window thread only.
    std::uint32_t* pixels()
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

    // One pixel (0 outside the screen); for checks.
    std::uint32_t pixel(int x, int y) const;
    // Fills the whole screen; for the start of a test.
    void fill(std::uint32_t argb);

    // Sources register while they live; any thread. draw_sources runs each source's
    // draw_due on the window thread.
    void add_source(ScreenSource* source);
    void remove_source(ScreenSource* source);
    void draw_sources();
    // A source drawn after all the others, so that what it draws stays over them; null: none.
    void set_top_layer(ScreenSource* layer);
    // What changed since the last take, left in place; window thread only.
    ScreenArea changed_area() const { return changed_; }

    // Room after the last row, so that a scaler rounding its rows up may write there.
    static constexpr int padding_pixels = 64;

private:
    Screen();
    void check_writer() const;

    const std::thread::id writer_;
    ScreenArea changed_{0, 0, screen_width, screen_height};

    // Guards sources_ and top_layer_. Taken before any source's own lock (draw_due locks the renderer).
    std::mutex sources_mutex_;
    std::vector<ScreenSource*> sources_;
    ScreenSource* top_layer_ = nullptr;

    PixelMemory pixels_;  // screen_width x screen_height, then the padding
};

} // namespace shell
