// The kept coverage of paths and the overlay hand-over: whatever the layer keeps between draws
// must never show. A path drawn through the layer looks as cairo draws it directly, the same
// on its first draw and on every later one, and the same as a fresh path after any change.
#include "platform/gfx/cairo_detail.h"
#include "platform/gfx/gdiplus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// --- Pictures ---------------------------------------------------------------------------------

// A bitmap's premultiplied words, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> words;
};

Picture picture_of(Bitmap& bitmap)
{
    cairo_surface_t* surface = bitmap.impl()->surface;
    cairo_surface_flush(surface);
    Picture picture;
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        picture.words.insert(picture.words.end(), line, line + picture.width);
    }
    return picture;
}

int channel_difference(std::uint32_t a, std::uint32_t b)
{
    int largest = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
    return largest;
}

std::string hex(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", word);
    return text;
}

// Whether every pixel of `actual` is within `tolerance` per channel of `expected`; otherwise
// how many are not, where the first one is, and the largest difference.
::testing::AssertionResult same_pixels(const Picture& actual, const Picture& expected, int tolerance)
{
    if (actual.width != expected.width || actual.height != expected.height) {
        return ::testing::AssertionFailure() << "sizes differ: " << actual.width << " x " << actual.height << " and "
                                             << expected.width << " x " << expected.height;
    }
    int off = 0;
    int largest = 0;
    std::size_t first = actual.words.size();
    for (std::size_t i = 0; i < actual.words.size(); ++i) {
        const int difference = channel_difference(actual.words[i], expected.words[i]);
        largest = std::max(largest, difference);
        if (difference > tolerance) {
            first = std::min(first, i);
            ++off;
        }
    }
    if (off == 0) {
        return ::testing::AssertionSuccess();
    }
    const auto x = static_cast<int>(first % static_cast<std::size_t>(actual.width));
    const auto y = static_cast<int>(first / static_cast<std::size_t>(actual.width));
    return ::testing::AssertionFailure() << off << " pixels differ by more than " << tolerance << " (largest "
                                         << largest << "); the first at (" << x << ", " << y << "): "
                                         << hex(actual.words[first]) << " instead of " << hex(expected.words[first]);
}

// How many pixels differ from the background the pictures are drawn on.
int painted(const Picture& picture, std::uint32_t background)
{
    return static_cast<int>(std::count_if(picture.words.begin(), picture.words.end(),
                                          [&](std::uint32_t word) { return word != background; }));
}

// --- Drawing a path ---------------------------------------------------------------------------

const Color canvas(255, 40, 60, 80);
constexpr std::uint32_t canvas_word = 0xFF283C50u;

cairo_matrix_t identity()
{
    cairo_matrix_t matrix;
    cairo_matrix_init_identity(&matrix);
    return matrix;
}

cairo_matrix_t shifted(double dx, double dy)
{
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, dx, dy);
    return matrix;
}

// Turned by `degrees` and scaled about the origin, then moved.
cairo_matrix_t turned(double degrees, double scale, double dx, double dy)
{
    cairo_matrix_t matrix;
    cairo_matrix_init_translate(&matrix, dx, dy);
    cairo_matrix_rotate(&matrix, degrees * M_PI / 180.0);
    cairo_matrix_scale(&matrix, scale, scale);
    return matrix;
}

// Everything a drawing of a path depends on besides the path: the target, the transform (set
// on the surface's context, as the layer has no call for it), the smoothing, the pen and the
// brush (half transparent, so that the fill blends with the outline under it).
struct Look {
    int width = 260;
    int height = 110;
    cairo_matrix_t matrix = identity();
    SmoothingMode smoothing = SmoothingModeAntiAlias;
    float pen_width = 3.0f;
    Color pen_colour{32, 32, 32};
    Color brush_colour{200, 250, 220, 60};
};

// Outlined with the pen, then filled, through the layer, on a fresh bitmap.
Picture through_layer(const GraphicsPath& path, const Look& look)
{
    Bitmap bitmap(look.width, look.height);
    Graphics g(&bitmap);
    EXPECT_EQ(g.Clear(canvas), Ok);
    EXPECT_EQ(g.SetSmoothingMode(look.smoothing), Ok);
    cairo_set_matrix(g.impl()->cr, &look.matrix);
    Pen pen(look.pen_colour, look.pen_width);
    SolidBrush brush(look.brush_colour);
    EXPECT_EQ(g.DrawPath(&pen, &path), Ok);
    EXPECT_EQ(g.FillPath(&brush, &path), Ok);
    return picture_of(bitmap);
}

void set_colour(cairo_t* cr, const Color& colour)
{
    cairo_set_source_rgba(cr, colour.GetR() / 255.0, colour.GetG() / 255.0, colour.GetB() / 255.0,
                          colour.GetA() / 255.0);
}

// The same drawn by cairo itself: stroked with the pen's settings (mitred joins up to 10 widths,
// flat ends, at least one pixel wide), then filled under the path's fill rule.
Picture directly(const GraphicsPath& path, const Look& look)
{
    Bitmap bitmap(look.width, look.height);
    EXPECT_EQ(Graphics(&bitmap).Clear(canvas), Ok);
    cairo_t* cr = cairo_create(bitmap.impl()->surface);
    cairo_set_matrix(cr, &look.matrix);
    const bool smooth = look.smoothing == SmoothingModeAntiAlias || look.smoothing == SmoothingModeHighQuality;
    cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    path.impl()->apply(cr);
    cairo_set_line_width(cr, std::max(1.0, static_cast<double>(look.pen_width)));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    set_colour(cr, look.pen_colour);
    cairo_stroke(cr);
    path.impl()->apply(cr);
    cairo_set_fill_rule(cr, path.GetFillMode() == FillModeAlternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    set_colour(cr, look.brush_colour);
    cairo_fill(cr);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    return picture_of(bitmap);
}

// --- Figures ----------------------------------------------------------------------------------

// A five-pointed star drawn in one stroke: its inner pentagon is covered twice.
std::vector<PointF> pentagram(float cx, float cy, float radius)
{
    std::vector<PointF> points;
    for (int i = 0; i < 5; ++i) {
        const double angle = -M_PI / 2.0 + i * 4.0 * M_PI / 5.0;
        points.emplace_back(cx + radius * static_cast<float>(std::cos(angle)),
                            cy + radius * static_cast<float>(std::sin(angle)));
    }
    return points;
}

// A thin wedge pointing right, its tip at (tip_x, tip_y). Its sides meet at about 12 degrees,
// so a pen's mitre there is about 9.5 pen widths long, just under the limit of 10, and runs on
// about 4.7 pen widths past the tip.
std::vector<PointF> wedge(float tip_x, float tip_y)
{
    return {PointF(tip_x - 160.0f, tip_y - 17.0f), PointF(tip_x, tip_y), PointF(tip_x - 160.0f, tip_y + 17.0f)};
}

// How far a mitre reaches past the wedge's tip, in pen widths.
double wedge_mitre_reach()
{
    const double half_angle = std::atan(17.0 / 160.0);
    return 0.5 / std::sin(half_angle);
}

class Figures : public ::testing::Test {
public:
    FontFamily family{L"Times New Roman"};
    StringFormat format{0, LANG_NEUTRAL};

    Status text(GraphicsPath& path, const wchar_t* words, int style, float em, PointF origin)
    {
        return path.AddString(words, -1, &family, style, em, origin, &format);
    }
};

// --- Through the layer, as cairo draws it, on every draw ----------------------------------

struct Shape {
    const char* name;
    Status (*make)(Figures& figures, GraphicsPath& path);
};
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class ShapeDrawing : public Figures, public ::testing::WithParamInterface<Shape> {};

const Shape shapes[] = {
    {"RegularText",
     [](Figures& f, GraphicsPath& path) {
         return f.text(path, L"Quill & Marden", FontStyleRegular, 30.0f, {12.0f, 14.0f});
     }},
    {"BoldText",
     [](Figures& f, GraphicsPath& path) {
         return f.text(path, L"Who sent you?", FontStyleBold, 30.0f, {12.0f, 14.0f});
     }},
    {"MitredWedge",
     [](Figures&, GraphicsPath& path) {
         const auto points = wedge(200.0f, 50.0f);
         return path.AddPolygon(points.data(), 3);
     }},
    {"SelfCrossingStar",
     [](Figures&, GraphicsPath& path) {
         const auto points = pentagram(120.0f, 55.0f, 45.0f);
         return path.AddPolygon(points.data(), 5);
     }},
};

struct Placement {
    const char* name;
    cairo_matrix_t matrix;
};

const Placement placements[] = {
    {"identity", identity()},
    {"a fraction of a pixel off", shifted(0.37, 0.61)},
    {"turned and scaled", turned(6.0, 1.1, 4.0, -8.0)},
};

TEST_P(ShapeDrawing, LooksAsCairoDrawsItOnTheFirstDrawAndEveryLaterOne)
{
    GraphicsPath path(FillModeAlternate);
    ASSERT_EQ(GetParam().make(*this, path), Ok);
    for (SmoothingMode smoothing : {SmoothingModeAntiAlias, SmoothingModeNone}) {
        for (const Placement& placement : placements) {
            SCOPED_TRACE(std::string(placement.name) + (smoothing == SmoothingModeNone ? ", unsmoothed" : ", smoothed"));
            Look look;
            look.smoothing = smoothing;
            look.matrix = placement.matrix;

            const Picture reference = directly(path, look);
            ASSERT_GT(painted(reference, canvas_word), 500) << "the figure is on the bitmap";
            const Picture first = through_layer(path, look);
            EXPECT_TRUE(same_pixels(first, reference, 1)) << "the first draw";
            const Picture second = through_layer(path, look);
            EXPECT_TRUE(same_pixels(second, first, 0)) << "a second draw of the same path";
            const Picture third = through_layer(path, look);
            EXPECT_TRUE(same_pixels(third, first, 0)) << "a third draw of the same path";
            std::unique_ptr<GraphicsPath> clone(path.Clone());
            EXPECT_TRUE(same_pixels(through_layer(*clone, look), first, 0)) << "a clone, which starts afresh";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeDrawing, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

// Outline and fill keep apart: drawing only the outline, then only the fill, of the same path
// gives each one alone.
TEST_F(Figures, OutlineAndFillOfOnePathDoNotShareTheirCoverage)
{
    GraphicsPath path;
    ASSERT_EQ(text(path, L"Quill", FontStyleBold, 40.0f, {10.0f, 10.0f}), Ok);
    Pen pen(Color(255, 0, 0), 3.0f);
    SolidBrush brush(Color(0, 0, 255));
    auto draw = [&](bool outline, bool fill) {
        Bitmap bitmap(200, 80);
        Graphics g(&bitmap);
        EXPECT_EQ(g.SetSmoothingMode(SmoothingModeAntiAlias), Ok);
        if (outline) {
            EXPECT_EQ(g.DrawPath(&pen, &path), Ok);
        }
        if (fill) {
            EXPECT_EQ(g.FillPath(&brush, &path), Ok);
        }
        return picture_of(bitmap);
    };
    const Picture outline_first = draw(true, false);
    const Picture fill_first = draw(false, true);
    const Picture both = draw(true, true);
    EXPECT_TRUE(same_pixels(draw(true, false), outline_first, 0));
    EXPECT_TRUE(same_pixels(draw(false, true), fill_first, 0));
    EXPECT_TRUE(same_pixels(draw(true, true), both, 0));
    EXPECT_FALSE(same_pixels(outline_first, fill_first, 0)) << "the outline and the fill differ";
    // The fill alone holds no red, the outline alone no blue.
    for (std::uint32_t word : fill_first.words) {
        ASSERT_EQ((word >> 16) & 0xFF, 0u);
    }
    for (std::uint32_t word : outline_first.words) {
        ASSERT_EQ(word & 0xFF, 0u);
    }
}

// --- No stale coverage -----------------------------------------------------------------------

// How a path was made, step by step, so that a fresh one can be made the same way.
using Step = std::function<Status(Figures&, GraphicsPath&)>;

struct Recipe {
    std::vector<Step> steps;
    Look look;
};

struct Change {
    const char* name;
    // Changes the look, or returns steps that change the path.
    std::vector<Step> (*apply)(Look& look);
    // Sets the look the change starts from, when not the usual one.
    void (*start)(Look& look) = nullptr;
};
void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

Step add_text(const wchar_t* words, int style, float em, PointF origin)
{
    return [=](Figures& f, GraphicsPath& path) {
        return f.text(path, words, style, em, origin);
    };
}

Step add_star(float cx, float cy, float radius)
{
    return [=](Figures&, GraphicsPath& path) {
        const auto points = pentagram(cx, cy, radius);
        return path.AddPolygon(points.data(), 5);
    };
}

const Change changes[] = {
    {"MoreText",
     [](Look&) { return std::vector<Step>{add_text(L"and more", FontStyleRegular, 22.0f, {100.0f, 60.0f})}; }},
    {"APolygonAdded",
     [](Look&) {
         return std::vector<Step>{[](Figures&, GraphicsPath& path) {
             const auto points = wedge(240.0f, 80.0f);
             return path.AddPolygon(points.data(), 3);
         }};
     }},
    {"ResetThenOtherText",
     [](Look&) {
         return std::vector<Step>{[](Figures&, GraphicsPath& path) { return path.Reset(); },
                                  add_text(L"Other words", FontStyleBold, 26.0f, {30.0f, 40.0f})};
     }},
    {"FillMode",
     [](Look&) {
         return std::vector<Step>{[](Figures&, GraphicsPath& path) { return path.SetFillMode(FillModeWinding); }};
     }},
    {"PenWidth",
     [](Look& look) {
         look.pen_width = 6.0f;
         return std::vector<Step>{};
     }},
    {"PenWidthBelowOnePixelToTwo",
     [](Look& look) {
         look.pen_width = 2.0f;
         return std::vector<Step>{};
     },
     [](Look& look) {
         look.pen_width = 0.25f;
     }},
    {"SmoothingOff",
     [](Look& look) {
         look.smoothing = SmoothingModeNone;
         return std::vector<Step>{};
     }},
    {"PenColour",
     [](Look& look) {
         look.pen_colour = Color(250, 10, 10);
         return std::vector<Step>{};
     }},
    {"BrushColour",
     [](Look& look) {
         look.brush_colour = Color(255, 20, 240, 20);
         return std::vector<Step>{};
     }},
    {"LargerBitmap",
     [](Look& look) {
         look.width = 260;
         look.height = 110;
         return std::vector<Step>{};
     },
     [](Look& look) {
         look.width = 150;
         look.height = 60;
     }},
    {"SmallerBitmap",
     [](Look& look) {
         look.width = 150;
         look.height = 60;
         return std::vector<Step>{};
     }},
    {"WholePixelShift",
     [](Look& look) {
         look.matrix = shifted(7.0, 3.0);
         return std::vector<Step>{};
     }},
    {"FractionalShift",
     [](Look& look) {
         look.matrix = shifted(0.5, 0.25);
         return std::vector<Step>{};
     }},
    {"TurnedAndScaled",
     [](Look& look) {
         look.matrix = turned(-5.0, 0.9, 6.0, 12.0);
         return std::vector<Step>{};
     }},
    {"IntoViewFromOffTheBitmap",
     [](Look& look) {
         look.matrix = identity();
         return std::vector<Step>{};
     },
     [](Look& look) {
         look.matrix = shifted(-400.0, 0.0);
     }},
};

class StaleCoverage : public Figures, public ::testing::WithParamInterface<Change> {
protected:
    std::unique_ptr<GraphicsPath> make(const std::vector<Step>& steps)
    {
        auto path = std::make_unique<GraphicsPath>(FillModeAlternate);
        for (const Step& step : steps) {
            EXPECT_EQ(step(*this, *path), Ok);
        }
        return path;
    }
};

TEST_P(StaleCoverage, AChangedDrawingEqualsAFreshPathDrawnTheSameWay)
{
    const Change& change = GetParam();
    Recipe recipe;
    if (change.start != nullptr) {
        change.start(recipe.look);  // a bitmap that cuts the figures off, a path off it, a thin pen
    }
    // Text and a self-crossing star, so that every kind of change shows.
    recipe.steps = {add_text(L"Quill & Marden", FontStyleBold, 30.0f, {12.0f, 10.0f}), add_star(210.0f, 60.0f, 40.0f)};

    std::unique_ptr<GraphicsPath> kept = make(recipe.steps);
    const Picture before = through_layer(*kept, recipe.look);
    EXPECT_TRUE(same_pixels(through_layer(*kept, recipe.look), before, 0)) << "drawn twice before the change";

    for (const Step& step : change.apply(recipe.look)) {
        ASSERT_EQ(step(*this, *kept), Ok);
        recipe.steps.push_back(step);
    }
    const Picture after = through_layer(*kept, recipe.look);
    const Picture again = through_layer(*kept, recipe.look);
    std::unique_ptr<GraphicsPath> fresh = make(recipe.steps);
    const Picture expected = through_layer(*fresh, recipe.look);

    ASSERT_GT(painted(expected, canvas_word), 500);
    EXPECT_FALSE(same_pixels(expected, before, 0)) << "the change shows at all";
    EXPECT_TRUE(same_pixels(after, expected, 0)) << "the first draw after the change";
    EXPECT_TRUE(same_pixels(again, expected, 0)) << "the second draw after the change";
    EXPECT_TRUE(same_pixels(expected, directly(*fresh, recipe.look), 1)) << "as cairo draws it";
}

INSTANTIATE_TEST_SUITE_P(Changes, StaleCoverage, ::testing::ValuesIn(changes),
                         [](const ::testing::TestParamInfo<Change>& param) { return std::string(param.param.name); });

// One path drawn on two bitmaps of different sizes in turn is right on each, every time.
TEST_F(Figures, OnePathAlternatingBetweenTwoBitmaps)
{
    GraphicsPath path;
    ASSERT_EQ(text(path, L"Quill & Marden", FontStyleRegular, 30.0f, {12.0f, 10.0f}), Ok);
    Look small;
    small.width = 120;
    small.height = 40;
    Look large;
    const Picture small_expected = directly(path, small);
    const Picture large_expected = directly(path, large);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(same_pixels(through_layer(path, small), small_expected, 1));
        EXPECT_TRUE(same_pixels(through_layer(path, large), large_expected, 1));
    }
}

// --- The mitre of a sharp corner -----------------------------------------------------------

struct MitrePlacement {
    const char* name;
    cairo_matrix_t matrix;
    double scale;  // device pixels per user unit
    float pen_width;
};
void PrintTo(const MitrePlacement& placement, std::ostream* out) { *out << placement.name; }

class Mitre : public ::testing::TestWithParam<MitrePlacement> {};

TEST_P(Mitre, TheTipOfASharpCornerIsDrawnInFull)
{
    GraphicsPath path;
    const PointF tip(190.0f, 60.0f);
    const auto points = wedge(tip.X, tip.Y);
    ASSERT_EQ(path.AddPolygon(points.data(), 3), Ok);
    Look look;
    look.width = 320;
    look.height = 240;
    look.matrix = GetParam().matrix;
    look.pen_width = GetParam().pen_width;
    look.brush_colour = Color(0, 0, 0, 0);  // the outline alone

    const Picture reference = directly(path, look);
    const Picture drawn = through_layer(path, look);
    EXPECT_TRUE(same_pixels(drawn, reference, 1));
    EXPECT_TRUE(same_pixels(through_layer(path, look), drawn, 0)) << "drawn again";

    // Along the corner's bisector, from half a pen width past the figure's own corner to just
    // short of the mitre's end, every point is painted; a little past its end, none is.
    const double reach = wedge_mitre_reach() * look.pen_width;
    ASSERT_GT(reach, 4.5 * look.pen_width) << "the corner is sharp enough to matter";
    auto word_at = [&](const Picture& picture, double along) {
        double x = tip.X + along;
        double y = tip.Y;
        cairo_matrix_transform_point(&look.matrix, &x, &y);
        const int px = static_cast<int>(std::floor(x));
        const int py = static_cast<int>(std::floor(y));
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) {
            ADD_FAILURE() << "(" << px << ", " << py << ") is off the bitmap";
            return canvas_word;
        }
        return picture.words[static_cast<std::size_t>(py) * static_cast<std::size_t>(picture.width) +
                             static_cast<std::size_t>(px)];
    };
    int unpainted = 0;
    for (double along = look.pen_width / 2.0; along < reach - 2.0 * look.pen_width; along += 0.5) {
        ASSERT_NE(word_at(reference, along), canvas_word) << along << " past the corner, drawn by cairo";
        if (word_at(drawn, along) == canvas_word) {
            ++unpainted;
        }
    }
    EXPECT_EQ(unpainted, 0) << "points of the mitre left unpainted";
    EXPECT_EQ(word_at(reference, reach + 2.5 / GetParam().scale), canvas_word) << "cairo stops at the mitre's end";
    EXPECT_EQ(word_at(drawn, reach + 2.5 / GetParam().scale), canvas_word);
}

INSTANTIATE_TEST_SUITE_P(Placements, Mitre,
                         ::testing::Values(MitrePlacement{"Identity3px", identity(), 1.0, 3.0f},
                                           MitrePlacement{"Identity6px", identity(), 1.0, 6.0f},
                                           MitrePlacement{"Doubled", turned(0.0, 2.0, -200.0, -20.0), 2.0, 3.0f},
                                           MitrePlacement{"TurnedDown", turned(90.0, 1.0, 160.0, 0.0), 1.0, 3.0f},
                                           MitrePlacement{"Slanted", turned(35.0, 1.0, 60.0, 0.0), 1.0, 3.0f}),
                         [](const ::testing::TestParamInfo<MitrePlacement>& param) {
                             return std::string(param.param.name);
                         });

// --- The overlay hand-over -----------------------------------------------------------------

const Color backgrounds[] = {Color(0, 0, 0), Color(0, 0, 255), Color(255, 255, 255), Color(37, 200, 90)};

std::uint32_t channel(std::uint32_t word, int shift) { return (word >> shift) & 0xFF; }

// Every alpha (across) for a few colours (down), in straight alpha: over any background each
// channel is the colour's premultiplied value plus the background's share, rounded, and
// within one of the straight formula c * a + background * (1 - a).
TEST(GetHBITMAP, CompositesEveryAlphaOverTheBackground)
{
    const Color colours[] = {Color(255, 255, 255), Color(0, 0, 0), Color(200, 100, 50), Color(1, 128, 254)};
    constexpr int rows = 4;
    Bitmap overlay(256, rows);
    for (int y = 0; y < rows; ++y) {
        for (int a = 0; a < 256; ++a) {
            const Color c = colours[y];
            ASSERT_EQ(overlay.SetPixel(a, y, Color(static_cast<std::uint8_t>(a), c.GetR(), c.GetG(), c.GetB())), Ok);
        }
    }
    const Picture stored = picture_of(overlay);
    for (const Color& background : backgrounds) {
        SCOPED_TRACE(hex(background.GetValue()));
        WindowsBitmap* handed = nullptr;
        ASSERT_EQ(overlay.GetHBITMAP(background, &handed), Ok);
        ASSERT_NE(handed, nullptr);
        ASSERT_EQ(handed->width, 256);
        ASSERT_EQ(handed->height, rows);
        const std::uint32_t back[3] = {background.GetB(), background.GetG(), background.GetR()};
        int off = 0;
        for (int y = 0; y < rows; ++y) {
            const std::uint32_t straight[3] = {colours[y].GetB(), colours[y].GetG(), colours[y].GetR()};
            for (std::uint32_t a = 0; a < 256; ++a) {
                const std::size_t i = static_cast<std::size_t>(y) * 256 + a;
                const std::uint32_t got = handed->pixels[i];
                std::uint32_t expected = 0;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t premultiplied = channel(stored.words[i], 8 * k);
                    const std::uint32_t exact = std::min(255u, premultiplied + (back[k] * (255 - a) + 127) / 255);
                    expected |= exact << (8 * k);
                    const std::uint32_t formula = (straight[k] * a + back[k] * (255 - a) + 127) / 255;
                    if (std::abs(static_cast<int>(channel(got, 8 * k)) - static_cast<int>(formula)) > 1 && off++ < 5) {
                        ADD_FAILURE() << "alpha " << a << ", colour " << hex(colours[y].GetValue()) << ": "
                                      << hex(got) << " far from the straight formula";
                    }
                }
                if (got != expected && off++ < 5) {
                    ADD_FAILURE() << "alpha " << a << ", colour " << hex(colours[y].GetValue()) << ": " << hex(got)
                                  << " instead of " << hex(expected);
                }
            }
        }
        // Opaque pixels are the colour itself; transparent ones the background.
        EXPECT_EQ(handed->pixels[255], 0xFFFFFFu);
        EXPECT_EQ(handed->pixels[3 * 256 + 255], 0x0180FEu);
        EXPECT_EQ(handed->pixels[2 * 256], background.GetValue() & 0xFFFFFFu);
        EXPECT_EQ(off, 0);
        EXPECT_TRUE(DeleteObject(handed));
    }
}

// A premultiplied bitmap may be given colours brighter than their alpha: every such pair,
// over each background, saturates at 255 instead of wrapping into the next channel.
TEST(GetHBITMAP, PremultipliedWordsOfEveryAlphaAndValueSaturate)
{
    Bitmap overlay(256, 256, PixelFormat32bppPARGB);
    for (int v = 0; v < 256; ++v) {
        for (int a = 0; a < 256; ++a) {
            const auto value = static_cast<std::uint8_t>(v);
            ASSERT_EQ(overlay.SetPixel(a, v,
                                       Color(static_cast<std::uint8_t>(a), value, static_cast<std::uint8_t>(255 - v),
                                             static_cast<std::uint8_t>((v * 7) & 0xFF))),
                      Ok);
        }
    }
    for (const Color& background : backgrounds) {
        SCOPED_TRACE(hex(background.GetValue()));
        WindowsBitmap* handed = nullptr;
        ASSERT_EQ(overlay.GetHBITMAP(background, &handed), Ok);
        int off = 0;
        for (std::uint32_t v = 0; v < 256; ++v) {
            for (std::uint32_t a = 0; a < 256; ++a) {
                const std::uint32_t given[3] = {(v * 7) & 0xFF, 255 - v, v};  // blue, green, red
                const std::uint32_t back[3] = {background.GetB(), background.GetG(), background.GetR()};
                std::uint32_t expected = 0;
                for (int k = 0; k < 3; ++k) {
                    expected |= std::min(255u, given[k] + (back[k] * (255 - a) + 127) / 255) << (8 * k);
                }
                const std::uint32_t got = handed->pixels[v * 256 + a];
                if (got != expected && off++ < 5) {
                    ADD_FAILURE() << "alpha " << a << ", value " << v << ": " << hex(got) << " instead of "
                                  << hex(expected);
                }
            }
        }
        EXPECT_EQ(off, 0);
        EXPECT_TRUE(DeleteObject(handed));
    }
}

// An RGB bitmap is opaque: the background never shows.
TEST(GetHBITMAP, AnOpaqueBitmapIgnoresTheBackground)
{
    Bitmap opaque(64, 3, PixelFormat32bppRGB);
    for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(opaque.SetPixel(x, 1, Color(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(4 * x), 200, 7)),
                  Ok);
    }
    for (const Color& background : backgrounds) {
        WindowsBitmap* handed = nullptr;
        ASSERT_EQ(opaque.GetHBITMAP(background, &handed), Ok);
        for (int x = 0; x < 64; ++x) {
            EXPECT_EQ(handed->pixels[static_cast<std::size_t>(x)], 0u) << "black, untouched";
            EXPECT_EQ(handed->pixels[static_cast<std::size_t>(64 + x)],
                      (static_cast<std::uint32_t>(4 * x) << 16) | (200u << 8) | 7u);
        }
        EXPECT_TRUE(DeleteObject(handed));
    }
}

// --- Reused device-dependent bitmaps ---------------------------------------------------------

struct HandOver {
    const char* name;
    PixelFormat format;
    Color background;
};
void PrintTo(const HandOver& hand_over, std::ostream* out) { *out << hand_over.name; }

class ReusedBitmap : public ::testing::TestWithParam<HandOver> {
protected:
    static std::unique_ptr<Bitmap> filled(const Color& colour)
    {
        auto bitmap = std::make_unique<Bitmap>(97, 31, GetParam().format);
        SolidBrush brush(colour);
        EXPECT_EQ(Graphics(bitmap.get()).FillRectangle(&brush, 0, 0, 97, 31), Ok);
        return bitmap;
    }
    static WindowsBitmap* hand_over(Bitmap& bitmap)
    {
        WindowsBitmap* handed = nullptr;
        EXPECT_EQ(bitmap.GetHBITMAP(GetParam().background, &handed), Ok);
        return handed;
    }
    // How many pixels are not `word`; every one when the bitmap lost its pixels.
    static int not_equal_to(const WindowsBitmap& bitmap, std::uint32_t word)
    {
        if (bitmap.width != 97 || bitmap.height != 31 || bitmap.pixels.size() != std::size_t{97} * 31) {
            return 97 * 31;
        }
        return static_cast<int>(
            std::count_if(bitmap.pixels.begin(), bitmap.pixels.end(), [&](std::uint32_t p) { return p != word; }));
    }
};

TEST_P(ReusedBitmap, HoldsTheNewPictureNotTheOldOne)
{
    auto red = filled(Color(255, 0, 0));
    auto blue = filled(Color(0, 0, 255));
    WindowsBitmap* first = hand_over(*red);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(not_equal_to(*first, 0xFF0000u), 0);
    ASSERT_TRUE(DeleteObject(first));

    WindowsBitmap* second = hand_over(*blue);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 97);
    EXPECT_EQ(second->height, 31);
    ASSERT_EQ(second->pixels.size(), 97u * 31u);
    EXPECT_EQ(not_equal_to(*second, 0x0000FFu), 0);

    // Kept alive while others of its size come and go, it keeps its own pixels.
    WindowsBitmap* third = hand_over(*red);
    ASSERT_TRUE(DeleteObject(third));
    WindowsBitmap* fourth = hand_over(*red);
    EXPECT_EQ(not_equal_to(*second, 0x0000FFu), 0);
    EXPECT_EQ(not_equal_to(*fourth, 0xFF0000u), 0);
    EXPECT_NE(second->pixels.data(), fourth->pixels.data());
    EXPECT_TRUE(DeleteObject(second));
    EXPECT_TRUE(DeleteObject(fourth));
}

// A half-transparent picture after an opaque one: every pixel is the new composite.
TEST_P(ReusedBitmap, AHalfTransparentPictureAfterAnOpaqueOne)
{
    auto red = filled(Color(255, 0, 0));
    ASSERT_TRUE(DeleteObject(hand_over(*red)));
    auto half = std::make_unique<Bitmap>(97, 31, GetParam().format);
    SolidBrush brush(Color(128, 0, 255, 0));
    ASSERT_EQ(Graphics(half.get()).FillRectangle(&brush, 10, 0, 20, 31), Ok);
    WindowsBitmap* handed = hand_over(*half);
    ASSERT_NE(handed, nullptr);
    // An RGB bitmap starts opaque black: that is what the green is laid over, not the background.
    const Color under = GetParam().format == PixelFormat32bppRGB ? Color(0, 0, 0) : GetParam().background;
    const std::uint32_t empty = under.GetValue() & 0xFFFFFFu;
    const std::uint32_t green[3] = {0, 255, 0};  // blue, green, red
    const std::uint32_t back[3] = {under.GetB(), under.GetG(), under.GetR()};
    int off = 0;
    for (int y = 0; y < 31; ++y) {
        for (int x = 0; x < 97; ++x) {
            const std::uint32_t word = handed->pixels[static_cast<std::size_t>(y) * 97 + static_cast<std::size_t>(x)];
            if (x < 10 || x >= 30) {
                off += word != empty ? 1 : 0;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t formula = (green[k] * 128 + back[k] * 127 + 127) / 255;
                off += std::abs(static_cast<int>(channel(word, 8 * k)) - static_cast<int>(formula)) > 1 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(off, 0);
    EXPECT_TRUE(DeleteObject(handed));
}

// A bitmap that could not be deleted (still selected) keeps its pixels, and a later one of
// its size still gets its own.
TEST_P(ReusedBitmap, ASelectedBitmapIsNeitherDeletedNorShared)
{
    auto red = filled(Color(255, 0, 0));
    auto blue = filled(Color(0, 0, 255));
    DeviceContext* dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    WindowsBitmap* shown = hand_over(*red);
    WindowsBitmap* stock = SelectObject(dc, shown);
    ASSERT_NE(stock, nullptr);
    EXPECT_FALSE(DeleteObject(shown));
    WindowsBitmap* next = hand_over(*blue);
    EXPECT_EQ(not_equal_to(*shown, 0xFF0000u), 0);
    EXPECT_EQ(not_equal_to(*next, 0x0000FFu), 0);
    EXPECT_EQ(SelectObject(dc, stock), shown);
    EXPECT_TRUE(DeleteObject(shown));
    EXPECT_TRUE(DeleteObject(next));
    EXPECT_TRUE(DeleteDC(dc));
}

INSTANTIATE_TEST_SUITE_P(HandOvers, ReusedBitmap,
                         ::testing::Values(HandOver{"OverBlack", PixelFormat32bppARGB, Color(0, 0, 0)},
                                           HandOver{"OverAColour", PixelFormat32bppARGB, Color(30, 60, 90)},
                                           HandOver{"OpaqueBitmap", PixelFormat32bppRGB, Color(30, 60, 90)}),
                         [](const ::testing::TestParamInfo<HandOver>& param) { return std::string(param.param.name); });

} // namespace
