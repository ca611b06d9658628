// Drawing surfaces and the pens and brushes they draw with. A Graphics draws on a bitmap (or
// a loaded image) or on the screen, the frame buffer that stands for the window's client area.
#pragma once

#include "platform/gfx/types.h"
#include "platform/results.h"

#include <memory>

namespace shell {
class Screen;
struct Window;
} // namespace shell

namespace gfx {

class CachedBitmap;
class GraphicsPath;
class Image;

// A pen width below one pixel draws one pixel wide. Joins are mitred (limit 10), ends flat.
class Pen {
public:
    explicit Pen(const Color& color, float width = 1.0f) : color_(color), width_(width) {}
    Color GetColor() const { return color_; }
    Status SetColor(const Color& color)
    {
        color_ = color;
        return Ok;
    }
    float GetWidth() const { return width_; }
    Status SetWidth(float width)
    {
        width_ = width;
        return Ok;
    }
    Status GetLastStatus() { return Ok; }

private:
    Color color_;
    float width_;
};

class Brush {
public:
    virtual ~Brush() = default;
    virtual Color GetFillColor() const = 0;
    Status GetLastStatus() { return Ok; }
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : color_(color) {}
    Color GetFillColor() const override { return color_; }
    Status GetColor(Color* color) const;
    Status SetColor(const Color& color)
    {
        color_ = color;
        return Ok;
    }

private:
    Color color_;
};

class Graphics {
public:
    // On a bitmap or loaded image; an image with no picture (or null) gives a surface whose
    // every call fails with InvalidParameter.
    explicit Graphics(Image* image);
    static Graphics* FromImage(Image* image);
    // On the screen (window thread only). Each call marks the screen changed.
    explicit Graphics(shell::Screen& screen);
    // On the window's client area, which is the screen.
    explicit Graphics(shell::Window* window);
    static Graphics* FromHWND(shell::Window* window);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Sets every pixel to the colour (alpha included).
    Status Clear(const Color& color);
    // Sets the pixels of the rectangle only.
    Status Clear(const Color& color, const Rect& rect);

    // At its own size, top-left corner at (x, y).
    Status DrawImage(Image* image, int x, int y);
    Status DrawImage(Image* image, const Point& point);
    // Stretched to cover exactly the rectangle.
    Status DrawImage(Image* image, int x, int y, int width, int height);
    Status DrawImage(Image* image, const Rect& rect);
    Status DrawCachedBitmap(CachedBitmap* cached, int x, int y);

    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status FillRectangle(const Brush* brush, int x, int y, int width, int height);
    Status FillRectangle(const Brush* brush, const Rect& rect);

    // AntiAlias and HighQuality smooth the edges of paths; Default, HighSpeed and None do not.
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const;
    // Dots per inch of the surface: always 96.
    float GetDpiX() const { return 96.0f; }
    float GetDpiY() const { return 96.0f; }
    Status GetLastStatus();

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    Status remember(Status status);
    std::unique_ptr<Impl> impl_;
    Status last_status_ = Ok;
};

} // namespace gfx
