// Pictures for the drawing tests, made at test time and kept in the media cache.
#pragma once

#include "platform/gfx/types.h"

#include <filesystem>
#include <string>

namespace gfx_test {

// 64 x 48, four opaque quadrants of 32 x 24: red, green (top), blue, yellow (bottom).
constexpr int quad_width = 64;
constexpr int quad_height = 48;
const gfx::Color quad_colors[4] = {gfx::Color(255, 0, 0), gfx::Color(0, 255, 0), gfx::Color(0, 0, 255),
                                   gfx::Color(255, 255, 0)};

// The quadrant picture as PNG (drawn by cairo), and converted to BMP and JPEG by ffmpeg.
std::filesystem::path quadrants_png();
std::filesystem::path quadrants_bmp();
std::filesystem::path quadrants_jpg();
// 40 x 20 PNG: the left half opaque magenta, the right half fully transparent.
std::filesystem::path half_transparent_png();

// A whole-screen picture (1280 x 720), large enough to get memory of its own: the left half
// opaque red, the right half blue at half opacity; as PNG, and as BMP and JPEG (opaque: blue).
std::filesystem::path large_png();
std::filesystem::path large_bmp();
std::filesystem::path large_jpg();

// The wide name of a path, for the image constructor.
std::wstring wide(const std::filesystem::path& path);

// Distance between two colours: the largest difference of a channel (alpha included).
int color_distance(const gfx::Color& a, const gfx::Color& b);

} // namespace gfx_test
