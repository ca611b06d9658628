// A picture's claimed size, read from its file's header before anything decodes it, so that
// a small file claiming an enormous picture is refused without spending its memory.
#pragma once

#include <cstdint>
#include <string>

namespace gfx {

// Far beyond any picture a menu or a story needs; a picture at the limit decodes in about
// 256 MB.
inline constexpr std::int64_t picture_side_limit = 16384;
inline constexpr std::int64_t picture_pixel_limit = std::int64_t{64} << 20;

enum class PictureFormat { none, bmp, png, jpeg, gif };

struct PictureHeader {
    PictureFormat format = PictureFormat::none;
    std::int64_t width = 0;   // as the header claims them, 0 when it could not be read
    std::int64_t height = 0;
    std::string refusal;      // why the picture must not be decoded; empty when it may be
};

// Reads the header of the file at `path` (a file-system path). BMP, PNG, JPEG and GIF are
// known; any other format, a header that cannot be read, or a claimed size beyond the limits
// is refused.
PictureHeader read_picture_header(const std::string& path);

} // namespace gfx
