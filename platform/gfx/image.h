// Pictures: images loaded from BMP, JPEG, PNG and GIF files, 32-bit bitmaps the engine draws into,
// and cached copies of a bitmap made for fast drawing on the screen.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/types.h"
#include "platform/results.h"

#include <cstddef>
#include <memory>
#include <string>

namespace gfx {

class Graphics;

class Image {
public:
    // Loads a picture from a Windows-style file name, resolved as Windows would find it. A
    // missing or unreadable file still gives an object: it holds no picture, its size is
    // 0 x 0, GetLastStatus reports why, and drawing it fails every time.
    explicit Image(const wchar_t* filename, bool use_embedded_color_management = false);
    static Image* FromFile(const wchar_t* filename, bool use_embedded_color_management = false);
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    unsigned GetWidth();
    unsigned GetHeight();
    PixelFormat GetPixelFormat();
    // The status of the last failed call on this object, then Ok again until the next failure.
    Status GetLastStatus();
    // Why the file was refused before any decoding (a picture claiming an enormous size, a
    // header that cannot be read, a format that is not taken), naming what it claims; empty
    // for a picture that loaded, a missing file or one that failed to decode.
    const std::string& Refusal() const;

    // The drawing layer's own view of the pixels; opaque outside platform/gfx.
    struct Impl;
    Impl* impl() const { return impl_.get(); }

protected:
    Image();
    std::unique_ptr<Impl> impl_;
};

class Bitmap : public Image {
public:
    // A bitmap whose pixels start transparent black. Formats: 32bppARGB, 32bppPARGB and
    // 32bppRGB; anything else, or a size below 1 x 1, gives a bitmap with no picture and
    // InvalidParameter.
    Bitmap(int width, int height, PixelFormat format = PixelFormat32bppARGB);
    ~Bitmap() override;

    // Straight (not premultiplied) alpha, as the pixel format promises.
    Status GetPixel(int x, int y, Color* color);
    Status SetPixel(int x, int y, const Color& color);

    // A device-dependent copy for a device context: every pixel composited over the opaque
    // background colour, so fully transparent pixels take the background. The caller releases
    // it with DeleteObject.
    Status GetHBITMAP(const Color& background, WindowsBitmap** bitmap);
    // Converts only `area` (clipped to the bitmap) again into a copy GetHBITMAP made of a
    // bitmap of this size, leaving its other pixels: a changed part is handed over without a
    // new copy. InvalidParameter for a copy of another size.
    Status UpdateHBITMAP(const Color& background, WindowsBitmap* bitmap, const Rect& area);

    // Gives a whole picture's pixel memory back while the bitmap is not needed: it then reads
    // as all zero (transparent black) and gets its memory again, zeroed, when next written.
    // Snapshots taken before keep what they showed, in copies of their own.
    Status ReleasePixels();
    // How many bytes of its pixels are in memory now.
    std::size_t PixelBytesHeld();
};

// A snapshot of a bitmap, prepared for drawing on the kind of surface `graphics` stands on.
// Later changes to the bitmap do not show in it.
class CachedBitmap {
public:
    CachedBitmap(Bitmap* bitmap, Graphics* graphics);
    ~CachedBitmap();
    CachedBitmap(const CachedBitmap&) = delete;
    CachedBitmap& operator=(const CachedBitmap&) = delete;

    Status GetLastStatus();

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace gfx
