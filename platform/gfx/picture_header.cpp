/*
 * Reads just enough of a picture file to learn its format and its width and height in pixels,
 * without decoding image data. read_picture_header matches the first bytes against known
 * signatures, rewinds, and hands the open file to one format reader. That reader fills in the
 * sides or puts a reason into the header's refusal text. A non-empty refusal is the one failure
 * signal passed back, so the size limits are checked only when the reader left it empty.
 */
#include "platform/gfx/picture_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

namespace gfx {
namespace {

struct FileCloser {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A short read counts as failure, though the buffer may by then be partly overwritten.
bool read_bytes(std::FILE* file, unsigned char* to, std::size_t count) { return std::fread(to, 1, count, file) == count; }

// Byte order is spelled out, so the result does not depend on the host: bytes 34 12 (hex) give
// 0x1234 here, and 0x3412 through be16.
std::uint32_t le16(const unsigned char* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | (le16(p + 2) << 16); }
std::uint32_t be16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }

// Only records the reason; the caller must stop by itself, which the readers do by returning this
// void call.
void unreadable(PictureHeader& header, const char* why) { header.refusal = why; }

void read_bmp(std::FILE* file, PictureHeader& header)
{
    // 26 bytes reach the end of the 32-bit height at offset 22, and are also exactly a 14-byte
    // file header plus the 12-byte core header.
    std::array<unsigned char, 26> head{};  // the file header, the info header's size and its size fields
    if (!read_bytes(file, head.data(), head.size())) {
        return unreadable(header, "its BMP header is cut short");
    }
    const std::uint32_t info_size = le32(&head[14]);
    if (info_size == 12) {  // BITMAPCOREHEADER: unsigned 16-bit sides
        header.width = le16(&head[18]);
        header.height = le16(&head[20]);
        return;
    }
    if (info_size < 16) {
        return unreadable(header, "its BMP header has an unknown size");
    }
    // BITMAPINFOHEADER and its successors; a negative height is a picture stored top down.
    header.width = static_cast<std::int32_t>(le32(&head[18]));
    // Widened to 64 bits before the sign is dropped, because negating the lowest 32-bit value
    // would overflow. A stored -480 gives a height of 480.
    const std::int64_t height = static_cast<std::int32_t>(le32(&head[22]));
    header.height = height < 0 ? -height : height;
}

void read_png(std::FILE* file, PictureHeader& header)
{
    std::array<unsigned char, 24> head{};  // signature, then the IHDR chunk's length, type and sides
    // IHDR must come first and its data is 13 bytes long: two 4-byte sides and five single-byte
    // fields. The signature was already matched by the caller.
    if (!read_bytes(file, head.data(), head.size()) || be32(&head[8]) != 13 || std::string(&head[12], &head[16]) != "IHDR") {
        return unreadable(header, "its PNG header (IHDR) cannot be read");
    }
    header.width = be32(&head[16]);
    header.height = be32(&head[20]);
}

// The frame header (SOFn), found as the decoder finds it: markers in order, each segment's
// length skipped, stray bytes between segments passed over.
void read_jpeg(std::FILE* file, PictureHeader& header)
{
    // Steps over the two-byte start marker, so the loop below begins at the first marker after it.
    std::array<unsigned char, 2> start{};
    if (!read_bytes(file, start.data(), start.size())) {
        return unreadable(header, "its JPEG header cannot be read");
    }
    for (;;) {
        int c = std::getc(file);
        while (c != EOF && c != 0xFF) {
            c = std::getc(file);
        }
        // A marker may be preceded by several 0xFF fill bytes; the first byte that differs is the
        // marker code.
        while (c == 0xFF) {
            c = std::getc(file);
        }
        if (c == EOF) {
            return unreadable(header, "its JPEG data ends before a frame header");
        }
        const auto marker = static_cast<unsigned>(c);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;  // markers without a segment
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) {
            return unreadable(header, "its JPEG data has no frame header before its first scan");
        }
        std::array<unsigned char, 7> segment{};  // length, then a frame header's precision and sides
        // The length counts its own two bytes, so anything under 2 is invalid and would make the
        // skip below move backwards.
        if (!read_bytes(file, segment.data(), 2) || be16(segment.data()) < 2) {
            return unreadable(header, "its JPEG data ends before a frame header");
        }
        // C4, C8 and CC lie inside the SOFn range but are not frame headers, so they are skipped
        // like other segments.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The smallest frame segment is 8 bytes: length 2, precision 1, height 2, width 2,
            // component count 1. Height is stored before width.
            if (be16(segment.data()) < 8 || !read_bytes(file, segment.data() + 2, 5)) {
                return unreadable(header, "its JPEG frame header is cut short");
            }
            header.height = be16(&segment[3]);
            header.width = be16(&segment[5]);
            return;
        }
        // The two length bytes are already consumed: a length of 16 leaves 14 bytes to skip.
        if (std::fseek(file, static_cast<long>(be16(segment.data())) - 2, SEEK_CUR) != 0) {
            return unreadable(header, "its JPEG data ends before a frame header");
        }
    }
}

// The logical screen and the first image in it: the decoder takes the first image.
void read_gif(std::FILE* file, PictureHeader& header)
{
    std::array<unsigned char, 13> head{};
    if (!read_bytes(file, head.data(), head.size())) {
        return unreadable(header, "its GIF header cannot be read");
    }
    header.width = le16(&head[6]);
    header.height = le16(&head[8]);
    // The top bit says a global colour table follows; the low three bits n give 2^(n+1) entries of
    // 3 bytes. For n = 7 that is 3 << 8 = 768 bytes.
    if ((head[10] & 0x80) != 0 && std::fseek(file, 3L << ((head[10] & 7) + 1), SEEK_CUR) != 0) {
        return unreadable(header, "its GIF colour table is cut short");
    }
    for (;;) {
        const int block = std::getc(file);
        if (block == 0x2C) {
            std::array<unsigned char, 8> image{};
            if (!read_bytes(file, image.data(), image.size())) {
                break;
            }
            // The larger value wins on each side: a 100 x 50 screen with a 120 x 40 image is
            // reported as 120 x 50.
            header.width = std::max<std::int64_t>(header.width, le16(&image[4]));
            header.height = std::max<std::int64_t>(header.height, le16(&image[6]));
            return;
        }
        // 0x21 opens an extension, whose label byte is read and dropped here. Any other block, or
        // the end of the file, means no image was found.
        if (block != 0x21 || std::getc(file) == EOF) {
            break;
        }
        // Each sub-block is a size byte followed by that many bytes, and a zero size ends the
        // list. EOF is negative, so it ends the loop too.
        for (int size = std::getc(file); size > 0; size = std::getc(file)) {  // the extension's sub-blocks
            if (std::fseek(file, size, SEEK_CUR) != 0) {
                break;
            }
        }
    }
    // The screen size was stored earlier and is cleared, so this refusal carries no sides.
    header.width = header.height = 0;
    unreadable(header, "its GIF data holds no image");
}

} // namespace

PictureHeader read_picture_header(const std::string& path)
{
    PictureHeader header;
    File file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        header.refusal = "it cannot be opened";
        return header;
    }
    std::array<unsigned char, 8> magic{};
    const std::size_t got = std::fread(magic.data(), 1, magic.size(), file.get());
    // The readers use offsets from the start of the file, so the signature bytes must be read
    // again.
    std::rewind(file.get());
    auto starts = [&](std::string_view with) {
        // Comparing against the count actually read keeps a file shorter than the signature from
        // matching.
        return got >= with.size() && std::string_view(reinterpret_cast<const char*>(magic.data()), with.size()) == with;
    };
    if (starts("BM")) {
        header.format = PictureFormat::bmp;
        read_bmp(file.get(), header);
    } else if (starts("\x89PNG\r\n\x1a\n")) {
        header.format = PictureFormat::png;
        read_png(file.get(), header);
    } else if (starts("\xFF\xD8\xFF")) {
        header.format = PictureFormat::jpeg;
        read_jpeg(file.get(), header);
    } else if (starts("GIF87a") || starts("GIF89a")) {
        header.format = PictureFormat::gif;
        read_gif(file.get(), header);
    } else {
        header.refusal = "it is not a BMP, PNG, JPEG or GIF picture";
        return header;
    }
    if (!header.refusal.empty()) {
        return header;
    }
    // Negative widths, possible from a BMP, are caught here along with zero sides.
    if (header.width <= 0 || header.height <= 0) {
        header.refusal = "it claims an empty picture of " + std::to_string(header.width) + " x " +
                         std::to_string(header.height) + " pixels";
    } else if (header.width > picture_side_limit ||
        header.height > picture_side_limit || header.width * header.height > picture_pixel_limit) {
        // The sides are tested before the product, so the multiplication runs only for sides
        // within the limit. The refused sides stay in the header.
        header.refusal = "it claims " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                         " pixels, beyond what a picture may have (" + std::to_string(picture_side_limit) +
                         " a side, " + std::to_string(picture_pixel_limit) + " in all)";
    }
    return header;
}

} // namespace gfx
