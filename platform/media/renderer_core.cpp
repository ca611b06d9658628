#include "platform/media/renderer_core.h"

#include "platform/gfx/device_context.h"
#include "platform/shell/messages.h"
#include "platform/shell/scaled_drawing.h"
#include "platform/shell/screen.h"
#include "platform/shell/trace.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <numeric>

namespace media::detail {
namespace {

bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (empty(r)) {
        return RECT{};
    }
    return r;
}

bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

constexpr RECT screen_rect{0, 0, shell::screen_width, shell::screen_height};
constexpr std::uint32_t opaque = 0xFF000000u;
constexpr std::uint32_t black = 0xFF000000u;

void fill(std::uint32_t* screen, const RECT& area, std::uint32_t colour)
{
    RECT r = intersect(area, screen_rect);
    for (int y = r.top; y < r.bottom; ++y) {
        std::fill(screen + y * shell::screen_width + r.left, screen + y * shell::screen_width + r.right, colour);
    }
}

// The swscale matrix for a frame's tagged colour space; untagged frames get swscale's default.
int sws_space(const AVFrame* frame)
{
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    default:
        return SWS_CS_DEFAULT;
    }
}

// swscale writes its rows in whole blocks, so a row whose width is not a multiple of the block
// runs a few pixels past its end: into the screen right of the film, or the next row's start.
// Those pixels are kept before the scale and put back after it.
constexpr int row_overrun = 32;

// The pixels of a picture: where they start, pixels per row, rows, and how many pixels may be
// written from its start (the screen has padding after its last row).
struct Pixels {
    std::uint32_t* data;
    int stride;
    int height;
    std::size_t limit;
};

// The screen's pixels, with the padding behind its last row that a scaler may write into.
Pixels screen_pixels(std::uint32_t* screen)
{
    return Pixels{screen, shell::screen_width, shell::screen_height,
                  static_cast<std::size_t>(shell::screen_width) * shell::screen_height + shell::Screen::padding_pixels};
}

// The first row whose overrun can land outside the target: when the target spans whole rows,
// each row's overrun falls into the next row's start, which the scaler writes anyway, so only
// the last row's matters.
int first_row_beyond(const Pixels& to, const RECT& target)
{
    const int rows = target.bottom - target.top;
    return target.left == 0 && target.right == to.stride ? std::max(0, rows - 1 - (row_overrun - 1) / to.stride) : 0;
}

void keep_beyond(const Pixels& to, const RECT& target, std::vector<std::uint32_t>& kept)
{
    const int rows = target.bottom - target.top;
    kept.resize(static_cast<std::size_t>(rows) * row_overrun);
    for (int i = first_row_beyond(to, target); i < rows; ++i) {
        std::size_t at = static_cast<std::size_t>(target.top + i) * static_cast<std::size_t>(to.stride) + static_cast<std::size_t>(target.right);
        std::size_t count = std::min<std::size_t>(row_overrun, to.limit - std::min(to.limit, at));
        std::copy(to.data + at, to.data + at + count, kept.begin() + static_cast<std::ptrdiff_t>(i) * row_overrun);
    }
}

void restore_beyond(const Pixels& to, const RECT& target, const std::vector<std::uint32_t>& kept)
{
    const int rows = target.bottom - target.top;
    for (int i = first_row_beyond(to, target); i < rows; ++i) {
        const std::size_t at = static_cast<std::size_t>(target.top + i) * static_cast<std::size_t>(to.stride) + static_cast<std::size_t>(target.right);
        for (int k = 0; k < row_overrun && at + static_cast<std::size_t>(k) < to.limit; ++k) {
            int x = target.right + k;
            int y = target.top + i;
            while (x >= to.stride) {
                x -= to.stride;
                ++y;
            }
            const bool inside = x >= target.left && x < target.right && y >= target.top && y < target.bottom;
            if (!inside) {
                to.data[at + static_cast<std::size_t>(k)] = kept[static_cast<std::size_t>(i) * row_overrun + static_cast<std::size_t>(k)];
            }
        }
    }
}

// Scales `rows` source rows from `planes` into the target rectangle of `to`, whose pixels right
// of each row are kept.
void scale_rows(SwsContext* scaler, const std::uint8_t* const planes[4], const int linesize[4], int rows, const Pixels& to,
                const RECT& target, std::vector<std::uint32_t>& beyond)
{
    std::uint8_t* out[4] = {reinterpret_cast<std::uint8_t*>(to.data + static_cast<std::ptrdiff_t>(target.top) * to.stride + target.left),
                            nullptr, nullptr, nullptr};
    int out_stride[4] = {to.stride * 4, 0, 0, 0};
    keep_beyond(to, target, beyond);
    sws_scale(scaler, planes, linesize, 0, rows, out, out_stride);
    restore_beyond(to, target, beyond);
}

// Scales the frame into the target rectangle of `to`, whose pixels right of each row are kept.
void scale_to(SwsContext* scaler, const AVFrame* frame, const Pixels& to, const RECT& target, std::vector<std::uint32_t>& beyond)
{
    scale_rows(scaler, frame->data, frame->linesize, frame->height, to, target, beyond);
}

// Rows [first, end) of the frame scaled to the picture's size, into their place in `to`. A
// scaled row mixes several source rows, so they come out of the scaler the whole frame is
// converted with, fed the whole frame: they are the rows a whole conversion gives. The picture
// is in `to`'s rows and may begin above them (a band of the window); only rows [first, end) are
// written, and they must lie in `to`. Both are multiples of the scaler's slice alignment.
bool scale_slice(SwsContext* scaler, const AVFrame* frame, const Pixels& to, const RECT& picture, int first, int end,
                 std::vector<std::uint32_t>& beyond)
{
    // `to` lent to the scaler as the destination's buffer: it must be reference-counted, and it
    // is never the scaler's to free.
    FramePtr destination = make_frame();
    if (destination == nullptr) {
        return false;
    }
    destination->buf[0] = av_buffer_create(reinterpret_cast<std::uint8_t*>(to.data), to.limit * sizeof(std::uint32_t),
                                           [](void*, std::uint8_t*) {}, nullptr, 0);
    if (destination->buf[0] == nullptr) {
        return false;
    }
    // The picture's first row, perhaps before the memory: computed as an address, never read.
    const std::ptrdiff_t offset = (static_cast<std::ptrdiff_t>(picture.top) * to.stride + picture.left) * 4;
    destination->data[0] = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(to.data) + static_cast<std::uintptr_t>(offset));
    destination->linesize[0] = to.stride * 4;
    destination->width = picture.right - picture.left;
    destination->height = picture.bottom - picture.top;
    destination->format = AV_PIX_FMT_RGB32;
    if (sws_frame_start(scaler, destination.get(), frame) < 0) {
        return false;
    }
    const RECT rows{picture.left, picture.top + first, picture.right, picture.top + end};
    keep_beyond(to, rows, beyond);
    const bool scaled = sws_send_slice(scaler, 0, static_cast<unsigned>(frame->height)) >= 0 &&
                        sws_receive_slice(scaler, static_cast<unsigned>(first), static_cast<unsigned>(end - first)) >= 0;
    restore_beyond(to, rows, beyond);
    sws_frame_end(scaler);
    return scaled;
}

// For the planar YUV layouts films come in: by how much the chroma planes' rows are shifted
// (rows per chroma row, as a power of two) and how many planes there are; false for others.
bool planar_rows(int format, int& chroma_shift, int& planes)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        chroma_shift = 1;
        planes = 3;
        return true;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
        chroma_shift = 1;
        planes = 2;
        return true;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        chroma_shift = 0;
        planes = 3;
        return true;
    default:
        return false;
    }
}

// A bitmap an overlay can be taken from: a device context's selected bitmap, a source
// rectangle inside it, a destination and an alpha in range.
bool takes_overlay(const VMR9AlphaBitmap& bitmap)
{
    if ((bitmap.dwFlags & VMR9AlphaBitmap_hDC) == 0 || bitmap.pDDS != nullptr || bitmap.hdc == nullptr ||
        bitmap.hdc->selected == nullptr) {
        return false;
    }
    const gfx::WindowsBitmap& source = *bitmap.hdc->selected;
    const RECT& r = bitmap.rSrc;
    bool pixels_ok = source.width > 0 && source.height > 0 &&
                     source.pixels.size() >= static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    if (!pixels_ok || empty(r) || r.left < 0 || r.top < 0 || r.right > source.width || r.bottom > source.height) {
        return false;
    }
    const NormalizedRect& d = bitmap.rDest;
    return d.right > d.left && d.bottom > d.top && bitmap.fAlpha >= 0.0f && bitmap.fAlpha <= 1.0f &&
           ((bitmap.dwFlags & VMR9AlphaBitmap_ShadeColorKey) == 0 || (bitmap.fShade >= 0.0f && bitmap.fShade <= 1.0f));
}

} // namespace

RendererCore::RendererCore() : slot_(make_frame()), last_(make_frame()), view_(make_frame())
{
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
    aspect_num_ = aspect_num > 0 && aspect_den > 0 ? aspect_num : 1;
    aspect_den_ = aspect_num > 0 && aspect_den > 0 ? aspect_den : 1;
    return true;
}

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

void RendererCore::hand_over(FramePtr& frame)
{
    {
        std::lock_guard guard(mutex_);
        if (slot_->buf[0] != nullptr) {
            dropped_.fetch_add(1);  // the window thread did not get to it in time
        }
        slot_.swap(frame);
    }
    av_frame_unref(frame.get());
    shell::WakeWindowThread();
}

bool RendererCore::take_due()
{
    std::lock_guard guard(mutex_);
    if (slot_->buf[0] == nullptr) {
        return false;
    }
    // The frame shown until now goes back to its decoder when its last reference goes.
    last_.swap(slot_);
    av_frame_unref(slot_.get());
    return true;
}

void RendererCore::draw_due()
{
    if (!take_due()) {
        return;
    }
    draw();
    presented_.fetch_add(1);
}

HRESULT RendererCore::set_rendering_mode(VMR9Mode mode)
{
    std::lock_guard guard(mutex_);
    if (mode != VMR9Mode_Windowless) {
        return E_INVALIDARG;
    }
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
    settle_screen();
    std::lock_guard guard(mutex_);
    if (!windowless_) {
        return VFW_E_WRONG_STATE;
    }
    if (mode != VMR9ARMode_None && mode != VMR9ARMode_LetterBox) {
        return E_INVALIDARG;
    }
    aspect_mode_ = mode;
    placed_valid_ = false;
    return S_OK;
}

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
    placed_valid_ = false;
    return S_OK;
}

HRESULT RendererCore::repaint(shell::Window* window, gfx::DeviceContext* dc)
{
    if (dc == nullptr) {
        return E_POINTER;
    }
    {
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
    if ((bitmap->dwFlags & VMR9AlphaBitmap_Disable) != 0) {
        overlay_on_ = false;
        overlay_drawing_.reset();
        placed_valid_ = false;
        return S_OK;
    }
    if (!takes_overlay(*bitmap)) {
        return E_INVALIDARG;
    }
    const gfx::WindowsBitmap& source = *bitmap->hdc->selected;
    const RECT& r = bitmap->rSrc;
    const NormalizedRect& d = bitmap->rDest;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const bool keyed = (bitmap->dwFlags & VMR9AlphaBitmap_SrcColorKey) != 0;
    COLORREF key = bitmap->clrSrcKey;
    const std::uint32_t key_rgb = ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu);
    const bool shaded = (bitmap->dwFlags & VMR9AlphaBitmap_ShadeColorKey) != 0;
    const COLORREF shade = bitmap->clrShadeKey;
    const std::uint32_t shade_rgb = shaded ? ((shade & 0xFFu) << 16) | (shade & 0xFF00u) | ((shade >> 16) & 0xFFu) : 0;
    const auto shade_kept = shaded ? static_cast<std::uint32_t>(std::lround(bitmap->fShade * 256.0f)) : 256u;
    // A changed part of the overlay already held, placed the same way: only that part is
    // copied and placed again.
    const bool partial = (bitmap->dwFlags & VMR9AlphaBitmap_DirtyRect) != 0 && overlay_on_ && width == overlay_width_ &&
                         height == overlay_height_ && keyed == overlay_keyed_ && (!keyed || key_rgb == overlay_key_) &&
                         bitmap->fAlpha == overlay_alpha_ && shaded == overlay_shaded_ && shade_rgb == overlay_shade_key_ &&
                         shade_kept == overlay_shade_ && d.left == overlay_dest_.left && d.top == overlay_dest_.top &&
                         d.right == overlay_dest_.right && d.bottom == overlay_dest_.bottom;
    RECT part{0, 0, width, height};  // in overlay pixels
    if (partial) {
        const RECT& dirty = bitmap->rDirty;
        part = intersect(RECT{dirty.left - r.left, dirty.top - r.top, dirty.right - r.left, dirty.bottom - r.top}, part);
    }
    copy_overlay(source, r, part, keyed, key_rgb);
    overlay_drawing_ = source.drawing;
    overlay_origin_x_ = r.left;
    overlay_origin_y_ = r.top;
    shell::trace().event("overlay");
    if (partial) {
        if (placed_valid_ && !empty(part)) {
            place_overlay_part(part);
        }
        return S_OK;
    }
    overlay_keyed_ = keyed;
    overlay_key_ = key_rgb;
    overlay_alpha_ = bitmap->fAlpha;
    overlay_shaded_ = shaded;
    overlay_shade_key_ = shade_rgb;
    overlay_shade_ = shade_kept;
    overlay_dest_ = d;
    overlay_on_ = true;
    placed_valid_ = false;
    return S_OK;
}

void RendererCore::copy_overlay(const gfx::WindowsBitmap& source, const RECT& from, const RECT& part, bool keyed,
                                std::uint32_t key)
{
    const int width = from.right - from.left;
    const int height = from.bottom - from.top;
    // Rebuilt into the spare lists: each row's runs outside the part as they were, the part's
    // pixels scanned anew between what lies left and right of it.
    const bool keep_old = width == overlay_width_ && overlay_rows_.size() == static_cast<std::size_t>(height) + 1;
    spare_runs_.clear();
    spare_rows_.clear();
    spare_overlay_pixels_.clear();
    auto keep = [this](const Run& run, int left, int right) {
        if (left >= right) {
            return;
        }
        spare_runs_.push_back(Run{left, right - left, spare_overlay_pixels_.size()});
        const std::uint32_t* in = &overlay_pixels_[run.first + static_cast<std::size_t>(left - run.x)];
        spare_overlay_pixels_.insert(spare_overlay_pixels_.end(), in, in + (right - left));
    };
    for (int y = 0; y < height; ++y) {
        spare_rows_.push_back(spare_runs_.size());
        const std::size_t old_first = keep_old ? overlay_rows_[static_cast<std::size_t>(y)] : 0;
        const std::size_t old_end = keep_old ? overlay_rows_[static_cast<std::size_t>(y) + 1] : 0;
        if (y < part.top || y >= part.bottom) {
            for (std::size_t i = old_first; i < old_end; ++i) {
                keep(overlay_runs_[i], overlay_runs_[i].x, overlay_runs_[i].x + overlay_runs_[i].count);
            }
            continue;
        }
        for (std::size_t i = old_first; i < old_end; ++i) {
            keep(overlay_runs_[i], overlay_runs_[i].x, std::min(overlay_runs_[i].x + overlay_runs_[i].count, part.left));
        }
        const std::uint32_t* row = &source.pixels[static_cast<std::size_t>(from.top + y) * source.width + from.left];
        bool in_run = false;
        for (int x = part.left; x < part.right; ++x) {
            const std::uint32_t p = row[x] & 0x00FFFFFFu;
            if (keyed && p == key) {
                in_run = false;
                continue;
            }
            if (!in_run) {
                spare_runs_.push_back(Run{x, 0, spare_overlay_pixels_.size()});
                in_run = true;
            }
            spare_overlay_pixels_.push_back(p);
            ++spare_runs_.back().count;
        }
        for (std::size_t i = old_first; i < old_end; ++i) {
            keep(overlay_runs_[i], std::max(overlay_runs_[i].x, part.right), overlay_runs_[i].x + overlay_runs_[i].count);
        }
    }
    spare_rows_.push_back(spare_runs_.size());
    overlay_runs_.swap(spare_runs_);
    overlay_rows_.swap(spare_rows_);
    overlay_pixels_.swap(spare_overlay_pixels_);
    overlay_width_ = width;
    overlay_height_ = height;
    overlay_copied_ += static_cast<std::uint64_t>(part.right - part.left) * static_cast<std::uint64_t>(part.bottom - part.top);
}

RendererCore::Connection RendererCore::connection() const
{
    std::lock_guard guard(mutex_);
    return Connection{window_, native_width_, native_height_, aspect_num_, aspect_den_};
}

RECT RendererCore::picture_rect(const Connection& connection) const
{
    RECT target = destination_;
    if (aspect_mode_ != VMR9ARMode_LetterBox) {
        return target;
    }
    // The picture's shape: the source rectangle, stretched by the pixel aspect.
    int sw = source_set_ ? source_.right - source_.left : connection.native_width;
    int sh = source_set_ ? source_.bottom - source_.top : connection.native_height;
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
    target.right = target.left + w;
    target.bottom = target.top + h;
    return target;
}

RECT RendererCore::overlay_area(const RECT& picture) const
{
    int pw = picture.right - picture.left;
    int ph = picture.bottom - picture.top;
    // Where the overlay lands, from its place in fractions of the picture.
    return RECT{picture.left + static_cast<int>(std::lround(overlay_dest_.left * pw)),
                picture.top + static_cast<int>(std::lround(overlay_dest_.top * ph)),
                picture.left + static_cast<int>(std::lround(overlay_dest_.right * pw)),
                picture.top + static_cast<int>(std::lround(overlay_dest_.bottom * ph))};
}

void RendererCore::place_row(const RECT& area, int y, int left, int right, std::vector<Span>& spans,
                             std::vector<std::uint32_t>& pixels)
{
    std::int64_t aw = area.right - area.left;
    std::int64_t ah = area.bottom - area.top;
    std::int64_t sy = (y - area.top) * static_cast<std::int64_t>(overlay_height_) / ah;
    // The overlay x grows with x, so the row's runs are walked once.
    const Run* run = overlay_runs_.data() + overlay_rows_[static_cast<std::size_t>(sy)];
    const Run* runs_end = overlay_runs_.data() + overlay_rows_[static_cast<std::size_t>(sy) + 1];
    bool in_span = false;
    for (int x = left; x < right; ++x) {
        std::int64_t sx = (x - area.left) * static_cast<std::int64_t>(overlay_width_) / aw;
        while (run != runs_end && run->x + run->count <= sx) {
            ++run;
        }
        if (run == runs_end || run->x > sx) {  // keyed out
            in_span = false;
            continue;
        }
        std::uint32_t p = overlay_pixels_[run->first + static_cast<std::size_t>(sx - run->x)];
        if (!in_span) {
            spans.push_back(Span{y, x, 0, pixels.size()});
            in_span = true;
        }
        pixels.push_back(p);
        ++spans.back().count;
    }
    if (right > left) {
        overlay_placed_ += static_cast<std::uint64_t>(right - left);
    }
}

void RendererCore::place_overlay(const RECT& picture)
{
    placed_valid_ = true;
    placed_for_ = picture;
    spans_.clear();
    placed_pixels_.clear();
    if (!overlay_on_) {
        return;
    }
    RECT area = overlay_area(picture);
    if (empty(area)) {
        return;
    }
    // Never outside the picture: the bars around a film show no overlay.
    RECT visible = intersect(intersect(area, picture), screen_rect);
    for (int y = visible.top; y < visible.bottom; ++y) {
        place_row(area, y, visible.left, visible.right, spans_, placed_pixels_);
    }
}

void RendererCore::place_overlay_part(const RECT& part)
{
    RECT area = overlay_area(placed_for_);
    if (empty(area)) {
        return;
    }
    RECT visible = intersect(intersect(area, placed_for_), screen_rect);
    // The screen pixels whose nearest overlay pixel lies in the part: the first x with
    // (x - area.left) * overlay_width / aw >= part.left, up to the first past part.right.
    std::int64_t aw = area.right - area.left;
    std::int64_t ah = area.bottom - area.top;
    auto first = [](std::int64_t v, std::int64_t screen_size, std::int64_t overlay_size) {
        return static_cast<std::int32_t>((v * screen_size + overlay_size - 1) / overlay_size);
    };
    RECT screen_part{area.left + first(part.left, aw, overlay_width_), area.top + first(part.top, ah, overlay_height_),
                     area.left + first(part.right, aw, overlay_width_), area.top + first(part.bottom, ah, overlay_height_)};
    screen_part = intersect(screen_part, visible);
    if (empty(screen_part)) {
        return;
    }
    // Rebuilt into the spare lists (their memory is kept): the spans outside the part as they
    // were, the part's rows scanned again between what lies left and right of it.
    spare_spans_.clear();
    spare_pixels_.clear();
    auto keep = [this](const Span& span, int from, int to) {
        if (from >= to) {
            return;
        }
        spare_spans_.push_back(Span{span.y, from, to - from, spare_pixels_.size()});
        const std::uint32_t* in = &placed_pixels_[span.first + static_cast<std::size_t>(from - span.x)];
        spare_pixels_.insert(spare_pixels_.end(), in, in + (to - from));
    };
    std::size_t i = 0;
    for (; i < spans_.size() && spans_[i].y < screen_part.top; ++i) {
        keep(spans_[i], spans_[i].x, spans_[i].x + spans_[i].count);
    }
    for (int y = screen_part.top; y < screen_part.bottom; ++y) {
        std::size_t row_end = i;
        while (row_end < spans_.size() && spans_[row_end].y == y) {
            ++row_end;
        }
        for (std::size_t j = i; j < row_end; ++j) {
            keep(spans_[j], spans_[j].x, std::min(spans_[j].x + spans_[j].count, screen_part.left));
        }
        place_row(area, y, screen_part.left, screen_part.right, spare_spans_, spare_pixels_);
        for (std::size_t j = i; j < row_end; ++j) {
            keep(spans_[j], std::max(spans_[j].x, screen_part.right), spans_[j].x + spans_[j].count);
        }
        i = row_end;
    }
    for (; i < spans_.size(); ++i) {
        keep(spans_[i], spans_[i].x, spans_[i].x + spans_[i].count);
    }
    spans_.swap(spare_spans_);
    placed_pixels_.swap(spare_pixels_);
}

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
    RECT crop = intersect(source_, RECT{0, 0, frame->width, frame->height});
    if (empty(crop)) {
        return nullptr;
    }
    view_->crop_left = static_cast<std::size_t>(crop.left);
    view_->crop_top = static_cast<std::size_t>(crop.top);
    view_->crop_right = static_cast<std::size_t>(frame->width - crop.right);
    view_->crop_bottom = static_cast<std::size_t>(frame->height - crop.bottom);
    if (av_frame_apply_cropping(view_.get(), AV_FRAME_CROP_UNALIGNED) < 0) {
        return nullptr;
    }
    return view_.get();
}

bool RendererCore::prepare_scaler(Scaler& scaler, const AVFrame* frame, int rows, int width, int height)
{
    // sws_getCachedContext frees the context it does not return.
    scaler.context.reset(sws_getCachedContext(scaler.context.release(), frame->width, rows,
                                              static_cast<AVPixelFormat>(frame->format), width, height, AV_PIX_FMT_RGB32,
                                              SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (scaler.context == nullptr) {
        return false;
    }
    int space = sws_space(frame);
    int range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (scaler.context.get() != scaler.tuned || space != scaler.space || range != scaler.range) {
        // Fails harmlessly for frames that are not YUV.
        sws_setColorspaceDetails(scaler.context.get(), sws_getCoefficients(space), range, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
        scaler.tuned = scaler.context.get();
        scaler.space = space;
        scaler.range = range;
    }
    return true;
}

void RendererCore::scale_into(std::uint32_t* screen, const RECT& target)
{
    const AVFrame* frame = source_view();
    int tw = target.right - target.left;
    int th = target.bottom - target.top;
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
        const std::uint32_t* from = &scratch_[static_cast<std::size_t>(y - target.top) * tw + (visible.left - target.left)];
        std::copy(from, from + (visible.right - visible.left), screen + y * shell::screen_width + visible.left);
    }
}

void RendererCore::draw()
{
    const Connection now = connection();
    if (now.window == nullptr || !destination_set_) {
        return;
    }
    RECT picture = picture_rect(now);
    if (!placed_valid_ || !same(placed_for_, picture)) {
        place_overlay(picture);
    }
    shell::Screen& screen = shell::Screen::instance();
    if (deferred_ && same(picture, drawn_picture_)) {
        deferred_ = false;  // this frame covers the one the screen still lacks
    }
    std::uint32_t* pixels = screen.pixels();
    if (!same(picture, destination_)) {
        // The letterbox bars inside the destination.
        fill(pixels, RECT{destination_.left, destination_.top, destination_.right, picture.top}, black);
        fill(pixels, RECT{destination_.left, picture.bottom, destination_.right, destination_.bottom}, black);
        fill(pixels, RECT{destination_.left, picture.top, picture.left, picture.bottom}, black);
        fill(pixels, RECT{picture.right, picture.top, destination_.right, picture.bottom}, black);
    }
    RECT band{};
    if (last_->buf[0] != nullptr && !empty(picture) && can_defer(picture, band) &&
        (empty(band) || scale_band(pixels, picture, band))) {
        // The window takes the frame from its decoded picture (present_film); the screen gets
        // only the rows under the overlay now, and the rest when someone asks for its pixels.
        deferred_ = true;
        screen.defer(this);
    } else if (last_->buf[0] != nullptr && !empty(picture)) {
        scale_into(pixels, picture);
    } else {
        fill(pixels, picture, black);
    }
    paint_overlay(pixels);
    if (last_ && last_->buf[0] != nullptr) {
        shell::trace().frame_drawn(last_->best_effort_timestamp);
    }
    drawn_picture_ = picture;
    RECT changed = intersect(destination_, screen_rect);
    screen.mark_film(this, shell::ScreenArea{changed.left, changed.top, changed.right, changed.bottom});
}

bool RendererCore::can_defer(const RECT& picture, RECT& band)
{
    // As present_film takes it: a film wholly on the screen.
    if (!same(intersect(destination_, screen_rect), destination_) || !same(intersect(picture, destination_), picture)) {
        return false;
    }
    band = RECT{};
    if (spans_.empty()) {
        return true;
    }
    // The overlay is keyed over film pixels, so the rows under it are converted now.
    const AVFrame* frame = source_view();
    if (frame == nullptr) {
        return false;
    }
    // A few rows more each way than the presenter stretches around the overlay, so that no
    // edge of the conversion shows.
    constexpr int margin = 4;
    int top = std::max<int>(picture.top, spans_.front().y - margin);
    const int bottom = std::min<int>(picture.bottom, spans_.back().y + 1 + margin);
    if (at_own_size(frame, picture)) {
        // Converted from the band's own rows: the first on a chroma row.
        int chroma_shift = 0;
        int planes = 0;
        if (!planar_rows(frame->format, chroma_shift, planes)) {
            return false;
        }
        const int step = 1 << chroma_shift;
        top = picture.top + (top - picture.top) / step * step;
    }
    band = RECT{picture.left, top, picture.right, bottom};
    return true;
}

bool RendererCore::at_own_size(const AVFrame* frame, const RECT& picture)
{
    return frame->width == picture.right - picture.left && frame->height == picture.bottom - picture.top;
}

bool RendererCore::scale_band(std::uint32_t* pixels, const RECT& picture, const RECT& band)
{
    const AVFrame* frame = source_view();
    if (frame == nullptr) {
        return false;
    }
    if (!at_own_size(frame, picture)) {
        return scale_band_of_whole(pixels, frame, picture, band);
    }
    int chroma_shift = 0;
    int planes = 0;
    if (!planar_rows(frame->format, chroma_shift, planes)) {
        return false;
    }
    const int skip = band.top - picture.top;
    const int rows = band.bottom - band.top;
    const std::uint8_t* from[4] = {};
    for (int i = 0; i < planes; ++i) {
        from[i] = frame->data[i] + static_cast<std::ptrdiff_t>(i == 0 ? skip : skip >> chroma_shift) * frame->linesize[i];
    }
    if (!prepare_scaler(band_scaler_, frame, rows, frame->width, rows)) {
        return false;
    }
    const Pixels to = screen_pixels(pixels);
    scale_rows(band_scaler_.context.get(), from, frame->linesize, rows, to, band, beyond_);
    return true;
}

bool RendererCore::scale_band_of_whole(std::uint32_t* pixels, const AVFrame* frame, const RECT& picture, RECT band)
{
    const int width = picture.right - picture.left;
    const int height = picture.bottom - picture.top;
    if (!prepare_scaler(scaler_, frame, frame->height, width, height)) {
        return false;
    }
    // Rounded out to the scaler's slices: the rows around the band are the screen's own.
    const int align = static_cast<int>(std::max(1u, sws_receive_slice_alignment(scaler_.context.get())));
    const int first = (band.top - picture.top) / align * align;
    const int end = std::min(height, (band.bottom - picture.top + align - 1) / align * align);
    return scale_slice(scaler_.context.get(), frame, screen_pixels(pixels), picture, first, end, beyond_);
}

bool RendererCore::settle(std::uint32_t* pixels)
{
    if (!deferred_) {
        return false;
    }
    deferred_ = false;
    scale_into(pixels, drawn_picture_);
    paint_overlay(pixels);
    return true;
}

void RendererCore::settle_screen()
{
    if (deferred_) {
        shell::Screen::instance().settle();
    }
}

void RendererCore::paint_overlay(std::uint32_t* pixels)
{
    if (overlay_shaded_) {
        paint_shaded_overlay(pixels);
        return;
    }
    if (overlay_alpha_ >= 1.0f) {
        for (const Span& span : spans_) {
            std::uint32_t* out = pixels + span.y * shell::screen_width + span.x;
            const std::uint32_t* in = &placed_pixels_[span.first];
            for (int i = 0; i < span.count; ++i) {
                out[i] = opaque | in[i];
            }
        }
    } else {
        auto a = static_cast<std::uint32_t>(std::lround(overlay_alpha_ * 256.0f));
        for (const Span& span : spans_) {
            std::uint32_t* out = pixels + span.y * shell::screen_width + span.x;
            const std::uint32_t* in = &placed_pixels_[span.first];
            for (int i = 0; i < span.count; ++i) {
                std::uint32_t o = out[i];
                std::uint32_t p = in[i];
                std::uint32_t rb = ((((p & 0xFF00FFu) * a) + ((o & 0xFF00FFu) * (256 - a))) >> 8) & 0xFF00FFu;
                std::uint32_t g = ((((p & 0x00FF00u) * a) + ((o & 0x00FF00u) * (256 - a))) >> 8) & 0x00FF00u;
                out[i] = opaque | rb | g;
            }
        }
    }
}

void RendererCore::paint_shaded_overlay(std::uint32_t* pixels)
{
    // The film under the overlay was converted anew before each painting, so dimming it here
    // never compounds.
    const std::uint32_t kept = overlay_shade_;
    const auto a = overlay_alpha_ >= 1.0f ? 256u : static_cast<std::uint32_t>(std::lround(overlay_alpha_ * 256.0f));
    auto blend = [](std::uint32_t p, std::uint32_t o, std::uint32_t weight) {
        const std::uint32_t rb = ((((p & 0xFF00FFu) * weight) + ((o & 0xFF00FFu) * (256 - weight))) >> 8) & 0xFF00FFu;
        const std::uint32_t g = ((((p & 0x00FF00u) * weight) + ((o & 0x00FF00u) * (256 - weight))) >> 8) & 0x00FF00u;
        return rb | g;
    };
    for (const Span& span : spans_) {
        std::uint32_t* out = pixels + span.y * shell::screen_width + span.x;
        const std::uint32_t* in = &placed_pixels_[span.first];
        for (int i = 0; i < span.count; ++i) {
            const std::uint32_t p = in[i];
            out[i] = opaque | (p == overlay_shade_key_ ? blend(out[i], 0, kept) : blend(p, out[i], a));
        }
    }
}

bool RendererCore::draw_overlay_at_scale(const shell::PresentTarget& target)
{
    // Only a window larger than the screen: at the screen's size and below, the overlay's own
    // pixels are as sharp as they come.
    if (target.placed_width <= shell::screen_width && target.placed_height <= shell::screen_height) {
        return false;
    }
    // The drawing stands for the pixels only keyed on black and drawn whole.
    if (!overlay_on_ || overlay_drawing_ == nullptr || !overlay_drawing_->complete() || !overlay_keyed_ || overlay_key_ != 0 ||
        overlay_alpha_ != 1.0f || overlay_width_ <= 0 || overlay_height_ <= 0) {
        return false;
    }
    const RECT area = overlay_area(drawn_picture_);
    const RECT shown = intersect(intersect(area, drawn_picture_), screen_rect);
    if (empty(area) || empty(shown)) {
        return true;  // nothing of it shows
    }
    const double window_x = static_cast<double>(target.placed_width) / shell::screen_width;
    const double window_y = static_cast<double>(target.placed_height) / shell::screen_height;
    shell::ScaledDrawing::Placement placement;
    placement.scale_x = static_cast<double>(area.right - area.left) / overlay_width_ * window_x;
    placement.scale_y = static_cast<double>(area.bottom - area.top) / overlay_height_ * window_y;
    placement.origin_x = target.x + area.left * window_x - overlay_origin_x_ * placement.scale_x;
    placement.origin_y = target.y + area.top * window_y - overlay_origin_y_ * placement.scale_y;
    placement.clip = shell::window_area(target, shell::ScreenArea{shown.left, shown.top, shown.right, shown.bottom});
    placement.shaded = overlay_shaded_;
    placement.shade_key = overlay_shade_key_;
    placement.shade_kept = static_cast<float>(overlay_shade_) / 256.0f;
    overlay_drawing_->draw(target, placement);
    return true;
}

bool RendererCore::present_film(const shell::PresentTarget& target, shell::ScreenArea& from_screen)
{
    // A window of the screen's size copies a film the screen holds; converting it again would cost more.
    if (target.placed_width == shell::screen_width && target.placed_height == shell::screen_height && !deferred_) {
        return false;
    }
    // Only a film wholly on the screen, as draw left it: anything else comes from the screen.
    if (!destination_set_ || last_->buf[0] == nullptr || !same(intersect(destination_, screen_rect), destination_) ||
        empty(drawn_picture_) || !same(intersect(drawn_picture_, destination_), drawn_picture_)) {
        return false;
    }
    // In the band's own rows, counted from its first.
    auto in_band = [&target](const RECT& r) {
        const shell::ScreenArea a = shell::window_area(target, shell::ScreenArea{r.left, r.top, r.right, r.bottom});
        return RECT{a.left, a.top - target.top, a.right, a.bottom - target.top};
    };
    const RECT area = in_band(destination_);
    const RECT picture = in_band(drawn_picture_);
    if (empty(picture)) {
        return false;
    }
    const Pixels to{target.pixels, target.stride, target.rows, target.writable};
    const RECT band{0, 0, target.width, target.rows};
    const RECT rows = intersect(picture, band);
    if (!empty(rows)) {
        const std::size_t row_end = static_cast<std::size_t>(rows.bottom - 1) * static_cast<std::size_t>(to.stride) +
                                    static_cast<std::size_t>(rows.right);
        // swscale may write a block past a row's end when the row is narrower than the stride;
        // past the band's last row that may be beyond its memory.
        if (picture.right - picture.left < to.stride && row_end + row_overrun > to.limit) {
            return false;
        }
        const AVFrame* frame = source_view();
        if (frame == nullptr || !prepare_scaler(window_scaler_, frame, frame->height, picture.right - picture.left,
                                                                 picture.bottom - picture.top)) {
            return false;
        }
        if (same(rows, picture)) {
            scale_to(window_scaler_.context.get(), frame, to, picture, beyond_);
        } else {
            // Part of the picture: its rows in this band, which must begin and end on the scaler's slices.
            const auto align = static_cast<int>(std::max(1u, sws_receive_slice_alignment(window_scaler_.context.get())));
            const int first = rows.top - picture.top;
            const int end = rows.bottom - picture.top;
            const bool aligned = first % align == 0 && (end % align == 0 || rows.bottom == picture.bottom);
            if (!aligned || !scale_slice(window_scaler_.context.get(), frame, to, picture, first, end, beyond_)) {
                return false;
            }
        }
    }
    auto bar = [&to, &band](const RECT& r) {
        const RECT b = intersect(r, band);
        for (int y = b.top; y < b.bottom; ++y) {
            std::fill(to.data + static_cast<std::ptrdiff_t>(y) * to.stride + b.left, to.data + static_cast<std::ptrdiff_t>(y) * to.stride + b.right,
                      black);
        }
    };
    bar(RECT{area.left, area.top, area.right, picture.top});
    bar(RECT{area.left, picture.bottom, area.right, area.bottom});
    bar(RECT{area.left, picture.top, picture.left, picture.bottom});
    bar(RECT{picture.right, picture.top, area.right, picture.bottom});
    if (draw_overlay_at_scale(target)) {
        from_screen = shell::ScreenArea{};
        return true;
    }
    // The overlay's placed pixels: the screen has them over the film.
    shell::ScreenArea over;
    for (const Span& span : spans_) {
        over = over.empty() ? shell::ScreenArea{span.x, span.y, span.x + span.count, span.y + 1}
                            : shell::ScreenArea{std::min(over.left, span.x), std::min(over.top, span.y),
                                                std::max(over.right, span.x + span.count), std::max(over.bottom, span.y + 1)};
    }
    from_screen = over;
    return true;
}

} // namespace media::detail
