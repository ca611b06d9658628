// The overlay's drawing kept as vector steps beside its pixels: drawn again at the bitmap's own
// scale it gives the pixels handed over, and it says so whenever a step was not kept.
#include "platform/gfx/gdiplus.h"
#include "platform/shell/scaled_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace gfx;

namespace {

constexpr int width = 320;
constexpr int height = 120;
const Color black(255, 0, 0, 0);
const Color grey(255, 32, 32, 32);
const Color white(255, 255, 255, 255);

class Recording : public ::testing::Test {
public:
    Bitmap bitmap{width, height, PixelFormat32bppARGB};
    Graphics graphics{&bitmap};
    FontFamily family{L"Times New Roman"};
    StringFormat format{0, LANG_NEUTRAL};
    Pen outline{grey, 3.0f};
    SolidBrush fill{white};

    void SetUp() override
    {
        ASSERT_EQ(graphics.SetSmoothingMode(SmoothingModeAntiAlias), Ok);
        ASSERT_EQ(graphics.Clear(black), Ok);
    }

    // A subtitle's drawing: the outline, then the fill.
    void words(const wchar_t* text, float x, float y)
    {
        GraphicsPath path;
        ASSERT_EQ(path.AddString(text, -1, &family, FontStyleBold, 40.0f, PointF(x, y), &format), Ok);
        ASSERT_EQ(graphics.DrawPath(&outline, &path), Ok);
        ASSERT_EQ(graphics.FillPath(&fill, &path), Ok);
    }

    std::shared_ptr<const shell::ScaledDrawing> handed_over(const Color& background = Color(255, 0, 0, 0))
    {
        WindowsBitmap* converted = nullptr;
        EXPECT_EQ(bitmap.GetHBITMAP(background, &converted), Ok);
        if (converted == nullptr) {
            return nullptr;
        }
        pixels = converted->pixels;
        auto drawing = converted->drawing;
        DeleteObject(converted);
        return drawing;
    }

    // The drawing at `scale` over black window pixels, presented in bands of `band_rows`.
    static std::vector<std::uint32_t> drawn(const shell::ScaledDrawing& drawing, int scale, int band_rows)
    {
        const int w = width * scale;
        const int h = height * scale;
        std::vector<std::uint32_t> window(static_cast<std::size_t>(w) * h, 0xFF000000u);
        shell::ScaledDrawing::Placement placement;
        placement.scale_x = placement.scale_y = scale;
        placement.clip = shell::ScreenArea{0, 0, w, h};
        for (int top = 0; top < h; top += band_rows) {
            shell::PresentTarget band;
            band.pixels = window.data() + static_cast<std::ptrdiff_t>(top) * w;
            band.stride = w;
            band.width = w;
            band.height = h;
            band.top = top;
            band.rows = std::min(band_rows, h - top);
            band.writable = static_cast<std::size_t>(band.rows) * w;
            band.placed_width = w;
            band.placed_height = h;
            drawing.draw(band, placement);
        }
        return window;
    }

    std::vector<std::uint32_t> pixels;  // the converted copy's, 0x00RRGGBB
};

int channel_difference(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16}) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu)));
    }
    return most;
}

TEST_F(Recording, DrawnAtTheBitmapsScaleItGivesThePixelsHandedOver)
{
    words(L"A line of white words", 10.0f, 10.0f);
    // A clear takes what it covers away, as it does from the pixels.
    words(L"gone", 200.0f, 60.0f);
    ASSERT_EQ(graphics.Clear(black, Rect(190, 55, 130, 65)), Ok);
    SolidBrush box(Color(255, 0, 0, 1));
    ASSERT_EQ(graphics.FillRectangle(&box, 20, 70, 60, 30), Ok);
    words(L"kept", 20.0f, 62.0f);
    const auto drawing = handed_over();
    ASSERT_NE(drawing, nullptr);
    ASSERT_TRUE(drawing->complete());
    const std::vector<std::uint32_t> window = drawn(*drawing, 1, height);
    int worst = 0;
    std::size_t lit = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        worst = std::max(worst, channel_difference(window[i], pixels[i]));
        lit += (pixels[i] & 0xFFu) > 200 ? 1 : 0;
    }
    EXPECT_GT(lit, 500u);  // the words are there at all
    // Cairo draws the same outlines both ways; the kept coverage masks may round an edge pixel.
    EXPECT_LE(worst, 2);
}

TEST_F(Recording, AtThreeTimesTheScaleBandsMeetWithoutASeam)
{
    words(L"A line of white words", 10.0f, 10.0f);
    const auto drawing = handed_over();
    ASSERT_NE(drawing, nullptr);
    const std::vector<std::uint32_t> whole = drawn(*drawing, 3, height * 3);
    EXPECT_EQ(drawn(*drawing, 3, 37), whole);
    // The letters' edges stay as narrow as at the bitmap's scale: along the rows, few pixels
    // lie between the grey rim and the white fill (a stretch of the pixels would give 3 or more).
    std::vector<int> between;
    for (int y = 0; y < height * 3; ++y) {
        int last = -1;
        bool last_fill = false;
        for (int x = 0; x < width * 3; ++x) {
            const int level = static_cast<int>(whole[static_cast<std::size_t>(y) * width * 3 + x] & 0xFFu);
            if (level > 62 && level < 225) {
                continue;
            }
            const bool is_fill = level >= 225;
            if (last >= 0 && is_fill != last_fill && level >= 25) {
                between.push_back(x - last - 1);
            }
            if (level >= 25) {
                last = x;
                last_fill = is_fill;
            } else {
                last = -1;
            }
        }
    }
    ASSERT_GT(between.size(), 100u);
    std::sort(between.begin(), between.end());
    EXPECT_LE(between[between.size() / 2], 1);
}

// Whatever the steps cannot stand for makes the drawing incomplete until a whole clear to
// black starts it again.
TEST_F(Recording, AStepNotKeptLeavesTheDrawingIncomplete)
{
    struct Case {
        const char* name;
        std::function<void(Recording&)> step;
        bool complete;
    };
    const Case cases[] = {
        {"text and boxes", [](Recording& r) { r.words(L"words", 5.0f, 5.0f); SolidBrush b(Color(255, 9, 9, 9)); r.graphics.FillRectangle(&b, 1, 1, 5, 5); }, true},
        {"a picture drawn on it", [](Recording& r) { Bitmap other(4, 4); r.graphics.DrawImage(&other, 0, 0); }, false},
        {"a picture stretched on it", [](Recording& r) { Bitmap other(4, 4); r.graphics.DrawImage(&other, 0, 0, 9, 9); }, false},
        {"a single pixel set", [](Recording& r) { r.bitmap.SetPixel(3, 3, Color(255, 1, 2, 3)); }, false},
        {"cleared whole to white", [](Recording& r) { r.graphics.Clear(Color(255, 255, 255, 255)); }, false},
        {"a part cleared to grey", [](Recording& r) { r.graphics.Clear(Color(255, 9, 9, 9), Rect(0, 0, 4, 4)); }, false},
        {"more boxes than an overlay of text holds",
         [](Recording& r) { SolidBrush b(Color(255, 9, 9, 9)); for (int i = 0; i < 600; ++i) r.graphics.FillRectangle(&b, 1, 1, 5, 5); }, false},
        // A film's subtitles one after another: each clear takes the one before away.
        {"as many boxes, each cleared before the next",
         [](Recording& r) {
             SolidBrush b(Color(255, 9, 9, 9));
             for (int i = 0; i < 600; ++i) {
                 r.graphics.FillRectangle(&b, 10, 10, 20, 20);
                 r.graphics.Clear(Color(255, 0, 0, 0), Rect(8, 8, 24, 24));
             }
         },
         true},
        {"cleared whole to black after a picture",
         [](Recording& r) { Bitmap other(4, 4); r.graphics.DrawImage(&other, 0, 0); r.graphics.Clear(Color(0, 0, 0, 0)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(graphics.Clear(black), Ok);
        c.step(*this);
        const auto drawing = handed_over();
        ASSERT_NE(drawing, nullptr);
        EXPECT_EQ(drawing->complete(), c.complete);
    }
    // Over another background black is no longer what shows through: no drawing at all.
    EXPECT_EQ(handed_over(white), nullptr);
}

} // namespace
