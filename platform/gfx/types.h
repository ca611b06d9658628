// Plain values of the drawing layer: colours, points, rectangles, the affine matrix and the
// enumerations the drawing calls take. Names and values follow the drawing library the engine
// was written for, so its calls read the same here.
#pragma once

#include <cstdint>

namespace gfx {

using ARGB = std::uint32_t;

// A colour with straight (not premultiplied) alpha.
class Color {
public:
    constexpr Color() = default;  // opaque black
    constexpr Color(std::uint8_t r, std::uint8_t g, std::uint8_t b) : value_(make_argb(255, r, g, b)) {}
    constexpr Color(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) : value_(make_argb(a, r, g, b)) {}
    constexpr explicit Color(ARGB argb) : value_(argb) {}

    constexpr std::uint8_t GetA() const { return static_cast<std::uint8_t>(value_ >> 24); }
    constexpr std::uint8_t GetR() const { return static_cast<std::uint8_t>(value_ >> 16); }
    constexpr std::uint8_t GetG() const { return static_cast<std::uint8_t>(value_ >> 8); }
    constexpr std::uint8_t GetB() const { return static_cast<std::uint8_t>(value_); }
    constexpr ARGB GetValue() const { return value_; }
    void SetValue(ARGB argb) { value_ = argb; }

    static constexpr ARGB make_argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        return (ARGB{a} << 24) | (ARGB{r} << 16) | (ARGB{g} << 8) | ARGB{b};
    }

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    ARGB value_ = 0xFF000000u;
};

struct Point {
    int X = 0;
    int Y = 0;
    constexpr Point() = default;
    constexpr Point(int x, int y) : X(x), Y(y) {}
};

struct PointF {
    float X = 0.0f;
    float Y = 0.0f;
    constexpr PointF() = default;
    constexpr PointF(float x, float y) : X(x), Y(y) {}
};

struct Rect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    constexpr Rect() = default;
    constexpr Rect(int x, int y, int width, int height) : X(x), Y(y), Width(width), Height(height) {}
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct RectF {
    float X = 0.0f;
    float Y = 0.0f;
    float Width = 0.0f;
    float Height = 0.0f;
    constexpr RectF() = default;
    constexpr RectF(float x, float y, float width, float height) : X(x), Y(y), Width(width), Height(height) {}
};

// The affine transform x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
class Matrix {
public:
    Matrix() = default;
    Matrix(float m11, float m12, float m21, float m22, float dx, float dy)
        : m_{m11, m12, m21, m22, dx, dy}
    {
    }

    // Appended after the current transform (the library's MatrixOrderAppend).
    void Translate(float dx, float dy);
    void Scale(float sx, float sy);
    void GetElements(float elements[6]) const;
    bool IsIdentity() const;
    void TransformPoints(PointF* points, int count) const;

private:
    float m_[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

enum PixelFormat : std::int32_t {
    PixelFormat32bppRGB = 0x00022009,
    PixelFormat32bppARGB = 0x0026200A,
    PixelFormat32bppPARGB = 0x000E200B,
};

enum SmoothingMode : std::int32_t {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

enum FillMode : std::int32_t {
    FillModeAlternate = 0,  // even-odd
    FillModeWinding = 1,    // non-zero
};

enum FontStyle : std::int32_t {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

enum Unit : std::int32_t {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

enum StringAlignment : std::int32_t {
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2,
};

using LANGID = std::uint16_t;
constexpr LANGID LANG_NEUTRAL = 0x00;

} // namespace gfx
