// Pictures from files, bitmaps, drawing them at their own size and stretched, and cached
// bitmaps on the screen.
#include "pictures.h"

#include "platform/gfx/gdiplus.h"
#include "platform/shell/screen.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace gfx;
using gfx_test::color_distance;
using gfx_test::quad_colors;
using gfx_test::quad_height;
using gfx_test::quad_width;

namespace {

// Draws pictures, shapes and cached bitmaps through the gfx classes and reads single pixels back
// to compare them with expected colours. Off-screen tests draw with a Graphics over a Bitmap and
// read through GetPixel; screen tests draw into the one shared shell::Screen, which their fixture
// first fills with opaque black. Snapshots travel from a Bitmap through a CachedBitmap to the
// screen, and some tests write to the bitmap in between to show that the two are separate. Refused
// input is checked by its status code.
Color pixel(Bitmap& bitmap, int x, int y)
{
    // A start value no test expects, so a read that left it unwritten would not pass for black or
    // transparent. EXPECT is used because ASSERT can return only from a void function.
    Color c(0x12345678u);
    EXPECT_EQ(bitmap.GetPixel(x, y, &c), Ok) << x << "," << y;
    return c;
}

Color screen_pixel(int x, int y) { return Color(shell::Screen::instance().pixel(x, y)); }

// Also the value of a pixel that was never drawn, so comparing with it shows that a draw did not
// reach that place.
const Color transparent(0, 0, 0, 0);

// The picture is given as a function rather than a path: the cases are built when the tests are
// registered, but make is called only inside a running test.
struct PictureCase {
    const char* name;
    std::filesystem::path (*make)();
    int tolerance;  // JPEG is lossy
};

// googletest finds this through the argument's namespace and shows the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class PictureFile : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureFile, LoadsAtItsOwnSizeAndDrawsAtAPoint)
{
    const PictureCase& c = GetParam();
    Image picture(gfx_test::wide(c.make()).c_str());
    ASSERT_EQ(picture.GetLastStatus(), Ok);
    EXPECT_EQ(picture.GetWidth(), static_cast<unsigned>(quad_width));
    EXPECT_EQ(picture.GetHeight(), static_cast<unsigned>(quad_height));

    // The canvas has to reach past the picture's right and bottom edges, because the last checks
    // read one pixel beyond them and GetPixel refuses coordinates outside the bitmap.
    Bitmap canvas(120, 100);
    Graphics g(&canvas);
    ASSERT_EQ(g.DrawImage(&picture, 10, 5), Ok);
    // Quadrant interiors, a few pixels off the colour edges.
    EXPECT_LE(color_distance(pixel(canvas, 14, 9), quad_colors[0]), c.tolerance);
    // quad_colors runs left to right, then top to bottom: 0 and 1 are the upper quadrants, 2 and 3
    // the lower ones. Here x is 70, which is 60 pixels into a picture drawn at 10.
    EXPECT_LE(color_distance(pixel(canvas, 10 + 60, 9), quad_colors[1]), c.tolerance);
    EXPECT_LE(color_distance(pixel(canvas, 14, 5 + 44), quad_colors[2]), c.tolerance);
    EXPECT_LE(color_distance(pixel(canvas, 10 + 60, 5 + 44), quad_colors[3]), c.tolerance);
    // Exactly its own size: the corners are covered, the pixels beyond them are not.
    EXPECT_EQ(pixel(canvas, 10, 5).GetA(), 255);
    // The last covered pixel is origin plus size minus one. The checks below step one further in
    // each direction and must find nothing drawn.
    EXPECT_EQ(pixel(canvas, 10 + quad_width - 1, 5 + quad_height - 1).GetA(), 255);
    EXPECT_EQ(pixel(canvas, 9, 5), transparent);
    EXPECT_EQ(pixel(canvas, 10, 4), transparent);
    EXPECT_EQ(pixel(canvas, 10 + quad_width, 5 + quad_height - 1), transparent);
    EXPECT_EQ(pixel(canvas, 10 + quad_width - 1, 5 + quad_height), transparent);
}

TEST_P(PictureFile, StretchedCoversExactlyItsRectangle)
{
    const PictureCase& c = GetParam();
    Image picture(gfx_test::wide(c.make()).c_str());
    // Covers x from 23 to 172 and y from 17 to 113, as the right and bottom edges (173 and 114)
    // are exclusive.
    const Rect target(23, 17, 150, 97);  // neither a multiple nor the picture's aspect ratio
    Bitmap canvas(220, 150);
    Graphics g(&canvas);
    ASSERT_EQ(g.DrawImage(&picture, target), Ok);

    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 220; ++x) {
            bool inside = x >= target.X && x < target.X + target.Width && y >= target.Y && y < target.Y + target.Height;
            // ASSERT stops at the first wrong pixel; with EXPECT a shifted rectangle could report
            // thousands of the 33000 pixels. Partial alpha at the border fails too, since only 0
            // and 255 are accepted.
            ASSERT_EQ(pixel(canvas, x, y).GetA(), inside ? 255 : 0) << c.name << " at " << x << "," << y;
        }
    }
    // The picture is scaled, not cropped: each quadrant lands in its quarter of the rectangle.
    const int qx[2] = {target.X + 5, target.X + target.Width - 6};
    const int qy[2] = {target.Y + 5, target.Y + target.Height - 6};
    // q % 2 picks the column and q / 2 the row. For q = 2 that is x = 28 and y = 108, near the
    // lower left corner, where quad_colors[2] belongs.
    for (int q = 0; q < 4; ++q) {
        EXPECT_LE(color_distance(pixel(canvas, qx[q % 2], qy[q / 2]), quad_colors[q]), c.tolerance) << q;
    }
    // Its edge pixels keep their colour right up to the border (no fade into transparency).
    EXPECT_LE(color_distance(pixel(canvas, target.X, target.Y), quad_colors[0]), c.tolerance);
    EXPECT_LE(color_distance(pixel(canvas, target.X + target.Width - 1, target.Y + target.Height - 1), quad_colors[3]),
              c.tolerance);
}

// A tolerance of 0 asks for exact colours from png and bmp, also after stretching. The lambda
// turns each name into part of the test's name, so names may hold only letters, digits and
// underscores and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Formats, PictureFile,
                         ::testing::Values(PictureCase{"png", gfx_test::quadrants_png, 0},
                                           PictureCase{"bmp", gfx_test::quadrants_bmp, 0},
                                           PictureCase{"jpg", gfx_test::quadrants_jpg, 40}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Whole-screen pictures are converted straight into memory of their own; their colours, alpha
// and premultiplication come out as the small pictures' do.
TEST(Image, WholeScreenPicturesKeepTheirColoursAndAlpha)
{
    struct Case {
        const char* name;
        std::filesystem::path (*make)();
        Color right;  // over a canvas of (255, 10, 20, 30)
        int tolerance;
    };
    // The first expected colour fits blue at about half alpha over the canvas: 10 and 20 halve to
    // 5 and 10, and 30 halves to 15, which with 128 from the blue makes 143. The opaque bmp and
    // jpg hide the canvas completely.
    const Case cases[] = {
        {"png with alpha", gfx_test::large_png, Color(255, 5, 10, 143), 2},
        {"bmp", gfx_test::large_bmp, Color(255, 0, 0, 255), 0},
        {"jpg", gfx_test::large_jpg, Color(255, 0, 0, 255), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image picture(gfx_test::wide(c.make()).c_str());
        ASSERT_EQ(picture.GetLastStatus(), Ok);
        ASSERT_EQ(picture.GetWidth(), 1280u);
        ASSERT_EQ(picture.GetHeight(), 720u);
        Bitmap canvas(1280, 720);
        Graphics g(&canvas);
        // The canvas must be opaque and not black. Alpha that was ignored or applied twice would
        // then give a visibly different mix on the right side of the png.
        ASSERT_EQ(g.Clear(Color(255, 10, 20, 30)), Ok);
        ASSERT_EQ(g.DrawImage(&picture, 0, 0), Ok);
        EXPECT_LE(color_distance(pixel(canvas, 100, 100), Color(255, 255, 0, 0)), c.tolerance);
        EXPECT_LE(color_distance(pixel(canvas, 1200, 600), c.right), c.tolerance);
    }
}

TEST(Image, TransparentPartsOfAPictureLeaveTheCanvasAlone)
{
    Image picture(gfx_test::wide(gfx_test::half_transparent_png()).c_str());
    ASSERT_EQ(picture.GetWidth(), 40u);
    Bitmap canvas(40, 20);
    Graphics g(&canvas);
    ASSERT_EQ(g.Clear(Color(255, 10, 20, 30)), Ok);
    ASSERT_EQ(g.DrawImage(&picture, 0, 0), Ok);
    // The left part of the picture is opaque and replaces the canvas. The right part has to be
    // blended, not copied, or the canvas colour at x = 30 would be lost.
    EXPECT_EQ(pixel(canvas, 5, 10), Color(255, 255, 0, 255));
    EXPECT_EQ(pixel(canvas, 30, 10), Color(255, 10, 20, 30));
}

TEST(Image, WindowsStyleNamesAreFoundWithoutRegardToCase)
{
    testing_support::ScratchFolder folder(true);
    folder.write("Pictures/Menu/Quad.PNG", testing_support::read_file(gfx_test::quadrants_png()));
    // Differs from the written name in the case of both folders, the file and its extension, and
    // uses backslashes, so the lookup has to bridge all of these at once.
    Image picture(L"pictures\\menu\\quad.png");
    EXPECT_EQ(picture.GetLastStatus(), Ok);
    EXPECT_EQ(picture.GetWidth(), static_cast<unsigned>(quad_width));
}

// Null and empty content are different cases: null leaves the file out and gives FileNotFound,
// while an empty string creates a file with no bytes, which is found but has no known format.
struct MissingCase {
    const char* name;
    const char* content;  // null: no file at all
    Status status;
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class PictureWithoutPicture : public ::testing::TestWithParam<MissingCase> {};

TEST_P(PictureWithoutPicture, IsEmptyAndFailsEveryDraw)
{
    testing_support::ScratchFolder folder(true);
    if (GetParam().content != nullptr) {
        folder.write("pictures/menu/new_h.bmp", GetParam().content);
    }
    // FromFile hands back an object even when loading fails, so callers must ask GetLastStatus and
    // not test for null. The caller owns the object.
    std::unique_ptr<Image> picture(Image::FromFile(L"pictures\\menu\\new_h.bmp"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetLastStatus(), GetParam().status);
    EXPECT_EQ(picture->GetWidth(), 0u);
    EXPECT_EQ(picture->GetHeight(), 0u);

    Bitmap canvas(50, 50);
    Graphics g(&canvas);
    // Repeated so that a first failure cannot leave the picture in a state where a later draw
    // seems to work. Both the plain and the stretching overload are tried each time.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_NE(g.DrawImage(picture.get(), 0, 0), Ok) << attempt;
        EXPECT_NE(g.DrawImage(picture.get(), 0, 0, 50, 50), Ok) << attempt;
    }
    EXPECT_EQ(pixel(canvas, 25, 25), transparent);
    // Drawing on it fails too.
    Graphics on_nothing(picture.get());
    // The Graphics keeps the failure from its construction, and later calls on it return that
    // status instead of drawing.
    EXPECT_EQ(on_nothing.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(on_nothing.Clear(Color(255, 0, 0)), InvalidParameter);
}

INSTANTIATE_TEST_SUITE_P(Files, PictureWithoutPicture,
                         ::testing::Values(MissingCase{"missing", nullptr, FileNotFound},
                                           MissingCase{"garbage", "this is not a picture", UnknownImageFormat},
                                           MissingCase{"empty", "", UnknownImageFormat}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Bitmap, StartsTransparentAndKeepsStraightAlpha)
{
    Bitmap bitmap(3, 2);
    EXPECT_EQ(bitmap.GetLastStatus(), Ok);
    EXPECT_EQ(bitmap.GetWidth(), 3u);
    EXPECT_EQ(bitmap.GetHeight(), 2u);
    EXPECT_EQ(bitmap.GetPixelFormat(), PixelFormat32bppARGB);
    EXPECT_EQ(pixel(bitmap, 2, 1), transparent);
    ASSERT_EQ(bitmap.SetPixel(1, 1, Color(255, 12, 34, 56)), Ok);
    EXPECT_EQ(pixel(bitmap, 1, 1), Color(255, 12, 34, 56));
    ASSERT_EQ(bitmap.SetPixel(0, 0, Color(128, 200, 100, 50)), Ok);
    // One step of difference is allowed because half-transparent colours can lose precision when
    // premultiplied: 200 at alpha 128 becomes 100, which converts back to 199.
    EXPECT_LE(color_distance(pixel(bitmap, 0, 0), Color(128, 200, 100, 50)), 1);

    Color c;
    // Valid x runs from 0 to 2 in a bitmap 3 wide, so 3 is the first value past the edge.
    EXPECT_EQ(bitmap.GetPixel(3, 0, &c), InvalidParameter);
    EXPECT_EQ(bitmap.GetPixel(0, -1, &c), InvalidParameter);
}

TEST(Bitmap, RefusesSizesAndFormatsItCannotHold)
{
    Bitmap empty(0, 10);
    EXPECT_EQ(empty.GetLastStatus(), InvalidParameter);
    // A refused bitmap reports no size at all, not the 10 rows that were asked for.
    EXPECT_EQ(empty.GetWidth(), 0u);
    Bitmap wrong(10, 10, static_cast<PixelFormat>(0x00021808));  // 24 bits per pixel
    EXPECT_EQ(wrong.GetLastStatus(), InvalidParameter);
    // Making a Graphics over a refused bitmap is allowed; the refusal shows up as the status of
    // what is then drawn.
    Graphics g(&wrong);
    EXPECT_EQ(g.Clear(Color(255, 0, 0)), InvalidParameter);
}

TEST(Graphics, ClearSetsEveryPixelAlphaIncluded)
{
    Bitmap bitmap(8, 8);
    Graphics g(&bitmap);
    ASSERT_EQ(g.Clear(Color(255, 1, 2, 3)), Ok);
    EXPECT_EQ(pixel(bitmap, 0, 0), Color(255, 1, 2, 3));
    EXPECT_EQ(pixel(bitmap, 7, 7), Color(255, 1, 2, 3));
    // Clearing replaces pixels and does not blend. Blending a colour of alpha 0 would leave the
    // opaque colour from the first Clear in place.
    ASSERT_EQ(g.Clear(Color(0, 0, 0, 0)), Ok);
    EXPECT_EQ(pixel(bitmap, 3, 4), transparent);
}

TEST(Graphics, SmoothingModeDecidesWhetherEdgesAreBlended)
{
    // Fills a triangle with opaque white on a transparent bitmap and counts the pixels whose alpha
    // is neither 0 nor 255. With such a brush, only blending at an edge can produce them.
    auto blended_pixels = [](SmoothingMode mode) {
        Bitmap bitmap(40, 40);
        Graphics g(&bitmap);
        EXPECT_EQ(g.SetSmoothingMode(mode), Ok);
        EXPECT_EQ(g.GetSmoothingMode(), mode);
        GraphicsPath path;
        // All three edges are slanted, so they cut through pixels. Edges along whole pixel borders
        // could give no partial pixels even with smoothing on.
        const PointF triangle[] = {{2.0f, 3.0f}, {37.0f, 9.0f}, {11.0f, 36.0f}};
        EXPECT_EQ(path.AddPolygon(triangle, 3), Ok);
        SolidBrush white(Color(255, 255, 255));
        EXPECT_EQ(g.FillPath(&white, &path), Ok);
        int partial = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                Color c = pixel(bitmap, x, y);
                partial += c.GetA() != 0 && c.GetA() != 255;
            }
        }
        return partial;
    };
    // A loose lower bound, so the exact coverage rule can change: the first edge alone crosses 35
    // columns. The other two modes must give none at all.
    EXPECT_GT(blended_pixels(SmoothingModeAntiAlias), 20);
    EXPECT_EQ(blended_pixels(SmoothingModeNone), 0);
    EXPECT_EQ(blended_pixels(SmoothingModeDefault), 0);

    Bitmap bitmap(4, 4);
    Graphics g(&bitmap);
    EXPECT_EQ(g.SetSmoothingMode(SmoothingModeInvalid), InvalidParameter);
}

TEST(Graphics, FillRectangleWithASolidBrush)
{
    Bitmap bitmap(10, 10);
    Graphics g(&bitmap);
    SolidBrush brush(Color(255, 9, 8, 7));
    // Position first, then size: columns 2 to 5 and rows 3 to 7 are filled, so (5, 7) is the last
    // pixel inside, and x = 6 and y = 8 lie just outside.
    ASSERT_EQ(g.FillRectangle(&brush, Rect(2, 3, 4, 5)), Ok);
    EXPECT_EQ(pixel(bitmap, 2, 3), Color(255, 9, 8, 7));
    EXPECT_EQ(pixel(bitmap, 5, 7), Color(255, 9, 8, 7));
    EXPECT_EQ(pixel(bitmap, 6, 7), transparent);
    EXPECT_EQ(pixel(bitmap, 5, 8), transparent);
    EXPECT_EQ(g.FillRectangle(nullptr, 0, 0, 1, 1), InvalidParameter);
}

TEST(Bitmap, GetHBITMAPCompositesOverTheBackground)
{
    // Pixel 0 is never set and stays transparent, so it shows the background alone.
    Bitmap overlay(4, 1);
    ASSERT_EQ(overlay.SetPixel(1, 0, Color(255, 255, 0, 0)), Ok);
    ASSERT_EQ(overlay.SetPixel(2, 0, Color(128, 255, 255, 255)), Ok);
    ASSERT_EQ(overlay.SetPixel(3, 0, Color(255, 1, 2, 3)), Ok);

    WindowsBitmap* over_black = nullptr;
    ASSERT_EQ(overlay.GetHBITMAP(Color(0, 0, 0), &over_black), Ok);
    ASSERT_NE(over_black, nullptr);
    EXPECT_EQ(over_black->width, 4);
    EXPECT_EQ(over_black->height, 1);
    EXPECT_EQ(over_black->pixels[0], 0x000000u);  // transparent became black
    EXPECT_EQ(over_black->pixels[1], 0xFF0000u);
    // White at alpha 128 over black gives 128, or 0x80, in each channel. The copy keeps no alpha:
    // its top byte is 0 even for opaque pixels.
    EXPECT_EQ(over_black->pixels[2], 0x808080u);
    EXPECT_EQ(over_black->pixels[3], 0x010203u);
    EXPECT_TRUE(DeleteObject(over_black));

    WindowsBitmap* over_blue = nullptr;
    ASSERT_EQ(overlay.GetHBITMAP(Color(0, 0, 255), &over_blue), Ok);
    EXPECT_EQ(over_blue->pixels[0], 0x0000FFu);
    // The same half-transparent white over blue: red and green rise to 0x80, while blue is 0xFF in
    // both colours and stays there.
    EXPECT_EQ(over_blue->pixels[2], 0x8080FFu);
    EXPECT_TRUE(DeleteObject(over_blue));

    Bitmap nothing(0, 0);
    WindowsBitmap sentinel;
    // Starts out pointing at a real object, so the null check below proves that the failed call
    // reset the pointer itself.
    WindowsBitmap* none = &sentinel;
    EXPECT_EQ(nothing.GetHBITMAP(Color(0, 0, 0), &none), InvalidParameter);
    EXPECT_EQ(none, nullptr);
}

TEST(Bitmap, UpdateHBITMAPConvertsOnlyTheAreaAsGetHBITMAPWould)
{
    struct Case {
        const char* what;
        Color background;
        Rect area;
        // Worked out by hand for each case. An area at -3, -2 of size 5 by 4 ends at 2, 2, so 2 by
        // 2 pixels remain; one at 4, 2 of size 10 by 10 keeps 2 by 1 of the 6 by 3 bitmap.
        Rect expected;  // the area clipped to the bitmap
    };
    const Case cases[] = {
        {"inside, over black", Color(0, 0, 0), Rect(2, 1, 3, 2), Rect(2, 1, 3, 2)},
        {"inside, over blue", Color(0, 0, 255), Rect(0, 0, 1, 3), Rect(0, 0, 1, 3)},
        {"past the right and bottom edges", Color(0, 0, 0), Rect(4, 2, 10, 10), Rect(4, 2, 2, 1)},
        {"before the left and top edges", Color(0, 0, 255), Rect(-3, -2, 5, 4), Rect(0, 0, 2, 2)},
        {"empty", Color(0, 0, 0), Rect(1, 1, 0, 2), Rect(0, 0, 0, 0)},
        {"outside", Color(0, 0, 0), Rect(6, 0, 2, 2), Rect(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap overlay(6, 3);
        WindowsBitmap* kept = nullptr;
        // Taken while the bitmap is still empty, so this copy holds only the background. The
        // bitmap is painted afterwards, and each pixel that then differs from the background was
        // converted by the update.
        ASSERT_EQ(overlay.GetHBITMAP(c.background, &kept), Ok);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 6; ++x) {
                // Alpha runs from 20 to 220 across the columns and green changes with the row, so
                // a pixel copied from the wrong place shows. No pixel is opaque, so the background
                // takes part in each result.
                ASSERT_EQ(overlay.SetPixel(x, y, Color(static_cast<std::uint8_t>(40 * x + 20), 200, static_cast<std::uint8_t>(60 * y), 9)), Ok);
            }
        }
        // An empty area or one wholly outside the bitmap also returns Ok and converts nothing.
        ASSERT_EQ(overlay.UpdateHBITMAP(c.background, kept, c.area), Ok);
        WindowsBitmap* fresh = nullptr;
        ASSERT_EQ(overlay.GetHBITMAP(c.background, &fresh), Ok);
        // GetValue has alpha in its top byte, which the mask drops, because the copied pixels hold
        // colour only.
        const std::uint32_t untouched = c.background.GetValue() & 0xFFFFFFu;  // the old, empty bitmap
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 6; ++x) {
                bool in = x >= c.expected.X && x < c.expected.X + c.expected.Width && y >= c.expected.Y &&
                          y < c.expected.Y + c.expected.Height;
                // Rows follow one another without padding, 6 pixels each: x = 4, y = 2 is index
                // 16.
                std::size_t i = static_cast<std::size_t>(y) * 6 + x;
                EXPECT_EQ(kept->pixels[i], in ? fresh->pixels[i] : untouched) << x << "," << y;
            }
        }
        EXPECT_TRUE(DeleteObject(fresh));
        EXPECT_TRUE(DeleteObject(kept));
    }
    // Only a copy of this bitmap's size can be updated.
    Bitmap small(2, 2);
    Bitmap large(3, 2);
    WindowsBitmap* other = nullptr;
    ASSERT_EQ(large.GetHBITMAP(Color(0, 0, 0), &other), Ok);
    // Refused because the widths differ, 2 against 3, although the asked area would fit inside
    // both.
    EXPECT_EQ(small.UpdateHBITMAP(Color(0, 0, 0), other, Rect(0, 0, 1, 1)), InvalidParameter);
    EXPECT_EQ(small.UpdateHBITMAP(Color(0, 0, 0), nullptr, Rect(0, 0, 1, 1)), InvalidParameter);
    EXPECT_TRUE(DeleteObject(other));
}

TEST(Graphics, ClearOfARectangleSetsItsPixelsOnly)
{
    Bitmap bitmap(8, 6);
    Graphics g(&bitmap);
    // Even with smoothing on, the cleared rectangles must have hard edges: the loop below accepts
    // just the three plain colours.
    ASSERT_EQ(g.SetSmoothingMode(SmoothingModeAntiAlias), Ok);
    ASSERT_EQ(g.Clear(Color(255, 255, 255, 255)), Ok);
    ASSERT_EQ(g.Clear(Color(255, 0, 0, 0), Rect(2, 1, 3, 4)), Ok);
    // Only columns 6 and 7 and rows 4 and 5 exist there. The rest of the rectangle is cut off
    // without an error, and the pixels inside become transparent, not blended.
    ASSERT_EQ(g.Clear(Color(0, 0, 0, 0), Rect(6, 4, 5, 5)), Ok);  // reaches past the corner
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            Color expected(255, 255, 255, 255);
            if (x >= 2 && x < 5 && y >= 1 && y < 5) {
                expected = Color(255, 0, 0, 0);
            } else if (x >= 6 && y >= 4) {
                expected = Color(0, 0, 0, 0);
            }
            EXPECT_EQ(pixel(bitmap, x, y), expected) << x << "," << y;
        }
    }
}

// The screen is a single object shared by the tests, so what one test drew would otherwise still
// be there for the next. Tests may count on opaque black at their start.
class ScreenDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell::Screen::instance().fill(0xFF000000u);
        // Takes a change mark left by the fill or by an earlier test, so that a later changed()
        // speaks for the test's own drawing.
        changed();
    }
    bool changed()
    {
        return shell::Screen::instance().take_changed();
    }
};

TEST_F(ScreenDrawing, DrawsIntoTheFrameBufferAndMarksItChanged)
{
    Graphics screen(shell::Screen::instance());
    SolidBrush green(Color(0, 200, 0));
    ASSERT_EQ(screen.FillRectangle(&green, 100, 50, 20, 10), Ok);
    EXPECT_TRUE(changed());
    EXPECT_EQ(screen_pixel(100, 50), Color(0, 200, 0));
    // The last pixel inside: 100 + 20 - 1 and 50 + 10 - 1. The next check is one column further
    // and must still show the fixture's black.
    EXPECT_EQ(screen_pixel(119, 59), Color(0, 200, 0));
    EXPECT_EQ(screen_pixel(120, 59), Color(0, 0, 0));

    // A null window stands for the whole screen here: clearing through it wipes the green drawn
    // through the other Graphics. The caller owns the returned object.
    std::unique_ptr<Graphics> window(Graphics::FromHWND(nullptr));
    ASSERT_EQ(window->Clear(Color(255, 0, 0, 0)), Ok);
    EXPECT_EQ(screen_pixel(100, 50), Color(0, 0, 0));
    EXPECT_TRUE(changed());
}

TEST_F(ScreenDrawing, CachedBitmapIsASnapshotDrawnOntoTheScreen)
{
    Bitmap back_buffer(shell::screen_width, shell::screen_height, PixelFormat32bppARGB);
    Graphics bmp(&back_buffer);
    Image background(gfx_test::wide(gfx_test::quadrants_png()).c_str());
    ASSERT_EQ(bmp.DrawImage(&background, 0, 0, shell::screen_width, shell::screen_height), Ok);
    Graphics scr(shell::Screen::instance());

    auto cached = std::make_unique<CachedBitmap>(&back_buffer, &scr);
    ASSERT_EQ(cached->GetLastStatus(), Ok);
    // Changes after the snapshot do not show.
    ASSERT_EQ(bmp.Clear(Color(255, 255, 255)), Ok);
    // The bitmap is already white at this point, so the quadrant colours checked below can only
    // come from the snapshot.
    ASSERT_EQ(scr.DrawCachedBitmap(cached.get(), 0, 0), Ok);
    EXPECT_EQ(screen_pixel(10, 10), quad_colors[0]);
    EXPECT_EQ(screen_pixel(1270, 10), quad_colors[1]);
    EXPECT_EQ(screen_pixel(10, 710), quad_colors[2]);
    // The very last pixel of a 1280 by 720 area, so the stretched picture has to reach the corner
    // without fading.
    EXPECT_EQ(screen_pixel(1279, 719), quad_colors[3]);

    // A new snapshot shows the new content.
    cached = std::make_unique<CachedBitmap>(&back_buffer, &scr);
    ASSERT_EQ(scr.DrawCachedBitmap(cached.get(), 0, 0), Ok);
    EXPECT_EQ(screen_pixel(10, 10), Color(255, 255, 255));
}

TEST_F(ScreenDrawing, ACachedBitmapKeepsItsPixelsWhateverWritesTheBitmapNext)
{
    // The snapshot shares the bitmap's pixels until the bitmap is written: every way of writing
    // must leave the snapshot as it was taken.
    struct Case {
        const char* what;
        // Gets both the bitmap and its Graphics, because some writes go to the bitmap directly and
        // others through a Graphics. An ASSERT inside these functions ends only the function, not
        // the test.
        std::function<void(Bitmap&, Graphics&)> write;
    };
    const Case cases[] = {
        {"cleared", [](Bitmap&, Graphics& g) { ASSERT_EQ(g.Clear(Color(255, 255, 255)), Ok); }},
        {"a pixel set", [](Bitmap& b, Graphics&) { ASSERT_EQ(b.SetPixel(10, 10, Color(255, 255, 255)), Ok); }},
        {"filled", [](Bitmap&, Graphics& g) {
             // Covers the first 20 by 20 pixels only, which includes the point (10, 10) that the
             // snapshot checks look at.
             SolidBrush white(Color(255, 255, 255));
             ASSERT_EQ(g.FillRectangle(&white, 0, 0, 20, 20), Ok);
         }},
        {"a second graphics", [](Bitmap& b, Graphics&) { ASSERT_EQ(Graphics(&b).Clear(Color(255, 255, 255)), Ok); }},
        {"deleted", [](Bitmap&, Graphics&) {}},
    };
    Graphics scr(shell::Screen::instance());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bitmap = std::make_unique<Bitmap>(40, 40);
        auto bmp = std::make_unique<Graphics>(bitmap.get());
        ASSERT_EQ(bmp->Clear(Color(0, 0, 200)), Ok);
        CachedBitmap cached(bitmap.get(), &scr);
        // With two snapshots, a write must keep the old pixels for both of them, not just for the
        // latest.
        CachedBitmap second(bitmap.get(), &scr);  // two snapshots of the same pixels
        ASSERT_EQ(cached.GetLastStatus(), Ok);
        { CachedBitmap gone(bitmap.get(), &scr); }  // a snapshot already released is not copied into
        c.write(*bitmap, *bmp);
        // The Graphics goes first because it was made over the bitmap. Both are gone before the
        // snapshots are drawn, in each case and not only in the one named deleted, so a snapshot
        // must not need its source.
        bmp.reset();
        bitmap.reset();
        // Paints over what the previous case drew; otherwise its blue pixels could make this case
        // pass without any drawing.
        ASSERT_EQ(scr.Clear(Color(90, 0, 0)), Ok);
        ASSERT_EQ(scr.DrawCachedBitmap(&cached, 100, 100), Ok);
        ASSERT_EQ(scr.DrawCachedBitmap(&second, 200, 100), Ok);
        // Screen (110, 110) is pixel (10, 10) of the first snapshot and (210, 110) the same pixel
        // of the second. At x = 150 the point is 50 pixels in, past the snapshot's width of 40,
        // and keeps the clear colour.
        EXPECT_EQ(screen_pixel(110, 110), Color(0, 0, 200));
        EXPECT_EQ(screen_pixel(210, 110), Color(0, 0, 200));
        EXPECT_EQ(screen_pixel(150, 110), Color(90, 0, 0));
    }
}

// A bitmap not needed for a while gives its pixels back: it reads as zero until it is written
// again, and snapshots taken before still show what it held.
TEST_F(ScreenDrawing, ABitmapGivesItsPixelsBackAndGetsThemAgainWhenWritten)
{
    struct Case {
        const char* what;
        int width;
        int height;
        bool gives_memory_back;  // whole pictures have memory of their own; small ones only clear
    };
    const Case cases[] = {
        {"a whole screen", shell::screen_width, shell::screen_height, true},
        {"a small one", 40, 40, false},
    };
    Graphics scr(shell::Screen::instance());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four bytes for each pixel: the 40 by 40 case holds 6400.
        const std::size_t bytes = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 4;
        Bitmap bitmap(c.width, c.height);
        Graphics bmp(&bitmap);
        ASSERT_EQ(bmp.Clear(Color(0, 0, 200)), Ok);
        EXPECT_EQ(bitmap.PixelBytesHeld(), bytes);
        // Has to be taken before the release, so that the bitmap and the snapshot both refer to
        // the blue pixels when the bitmap gives them up.
        CachedBitmap before(&bitmap, &scr);
        ASSERT_EQ(before.GetLastStatus(), Ok);

        ASSERT_EQ(bitmap.ReleasePixels(), Ok);
        // The small bitmap still reports all its bytes, since it only clears them. Reading gives
        // zero in both cases, so callers cannot tell them apart by the pixels.
        EXPECT_EQ(bitmap.PixelBytesHeld(), c.gives_memory_back ? 0u : bytes);
        // Hides the helper function of the same name inside this loop, which is why GetPixel is
        // called directly here.
        Color pixel;
        ASSERT_EQ(bitmap.GetPixel(c.width - 1, c.height - 1, &pixel), Ok);
        EXPECT_EQ(pixel.GetValue(), 0u);
        ASSERT_EQ(scr.Clear(Color(90, 0, 0)), Ok);
        ASSERT_EQ(scr.DrawCachedBitmap(&before, 0, 0), Ok);
        EXPECT_EQ(screen_pixel(c.width - 1, c.height - 1), Color(0, 0, 200)) << "the snapshot kept its pixels";

        // Written again: all its memory back, zeroed where nothing is drawn.
        SolidBrush green(Color(0, 200, 0));
        // Only 10 by 10 pixels are drawn, yet the bitmap must get memory for its full size. The
        // Graphics made before the release stays usable.
        ASSERT_EQ(bmp.FillRectangle(&green, 0, 0, 10, 10), Ok);
        EXPECT_EQ(bitmap.PixelBytesHeld(), bytes);
        ASSERT_EQ(bitmap.GetPixel(5, 5, &pixel), Ok);
        EXPECT_EQ(pixel, Color(0, 200, 0));
        // The far corner was blue before the release and has not been drawn since, so anything but
        // zero would mean that old content came back.
        ASSERT_EQ(bitmap.GetPixel(c.width - 1, c.height - 1, &pixel), Ok);
        EXPECT_EQ(pixel.GetValue(), 0u);
        CachedBitmap after(&bitmap, &scr);
        ASSERT_EQ(scr.Clear(Color(90, 0, 0)), Ok);
        ASSERT_EQ(scr.DrawCachedBitmap(&after, 0, 0), Ok);
        EXPECT_EQ(screen_pixel(5, 5), Color(0, 200, 0));
        EXPECT_EQ(screen_pixel(c.width - 1, c.height - 1), Color(90, 0, 0)) << "transparent where nothing was drawn";
    }
    // A bitmap that was never valid has nothing to release: the call fails and the count stays at
    // zero.
    Bitmap nothing(0, 0);
    EXPECT_EQ(nothing.ReleasePixels(), InvalidParameter);
    EXPECT_EQ(nothing.PixelBytesHeld(), 0u);
}

TEST_F(ScreenDrawing, TransparentPartsOfACachedBitmapKeepTheScreen)
{
    Bitmap picture(100, 100);
    Graphics bmp(&picture);
    SolidBrush red(Color(255, 0, 0));
    // Only the left half is drawn. The right half keeps alpha 0 and must let the screen show
    // through.
    ASSERT_EQ(bmp.FillRectangle(&red, 0, 0, 50, 100), Ok);
    Graphics scr(shell::Screen::instance());
    ASSERT_EQ(scr.Clear(Color(0, 0, 90)), Ok);
    CachedBitmap cached(&picture, &scr);
    ASSERT_EQ(scr.DrawCachedBitmap(&cached, 200, 300), Ok);
    EXPECT_EQ(screen_pixel(210, 310), Color(255, 0, 0));
    // Screen x = 280 is column 80 of the snapshot drawn at 200, in the half that was never filled.
    EXPECT_EQ(screen_pixel(280, 310), Color(0, 0, 90));
}

TEST(CachedBitmap, NeedsAPictureAndASurface)
{
    Bitmap nothing(0, 0);
    Bitmap something(4, 4);
    Graphics g(&something);
    // Construction cannot return an error, so the failure is kept in the object, and
    // DrawCachedBitmap passes it on when the object is used.
    CachedBitmap from_nothing(&nothing, &g);
    EXPECT_EQ(from_nothing.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(g.DrawCachedBitmap(&from_nothing, 0, 0), InvalidParameter);
    CachedBitmap without_surface(&something, nullptr);
    EXPECT_EQ(without_surface.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(g.DrawCachedBitmap(nullptr, 0, 0), InvalidParameter);
}

TEST(Startup, GivesTokensAndChecksItsInput)
{
    GdiplusStartupInput input;
    GdiplusToken first = 0;
    GdiplusToken second = 0;
    ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
    EXPECT_NE(first, 0u);
    // Tokens must differ even though the library is already running, because each start is ended
    // by its own token.
    EXPECT_NE(first, second);

    GdiplusToken unused = 0;
    EXPECT_EQ(GdiplusStartup(&unused, nullptr, nullptr), InvalidParameter);
    EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
    GdiplusStartupInput future;
    future.GdiplusVersion = 7;
    EXPECT_EQ(GdiplusStartup(&unused, &future, nullptr), UnsupportedGdiplusVersion);
    GdiplusStartupInput no_thread;
    no_thread.SuppressBackgroundThread = true;
    // Turning off the background thread requires an output argument, as the hooks that replace the
    // thread are handed to the caller there. The same input succeeds below once an output is
    // given.
    EXPECT_EQ(GdiplusStartup(&unused, &no_thread, nullptr), InvalidParameter);
    GdiplusStartupOutput output;
    GdiplusToken third = 0;
    ASSERT_EQ(GdiplusStartup(&third, &no_thread, &output), Ok);
    EXPECT_NE(output.NotificationHook, nullptr);
    EXPECT_NE(output.NotificationUnhook, nullptr);

    // Fonts work across a full shutdown and a new start.
    FontFamily before(L"Times New Roman");
    // Each of the three successful starts needs its own shutdown; the library is fully down only
    // after the last one.
    GdiplusShutdown(third);
    GdiplusShutdown(second);
    GdiplusShutdown(first);
    GdiplusShutdown(first);  // an unknown token is ignored
    EXPECT_TRUE(before.IsAvailable());
    GraphicsPath path;
    // Runs while no start is active, with a family made before the shutdown. The length of -1
    // means that the string ends at its null character.
    EXPECT_EQ(path.AddString(L"x", -1, &before, FontStyleRegular, 24.0f, PointF(0, 0), nullptr), Ok);
    // Reuses the variable of an ended token; the new start writes a fresh one into it, which the
    // last line must then shut down.
    ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
    FontFamily after(L"Times New Roman");
    EXPECT_TRUE(after.IsAvailable());
    GdiplusShutdown(first);
}

} // namespace
