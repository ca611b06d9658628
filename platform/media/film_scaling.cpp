#include "platform/media/film_scaling.h"

#include "platform/media/screen_rects.h"
#include "platform/shell/screen.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace media::detail {
namespace {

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

} // namespace

Pixels screen_pixels(std::uint32_t* screen)
{
    return Pixels{screen, shell::screen_width, shell::screen_height,
                  static_cast<std::size_t>(shell::screen_width) * shell::screen_height + shell::Screen::padding_pixels};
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

bool prepare_scaler(Scaler& scaler, const AVFrame* frame, int rows, int width, int height)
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

int slice_alignment(SwsContext* scaler) { return static_cast<int>(std::max(1u, sws_receive_slice_alignment(scaler))); }

} // namespace media::detail
