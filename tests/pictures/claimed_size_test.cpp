// Pictures whose headers claim enormous sizes are refused before anything decodes them; the
// sizes up to the limits still load. This suite runs under a memory cap (tests/CMakeLists.txt),
// so that a decoder reached by mistake fails it rather than taking the machine's memory.
#include "platform/gfx/gdiplus.h"
#include "platform/gfx/picture_header.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace gfx;
using testing_support::ScratchFolder;

namespace {

std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be16(std::uint32_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A 24-bit BMP with a BITMAPINFOHEADER, then `pixels` bytes of pixels (none: it claims only).
std::string bmp(std::int32_t width, std::int32_t height, std::size_t pixels = 100)
{
    return "BM" + le32(static_cast<std::uint32_t>(54 + pixels)) + le32(0) + le32(54) + le32(40) +
           le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height)) + le16(1) + le16(24) +
           le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0) + std::string(pixels, '\0');
}

// The older BITMAPCOREHEADER: unsigned 16-bit sides.
std::string bmp_core(std::uint32_t width, std::uint32_t height)
{
    return "BM" + le32(26 + 100) + le32(0) + le32(26) + le32(12) + le16(width) + le16(height) + le16(1) + le16(24) +
           std::string(100, '\0');
}

std::string chunk(const std::string& kind, const std::string& data)
{
    const std::string both = kind + data;
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(both.data()), static_cast<uInt>(both.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + both + be32(crc);
}

// An 8-bit grey PNG: all of its rows (black) when `whole`, otherwise 64 bytes of them.
std::string png(std::uint32_t width, std::uint32_t height, bool whole)
{
    std::string raw(whole ? height * (1 + static_cast<std::size_t>(width)) : 64, '\0');
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                       static_cast<uLong>(raw.size())),
              Z_OK);
    packed.resize(size);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", be32(width) + be32(height) + std::string{8, 0, 0, 0, 0}) +
           chunk("IDAT", packed) + chunk("IEND", "");
}

std::string segment(unsigned marker, const std::string& data)
{
    return std::string{'\xff', static_cast<char>(marker)} + be16(static_cast<std::uint32_t>(data.size() + 2)) + data;
}

// A grey baseline JPEG claiming width x height: `before` stands between the start and the
// frame header (SOFn, `frame`), a few bytes of scan follow it.
std::string jpeg(std::uint32_t width, std::uint32_t height, const std::string& before = "", unsigned frame = 0xC0)
{
    return std::string("\xff\xd8") + before + segment(0xDB, std::string(1, '\0') + std::string(64, '\1')) +
           segment(frame, std::string(1, 8) + be16(height) + be16(width) + std::string{1, 1, 0x11, 0}) +
           segment(0xDA, std::string{1, 1, 0, 0, 0x3f, 0}) + std::string(16, '\0') + "\xff\xd9";
}

// A GIF whose logical screen is `screen` wide and high, its first image `width` x `height`,
// after an extension; one pixel of data.
std::string gif(std::uint32_t screen, std::uint32_t width, std::uint32_t height)
{
    return "GIF89a" + le16(screen) + le16(screen) + std::string{'\x80', 0, 0} + std::string("\xff\0\0\0\0\0", 6) +
           std::string("\x21\xf9\x04\x00\x00\x00\x00\x00", 8) + "\x2c" + le32(0) + le16(width) + le16(height) +
           std::string{0, 2, 2, 0x44, 1, 0} + ";";
}

struct Claim {
    const char* name;
    std::string bytes;
    std::int64_t width;  // what the header claims
    std::int64_t height;
    bool refused;
    const char* refusal;  // a part of the refusal's text
};

void PrintTo(const Claim& c, std::ostream* out) { *out << c.name; }

std::vector<Claim> claims()
{
    const std::string app1 = segment(0xE1, "Exif" + std::string(3000, 'x'));
    const std::string dht = segment(0xC4, std::string(1, 0) + std::string(16, '\0'));
    return {
        {"bmp_65535_square", bmp(65535, 65535), 65535, 65535, true, "claims 65535 x 65535 pixels"},
        {"bmp_top_down", bmp(200, -100), 200, 100, false, ""},
        {"bmp_top_down_huge", bmp(8, -30000), 8, 30000, true, "claims 8 x 30000"},
        {"bmp_lowest_height", bmp(8, INT32_MIN), 8, 2147483648LL, true, "claims 8 x 2147483648"},
        {"bmp_negative_width", bmp(-8, 8), -8, 8, true, "empty picture"},
        {"bmp_side_limit", bmp(16384, 1), 16384, 1, false, ""},
        {"bmp_side_beyond", bmp(16385, 1), 16385, 1, true, "claims 16385 x 1"},
        {"bmp_pixel_limit", bmp(16384, 4096), 16384, 4096, false, ""},
        {"bmp_pixel_beyond", bmp(16384, 4097), 16384, 4097, true, "67108864 in all"},
        {"bmp_square_beyond", bmp(8193, 8192), 8193, 8192, true, "claims 8193 x 8192"},
        {"bmp_core_65535", bmp_core(65535, 65535), 65535, 65535, true, "claims 65535 x 65535"},
        {"bmp_core_ordinary", bmp_core(300, 70), 300, 70, false, ""},
        {"bmp_cut_short", bmp(10, 10).substr(0, 20), 0, 0, true, "cut short"},
        {"png_30000_square", png(30000, 30000, false), 30000, 30000, true, "claims 30000 x 30000"},
        {"png_side_limit", png(1, 16384, false), 1, 16384, false, ""},
        {"png_side_beyond", png(1, 16385, false), 1, 16385, true, "claims 1 x 16385"},
        {"png_beyond_31_bits", png(0x80000000u, 1, false), 0x80000000LL, 1, true, "claims 2147483648 x 1"},
        {"png_no_ihdr", "\x89PNG\r\n\x1a\n" + chunk("IEND", ""), 0, 0, true, "IHDR"},
        {"jpeg_30000_square", jpeg(30000, 30000), 30000, 30000, true, "claims 30000 x 30000"},
        {"jpeg_progressive_after_exif", jpeg(30000, 20000, app1, 0xC2), 30000, 20000, true, "claims 30000 x 20000"},
        {"jpeg_huffman_table_is_no_frame", jpeg(640, 480, dht), 640, 480, false, ""},
        {"jpeg_fill_and_stray_bytes", jpeg(16384, 4096, segment(0xE0, "JFIF") + std::string("ab\xff\xff", 4)), 16384, 4096, false, ""},
        {"jpeg_pixel_beyond", jpeg(16384, 8192), 16384, 8192, true, "claims 16384 x 8192"},
        {"jpeg_height_by_dnl", jpeg(640, 0), 640, 0, true, "empty picture"},
        {"jpeg_scan_before_frame", std::string("\xff\xd8") + segment(0xDA, std::string(6, '\0')), 0, 0, true, "no frame header"},
        {"jpeg_cut_short", jpeg(640, 480).substr(0, 40), 0, 0, true, "frame header"},
        {"gif_ordinary", gif(1, 1, 1), 1, 1, false, ""},
        {"gif_image_beyond_its_screen", gif(1, 30000, 30000), 30000, 30000, true, "claims 30000 x 30000"},
        {"gif_screen_beyond", gif(30000, 1, 1), 30000, 30000, true, "claims 30000 x 30000"},
        {"tiff", std::string("II*\0", 4) + std::string(100, '\0'), 0, 0, true, "not a BMP, PNG, JPEG or GIF"},
        {"empty", "", 0, 0, true, "not a BMP, PNG, JPEG or GIF"},
    };
}

class ClaimedSize : public ::testing::TestWithParam<Claim> {};

TEST_P(ClaimedSize, IsReadFromTheHeaderAndRefusedBeyondTheLimits)
{
    const Claim& c = GetParam();
    ScratchFolder folder;
    const auto path = folder.write(std::string(c.name) + ".pic", c.bytes);
    const PictureHeader header = read_picture_header(path.string());
    EXPECT_EQ(header.refusal.empty(), !c.refused) << header.refusal;
    EXPECT_NE(header.refusal.find(c.refusal), std::string::npos) << header.refusal;
    if (header.format != PictureFormat::none && header.refusal.find("claims") != std::string::npos) {
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
    if (!c.refused) {
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }

    // A refused picture gives an image that holds none, and it says why; nothing decoded it,
    // or the memory cap would have stopped this test.
    Image image(path.wstring().c_str());
    if (c.refused) {
        EXPECT_EQ(image.GetWidth(), 0u);
        EXPECT_EQ(image.GetHeight(), 0u);
        EXPECT_EQ(image.Refusal(), header.refusal);
        Bitmap canvas(4, 4);
        Graphics g(&canvas);
        EXPECT_NE(g.DrawImage(&image, 0, 0), Ok);
    } else {
        EXPECT_EQ(image.Refusal(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ClaimedSize, ::testing::ValuesIn(claims()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Pictures up to the limits are decoded in full, by the decoder of the format their header
// names whatever their file is called.
TEST(ClaimedSizeLoads, PicturesAtTheLimitsAndOrdinaryOnes)
{
    ScratchFolder folder;
    struct Whole {
        const char* name;
        std::string bytes;
        unsigned width;
        unsigned height;
    };
    const Whole wholes[] = {
        {"side.png", png(16384, 2, true), 16384, 2},
        {"all.bmp", png(16384, 4096, true), 16384, 4096},  // a PNG called .bmp
        {"ordinary.bmp", bmp(3, 2, 3 * 4 * 2), 3, 2},
        {"top_down.bmp", bmp(3, -2, 3 * 4 * 2), 3, 2},
        {"one.gif", gif(1, 1, 1), 1, 1},
    };
    for (const Whole& w : wholes) {
        const auto path = folder.write(w.name, w.bytes);
        Image image(path.wstring().c_str());
        EXPECT_EQ(image.GetLastStatus(), Ok) << w.name;
        EXPECT_EQ(image.GetWidth(), w.width) << w.name;
        EXPECT_EQ(image.GetHeight(), w.height) << w.name;
        EXPECT_EQ(image.Refusal(), "") << w.name;
    }
}

// A missing file and one that only looks like a picture are no refusals: they fail as before.
TEST(ClaimedSizeLoads, MissingAndUndecodablePicturesAreNotRefusals)
{
    ScratchFolder folder;
    Image missing((folder.path() / "missing.bmp").wstring().c_str());
    EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
    EXPECT_EQ(missing.Refusal(), "");
    const auto broken = folder.write("broken.png", png(64, 64, false));  // its rows end early
    Image undecodable(broken.wstring().c_str());
    EXPECT_EQ(undecodable.GetWidth(), 0u);
    EXPECT_EQ(undecodable.Refusal(), "");
}

} // namespace
