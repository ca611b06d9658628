// Inside the media layer: the state of a video renderer, in four parts: the frame mailbox
// (renderer_mailbox.cpp), the overlay (FilmOverlay), the conversion into the screen
// (renderer_core.cpp, with film_scaling.h) and the band presenting straight into the window
// (renderer_present.cpp), whose route film_route.h decides. The graph's decode thread decides
// which frame is due and hands that frame's reference over through a one-slot mailbox; the
// window thread alone converts it (at the destination rectangle, with the overlay keyed on top)
// right before it presents, and on RepaintVideo: into the window's surface when the presenter
// asks (present_film), and into the screen then or when the screen's pixels are next asked for
// (settle).
//
// Locks: mutex_ guards the mailbox and the connection (what the decode thread touches). The
// placement, the overlay, the frame on screen and the scaler belong to the window thread and
// take no lock. The screen holds none of its locks while it calls in; nothing is taken while
// mutex_ is held but the message queue's (set_clipping_window).
#pragma once

#include "platform/media/av_owners.h"
#include "platform/media/film_overlay.h"
#include "platform/media/film_scaling.h"
#include "platform/media/video_mixing_renderer.h"
#include "platform/shell/film_route.h"
#include "platform/shell/screen.h"

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <vector>

namespace media::detail {

class RendererCore final : public shell::ScreenSource {
public:
    RendererCore();
    ~RendererCore();
    RendererCore(const RendererCore&) = delete;
    RendererCore& operator=(const RendererCore&) = delete;

    // A source's video stream takes the renderer; false when another one holds it.
    bool connect(int width, int height, int aspect_num, int aspect_den);
    void disconnect();
    bool connected() const;
    // From the decode thread: the frame is due. Its reference moves into the mailbox (a frame
    // still waiting there is dropped unseen) and `frame` comes back empty, to be reused; the
    // window thread is woken to draw it.
    void hand_over(FramePtr& frame);

    // On the window thread: draws the frame in the mailbox, if one came.
    void draw_due() override;
    // On the window thread, presenting in a window of another size: the frame on screen
    // converted straight to its place there, the bars around it black; the overlay's area is
    // left to come from the screen.
    bool present_film(const shell::PresentTarget& target, shell::ScreenArea& from_screen) override;
    // On the window thread: converts the deferred frame into the screen.
    bool settle(std::uint32_t* pixels) override;

    HRESULT set_rendering_mode(VMR9Mode mode);
    HRESULT set_clipping_window(shell::Window* window);
    HRESULT get_max_ideal_size(std::int32_t* width, std::int32_t* height);
    HRESULT get_native_size(std::int32_t* width, std::int32_t* height, std::int32_t* aspect_width,
                            std::int32_t* aspect_height);
    HRESULT set_aspect_ratio_mode(VMR9AspectRatioMode mode);
    HRESULT set_video_position(const RECT* source, const RECT* destination);
    HRESULT repaint(shell::Window* window, gfx::DeviceContext* dc);
    HRESULT set_alpha_bitmap(const VMR9AlphaBitmap* bitmap);
    std::uint64_t frames_presented() const { return presented_.load(); }
    std::uint64_t frames_dropped() const { return dropped_.load(); }
    // Totals since creation, on the window thread: overlay pixels copied in by set_alpha_bitmap,
    // and screen pixels of the overlay scanned to place it.
    std::uint64_t overlay_pixels_copied() const { return overlay_.pixels_copied(); }
    std::uint64_t overlay_pixels_placed() const { return overlay_.pixels_placed(); }

private:
    // What draw needs of the connection, read under mutex_.
    struct Connection {
        shell::Window* window;
        int native_width;
        int native_height;
        int aspect_num;
        int aspect_den;
    };

    // Moves a frame waiting in the mailbox to the screen's frame; true when there was one.
    bool take_due();
    Connection connection() const;
    void draw();
    RECT picture_rect(const Connection& connection) const;
    // The frame on screen, cropped to the source rectangle; null when nothing of it is left.
    const AVFrame* source_view();
    void scale_into(std::uint32_t* screen, const RECT& target);
    // The facts the route of a film drawn at `picture` depends on, and the rows (`band`, empty
    // for none) to convert into the screen now if it is deferred, for the overlay keyed over them.
    shell::FilmFacts drawn_facts(const RECT& picture, RECT& band);
    // The rows under the overlay of a film drawn at `picture`; false when they cannot be
    // converted on their own.
    bool band_under_overlay(const RECT& picture, RECT& band);
    // The facts the route of the film on screen depends on, presenting into `target`.
    shell::FilmFacts presented_facts(const shell::PresentTarget& target) const;
    // Converts the frame's rows in `rows` (band pixels) of the picture at `picture` into `to`;
    // false when the scaler cannot write them exactly there.
    bool convert_into_band(const Pixels& to, const RECT& picture, const RECT& rows);
    // Converts only the band's rows of the frame shown at `picture` into the screen; false
    // when it could not, and the whole frame must be drawn there.
    bool scale_band(std::uint32_t* pixels, const RECT& picture, const RECT& band);
    // For a frame scaled to `picture`: the band (widened to the scaler's row alignment) from
    // the whole frame, by the scaler the whole frame is converted into the screen with.
    bool scale_band_of_whole(std::uint32_t* pixels, const AVFrame* frame, const RECT& picture, RECT band);
    static bool at_own_size(const AVFrame* frame, const RECT& picture);
    // Puts a deferred frame into the screen before what it was drawn with changes.
    void settle_screen();

    // Guarded by mutex_ on every thread; draw works on a copy taken under it.
    mutable std::mutex mutex_;
    bool windowless_ = false;
    bool connected_ = false;
    int native_width_ = 0;
    int native_height_ = 0;
    int aspect_num_ = 1;
    int aspect_den_ = 1;
    shell::Window* window_ = nullptr;
    FramePtr slot_;  // the due frame, not yet drawn; empty when none

    // The window thread's: no lock.
    VMR9AspectRatioMode aspect_mode_ = VMR9ARMode_None;
    bool source_set_ = false;
    RECT source_{};
    bool destination_set_ = false;
    RECT destination_{};

    FramePtr last_;  // the frame on screen; empty before the first
    FramePtr view_;  // last_ cropped to the source rectangle, sharing its buffers
    Scaler scaler_;         // into the screen
    Scaler window_scaler_;  // straight into the window
    Scaler band_scaler_;    // the rows under the overlay, into the screen
    bool deferred_ = false; // the screen lacks the frame at drawn_picture_ (it has the band)
    std::vector<std::uint32_t> scratch_;  // only for a destination partly off the screen
    std::vector<std::uint32_t> beyond_;   // the pixels right of each row, kept from the scaler
    RECT drawn_picture_{};                // where draw last put the picture, in screen pixels

    FilmOverlay overlay_;

    std::atomic<std::uint64_t> presented_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace media::detail
