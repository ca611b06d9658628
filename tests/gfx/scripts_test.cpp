// Text in scripts other than Latin: shaped by Pango, right to left where the script runs so,
// with fallback fonts for what Liberation Serif lacks, drawn and hit tested as outlines.
#include "platform/files/paths.h"
#include "platform/gfx/cairo_detail.h"
#include "platform/gfx/gdiplus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace gfx;

namespace {

constexpr float em = 24.0f;

struct Script {
    const char* name;
    const wchar_t* text;
};

const Script scripts[] = {
    {"Japanese", L"日本語のテキスト"},
    {"Arabic", L"مرحبا بالعالم"},
    {"Hebrew", L"שלום עולם"},
    {"Devanagari", L"नमस्ते क्षत्रिय"},
    {"Thai", L"สวัสดี"},
    {"Latin and Arabic", L"Hello مرحبا world"},
    {"Latin and Japanese", L"Tokyo 東京 station"},
};

// A glyph's outline at the origin, point by point.
std::vector<double> outline_of(cairo_scaled_font_t* font, unsigned long index)
{
    cairo_t* cr = scratch_context();
    cairo_new_path(cr);
    cairo_set_scaled_font(cr, font);
    const cairo_glyph_t glyph{index, 0.0, 0.0};
    cairo_glyph_path(cr, &glyph, 1);
    cairo_path_t* path = cairo_copy_path(cr);
    std::vector<double> points;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        points.push_back(path->data[i].header.type);
        for (int p = 1; p < path->data[i].header.length; ++p) {
            points.push_back(path->data[i + p].point.x);
            points.push_back(path->data[i + p].point.y);
        }
    }
    cairo_path_destroy(path);
    cairo_new_path(cr);
    return points;
}

class Scripts : public ::testing::Test {
protected:
    FontFamily family{L"Times New Roman"};
    StringFormat format{0, LANG_NEUTRAL};
    std::string family_name = "Liberation Serif";

    const ShapedGlyph& glyph_of(const ShapedLine& line, std::size_t character)
    {
        for (const ShapedGlyph& glyph : line.glyphs()) {
            if (glyph.character == character) {
                return glyph;
            }
        }
        ADD_FAILURE() << "no glyph for character " << character;
        return line.glyphs().front();
    }
};

TEST_F(Scripts, EveryScriptIsShapedIntoRealGlyphsWithOutlines)
{
    ASSERT_TRUE(family.IsAvailable());
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        cairo_scaled_font_t* font = family.impl()->family->scaled_font(FontStyleRegular, em);
        EXPECT_TRUE(takes_shaping(font, script.text));
        cairo_scaled_font_destroy(font);

        const ShapedLine line(family_name, FontStyleRegular, em, script.text);
        ASSERT_FALSE(line.glyphs().empty());
        std::set<unsigned long> indices;
        for (const ShapedGlyph& glyph : line.glyphs()) {
            EXPECT_FALSE(glyph.missing) << "character " << glyph.character << " shows as a box";
            if (!glyph.empty) {
                EXPECT_NE(glyph.index, 0u) << "the font's box for character " << glyph.character;
                indices.insert(glyph.index);
            }
        }
        EXPECT_GT(indices.size(), 3u) << "the text is drawn with a few different glyphs";
        EXPECT_TRUE(family.MissingCharacters(script.text).empty());

        GraphicsPath path;
        ASSERT_EQ(path.AddString(script.text, -1, &family, FontStyleRegular, em, PointF(10.0f, 10.0f), &format), Ok);
        EXPECT_GT(path.GetPointCount(), 40);
        RectF bounds;
        ASSERT_EQ(path.GetBounds(&bounds), Ok);
        EXPECT_GT(bounds.Width, 40.0f);
        EXPECT_NEAR(bounds.X, 10.0f, 6.0f) << "laid out from the origin";
        EXPECT_NEAR(bounds.Width, line.width(), line.width() * 0.1);  // side bearings aside
        // The baseline lies one ascent below the origin, as for Latin text: no glyph stands
        // wholly above the line's top or below a line step further down.
        EXPECT_GT(bounds.Y + bounds.Height, 10.0f + 21.3867f - 4.0f);
        EXPECT_LT(bounds.Y + bounds.Height, 10.0f + 32.0f + 4.0f);
    }
}

TEST_F(Scripts, RightToLeftTextRunsFromTheRight)
{
    for (const wchar_t* text : {L"שלום", L"مرحبا"}) {
        const std::wstring line = text;
        const ShapedLine shaped(family_name, FontStyleRegular, em, line);
        EXPECT_GT(glyph_of(shaped, 0).x, glyph_of(shaped, line.size() - 1).x)
            << "the first character stands right of the last";
    }
    // Latin before Arabic stays on the left, the Arabic word reads from the right within it.
    const std::wstring mixed = L"ab مرحبا";
    const ShapedLine shaped(family_name, FontStyleRegular, em, mixed);
    EXPECT_LT(glyph_of(shaped, 0).x, glyph_of(shaped, 3).x);
    EXPECT_GT(glyph_of(shaped, 3).x, glyph_of(shaped, mixed.size() - 1).x);
}

TEST_F(Scripts, ArabicLettersJoinAndDevanagariFormsConjuncts)
{
    // A letter inside a word takes another form than the letter alone.
    const ShapedLine word(family_name, FontStyleRegular, em, L"سلام");
    const ShapedLine alone(family_name, FontStyleRegular, em, L"س");
    ASSERT_EQ(alone.glyphs().size(), 1u);
    EXPECT_NE(glyph_of(word, 0).index, alone.glyphs()[0].index);
    // Lam and alef make one ligature glyph.
    const ShapedLine lam_alef(family_name, FontStyleRegular, em, L"لا");
    EXPECT_EQ(lam_alef.glyphs().size(), 1u);

    // Ka, virama and ssa: one conjunct, not three glyphs side by side.
    const ShapedLine conjunct(family_name, FontStyleRegular, em, L"क्ष");
    EXPECT_LT(conjunct.glyphs().size(), 3u);
}

TEST_F(Scripts, HitTestsFindTheShapedOutlines)
{
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        GraphicsPath path;
        ASSERT_EQ(path.AddString(script.text, -1, &family, FontStyleBold, em, PointF(0.0f, 0.0f), &format), Ok);
        RectF bounds;
        ASSERT_EQ(path.GetBounds(&bounds), Ok);
        int inside = 0;
        int total = 0;
        for (float y = bounds.Y + 0.5f; y < bounds.Y + bounds.Height; y += 1.0f) {
            for (float x = bounds.X + 0.5f; x < bounds.X + bounds.Width; x += 1.0f) {
                inside += path.IsVisible(x, y) ? 1 : 0;
                ++total;
            }
        }
        // Ink covers part of the text's box, as glyphs do; a box glyph or nothing would not.
        EXPECT_GT(inside, total / 10);
        EXPECT_LT(inside, total * 7 / 10);
        EXPECT_FALSE(path.IsVisible(bounds.X - 2.0f, bounds.Y + bounds.Height / 2.0f));
    }
}

TEST_F(Scripts, OverlappingGlyphsLeaveNoHoles)
{
    // Joined Arabic letters and Devanagari's headline and marks overlap: the even-odd rule of
    // the engine's text paths must not cut holes there, in the fill or the hit tests.
    for (const wchar_t* text : {L"مرحبا بالعالم", L"नमस्ते क्षत्रिय"}) {
        GraphicsPath alternate(FillModeAlternate);
        GraphicsPath winding(FillModeWinding);
        ASSERT_EQ(alternate.AddString(text, -1, &family, FontStyleBold, em, PointF(0.0f, 0.0f), &format), Ok);
        ASSERT_EQ(winding.AddString(text, -1, &family, FontStyleBold, em, PointF(0.0f, 0.0f), &format), Ok);
        int holes = 0;
        int inside = 0;
        for (float y = -8.0f; y < 40.0f; y += 0.25f) {
            for (float x = -4.0f; x < 240.0f; x += 0.25f) {
                const bool in = winding.IsVisible(x, y);
                inside += in ? 1 : 0;
                holes += in && !alternate.IsVisible(x, y) ? 1 : 0;
            }
        }
        EXPECT_GT(inside, 1000);
        EXPECT_EQ(holes, 0) << files::to_utf8(text);
        std::unique_ptr<GraphicsPath> copy(alternate.Clone());
        EXPECT_EQ(copy->IsVisible(12.0f, 14.0f), winding.IsVisible(12.0f, 14.0f));
    }
    // Latin paths keep their rule: the counter of an o is outside.
    GraphicsPath o;
    ASSERT_EQ(o.AddString(L"o", -1, &family, FontStyleRegular, 96.0f, PointF(0.0f, 0.0f), &format), Ok);
    RectF b;
    ASSERT_EQ(o.GetBounds(&b), Ok);
    EXPECT_FALSE(o.IsVisible(b.X + b.Width / 2.0f, b.Y + b.Height / 2.0f));
}

TEST_F(Scripts, LatinLinesKeepTheirOwnLayoutAndShapingMatchesItsMetrics)
{
    cairo_scaled_font_t* font = family.impl()->family->scaled_font(FontStyleRegular, em);
    for (const wchar_t* text : {L"I will take the left road", L"Ça coûte 5 € — «très» cher!", L"Ελληνικά и русский",
                                L"tab\tand ﬁ"}) {
        EXPECT_FALSE(takes_shaping(font, text)) << files::to_utf8(text);
    }
    // A character Liberation Serif lacks sends the line to shaping, with a fallback font.
    EXPECT_TRUE(takes_shaping(font, L"Hello ☃"));

    // Latin in a shaped line has the advances and glyphs of the unshaped layout, unkerned and
    // without ligatures, whatever the script beside it.
    const std::wstring latin = L"AVATAR office To";
    for (const std::wstring& line : {latin, latin + L" 東京", L"東京 " + latin, latin + L" שלום"}) {
        const ShapedLine shaped(family_name, FontStyleRegular, em, line);
        const std::size_t first = line.find(latin);
        double x = glyph_of(shaped, first).x;
        for (std::size_t k = 0; k < latin.size(); ++k) {
            const std::string utf8 = files::to_utf8(std::wstring(1, latin[k]));
            cairo_glyph_t* glyphs = nullptr;
            int count = 0;
            ASSERT_EQ(cairo_scaled_font_text_to_glyphs(font, 0.0, 0.0, utf8.data(), static_cast<int>(utf8.size()), &glyphs,
                                                       &count, nullptr, nullptr, nullptr),
                      CAIRO_STATUS_SUCCESS);
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(font, glyphs, 1, &extents);
            const ShapedGlyph& glyph = glyph_of(shaped, first + k);
            EXPECT_EQ(glyph.index, glyphs[0].index) << files::to_utf8(line) << " at " << k;
            EXPECT_NEAR(glyph.x, x, 0.002) << files::to_utf8(line) << " at " << k;
            EXPECT_NEAR(glyph.advance, extents.x_advance, 0.002);
            EXPECT_EQ(outline_of(glyph.font, glyph.index), outline_of(font, glyphs[0].index)) << "unhinted alike";
            x += extents.x_advance;
            cairo_glyph_free(glyphs);
        }
    }
    cairo_scaled_font_destroy(font);
}

TEST_F(Scripts, MissingCharactersAreNamedByTheirPlace)
{
    EXPECT_TRUE(family.MissingCharacters(L"Plain words").empty());
    EXPECT_TRUE(family.MissingCharacters(L"日本語 and עברית").empty());
    // U+10FFFD is for private use: no installed font has it.
    const std::wstring text = L"ab\U0010FFFDc\nשלום \U0010FFFD";
    EXPECT_EQ(family.MissingCharacters(text), (std::vector<std::size_t>{2, 10}));
    EXPECT_EQ(family.MissingCharacters(text, FontStyleBold), (std::vector<std::size_t>{2, 10}));

    // They show as the family's box, in shaped lines as in the others.
    for (const wchar_t* boxes : {L"\U0010FFFD\U0010FFFD", L"\u0416\U0010FFFD", L"\u05E9\U0010FFFD"}) {
        GraphicsPath path;
        ASSERT_EQ(path.AddString(boxes, -1, &family, FontStyleBold, em, PointF(0.0f, 0.0f), &format), Ok);
        EXPECT_GT(path.GetPointCount(), 8) << files::to_utf8(boxes);
    }
}

} // namespace
