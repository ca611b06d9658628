// Text as glyph outlines: the family, the line height, placement, hit tests on glyphs, and
// the outlined-and-filled look of the engine's texts.
#include "platform/files/paths.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <memory>
#include <vector>

using namespace gfx;

namespace {

// The value 32 lies in the middle of the 16 to 48 band that expect_dark_rim accepts as rim.
const Color dark_grey(32, 32, 32);
const Color white(255, 255, 255);

// GoogleTest builds a new fixture for each test, so a status left in the family or format by one
// test cannot reach the next.
class Text : public ::testing::Test {
protected:
    // Resolved to Liberation Serif, as the FontFamily test checks. The pixel metrics expected
    // below (ascent 21.3867, line height 27.5977 at 24 pixels) belong to that font and change with
    // it.
    FontFamily family{L"Times New Roman"};
    StringFormat format{0, LANG_NEUTRAL};

    // Lays the text out in a path of its own, so the result measures this text alone. The length
    // -1 takes the text up to its terminator. The checks are EXPECT_EQ because the ASSERT macros
    // need a function that returns void.
    RectF bounds_of(const wchar_t* text, int style, float em, PointF origin = {0.0f, 0.0f})
    {
        GraphicsPath path;
        EXPECT_EQ(path.AddString(text, -1, &family, style, em, origin, &format), Ok);
        RectF bounds;
        EXPECT_EQ(path.GetBounds(&bounds), Ok);
        return bounds;
    }
};

// Runs of consecutive inside points along a row of a path, as (first x, last x) pairs.
std::vector<std::pair<int, int>> inside_runs(const GraphicsPath& path, int x0, int x1, float y)
{
    std::vector<std::pair<int, int>> runs;
    // Starting outside lets a run that begins at x0 itself be recorded.
    bool inside = false;
    for (int x = x0; x <= x1; ++x) {
        // Samples the middle of the pixel column. If columns 3, 4, 5 and 9 are inside, the result
        // is (3, 5) and (9, 9).
        bool now = path.IsVisible(static_cast<float>(x) + 0.5f, y);
        if (now && !inside) {
            runs.emplace_back(x, x);
        }
        // Comes after the block that opens a run, because back() needs an element to exist.
        if (now) {
            runs.back().second = x;
        }
        inside = now;
    }
    return runs;
}

TEST(FontFamily, FindsTheFamilyOrAMetricAliasOfIt)
{
    struct Case {
        const wchar_t* name;
        bool available;
    };
    const Case cases[] = {
        {L"Times New Roman", true},  // served by Liberation Serif
        {L"times new roman", true},
        {L"Liberation Serif", true},
        {L"Quillmarden No Such Family", false},  // fontconfig falls back to another design
        {L"", false},
    };
    for (const Case& c : cases) {
        FontFamily family(c.name);
        EXPECT_EQ(family.IsAvailable(), c.available) << files::to_utf8(c.name);
        EXPECT_EQ(family.GetLastStatus(), c.available ? Ok : FontFamilyNotFound);
    }
    // The name reported is that of the font found, not the one asked for.
    EXPECT_EQ(FontFamily(L"Times New Roman").GetFamilyName(), L"Liberation Serif");
}

TEST_F(Text, AMissingFamilyFailsWhenTextIsLaidOut)
{
    FontFamily missing(L"Quillmarden No Such Family");
    GraphicsPath path;
    // The family object can be built without a match; the failure comes back when the path needs
    // glyphs, and no points are added.
    EXPECT_EQ(path.AddString(L"Hello", -1, &missing, FontStyleRegular, 24.0f, PointF(0, 0), &format),
              FontFamilyNotFound);
    EXPECT_EQ(path.GetLastStatus(), FontFamilyNotFound);
    EXPECT_EQ(path.GetPointCount(), 0);

    Font font(&missing, 24.0f, FontStyleRegular, UnitPixel);
    EXPECT_EQ(font.GetLastStatus(), FontFamilyNotFound);
    Bitmap overlay(10, 10);
    Graphics g(&overlay);
    // GetHeight returns a number, so failure shows as 0 and the reason has to be read from
    // GetLastStatus.
    EXPECT_EQ(font.GetHeight(&g), 0.0f);
    EXPECT_EQ(font.GetLastStatus(), FontFamilyNotFound);
}

TEST_F(Text, LineHeightOfThe24PixelRegularFont)
{
    Bitmap overlay(16, 16);
    Graphics g(&overlay);
    Font font(&family, 24.0f, FontStyleRegular, UnitPixel);
    EXPECT_EQ(font.GetLastStatus(), Ok);
    float height = font.GetHeight(&g);
    EXPECT_NEAR(height, 27.5977f, 0.001f);
    // The cast drops the fraction: 27.5977 becomes 27, and 27 + 5 = 32.
    EXPECT_EQ(static_cast<int>(height) + 5, 32);  // the dialogue's line step

    // The same from the family's design metrics.
    double em = family.GetEmHeight(FontStyleRegular);
    // Stops the test here if the em height is zero, since it is the divisor below.
    ASSERT_GT(em, 0.0);
    // Design units become pixels as size * metric / em height. The line spacing is about 1.02
    // pixels more than ascent plus descent (21.3867 + 5.1914 = 26.5781), so the line height cannot
    // be had by adding those two.
    EXPECT_NEAR(24.0 * family.GetLineSpacing(FontStyleRegular) / em, 27.5977, 0.001);
    EXPECT_NEAR(24.0 * family.GetCellAscent(FontStyleRegular) / em, 21.3867, 0.001);
    EXPECT_NEAR(24.0 * family.GetCellDescent(FontStyleRegular) / em, 5.1914, 0.001);

    // Points are converted at the surface's 96 dots per inch: 18 pt = 24 px.
    Font in_points(&family, 18.0f, FontStyleRegular, UnitPoint);
    EXPECT_NEAR(in_points.GetHeight(&g), 27.5977f, 0.001f);
    // The same font gave a height with a surface, so this status comes from the missing one.
    EXPECT_EQ(font.GetHeight(static_cast<const Graphics*>(nullptr)), 0.0f);
    EXPECT_EQ(font.GetLastStatus(), InvalidParameter);
}

TEST_F(Text, FirstBaselineLiesOneAscentBelowTheOrigin)
{
    // "H" stands on the baseline and starts just right of the origin.
    RectF at_origin = bounds_of(L"H", FontStyleRegular, 24.0f, PointF(10.0f, 20.0f));
    // "H" has no descender, so the bottom of its bounds is the baseline: 20 + 21.3867 = 41.3867.
    EXPECT_NEAR(at_origin.Y + at_origin.Height, 20.0f + 21.3867f, 0.02f);
    EXPECT_GT(at_origin.X, 10.0f);
    EXPECT_LT(at_origin.X, 11.0f);

    // Moving the origin moves the outlines by exactly as much.
    RectF moved = bounds_of(L"H", FontStyleRegular, 24.0f, PointF(110.0f, 70.5f));
    EXPECT_NEAR(moved.X - at_origin.X, 100.0f, 0.01f);
    // The half pixel survives: 70.5 - 20 = 50.5, so origins are not rounded to whole pixels.
    EXPECT_NEAR(moved.Y - at_origin.Y, 50.5f, 0.01f);
    EXPECT_NEAR(moved.Width, at_origin.Width, 0.01f);

    // A second line starts one line height lower; nothing is wrapped however long the text.
    RectF two_lines = bounds_of(L"H\nH", FontStyleRegular, 24.0f, PointF(10.0f, 20.0f));
    // Second baseline: 20 + 21.3867 + 27.5977 = 68.9844.
    EXPECT_NEAR(two_lines.Y + two_lines.Height, 20.0f + 21.3867f + 27.5977f, 0.02f);
    RectF long_line = bounds_of(L"A long option text that runs far past the right edge of the film",
                                FontStyleBold, 24.0f, PointF(22.0f, 600.0f));
    EXPECT_GT(long_line.Width, 600.0f);
    // A wrapped second line would add 27.6 pixels to the height of the letters and go past 30.
    EXPECT_LT(long_line.Height, 30.0f);
}

TEST_F(Text, LengthLimitsTheText)
{
    RectF whole = bounds_of(L"HHHH", FontStyleRegular, 24.0f);
    GraphicsPath two;
    ASSERT_EQ(two.AddString(L"HHHH", 2, &family, FontStyleRegular, 24.0f, PointF(0, 0), &format), Ok);
    RectF half;
    ASSERT_EQ(two.GetBounds(&half), Ok);
    // The tolerance is needed because bounds measure ink: doubling the half also doubles the blank
    // margins missing at its two ends, while the whole text lacks them once.
    EXPECT_NEAR(half.Width * 2.0f, whole.Width, 2.0f);
    GraphicsPath none;
    // A length of zero is a valid request for nothing, unlike the null text, null family and zero
    // size refused below.
    EXPECT_EQ(none.AddString(L"HHHH", 0, &family, FontStyleRegular, 24.0f, PointF(0, 0), &format), Ok);
    EXPECT_EQ(none.GetPointCount(), 0);
    EXPECT_EQ(none.AddString(nullptr, -1, &family, FontStyleRegular, 24.0f, PointF(0, 0), &format), InvalidParameter);
    EXPECT_EQ(none.AddString(L"H", -1, nullptr, FontStyleRegular, 24.0f, PointF(0, 0), &format), InvalidParameter);
    EXPECT_EQ(none.AddString(L"H", -1, &family, FontStyleRegular, 0.0f, PointF(0, 0), &format), InvalidParameter);
}

TEST_F(Text, BoldIsWiderThanRegular)
{
    const wchar_t* option = L"I will take the left road";
    RectF regular = bounds_of(option, FontStyleRegular, 24.0f);
    RectF bold = bounds_of(option, FontStyleBold, 24.0f);
    // The margin of 5 pixels makes sure that a bold face is really used and not the regular one
    // with a rounding difference.
    EXPECT_GT(bold.Width, regular.Width + 5.0f);
    EXPECT_NEAR(bold.Height, regular.Height, 3.0f);
}

TEST_F(Text, LayoutRectanglePlacesByAlignment)
{
    GraphicsPath near_path;
    GraphicsPath centred_path;
    // A format of its own keeps the fixture's at its default alignment, which places the other
    // text at the left edge.
    StringFormat centred;
    ASSERT_EQ(centred.SetAlignment(StringAlignmentCenter), Ok);
    ASSERT_EQ(centred.SetLineAlignment(StringAlignmentFar), Ok);
    // Spans x from 100 to 500 and y from 50 to 250, so the horizontal centre is 300.
    const RectF box(100.0f, 50.0f, 400.0f, 200.0f);
    ASSERT_EQ(near_path.AddString(L"MINT", -1, &family, FontStyleRegular, 24.0f, box, &format), Ok);
    ASSERT_EQ(centred_path.AddString(L"MINT", -1, &family, FontStyleRegular, 24.0f, box, &centred), Ok);
    RectF near_bounds;
    RectF centred_bounds;
    ASSERT_EQ(near_path.GetBounds(&near_bounds), Ok);
    ASSERT_EQ(centred_path.GetBounds(&centred_bounds), Ok);
    // The ink starts a little off the edge because of the blank margin beside the first letter,
    // hence the tolerance.
    EXPECT_NEAR(near_bounds.X, 100.0f, 2.0f);
    EXPECT_NEAR(centred_bounds.X + centred_bounds.Width / 2.0f, 300.0f, 2.0f);
    // Far line alignment: the line's box (one line height) ends at the rectangle's bottom, so
    // the baseline, on which "MINT" stands, is one ascent below the box's top.
    EXPECT_NEAR(centred_bounds.Y + centred_bounds.Height, 250.0f - 27.5977f + 21.3867f, 0.05f);
    EXPECT_EQ(centred.SetAlignment(static_cast<StringAlignment>(7)), InvalidParameter);
}

TEST_F(Text, CountersAndGapsAreOutsideStrokesInside)
{
    // The hole has to stay open in both modes. Under winding fill that works only if the inner
    // contour runs the opposite way to the outer one, so this also guards the direction of the
    // glyph contours.
    for (FillMode mode : {FillModeAlternate, FillModeWinding}) {
        GraphicsPath o(mode);
        ASSERT_EQ(o.AddString(L"o", -1, &family, FontStyleRegular, 96.0f, PointF(0, 0), &format), Ok);
        ASSERT_EQ(o.SetFillMode(mode), Ok);
        RectF b;
        ASSERT_EQ(o.GetBounds(&b), Ok);
        float middle_y = b.Y + b.Height / 2.0f;
        // Across the middle: left stroke, hole, right stroke.
        auto runs = inside_runs(o, static_cast<int>(b.X) - 2, static_cast<int>(b.X + b.Width) + 2, middle_y);
        // Has to stop the test on failure, because the next check reads runs[0].
        ASSERT_EQ(runs.size(), 2u) << "fill mode " << mode;
        // The middle of the left stroke. A run from 8 to 15 was sampled from 8.5 to 15.5, and (8 +
        // 15) / 2 + 0.5 gives its centre, 12.
        EXPECT_TRUE(o.IsVisible(static_cast<float>(runs[0].first + runs[0].second) / 2.0f + 0.5f, middle_y));
        EXPECT_FALSE(o.IsVisible(b.X + b.Width / 2.0f, middle_y)) << "the hole of the o, fill mode " << mode;
        EXPECT_FALSE(o.IsVisible(b.X - 3.0f, middle_y));
    }

    // Between two letters, above the crossbars: four stems and the gaps between them.
    GraphicsPath hh;
    ASSERT_EQ(hh.AddString(L"HH", -1, &family, FontStyleRegular, 96.0f, PointF(0, 0), &format), Ok);
    RectF b;
    ASSERT_EQ(hh.GetBounds(&b), Ok);
    // Three tenths down from the top is above the crossbar, so the row meets just the stems.
    float y = b.Y + b.Height * 0.3f;
    auto runs = inside_runs(hh, 0, static_cast<int>(b.X + b.Width) + 2, y);
    ASSERT_EQ(runs.size(), 4u);
    // Runs 1 and 2 are the right stem of the first letter and the left stem of the second; halfway
    // between them is the space between the letters.
    float gap = static_cast<float>(runs[1].second + runs[2].first) / 2.0f + 0.5f;
    EXPECT_FALSE(hh.IsVisible(gap, y));
    // The centre of the stem's second column, one pixel in from where the run starts.
    EXPECT_TRUE(hh.IsVisible(PointF(static_cast<float>(runs[2].first) + 1.5f, y)));
}

// Outlined with the 3-pixel dark grey pen, then filled white, on black: every white pixel
// is walled off from the black background by dark grey.
void expect_dark_rim(const std::vector<Color>& pixels, int width, int height)
{
    // Pixels are stored row by row, so the vector must hold width * height entries in that order.
    // There is no range check here; the loops below keep to valid coordinates.
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; };
    // Exact white only. Blended edge pixels count neither as white nor as black, and as rim only
    // if they are a neutral grey from 16 to 48.
    auto is_white = [](Color c) { return c.GetR() == 255 && c.GetG() == 255 && c.GetB() == 255; };
    auto is_black = [](Color c) { return c.GetR() == 0 && c.GetG() == 0 && c.GetB() == 0; };
    auto is_rim = [](Color c) { return c.GetR() >= 16 && c.GetR() <= 48 && c.GetR() == c.GetG() && c.GetG() == c.GetB(); };
    int white_pixels = 0;
    int rim_pixels = 0;
    // Leaves out the outermost ring, so that the four neighbours read below exist.
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            Color c = at(x, y);
            white_pixels += is_white(c);
            rim_pixels += is_rim(c);
            if (!is_white(c)) {
                continue;
            }
            // No white pixel touches the background directly.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                ASSERT_FALSE(is_black(at(x + dx, y + dy))) << "white at " << x << "," << y << " touches black";
            }
            // Walking left from the white, dark grey comes before black.
            bool rim = false;
            // Stops at the first black pixel or the picture's edge. In a row reading 0, 32, 255
            // the walk from the white pixel meets 32, sets the flag and ends at 0. As black ends
            // the walk, a red value up to 48 means something dark but not background.
            for (int step = x - 1; step >= 0 && !is_black(at(step, y)); --step) {
                rim = rim || at(step, y).GetR() <= 48;
            }
            ASSERT_TRUE(rim) << "no dark rim left of " << x << "," << y;
        }
    }
    // Without these minimum counts a blank picture would pass, since the checks above run for
    // white pixels only.
    EXPECT_GT(white_pixels, 100);
    EXPECT_GT(rim_pixels, 100);
}

TEST_F(Text, OutlinedAndFilledTextShowsADarkRimOnTheOverlay)
{
    Bitmap overlay(420, 60);
    Graphics g(&overlay);
    ASSERT_EQ(g.SetSmoothingMode(SmoothingModeAntiAlias), Ok);
    // Supplies the black background that the rim check looks for.
    ASSERT_EQ(g.Clear(Color(0, 0, 0)), Ok);
    Pen outline(dark_grey, 3.0f);
    SolidBrush filler(white);
    GraphicsPath text_path(FillModeAlternate);
    ASSERT_EQ(text_path.AddString(L"Which way, stranger?", -1, &family, FontStyleBold, 24.0f, PointF(10, 15), &format),
              Ok);
    // The order matters. The 3-pixel pen covers 1.5 pixels on both sides of the outline, and the
    // fill then paints over the inner half, leaving 1.5 pixels of grey outside. Filling first
    // would let the pen eat into the white strokes.
    ASSERT_EQ(g.DrawPath(&outline, &text_path), Ok);
    ASSERT_EQ(g.FillPath(&filler, &text_path), Ok);

    // The hand-over to the mixer: transparent pixels become the colour key black.
    WindowsBitmap* handed = nullptr;
    ASSERT_EQ(overlay.GetHBITMAP(Color(0, 0, 0), &handed), Ok);
    std::vector<Color> pixels;
    for (std::uint32_t p : handed->pixels) {
        // Sets the alpha to 255 whatever the bitmap holds there; the rim check compares red, green
        // and blue.
        pixels.emplace_back(0xFF000000u | p);
    }
    // The caller owns the handed-over bitmap. It is deleted after the loop, which still reads its
    // pixels.
    EXPECT_TRUE(DeleteObject(handed));
    expect_dark_rim(pixels, 420, 60);
}

TEST_F(Text, OutlinedAndFilledTextShowsADarkRimOnTheScreen)
{
    // The screen is one shared object, so whatever was drawn on it before has to be painted over
    // first.
    shell::Screen::instance().fill(0xFF000000u);
    Graphics scr(shell::Screen::instance());
    ASSERT_EQ(scr.SetSmoothingMode(SmoothingModeAntiAlias), Ok);
    Pen outline(dark_grey, 3.0f);
    SolidBrush filler(white);
    GraphicsPath text_path;
    ASSERT_EQ(text_path.AddString(L"Continue", -1, &family, FontStyleRegular, 24.0f, PointF(600, 400), &format), Ok);
    ASSERT_EQ(scr.DrawPath(&outline, &text_path), Ok);
    ASSERT_EQ(scr.FillPath(&filler, &text_path), Ok);
    std::vector<Color> pixels;
    // Copies x from 590 to 719 and y from 390 to 439, row by row: 130 by 50, the size passed to
    // expect_dark_rim. The window starts 10 pixels left of and above the text's origin, which
    // leaves room for the outline.
    for (int y = 390; y < 440; ++y) {
        for (int x = 590; x < 720; ++x) {
            pixels.emplace_back(shell::Screen::instance().pixel(x, y));
        }
    }
    expect_dark_rim(pixels, 130, 50);
}

TEST_F(Text, GetBoundsWidenedByThePenIncludesTheOutline)
{
    GraphicsPath text_path;
    ASSERT_EQ(text_path.AddString(L"Stranger", -1, &family, FontStyleRegular, 24.0f, PointF(0, 0), &format), Ok);
    Pen outline(dark_grey, 3.0f);
    Rect plain;
    Rect widened;
    ASSERT_EQ(text_path.GetBounds(&plain), Ok);
    ASSERT_EQ(text_path.GetBounds(&widened, nullptr, &outline), Ok);
    EXPECT_GT(plain.Width, 50);
    // The pen adds 1.5 pixels on either side. After rounding outward an edge moves by at least one
    // whole pixel: a left edge at 0.6 gives 0 plain and, at -0.9, gives -1 widened.
    EXPECT_GE(widened.Width, plain.Width + 2);
    EXPECT_GE(widened.Height, plain.Height + 2);
    EXPECT_LE(widened.X, plain.X - 1);
    EXPECT_LE(widened.Y, plain.Y - 1);
}

TEST_F(Text, ACloneKeepsTheOutlinesAfterTheOriginalIsReset)
{
    GraphicsPath working;
    ASSERT_EQ(working.AddString(L"Yes", -1, &family, FontStyleBold, 24.0f, PointF(22, 663), &format), Ok);
    std::unique_ptr<GraphicsPath> kept(working.Clone());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(working.Reset(), Ok);
    EXPECT_EQ(working.GetPointCount(), 0);
    // More than a few points shows that the clone holds real outlines and not just a box.
    EXPECT_GT(kept->GetPointCount(), 10);
    RectF b;
    ASSERT_EQ(kept->GetBounds(&b), Ok);
    // The clone also keeps the position: the ink lies within the one line that starts at y = 663.
    EXPECT_GT(b.Y, 663.0f);
    EXPECT_LT(b.Y + b.Height, 663.0f + 27.6f);
}

std::wstring repeated(const std::wstring& unit, std::size_t length)
{
    std::wstring text;
    text.reserve(length);
    while (text.size() < length) {
        // Appends whole units and cuts the last one to fit: "Up\n" repeated to length 4 is
        // "Up\nU". The unit must not be empty, or the text would not grow and the loop would not
        // end.
        text += unit.substr(0, std::min(unit.size(), length - text.size()));
    }
    return text;
}

std::vector<std::uint32_t> drawn(const GraphicsPath& path, int width, int height)
{
    // Draws with the same pen, brush and order as the rim tests, on black, and returns the pixels
    // row by row, so that two paths can be compared with a single equality.
    Bitmap bitmap(width, height);
    Graphics g(&bitmap);
    EXPECT_EQ(g.SetSmoothingMode(SmoothingModeAntiAlias), Ok);
    EXPECT_EQ(g.Clear(Color(0, 0, 0)), Ok);
    Pen outline(dark_grey, 3.0f);
    SolidBrush filler(white);
    EXPECT_EQ(g.DrawPath(&outline, &path), Ok);
    EXPECT_EQ(g.FillPath(&filler, &path), Ok);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Color c;
            EXPECT_EQ(bitmap.GetPixel(x, y, &c), Ok);
            pixels.push_back(c.GetValue());
        }
    }
    return pixels;
}

// One text and where it starts. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct ClipCase {
    const char* name;
    std::wstring text;
    PointF origin;
    int style;
};

// Text already brings in the GoogleTest base class, so just the parameter interface is added;
// TestWithParam would bring that base in a second time.
class TextClip : public Text, public ::testing::WithParamInterface<ClipCase> {};

// Glyphs outside the clip get no outlines, yet the text looks and measures the same.
TEST_P(TextClip, LeavesOutOnlyWhatCannotShow)
{
    const ClipCase& c = GetParam();
    const int width = 420;
    const int height = 90;
    GraphicsPath whole;
    GraphicsPath clipped;
    // Set before the text is added, and equal to the bitmap that drawn() paints, so that a glyph
    // left out could not have reached a pixel.
    clipped.SetTextClip(RectF(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)));
    ASSERT_EQ(whole.AddString(c.text.c_str(), -1, &family, c.style, 24.0f, c.origin, &format), Ok);
    ASSERT_EQ(clipped.AddString(c.text.c_str(), -1, &family, c.style, 24.0f, c.origin, &format), Ok);
    // The first count shows that the clip saves work, the second that the comparison below is not
    // between two blank pictures.
    EXPECT_LT(clipped.GetGlyphOutlineCount(), whole.GetGlyphOutlineCount() / 2);
    EXPECT_GT(clipped.GetGlyphOutlineCount(), 0);
    EXPECT_EQ(drawn(clipped, width, height), drawn(whole, width, height));

    Pen outline(dark_grey, 3.0f);
    // The casts give both list entries one type, which the loop needs to deduce it. Bounds are
    // compared without and with the pen's margin.
    for (const Pen* pen : {static_cast<const Pen*>(nullptr), static_cast<const Pen*>(&outline)}) {
        RectF a;
        RectF b;
        ASSERT_EQ(whole.GetBounds(&a, nullptr, pen), Ok);
        ASSERT_EQ(clipped.GetBounds(&b, nullptr, pen), Ok);
        // A glyph left out counts with its advance and line height instead of its ink.
        EXPECT_NEAR(b.X, a.X, 4.0f);
        EXPECT_NEAR(b.X + b.Width, a.X + a.Width, 4.0f);
        EXPECT_NEAR(b.Y, a.Y, 6.0f);
        EXPECT_NEAR(b.Y + b.Height, a.Y + a.Height, 6.0f);
    }
    // Hit tests find the glyphs that can show.
    for (int x = 0; x < width; x += 3) {
        for (int y = 0; y < height; y += 3) {
            ASSERT_EQ(clipped.IsVisible(x, y), whole.IsVisible(x, y)) << x << "," << y;
        }
    }
}

// The cases push the text past different sides of the clip: right, left, top and bottom. In the
// last one 300 lines start at y = -7000, so about 253 line heights pass before the first visible
// line. The third mixes both kinds of line break.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextClip,
    ::testing::Values(ClipCase{"long_line_from_inside", repeated(L"Which way, stranger? ", 400), PointF(10, 20), FontStyleBold},
                      ClipCase{"long_line_from_far_left", repeated(L"Which way, stranger? ", 400), PointF(-3000, 20), FontStyleRegular},
                      ClipCase{"many_lines", repeated(L"The ford\nThe bridge\r\n", 600), PointF(30, -40), FontStyleBold},
                      ClipCase{"lines_from_above", repeated(L"Up\n", 900), PointF(5, -7000), FontStyleRegular}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Text, HugeTextsGetOutlinesOnlyForWhatCanShowAndMeasureWhole)
{
    struct Case {
        std::wstring text;
        std::size_t repeats;  // of the unit whose width is measured alone
        int most_outlines;
    };
    const std::wstring unit = L"Which way, stranger? ";
    // The unit has 21 characters, so the texts have 21,000 and 1,050,000. The limit is the same
    // for both: the number of outlines must follow from the clip's size, not from the text's
    // length.
    const Case cases[] = {
        {repeated(unit, unit.size() * 1000), 1000, 300},
        {repeated(unit, unit.size() * 50000), 50000, 300},  // a million characters
    };
    RectF one = bounds_of(unit.c_str(), FontStyleRegular, 24.0f);
    GraphicsPath unit_path;
    ASSERT_EQ(unit_path.AddString((unit + unit).c_str(), -1, &family, FontStyleRegular, 24.0f, PointF(0, 0), &format), Ok);
    RectF two;
    ASSERT_EQ(unit_path.GetBounds(&two), Ok);
    // Subtracting the two ink widths cancels the blank margins at the ends and leaves the full
    // step from one unit to the next, trailing space included.
    const double advance = two.Width - one.Width;  // one unit's advance
    for (const Case& c : cases) {
        // Adds the repeat count to failure messages, as both cases run through the same lines.
        SCOPED_TRACE(c.repeats);
        GraphicsPath path;
        path.SetTextClip(RectF(0.0f, 0.0f, 1280.0f, 720.0f));
        ASSERT_EQ(path.AddString(c.text.c_str(), -1, &family, FontStyleRegular, 24.0f, PointF(0, 0), &format), Ok);
        EXPECT_LE(path.GetGlyphOutlineCount(), c.most_outlines);
        RectF bounds;
        ASSERT_EQ(path.GetBounds(&bounds), Ok);
        // The bounds have to count the glyphs without outlines too. One advance of tolerance
        // covers the last space, which has no ink, and rounding over many units.
        EXPECT_NEAR(bounds.Width, advance * static_cast<double>(c.repeats), advance);
        // Reset starts counting again; the clip stays.
        ASSERT_EQ(path.Reset(), Ok);
        EXPECT_EQ(path.GetGlyphOutlineCount(), 0);
        // The clip is not set again. Had Reset dropped it, the count would go far beyond the limit
        // checked next.
        ASSERT_EQ(path.AddString(c.text.c_str(), -1, &family, FontStyleRegular, 24.0f, PointF(0, 0), &format), Ok);
        EXPECT_LE(path.GetGlyphOutlineCount(), c.most_outlines);
    }
}

TEST_F(Text, APathHoldsAtMostSoManyGlyphOutlines)
{
    // Without a clip every glyph could show: the limit still bounds the work, and the text
    // still measures whole.
    const std::wstring unit = L"Which way, stranger? ";
    GraphicsPath path;
    const std::wstring text = repeated(unit, unit.size() * 50000);
    ASSERT_EQ(path.AddString(text.c_str(), -1, &family, FontStyleRegular, 24.0f, PointF(0, 0), &format), Ok);
    // The exact limit for one path. Changing it in the path means changing the numbers in this
    // test.
    EXPECT_EQ(path.GetGlyphOutlineCount(), 16384);
    std::unique_ptr<GraphicsPath> copy(path.Clone());
    EXPECT_EQ(copy->GetGlyphOutlineCount(), 16384);
    RectF one = bounds_of(unit.c_str(), FontStyleRegular, 24.0f);
    RectF all;
    ASSERT_EQ(copy->GetBounds(&all), Ok);
    // 16384 characters make up only about 780 units, so a width of more than 49,000 shows that
    // glyphs past the limit are still measured. It is read from the copy, so Clone has to carry
    // that measure along.
    EXPECT_GT(all.Width, one.Width * 49000);
    // A second text finds the limit reached.
    ASSERT_EQ(path.AddString(L"More", -1, &family, FontStyleRegular, 24.0f, PointF(0, 100), &format), Ok);
    EXPECT_EQ(path.GetGlyphOutlineCount(), 16384);
}

} // namespace
