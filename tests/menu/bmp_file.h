// Pictures written byte by byte: a 24-bit bottom-up BMP of one colour. No library needed, so
// the tests and the benchmarks make their menu pictures the same way.
#pragma once

#include <cstdint>
#include <string>

namespace menu_test {

inline std::string solid_bmp(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const int row_bytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixel_bytes = static_cast<std::uint32_t>(row_bytes * height);
    std::string out;
    auto put16 = [&out](std::uint32_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&put16](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    out += "BM";
    put32(14 + 40 + pixel_bytes);  // file size
    put32(0);
    put32(14 + 40);  // where the pixels start
    put32(40);       // BITMAPINFOHEADER
    put32(static_cast<std::uint32_t>(width));
    put32(static_cast<std::uint32_t>(height));  // positive: bottom-up
    put16(1);
    put16(24);
    put32(0);  // BI_RGB
    put32(pixel_bytes);
    put32(2835);  // 72 dpi
    put32(2835);
    put32(0);
    put32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out += static_cast<char>(b);
            out += static_cast<char>(g);
            out += static_cast<char>(r);
        }
        out.append(static_cast<std::size_t>(row_bytes - width * 3), '\0');
    }
    return out;
}

} // namespace menu_test
