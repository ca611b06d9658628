// Paths and regions: text as glyph outlines, polygons, bounds and point tests.
#pragma once

#include "platform/gfx/types.h"
#include "platform/results.h"

#include <memory>

namespace gfx {

class FontFamily;
class Graphics;
class Pen;
class StringFormat;

class GraphicsPath {
public:
    explicit GraphicsPath(FillMode fill_mode = FillModeAlternate);
    ~GraphicsPath();
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    // A new path with the same figures and fill mode; null when it cannot be made.
    GraphicsPath* Clone() const;
    Status Reset();
    FillMode GetFillMode() const;
    Status SetFillMode(FillMode fill_mode);
    int GetPointCount() const;

    // Adds the glyph outlines of `text` (length -1: up to the terminator). `style` is a
    // FontStyle (regular, bold, italic, bold italic); `em_size` is in pixels. The text's layout
    // box has its top-left corner at `origin`: the first baseline lies the font's ascent below
    // it, further lines (after '\n') one line spacing apart. Text is never wrapped.
    // FontFamilyNotFound when the family is not available.
    Status AddString(const wchar_t* text, int length, const FontFamily* family, int style, float em_size,
                     const PointF& origin, const StringFormat* format);
    // The same inside a layout rectangle, placed by the format's alignments (not clipped).
    Status AddString(const wchar_t* text, int length, const FontFamily* family, int style, float em_size,
                     const RectF& layout, const StringFormat* format);
    // Text laid out from now on gets glyph outlines only where it can show: inside `area`,
    // widened by an em for overhangs and pens. Glyphs left out cost no outline, cannot be hit
    // and are not drawn, but GetBounds still covers their layout boxes, so the text measures
    // as it would whole. A path holds at most 16384 glyph outlines. The area outlasts Reset.
    void SetTextClip(const RectF& area);
    // The glyph outlines the path holds.
    int GetGlyphOutlineCount() const;
    // One closed figure; at least 3 points.
    Status AddPolygon(const Point* points, int count);
    Status AddPolygon(const PointF* points, int count);

    // The bounding rectangle of the transformed path; with a pen, of the path as that pen
    // outlines it. The integer form covers the exact bounds (left and top rounded down, right
    // and bottom rounded up). An empty path gives an empty rectangle at (0, 0).
    Status GetBounds(Rect* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;
    Status GetBounds(RectF* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;

    // Whether the point lies in the filled area under the path's fill mode (alternate: the
    // even-odd rule). The drawing surface, when given, has no transform that would change it.
    bool IsVisible(float x, float y, const Graphics* graphics = nullptr) const;
    bool IsVisible(const PointF& point, const Graphics* graphics = nullptr) const;
    bool IsVisible(int x, int y, const Graphics* graphics = nullptr) const;
    bool IsVisible(const Point& point, const Graphics* graphics = nullptr) const;

    Status GetLastStatus();

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    Status remember(Status status) const;
    std::unique_ptr<Impl> impl_;
    mutable Status last_status_ = Ok;
};

// An area for hit tests, made from a path's filled area under the path's fill mode.
class Region {
public:
    explicit Region(const GraphicsPath* path);
    explicit Region(const Rect& rect);
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    Region* Clone() const;
    bool IsVisible(float x, float y, const Graphics* graphics = nullptr) const;
    bool IsVisible(const PointF& point, const Graphics* graphics = nullptr) const;
    bool IsVisible(int x, int y, const Graphics* graphics = nullptr) const;
    bool IsVisible(const Point& point, const Graphics* graphics = nullptr) const;
    Status GetLastStatus();

private:
    Region();
    std::unique_ptr<GraphicsPath> area_;
    Status last_status_ = Ok;
};

} // namespace gfx
