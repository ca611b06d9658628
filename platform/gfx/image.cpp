/*
 * Keeps pictures as cairo image surfaces: loads them from files through SDL, makes blank bitmaps,
 * reads and writes pixels, converts them to window bitmaps and takes snapshots. Pixels are 32 bits
 * each, premultiplied ARGB or, for opaque pictures, RGB24. A snapshot shares its bitmap's surface
 * until someone is about to change it, so before_writing has to run ahead of a write, which makes
 * the sharing snapshots copy first. Large pixel blocks come from the shell's pixel memory and are
 * freed with their surface; their pages can be given back and are placed again before the next
 * write.
 */
#include "platform/files/paths.h"
#include "platform/gfx/cairo_detail.h"
#include "platform/gfx/picture_header.h"
#include "platform/shell/pixel_memory.h"

#include <SDL.h>
#include <SDL_image.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace gfx {
namespace {

constexpr int max_side = 32767;  // the largest image surface cairo makes

// Scales a channel by alpha / 255, rounded: 200 at alpha 128 is (25600 + 127) / 255 = 100. At
// alpha 255 the channel comes back unchanged.
std::uint8_t premultiply(std::uint32_t channel, std::uint32_t alpha)
{
    return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
}

// Undoes premultiply as far as rounding allows: 100 at alpha 128 is (25500 + 64) / 128 = 199,
// where 200 went in. Low alphas lose more.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha)
{
    if (alpha == 0) {
        // A fully transparent pixel keeps no colour to recover, and the division below needs a
        // nonzero alpha.
        return 0;
    }
    std::uint32_t value = (channel * 255 + alpha / 2) / alpha;
    // A channel above its alpha would overflow the byte: 200 at alpha 100 works out as 510 and is
    // held at 255.
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

std::uint32_t* row(cairo_surface_t* surface, int y)
{
    // The stride counts bytes, so it is added before the cast to pixels. The wider type matters
    // too: 32767 rows of 131068 bytes pass the range of an int.
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface));
}

// Only the key's address counts. Besides holding the memory's owner, its presence tells
// ReleasePixels and PixelBytesHeld that the pixels are pixel memory and not cairo's own.
const cairo_user_data_key_t pixel_memory_key{};

// Cairo calls this when the last reference to the surface goes, which frees the pixels with it.
void release_pixel_memory(void* memory)
{
    delete static_cast<shell::PixelMemory*>(memory);
}

// A surface over `memory`, which it frees when it goes; when that cannot be, cairo's own.
cairo_surface_t* surface_over(shell::PixelMemory memory, cairo_format_t format, int width, int height, int stride)
{
    if (memory == nullptr) {
        return cairo_image_surface_create(format, width, height);  // an error surface, or cairo's memory
    }
    // Cairo can hold only a plain pointer, so the owner moves to the heap. Until release() below,
    // `owned` still frees the memory on the failure paths.
    auto owned = std::make_unique<shell::PixelMemory>(std::move(memory));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(owned->get()), format, width, height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        return surface;  // an error surface, which holds no pixels
    }
    if (cairo_surface_set_user_data(surface, &pixel_memory_key, owned.get(), release_pixel_memory) != CAIRO_STATUS_SUCCESS) {
        // The surface is destroyed while `owned` still holds the memory, so it never points at
        // freed pixels.
        cairo_surface_destroy(surface);
        return cairo_image_surface_create(format, width, height);
    }
    // From here the surface owns the memory through its user data.
    owned.release();
    return surface;
}

// Alpha stays as it is and the three colours are scaled by it: 0x80C80000 (red 200, alpha 128)
// becomes 0x80640000 (red 100).
std::uint32_t premultiplied(std::uint32_t p)
{
    const std::uint32_t a = p >> 24;
    return (a << 24) | (std::uint32_t{premultiply((p >> 16) & 0xFF, a)} << 16) |
           (std::uint32_t{premultiply((p >> 8) & 0xFF, a)} << 8) | premultiply(p & 0xFF, a);
}

// Looks only at the first `width` pixels of each row, so padding has no say, and stops at the
// first row holding a pixel that is not opaque.
bool all_opaque(const std::uint32_t* pixels, int width, int height, int stride_pixels)
{
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* line = pixels + static_cast<std::ptrdiff_t>(y) * stride_pixels;
        if (!std::all_of(line, line + width, [](std::uint32_t p) { return (p >> 24) == 0xFF; })) {
            return false;
        }
    }
    return true;
}

// A whole picture converted by SDL straight into memory of its own: no intermediate ARGB copy.
// Null when the picture is small, paletted or keyed, which the general path below handles.
cairo_surface_t* large_surface_from_sdl(SDL_Surface* decoded, Status& status)
{
    const int width = decoded->w;
    const int height = decoded->h;
    // SDL_ConvertPixels sees bare pixels without the palette or colour key, so such pictures
    // cannot take this path. The null returns here leave `status` alone, and surface_from_sdl then
    // tries the general conversion.
    if (width <= 0 || height <= 0 || width > max_side || height > max_side ||
        SDL_ISPIXELFORMAT_INDEXED(decoded->format->format) || SDL_HasColorKey(decoded)) {
        return nullptr;
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (stride <= 0 || bytes < shell::pixel_memory_threshold) {
        return nullptr;
    }
    shell::PixelMemory memory = shell::allocate_pixel_memory(bytes);
    // The lock is tried last, so when either step fails there is nothing to unlock, and the memory
    // frees itself.
    if (memory == nullptr || SDL_LockSurface(decoded) != 0) {
        return nullptr;
    }
    const int converted = SDL_ConvertPixels(width, height, decoded->format->format, decoded->pixels, decoded->pitch,
                                            SDL_PIXELFORMAT_ARGB8888, memory.get(), stride);
    SDL_UnlockSurface(decoded);
    if (converted != 0) {
        return nullptr;
    }
    const bool opaque = all_opaque(memory.get(), width, height, stride / 4);
    if (!opaque) {
        // Works in place over the whole block in one pass; at four bytes a pixel the stride is
        // exactly the row, with no padding between rows.
        std::transform(memory.get(), memory.get() + bytes / 4, memory.get(), premultiplied);
    }
    cairo_surface_t* surface =
        surface_over(std::move(memory), opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height, stride);
    status = status_from_cairo(cairo_surface_status(surface));
    return surface;
}

// A picture decoded into a cairo surface: opaque pictures become RGB24, which cairo copies
// rather than blends.
cairo_surface_t* surface_from_sdl(SDL_Surface* decoded, Status& status)
{
    if (cairo_surface_t* large = large_surface_from_sdl(decoded, status)) {
        return large;
    }
    // Turns palette entries and colour keys into plain ARGB pixels, so the code below handles a
    // single layout.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb == nullptr) {
        status = OutOfMemory;
        return nullptr;
    }
    // The lock comes last in the test, so every failure here leaves the surface unlocked and only
    // to be freed.
    if (argb->w <= 0 || argb->h <= 0 || argb->w > max_side || argb->h > max_side || SDL_LockSurface(argb) != 0) {
        SDL_FreeSurface(argb);
        status = InvalidParameter;
        return nullptr;
    }
    const bool opaque = all_opaque(static_cast<const std::uint32_t*>(argb->pixels), argb->w, argb->h, argb->pitch / 4);
    cairo_surface_t* surface =
        new_image_surface(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, argb->w, argb->h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        status = status_from_cairo(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        SDL_UnlockSurface(argb);
        SDL_FreeSurface(argb);
        return nullptr;
    }
    // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards.
    cairo_surface_flush(surface);
    for (int y = 0; y < argb->h; ++y) {
        const auto* source = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                                    static_cast<std::ptrdiff_t>(y) * argb->pitch);
        std::uint32_t* target = row(surface, y);
        if (opaque) {
            // Opaque pixels are the same premultiplied or not, so the row is copied as it is and
            // its top byte stays 0xFF. Rows go one by one because SDL's pitch and cairo's stride
            // may differ.
            std::memcpy(target, source, static_cast<std::size_t>(argb->w) * 4);
            continue;
        }
        std::transform(source, source + argb->w, target, premultiplied);
    }
    cairo_surface_mark_dirty(surface);
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    status = Ok;
    return surface;
}

// Calls the loader for the format found in the header, not one guessed from the file's name. The
// caller frees the result, which is null when the file cannot be opened or decoded.
SDL_Surface* decode(const std::string& path, PictureFormat format)
{
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    SDL_Surface* decoded = nullptr;
    switch (format) {
    case PictureFormat::bmp: decoded = IMG_LoadBMP_RW(file); break;
    case PictureFormat::png: decoded = IMG_LoadPNG_RW(file); break;
    case PictureFormat::jpeg: decoded = IMG_LoadJPG_RW(file); break;
    case PictureFormat::gif: decoded = IMG_LoadGIF_RW(file); break;
    case PictureFormat::none: break;
    }
    // These loaders leave the stream open, so it is closed here whether or not decoding worked.
    SDL_RWclose(file);
    return decoded;
}

bool regular_file_exists(const std::string& path)
{
    // stat follows links, so a link to a regular file passes, while a directory or a device does
    // not.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Does not return null: a failure comes back as a surface in an error state, so callers check
// cairo_surface_status and still destroy it.
cairo_surface_t* new_image_surface(cairo_format_t format, int width, int height)
{
    const int stride = cairo_format_stride_for_width(format, width);
    // An invalid size counts as 0 bytes and so goes to cairo, which answers with an error surface.
    const std::size_t bytes = stride > 0 && height > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) : 0;
    if (bytes < shell::pixel_memory_threshold) {
        return cairo_image_surface_create(format, width, height);
    }
    return surface_over(shell::allocate_pixel_memory(bytes), format, width, height, stride);
}

Image::Impl::~Impl()
{
    if (surface != nullptr) {
        cairo_surface_destroy(surface);
    }
}

namespace {

// The snapshots sharing a surface's pixels, kept on the surface itself.
struct Sharers {
    // Plain pointers, not owners. A snapshot leaves the list when it detaches or is destroyed, so
    // no entry outlives its snapshot.
    std::vector<CachedBitmap::Impl*> snapshots;
};
const cairo_user_data_key_t sharers_key{};

// Null for a surface that no snapshot was ever taken of.
Sharers* sharers_of(cairo_surface_t* surface)
{
    return static_cast<Sharers*>(cairo_surface_get_user_data(surface, &sharers_key));
}

// A snapshot's own copy of `source`: RGB24 when opaque, so that drawing it is a copy.
cairo_surface_t* snapshot_copy(cairo_surface_t* source, bool opaque)
{
    // Drawing cairo still holds back must reach the pixels before they are read directly.
    cairo_surface_flush(source);
    const int width = cairo_image_surface_get_width(source);
    const int height = cairo_image_surface_get_height(source);
    cairo_surface_t* copy = new_image_surface(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        return copy;
    }
    cairo_surface_flush(copy);
    for (int y = 0; y < height; ++y) {
        // Both formats use four bytes a pixel, so a row copies straight across even when ARGB32
        // becomes RGB24; the alpha byte is then simply ignored.
        std::memcpy(row(copy, y), row(source, y), static_cast<std::size_t>(width) * 4);
    }
    cairo_surface_mark_dirty(copy);
    return copy;
}

// Marks a surface whose pixel memory was given back (Bitmap::ReleasePixels).
const cairo_user_data_key_t released_key{};

std::size_t pixel_bytes(cairo_surface_t* surface)
{
    return static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
           static_cast<std::size_t>(cairo_image_surface_get_height(surface));
}

} // namespace

// Call this before changing a surface's pixels by any route. It brings back memory given up by
// ReleasePixels and makes each snapshot that shares the pixels copy them while they are still
// unchanged.
void before_writing(cairo_surface_t* surface)
{
    if (cairo_surface_get_user_data(surface, &released_key) != nullptr) {
        // All of it at once rather than a trap on each page the next drawing touches.
        cairo_surface_set_user_data(surface, &released_key, nullptr, nullptr);
        shell::place_pages(cairo_image_surface_get_data(surface), pixel_bytes(surface));
    }
    Sharers* sharers = sharers_of(surface);
    if (sharers == nullptr || sharers->snapshots.empty()) {
        return;
    }
    std::vector<CachedBitmap::Impl*> snapshots;
    // The list is emptied first because a detach that fails adds its snapshot to it again, which
    // would upset a loop running over the same vector.
    snapshots.swap(sharers->snapshots);
    for (CachedBitmap::Impl* snapshot : snapshots) {
        snapshot->detach();
    }
}

void CachedBitmap::Impl::detach()
{
    // Copies the shared pixels while they still hold what the snapshot was taken of. The old
    // surface is let go only once the copy exists.
    cairo_surface_t* copy = snapshot_copy(surface, opaque);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        // Out of memory: the snapshot shows what is drawn next rather than nothing.
        last_status = status_from_cairo(cairo_surface_status(copy));
        cairo_surface_destroy(copy);
        if (Sharers* sharers = sharers_of(surface)) {
            // Still sharing, so it goes back on the list: the next write tries the copy again, and
            // the destructor can find the entry to remove.
            sharers->snapshots.push_back(this);
        }
        return;
    }
    cairo_surface_destroy(surface);
    surface = copy;
    // The copy belongs to this snapshot alone, so the destructor has no list to leave.
    shared = false;
}

CachedBitmap::Impl::~Impl()
{
    if (surface == nullptr) {
        return;
    }
    // Has to leave the list before dropping its reference: a later write would otherwise call
    // detach on a destroyed snapshot, and the list itself goes with the surface's last reference.
    if (shared) {
        if (Sharers* sharers = sharers_of(surface)) {
            std::erase(sharers->snapshots, this);
        }
    }
    cairo_surface_destroy(surface);
}

// --- Image ------------------------------------------------------------------------------------

Image::Image() : impl_(std::make_unique<Impl>()) {}

// Loads in steps: resolve the path, check the file, read the header, decode, convert. A step that
// fails stores its reason in last_status, so the caller has to ask GetLastStatus, as the
// constructor itself reports nothing.
Image::Image(const wchar_t* filename, bool) : Image()
{
    if (filename == nullptr) {
        impl_->last_status = InvalidParameter;
        return;
    }
    std::string path = files::resolve_path(std::wstring_view(filename));
    if (!regular_file_exists(path)) {
        impl_->last_status = FileNotFound;
        return;
    }
    // The decoder is chosen from the header that was read, so that none other sees the file.
    const PictureHeader header = read_picture_header(path);
    if (!header.refusal.empty()) {
        // The refusal text is kept for Refusal(). A header that still gave a size reports
        // OutOfMemory, one without a size UnknownImageFormat.
        impl_->refusal = header.refusal;
        impl_->last_status = header.width > 0 && header.height > 0 ? OutOfMemory : UnknownImageFormat;
        return;
    }
    SDL_Surface* decoded = decode(path, header.format);
    if (decoded == nullptr) {
        impl_->last_status = UnknownImageFormat;
        return;
    }
    Status status = Ok;
    impl_->surface = surface_from_sdl(decoded, status);
    // The cairo surface has pixels of its own, so the decoded picture can go whether the
    // conversion worked or not.
    SDL_FreeSurface(decoded);
    impl_->last_status = status;
    if (impl_->surface != nullptr) {
        // The format follows the pixels and not the file: a picture with an alpha channel that is
        // 255 throughout reports 32bppRGB.
        impl_->format = cairo_image_surface_get_format(impl_->surface) == CAIRO_FORMAT_RGB24 ? PixelFormat32bppRGB
                                                                                             : PixelFormat32bppARGB;
    }
}

Image* Image::FromFile(const wchar_t* filename, bool use_embedded_color_management)
{
    // The caller owns the image and gets one even when loading failed, with the reason in
    // GetLastStatus.
    return new Image(filename, use_embedded_color_management);
}

Image::~Image() = default;

const std::string& Image::Refusal() const { return impl_->refusal; }

unsigned Image::GetWidth()
{
    // Without a picture the size reads as 0 and InvalidParameter is kept for GetLastStatus, so 0
    // cannot be mistaken for a real width.
    if (impl_->surface == nullptr) {
        impl_->remember(InvalidParameter);
        return 0;
    }
    return static_cast<unsigned>(cairo_image_surface_get_width(impl_->surface));
}

unsigned Image::GetHeight()
{
    if (impl_->surface == nullptr) {
        impl_->remember(InvalidParameter);
        return 0;
    }
    return static_cast<unsigned>(cairo_image_surface_get_height(impl_->surface));
}

PixelFormat Image::GetPixelFormat() { return impl_->format; }

Status Image::GetLastStatus()
{
    Status status = impl_->last_status;
    impl_->last_status = Ok;
    return status;
}

// --- Bitmap -----------------------------------------------------------------------------------

Bitmap::Bitmap(int width, int height, PixelFormat format)
{
    // Sides from 1 to 32767 are accepted, in the three 32-bit formats only.
    if (width <= 0 || height <= 0 || width > max_side || height > max_side ||
        (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB)) {
        impl_->last_status = InvalidParameter;
        return;
    }
    // The 32-bit RGB format keeps an alpha byte of 255 so that its pixels read as opaque.
    cairo_surface_t* surface =
        new_image_surface(format == PixelFormat32bppRGB ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        impl_->last_status = status_from_cairo(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return;
    }
    if (format == PixelFormat32bppRGB) {
        cairo_surface_flush(surface);
        for (int y = 0; y < height; ++y) {
            std::fill_n(row(surface, y), width, 0xFF000000u);
        }
        cairo_surface_mark_dirty(surface);
    }
    // Set only after everything worked, so a bitmap that failed has a null surface, which the
    // other methods test for.
    impl_->surface = surface;
    impl_->format = format;
}

Bitmap::~Bitmap() = default;

Status Bitmap::GetPixel(int x, int y, Color* color)
{
    cairo_surface_t* surface = impl_->surface;
    if (surface == nullptr || color == nullptr || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
        y >= cairo_image_surface_get_height(surface)) {
        return impl_->remember(InvalidParameter);
    }
    // Pixels are read directly here, so pending drawing has to be finished first.
    cairo_surface_flush(surface);
    std::uint32_t p = row(surface, y)[x];
    // Cairo leaves the top byte of RGB24 undefined, so the colour is given an alpha of 255
    // whatever is stored there.
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {
        *color = Color(0xFF000000u | (p & 0xFFFFFFu));
        return Ok;
    }
    std::uint32_t a = p >> 24;
    // This format hands out its pixels as stored, premultiplied. Stored 0x80640000 reads back as
    // just that here, but as red 199 at alpha 128 in the plain ARGB format.
    if (impl_->format == PixelFormat32bppPARGB) {
        *color = Color(p);
        return Ok;
    }
    *color = Color(static_cast<std::uint8_t>(a), unpremultiply((p >> 16) & 0xFF, a),
                   unpremultiply((p >> 8) & 0xFF, a), unpremultiply(p & 0xFF, a));
    return Ok;
}

Status Bitmap::SetPixel(int x, int y, const Color& color)
{
    cairo_surface_t* surface = impl_->surface;
    if (surface == nullptr || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
        y >= cairo_image_surface_get_height(surface)) {
        return impl_->remember(InvalidParameter);
    }
    if (impl_->recording != nullptr) {
        impl_->recording->give_up();
    }
    // Snapshots sharing this surface must copy it before the pixel changes.
    before_writing(surface);
    cairo_surface_flush(surface);
    // RGB24 has no alpha, so 255 is used and the premultiplying below leaves the colour as given;
    // the caller's alpha is dropped.
    std::uint32_t a = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? 255u : color.GetA();
    std::uint32_t value = color.GetValue();
    // In the premultiplied format the caller's value is stored untouched, even if a colour is
    // brighter than its alpha.
    if (impl_->format != PixelFormat32bppPARGB) {
        value = (a << 24) | (std::uint32_t{premultiply(color.GetR(), a)} << 16) |
                (std::uint32_t{premultiply(color.GetG(), a)} << 8) | premultiply(color.GetB(), a);
    }
    row(surface, y)[x] = value;
    cairo_surface_mark_dirty_rectangle(surface, x, y, 1, 1);
    return Ok;
}

// Sets the whole bitmap to zero and, where it can, gives its memory back to the system. The bitmap
// stays usable: the next write through before_writing places the pages again.
Status Bitmap::ReleasePixels()
{
    cairo_surface_t* surface = impl_->surface;
    if (surface == nullptr) {
        return impl_->remember(InvalidParameter);
    }
    if (impl_->recording != nullptr) {
        // All pixels become zero, which for the recording is the same as a clear to transparent
        // black.
        impl_->recording->cleared(Color(0, 0, 0, 0));
    }
    before_writing(surface);  // snapshots sharing the pixels take their copies now
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t bytes = pixel_bytes(surface);
    // Private anonymous pages read as zero once dropped; cairo's own small memory is only cleared.
    if (cairo_surface_get_user_data(surface, &pixel_memory_key) != nullptr && ::madvise(data, bytes, MADV_DONTNEED) == 0) {
        // The value only has to be non-null, as before_writing tests for its presence, then
        // removes it and places the pages in one go.
        cairo_surface_set_user_data(surface, &released_key, surface, nullptr);
    } else {
        std::memset(data, 0, bytes);
    }
    // The pixels changed without cairo's knowledge, so it must drop anything it derived from them.
    cairo_surface_mark_dirty(surface);
    return Ok;
}

// Counts the bytes of pixel memory that are really in RAM, so the figure falls after ReleasePixels
// and rises again as pages are touched.
std::size_t Bitmap::PixelBytesHeld()
{
    cairo_surface_t* surface = impl_->surface;
    if (surface == nullptr) {
        return 0;
    }
    const std::size_t bytes = pixel_bytes(surface);
    // Cairo's own memory is never given back, so it counts in full.
    if (cairo_surface_get_user_data(surface, &pixel_memory_key) == nullptr) {
        return bytes;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // One entry a page, rounded up: 10000 bytes in pages of 4096 need 3 entries.
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (::mincore(cairo_image_surface_get_data(surface), bytes, resident.data()) != 0) {
        // When the system cannot tell, the full size is the answer, which errs on the high side.
        return bytes;
    }
    const auto pages = static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
    // The last page may be only partly used: 3 resident pages of 4096 make 12288, which is held to
    // the 10000 bytes of the example above.
    return std::min(bytes, pages * page);
}

// Writes the area of `surface` into `out` (the same size), composited over the background.
static void convert_area(cairo_surface_t* surface, const Color& background, WindowsBitmap& out, int left, int top,
                         int right, int bottom)
{
    // The output rows are packed with no padding, so its width is also the step from row to row,
    // unlike the surface's stride.
    const int width = out.width;
    cairo_surface_flush(surface);
    // The background's alpha is ignored; it is taken as opaque.
    const std::uint32_t back = background.GetValue() & 0xFFFFFFu;
    // Premultiplied colour over an opaque background is c + background * (1 - alpha): over
    // black, and for pixels known to be opaque, that is the colour itself. This is the overlay
    // hand-over on every highlight change, so it is kept to a loop the compiler vectorizes.
    if (back == 0 || cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {
        for (int y = top; y < bottom; ++y) {
            const std::uint32_t* source = row(surface, y);
            std::uint32_t* target = out.pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = left; x < right; ++x) {
                // The top byte of the output is zero, here as in the blending loop below.
                target[x] = source[x] & 0xFFFFFFu;
            }
        }
        return;
    }
    // The background's share for each alpha, rounded as (v + 127) / 255 rounds, packed as a
    // pixel.
    std::uint32_t share[256];
    // Working out the 256 shares once spares three divisions a pixel. On white, alpha 128 leaves
    // 127 of 255, so the share is (255 * 127 + 127) / 255 = 127 in each channel, or 0x7F7F7F; the
    // stored pixel 0x80640000 then becomes 0xE37F7F.
    for (std::uint32_t a = 0; a < 256; ++a) {
        const std::uint32_t keep = 255 - a;
        share[a] = (((background.GetR() * keep + 127) / 255) << 16) | (((background.GetG() * keep + 127) / 255) << 8) |
                   ((background.GetB() * keep + 127) / 255);
    }
    for (int y = top; y < bottom; ++y) {
        const std::uint32_t* source = row(surface, y);
        std::uint32_t* target = out.pixels.data() + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = left; x < right; ++x) {
            const std::uint32_t p = source[x];
            const std::uint32_t s = share[p >> 24];
            // Per-channel sums with room for a carry; a carry (only from a colour brighter than
            // its alpha, which a premultiplied bitmap can be given) saturates the channel.
            std::uint32_t rb = (p & 0xFF00FFu) + (s & 0xFF00FFu);
            // Green is added apart from red and blue, so that each channel has free bits above it
            // for a carry.
            std::uint32_t g = (p & 0x00FF00u) + (s & 0x00FF00u);
            const std::uint32_t rb_carry = rb & 0x01000100u;
            const std::uint32_t g_carry = g & 0x00010000u;
            // A carry bit minus itself shifted down by 8 is 0xFF in the channel below it. Blue 200
            // + 127 = 327 is 0x147: the carry 0x100 gives 0xFF, the OR fills the channel and the
            // mask drops the carry. Without a carry nothing changes.
            rb = (rb | (rb_carry - (rb_carry >> 8))) & 0xFF00FFu;
            g = (g | (g_carry - (g_carry >> 8))) & 0x00FF00u;
            target[x] = rb | g;
        }
    }
}

// Makes a new window bitmap of the whole picture over the background. The caller's pointer is set
// to null before the surface is checked, so after a failure it does not keep an old value.
Status Bitmap::GetHBITMAP(const Color& background, WindowsBitmap** bitmap)
{
    if (bitmap == nullptr) {
        return impl_->remember(InvalidParameter);
    }
    *bitmap = nullptr;
    cairo_surface_t* surface = impl_->surface;
    if (surface == nullptr) {
        return impl_->remember(InvalidParameter);
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    WindowsBitmap* out = new_windows_bitmap(width, height, false);
    convert_area(surface, background, *out, 0, 0, width, height);
    // The recording's description of the drawing travels with the pixels, or null when the bitmap
    // has no recording.
    out->drawing = impl_->recording != nullptr ? impl_->recording->snapshot(background) : nullptr;
    *bitmap = out;
    return Ok;
}

// Refreshes one area of a bitmap made earlier. Pixels outside it stay as they were, so the area
// has to cover everything that changed for the two to match.
Status Bitmap::UpdateHBITMAP(const Color& background, WindowsBitmap* bitmap, const Rect& area)
{
    cairo_surface_t* surface = impl_->surface;
    // Size and pixel count must match exactly, because convert_area indexes the output by the
    // surface's coordinates without checking.
    if (bitmap == nullptr || surface == nullptr || bitmap->width != cairo_image_surface_get_width(surface) ||
        bitmap->height != cairo_image_surface_get_height(surface) ||
        bitmap->pixels.size() != static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height)) {
        return impl_->remember(InvalidParameter);
    }
    const int left = std::max(area.X, 0);
    const int top = std::max(area.Y, 0);
    // The area is clipped to the picture: X = -5 with a width of 20 gives left 0 and right 15. A
    // negative width counts as 0, which leaves nothing to convert.
    const int right = std::min(area.X + std::max(area.Width, 0), bitmap->width);
    const int bottom = std::min(area.Y + std::max(area.Height, 0), bitmap->height);
    if (left < right && top < bottom) {
        convert_area(surface, background, *bitmap, left, top, right, bottom);
    }
    // Renewed even when the clipped area is empty, since the recording describes the whole drawing
    // and not the area.
    bitmap->drawing = impl_->recording != nullptr ? impl_->recording->snapshot(background) : nullptr;
    return Ok;
}

// --- CachedBitmap -----------------------------------------------------------------------------

CachedBitmap::CachedBitmap(Bitmap* bitmap, Graphics* graphics) : impl_(std::make_unique<Impl>())
{
    // A refused snapshot keeps a null surface, which DrawCachedBitmap answers with
    // InvalidParameter.
    if (bitmap == nullptr || graphics == nullptr || bitmap->impl()->surface == nullptr ||
        graphics->impl()->cr == nullptr) {
        impl_->last_status = InvalidParameter;
        return;
    }
    cairo_surface_t* source = bitmap->impl()->surface;
    cairo_surface_flush(source);
    const int width = cairo_image_surface_get_width(source);
    const int height = cairo_image_surface_get_height(source);
    // Most snapshots (a composed screen) are opaque: then drawing them is a copy.
    bool opaque = cairo_image_surface_get_format(source) == CAIRO_FORMAT_RGB24;
    if (!opaque) {
        std::uint32_t all = 0xFF000000u;
        // ANDs the pixels together: the top byte stays 0xFF only if every alpha was 0xFF. It is
        // tested once a row, which keeps the inner loop free of branches and still stops soon
        // after a translucent pixel.
        for (int y = 0; y < height && (all & 0xFF000000u) == 0xFF000000u; ++y) {
            const std::uint32_t* from = row(source, y);
            for (int x = 0; x < width; ++x) {
                all &= from[x];
            }
        }
        opaque = (all & 0xFF000000u) == 0xFF000000u;
    }
    Sharers* sharers = sharers_of(source);
    if (sharers == nullptr) {
        auto made = std::make_unique<Sharers>();
        // The first snapshot of a surface hangs the list on it, and the callback frees the list
        // with the surface. Until cairo has accepted it, `made` owns it and frees it on the early
        // return.
        if (cairo_surface_set_user_data(source, &sharers_key, made.get(),
                                        [](void* data) { delete static_cast<Sharers*>(data); }) != CAIRO_STATUS_SUCCESS) {
            impl_->last_status = OutOfMemory;
            return;
        }
        sharers = made.release();
    }
    // Listed only now that nothing further can be refused, so a snapshot that failed is never
    // called to detach.
    sharers->snapshots.push_back(impl_.get());
    // No pixels are copied here. The reference keeps them alive even if the bitmap is deleted
    // first, and a copy is made only when the bitmap is next written to.
    impl_->surface = cairo_surface_reference(source);
    impl_->shared = true;
    impl_->opaque = opaque;
    impl_->for_screen = graphics->impl()->screen != nullptr;
}

CachedBitmap::~CachedBitmap() = default;

Status CachedBitmap::GetLastStatus()
{
    Status status = impl_->last_status;
    impl_->last_status = Ok;
    return status;
}

} // namespace gfx
