// The video renderer's connection and placement, and the conversion of the frame on screen into
// the screen's pixels at its picture.
#include "platform/media/renderer_core.h"

#include "platform/media/screen_rects.h"
#include "platform/shell/messages.h"
#include "platform/shell/screen.h"
#include "platform/shell/trace.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <numeric>

namespace media::detail {

RendererCore::RendererCore() : slot_(make_frame()), last_(make_frame()), view_(make_frame())
{
    // The check comes before add_source(), so the screen is never given a renderer whose
    // construction failed.
    if (slot_ == nullptr || last_ == nullptr || view_ == nullptr) {
        throw std::bad_alloc();
    }
    shell::Screen::instance().add_source(this);
}

RendererCore::~RendererCore() { shell::Screen::instance().remove_source(this); }

bool RendererCore::connect(int width, int height, int aspect_num, int aspect_den)
{
    std::lock_guard guard(mutex_);
    if (connected_) {
        return false;
    }
    connected_ = true;
    native_width_ = width;
    native_height_ = height;
    // Both numbers must be positive, otherwise pixels count as square. FFmpeg gives 0 for an
    // unknown aspect, and picture_rect() divides by the denominator.
    aspect_num_ = aspect_num > 0 && aspect_den > 0 ? aspect_num : 1;
    aspect_den_ = aspect_num > 0 && aspect_den > 0 ? aspect_den : 1;
    return true;
}

// Size, window and rectangles are kept, and draw() does not ask for a connection, so the last
// frame can still be repainted.
void RendererCore::disconnect()
{
    std::lock_guard guard(mutex_);
    connected_ = false;
}

bool RendererCore::connected() const
{
    std::lock_guard guard(mutex_);
    return connected_;
}

HRESULT RendererCore::set_rendering_mode(VMR9Mode mode)
{
    std::lock_guard guard(mutex_);
    if (mode != VMR9Mode_Windowless) {
        return E_INVALIDARG;
    }
    // The mode has to be chosen before connect(); most of the calls below refuse to work until it
    // is.
    if (connected_) {
        return VFW_E_WRONG_STATE;
    }
    windowless_ = true;
    return S_OK;
}

HRESULT RendererCore::set_clipping_window(shell::Window* window)
{
    std::lock_guard guard(mutex_);
    if (!windowless_) {
        return VFW_E_WRONG_STATE;
    }
    if (!shell::is_window(window)) {
        return E_INVALIDARG;
    }
    window_ = window;
    return S_OK;
}

HRESULT RendererCore::get_max_ideal_size(std::int32_t* width, std::int32_t* height)
{
    if (width == nullptr || height == nullptr) {
        return E_POINTER;
    }
    std::lock_guard guard(mutex_);
    if (!windowless_) {
        return VFW_E_WRONG_STATE;
    }
    *width = shell::screen_width;
    *height = shell::screen_height;
    return S_OK;
}

HRESULT RendererCore::get_native_size(std::int32_t* width, std::int32_t* height, std::int32_t* aspect_width,
                                      std::int32_t* aspect_height)
{
    if (width == nullptr || height == nullptr) {
        return E_POINTER;
    }
    std::lock_guard guard(mutex_);
    if (!windowless_) {
        return VFW_E_WRONG_STATE;
    }
    if (!connected_) {
        return VFW_E_NOT_CONNECTED;
    }
    *width = native_width_;
    *height = native_height_;
    // The shape is written only when both pointers are given; one alone is ignored. A 720x576
    // video with pixel aspect 16:15 gives 11520 and 8640, whose common divisor 2880 leaves 4:3.
    // The products are 64-bit so that large sizes do not overflow before they are reduced.
    if (aspect_width != nullptr && aspect_height != nullptr) {
        std::int64_t w = static_cast<std::int64_t>(native_width_) * aspect_num_;
        std::int64_t h = static_cast<std::int64_t>(native_height_) * aspect_den_;
        std::int64_t g = std::gcd(w, h);
        *aspect_width = static_cast<std::int32_t>(g != 0 ? w / g : w);
        *aspect_height = static_cast<std::int32_t>(g != 0 ? h / g : h);
    }
    return S_OK;
}

HRESULT RendererCore::set_aspect_ratio_mode(VMR9AspectRatioMode mode)
{
    // Comes before the mode changes, so that a film the screen still lacks keeps the placement it
    // was shown with.
    settle_screen();
    std::lock_guard guard(mutex_);
    if (!windowless_) {
        return VFW_E_WRONG_STATE;
    }
    if (mode != VMR9ARMode_None && mode != VMR9ARMode_LetterBox) {
        return E_INVALIDARG;
    }
    aspect_mode_ = mode;
    overlay_.forget_placement();
    return S_OK;
}

// Either rectangle may be null to leave that one as it is. Both are checked before either is
// stored, so a refused call changes neither.
HRESULT RendererCore::set_video_position(const RECT* source, const RECT* destination)
{
    if (source == nullptr && destination == nullptr) {
        return E_POINTER;
    }
    settle_screen();
    std::lock_guard guard(mutex_);
    if (!windowless_) {
        return VFW_E_WRONG_STATE;
    }
    if (source != nullptr) {
        // The size is known only once connected. A source set earlier may reach past the image;
        // source_view() cuts it to the frame.
        bool outside = connected_ && (source->left < 0 || source->top < 0 || source->right > native_width_ ||
                                      source->bottom > native_height_);
        if (empty(*source) || source->left < 0 || source->top < 0 || outside) {
            return E_INVALIDARG;
        }
    }
    if (destination != nullptr && empty(*destination)) {
        return E_INVALIDARG;
    }
    if (source != nullptr) {
        source_ = *source;
        source_set_ = true;
    }
    if (destination != nullptr) {
        destination_ = *destination;
        destination_set_ = true;
    }
    overlay_.forget_placement();
    return S_OK;
}

HRESULT RendererCore::repaint(shell::Window* window, gfx::DeviceContext* dc)
{
    if (dc == nullptr) {
        return E_POINTER;
    }
    {
        // The lock ends with this block, because draw() takes it again through connection().
        std::lock_guard guard(mutex_);
        if (!windowless_) {
            return VFW_E_WRONG_STATE;
        }
        if (window == nullptr || window != window_) {
            return E_INVALIDARG;
        }
    }
    if (take_due()) {
        presented_.fetch_add(1);  // a frame that fell due is shown by this repaint
    }
    draw();
    return S_OK;
}

HRESULT RendererCore::set_alpha_bitmap(const VMR9AlphaBitmap* bitmap)
{
    if (bitmap == nullptr) {
        return E_POINTER;
    }
    // The overlay is the window thread's: copying it takes no lock, so a hand-over never waits.
    // A film the screen still lacks gets the overlay it was shown with.
    settle_screen();
    return overlay_.take(*bitmap);
}

RendererCore::Connection RendererCore::connection() const
{
    std::lock_guard guard(mutex_);
    return Connection{window_, native_width_, native_height_, aspect_num_, aspect_den_};
}

// Without letterboxing the picture fills the destination, whatever its shape. With it, the picture
// is the largest rectangle of the right shape, centred. A 720x576 source at 16:15 has shape 4/3;
// in 1920x1080 the full width would need 1440 rows, so the height is held at 1080, the width
// becomes 1440 and the left edge moves in by 240.
RECT RendererCore::picture_rect(const Connection& connection) const
{
    RECT target = destination_;
    if (aspect_mode_ != VMR9ARMode_LetterBox) {
        return target;
    }
    // The picture's shape: the source rectangle, stretched by the pixel aspect.
    int sw = source_set_ ? source_.right - source_.left : connection.native_width;
    int sh = source_set_ ? source_.bottom - source_.top : connection.native_height;
    // Without a size there is no shape to keep, and the division below would have a zero in it.
    if (sw <= 0 || sh <= 0) {
        return target;
    }
    double shape = static_cast<double>(sw) * connection.aspect_num / (static_cast<double>(sh) * connection.aspect_den);
    int dw = target.right - target.left;
    int dh = target.bottom - target.top;
    int w = dw;
    int h = static_cast<int>(std::lround(dw / shape));
    if (h > dh) {
        h = dh;
        w = static_cast<int>(std::lround(dh * shape));
    }
    target.left += (dw - w) / 2;
    target.top += (dh - h) / 2;
    // Taken from the moved left edge, so an odd remainder shifts the picture by a pixel but does
    // not change its size.
    target.right = target.left + w;
    target.bottom = target.top + h;
    return target;
}

// Gives the part of the last frame to be shown, or null when it cannot be cropped. The result
// belongs to the renderer and a cropped one lasts until the next call, which reuses view_.
const AVFrame* RendererCore::source_view()
{
    const AVFrame* frame = last_.get();
    if (!source_set_ ||
        (source_.left == 0 && source_.top == 0 && source_.right == frame->width && source_.bottom == frame->height)) {
        return frame;
    }
    // Crop by moving the plane pointers of a second reference: no pixels are copied.
    av_frame_unref(view_.get());
    if (av_frame_ref(view_.get(), frame) < 0) {
        return nullptr;
    }
    // The frame's own size counts here, as it may differ from the one the source rectangle was
    // checked against.
    RECT crop = intersect(source_, RECT{0, 0, frame->width, frame->height});
    if (empty(crop)) {
        return nullptr;
    }
    // The crop fields are amounts cut from each edge, not coordinates: a right edge of 700 in a
    // frame 720 wide cuts 20.
    view_->crop_left = static_cast<std::size_t>(crop.left);
    view_->crop_top = static_cast<std::size_t>(crop.top);
    view_->crop_right = static_cast<std::size_t>(frame->width - crop.right);
    view_->crop_bottom = static_cast<std::size_t>(frame->height - crop.bottom);
    // Without the unaligned flag FFmpeg may round the left cut to keep the data aligned, and the
    // picture would start at the wrong column.
    if (av_frame_apply_cropping(view_.get(), AV_FRAME_CROP_UNALIGNED) < 0) {
        return nullptr;
    }
    return view_.get();
}

void RendererCore::scale_into(std::uint32_t* screen, const RECT& target)
{
    const AVFrame* frame = source_view();
    int tw = target.right - target.left;
    int th = target.bottom - target.top;
    // The scaler is set up for the whole target even when part of it is off the screen, so the
    // visible part keeps its scale. On failure the screen's pixels stay as they were.
    if (frame == nullptr || !prepare_scaler(scaler_, frame, frame->height, tw, th)) {
        return;
    }
    RECT visible = intersect(target, screen_rect);
    if (same(visible, target)) {
        const Pixels to = screen_pixels(screen);
        scale_to(scaler_.context.get(), frame, to, target, beyond_);
        return;
    }
    if (empty(visible)) {
        return;
    }
    // Partly off the screen: swscale cannot clip its output, so this rare case goes through a copy.
    scratch_.resize(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th));
    std::uint8_t* out[4] = {reinterpret_cast<std::uint8_t*>(scratch_.data()), nullptr, nullptr, nullptr};
    int out_stride[4] = {tw * 4, 0, 0, 0};
    sws_scale(scaler_.context.get(), frame->data, frame->linesize, 0, frame->height, out, out_stride);
    for (int y = visible.top; y < visible.bottom; ++y) {
        // With the target's left edge at -100 the visible part starts at 0, so each row is copied
        // from column 100 of the scratch picture.
        const std::uint32_t* from = &scratch_[static_cast<std::size_t>(y - target.top) * tw + (visible.left - target.left)];
        std::copy(from, from + (visible.right - visible.left), screen + y * shell::screen_width + visible.left);
    }
}

// Works out the picture's place, paints the bars, then the film or black, then the overlay, and at
// last reports the changed area to the screen. Until a window and a destination are set it does
// nothing.
void RendererCore::draw()
{
    // Copied under the lock, so that connect() and the other users of the lock do not wait while
    // pixels are scaled.
    const Connection now = connection();
    if (now.window == nullptr || !destination_set_) {
        return;
    }
    RECT picture = picture_rect(now);
    overlay_.place_over(picture);
    shell::Screen& screen = shell::Screen::instance();
    if (deferred_ && same(picture, drawn_picture_)) {
        deferred_ = false;  // this frame covers the one the screen still lacks
    }
    std::uint32_t* pixels = screen.pixels();
    if (!same(picture, destination_)) {
        // The letterbox bars inside the destination.
        fill(pixels, RECT{destination_.left, destination_.top, destination_.right, picture.top}, black);
        // Top and bottom bars span the whole destination and the side bars only the picture's
        // rows, so none overlap. For a picture 1440 wide in 1920x1080 the first two are empty and
        // the sides are 240 wide each.
        fill(pixels, RECT{destination_.left, picture.bottom, destination_.right, destination_.bottom}, black);
        fill(pixels, RECT{destination_.left, picture.top, picture.left, picture.bottom}, black);
        fill(pixels, RECT{picture.right, picture.top, destination_.right, picture.bottom}, black);
    }
    RECT band{};
    const shell::FilmFacts facts = drawn_facts(picture, band);
    // The band is scaled only when the route is deferred; if that fails, the whole picture is
    // drawn by the next branch instead.
    if (shell::route_when_drawn(facts) == shell::FilmRoute::deferred && (empty(band) || scale_band(pixels, picture, band))) {
        // The window takes the frame from its decoded picture (present_film); the screen gets
        // only the rows under the overlay now, and the rest when someone asks for its pixels.
        deferred_ = true;
        screen.defer(this);
    } else if (facts.picture) {
        scale_into(pixels, picture);
    } else {
        fill(pixels, picture, black);
    }
    // Has to follow the film, which would otherwise cover it; the deferred route needs it too, for
    // the band just drawn.
    overlay_.paint(pixels);
    // An allocated frame without a buffer holds no picture yet, so there is no timestamp to
    // report.
    if (last_ && last_->buf[0] != nullptr) {
        shell::trace().frame_drawn(last_->best_effort_timestamp);
    }
    drawn_picture_ = picture;
    // The destination and not the picture is reported, so that the bars are included.
    RECT changed = intersect(destination_, screen_rect);
    screen.mark_film(this, shell::ScreenArea{changed.left, changed.top, changed.right, changed.bottom});
}

} // namespace media::detail
