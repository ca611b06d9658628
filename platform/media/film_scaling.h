// Converting a decoded picture to 32-bit pixels with swscale: a scaler kept per output size,
// and the conversions the renderer makes into the screen and into a window's band.
#pragma once

#include "platform/media/av_owners.h"
#include "platform/media/media_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media::detail {

// A scaler kept for one output size, with the colour details it was tuned to.
struct Scaler {
    SwsContextPtr context;
    SwsContext* tuned = nullptr;
    int space = -1;
    int range = -1;
};

// The scaler for `rows` rows of `frame` to `width` x `height`, tuned to its colours; false
// without one.
bool prepare_scaler(Scaler& scaler, const AVFrame* frame, int rows, int width, int height);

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
Pixels screen_pixels(std::uint32_t* screen);

// Scales `rows` source rows from `planes` into the target rectangle of `to`, whose pixels right
// of each row are kept.
void scale_rows(SwsContext* scaler, const std::uint8_t* const planes[4], const int linesize[4], int rows, const Pixels& to,
                const RECT& target, std::vector<std::uint32_t>& beyond);
// Scales the frame into the target rectangle of `to`, whose pixels right of each row are kept.
void scale_to(SwsContext* scaler, const AVFrame* frame, const Pixels& to, const RECT& target, std::vector<std::uint32_t>& beyond);
// Rows [first, end) of the frame scaled to the picture's size, into their place in `to` (see
// the definition).
bool scale_slice(SwsContext* scaler, const AVFrame* frame, const Pixels& to, const RECT& picture, int first, int end,
                 std::vector<std::uint32_t>& beyond);
// For the planar YUV layouts films come in: by how much the chroma planes' rows are shifted
// (rows per chroma row, as a power of two) and how many planes there are; false for others.
bool planar_rows(int format, int& chroma_shift, int& planes);
// The scaler's row alignment for slices, at least 1.
int slice_alignment(SwsContext* scaler);

} // namespace media::detail
