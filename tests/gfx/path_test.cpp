// Polygons, bounds and regions: the hit tests of the interactive scene.
#include "platform/gfx/gdiplus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace gfx;

namespace {

// A five-pointed star drawn in one stroke: its inner pentagon is covered twice.
std::vector<Point> pentagram(int cx, int cy, int radius)
{
    // Consecutive points lie 144 degrees apart, starting at the top, so the outline crosses
    // itself. For centre (200, 200) and radius 100 they are (200, 100), (259, 281), (105, 169),
    // (295, 169) and (141, 281).
    std::vector<Point> points;
    for (int i = 0; i < 5; ++i) {
        double angle = -M_PI / 2.0 + i * 4.0 * M_PI / 5.0;
        points.emplace_back(cx + static_cast<int>(std::lround(radius * std::cos(angle))),
                            cy + static_cast<int>(std::lround(radius * std::sin(angle))));
    }
    return points;
}

TEST(Region, ADoublyCoveredPartOfASelfCrossingPolygonIsOutside)
{
    GraphicsPath working(FillModeAlternate);
    auto star = pentagram(200, 200, 100);
    ASSERT_EQ(working.AddPolygon(star.data(), 5), Ok);
    Region region(&working);
    EXPECT_FALSE(region.IsVisible(200.0f, 200.0f)) << "the centre is covered twice";
    // At y = 120 the tip spans about x = 193.5 to 206.5, well above the inner pentagon, whose top
    // edge lies at y = 169.
    EXPECT_TRUE(region.IsVisible(200.0f, 120.0f)) << "the top point is covered once";
    EXPECT_TRUE(region.IsVisible(Point(200, 120)));
    EXPECT_FALSE(region.IsVisible(20, 20));
    // Five pixels above the top corner at y = 100.
    EXPECT_FALSE(region.IsVisible(PointF(200.0f, 95.0f)));

    // The region follows the path's fill mode, and so does the path's own test.
    EXPECT_FALSE(working.IsVisible(200.0f, 200.0f));
    ASSERT_EQ(working.SetFillMode(FillModeWinding), Ok);
    EXPECT_TRUE(working.IsVisible(200.0f, 200.0f));
    Region winding(&working);
    EXPECT_TRUE(winding.IsVisible(200.0f, 200.0f));
    // A region takes the path's fill mode when it is constructed, so the later SetFillMode shows
    // in the new region but not in this one.
    EXPECT_FALSE(region.IsVisible(200.0f, 200.0f)) << "made before the change";
}

TEST(GraphicsPath, PointTestsSeeFiguresAddedAfterAnEarlierTest)
{
    GraphicsPath path;
    const Point left[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Point right[] = {{20, 0}, {30, 0}, {30, 10}, {20, 10}};
    ASSERT_EQ(path.AddPolygon(left, 4), Ok);
    EXPECT_TRUE(path.IsVisible(5, 5));
    // Asking before the second square exists makes the path answer once for the old outline;
    // anything it kept for that answer must not outlive the next AddPolygon.
    EXPECT_FALSE(path.IsVisible(25, 5));
    ASSERT_EQ(path.AddPolygon(right, 4), Ok);
    EXPECT_TRUE(path.IsVisible(25, 5));
    std::unique_ptr<GraphicsPath> copy(path.Clone());
    EXPECT_TRUE(copy->IsVisible(25, 5));
}

TEST(Region, KeepsItsAreaWhenThePathIsResetAndWhenCloned)
{
    GraphicsPath working;
    const Point triangle[] = {{100, 100}, {300, 100}, {200, 250}};
    ASSERT_EQ(working.AddPolygon(triangle, 3), Ok);
    auto region = std::make_unique<Region>(&working);
    ASSERT_EQ(working.Reset(), Ok);
    EXPECT_FALSE(working.IsVisible(200, 150));
    EXPECT_TRUE(region->IsVisible(200, 150));
    std::unique_ptr<Region> copy(region->Clone());
    // Destroying the source before the test shows that the clone does not lean on it.
    region.reset();
    EXPECT_TRUE(copy->IsVisible(200, 150));
    // Inside the triangle's bounding box but left of its slanted edge: at y = 200 the triangle
    // spans only x = 166.7 to 233.3.
    EXPECT_FALSE(copy->IsVisible(120, 200));
}

TEST(Region, FromARectangleAndFromNothing)
{
    // Covers x from 10 to 40 and y from 20 to 60, and the top left corner belongs to it.
    Region rect(Rect(10, 20, 30, 40));
    EXPECT_TRUE(rect.IsVisible(10, 20));
    EXPECT_TRUE(rect.IsVisible(39.5f, 59.5f));
    EXPECT_FALSE(rect.IsVisible(40.5f, 30.0f));
    // A constructor cannot return a status, so the failure is read from GetLastStatus.
    Region none(static_cast<const GraphicsPath*>(nullptr));
    EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
    EXPECT_FALSE(none.IsVisible(0, 0));
}

TEST(GraphicsPath, EvenOddFillLeavesTheDoublyCoveredPartUnpainted)
{
    GraphicsPath star_path;
    auto star = pentagram(50, 50, 45);
    ASSERT_EQ(star_path.AddPolygon(star.data(), 5), Ok);
    // Nothing clears the bitmap, so the alpha of 0 at the centre is its starting state.
    Bitmap bitmap(100, 100);
    Graphics g(&bitmap);
    SolidBrush red(Color(255, 0, 0));
    ASSERT_EQ(g.FillPath(&red, &star_path), Ok);
    Color c;
    ASSERT_EQ(bitmap.GetPixel(50, 50, &c), Ok);
    EXPECT_EQ(c.GetA(), 0);
    // The tip starts at y = 5 and is about 2.25 pixels wide on either side of x = 50 at y = 12.
    // Pixel 50 is therefore fully covered and has the exact brush colour, with no blended edge.
    ASSERT_EQ(bitmap.GetPixel(50, 12, &c), Ok);
    EXPECT_EQ(c, Color(255, 0, 0));
}

TEST(GraphicsPath, PolygonsNeedThreePoints)
{
    GraphicsPath path;
    const Point two[] = {{0, 0}, {10, 10}};
    EXPECT_EQ(path.AddPolygon(two, 2), InvalidParameter);
    EXPECT_EQ(path.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(path.GetLastStatus(), Ok);  // read once, then cleared
    // The cast chooses between the Point and PointF overloads; a bare nullptr would fit both.
    EXPECT_EQ(path.AddPolygon(static_cast<const Point*>(nullptr), 3), InvalidParameter);
    EXPECT_EQ(path.GetPointCount(), 0);
    const PointF three[] = {{0.5f, 0.5f}, {10.5f, 0.5f}, {5.5f, 8.5f}};
    EXPECT_EQ(path.AddPolygon(three, 3), Ok);
    EXPECT_EQ(path.GetPointCount(), 4);  // the closing move counts as a point
}

TEST(GraphicsPath, BoundsWithAndWithoutPenAndMatrix)
{
    GraphicsPath path;
    const Point box[] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
    ASSERT_EQ(path.AddPolygon(box, 4), Ok);

    Rect bounds;
    ASSERT_EQ(path.GetBounds(&bounds), Ok);
    EXPECT_EQ(bounds, Rect(10, 20, 100, 50));

    Pen pen(Color(32, 32, 32), 3.0f);
    ASSERT_EQ(path.GetBounds(&bounds, nullptr, &pen), Ok);
    EXPECT_EQ(bounds, Rect(8, 18, 104, 54));  // 1.5 pixels each way, rounded outward

    Matrix shift;
    shift.Translate(5.0f, -5.0f);
    ASSERT_EQ(path.GetBounds(&bounds, &shift), Ok);
    EXPECT_EQ(bounds, Rect(15, 15, 100, 50));
    Matrix twice;
    twice.Scale(2.0f, 2.0f);
    // The matrix changes the measured bounds, not the path: the left edge becomes 2 * 10 = 20,
    // untouched by the shift measured before.
    ASSERT_EQ(path.GetBounds(&bounds, &twice), Ok);
    EXPECT_EQ(bounds, Rect(20, 40, 200, 100));

    GraphicsPath empty;
    // Starting from other values shows that GetBounds writes the zeros itself. With no points to
    // surround, the pen adds no margin either.
    bounds = Rect(1, 2, 3, 4);
    ASSERT_EQ(empty.GetBounds(&bounds, nullptr, &pen), Ok);
    EXPECT_EQ(bounds, Rect(0, 0, 0, 0));
    EXPECT_EQ(empty.GetBounds(static_cast<Rect*>(nullptr)), InvalidParameter);
}

TEST(GraphicsPath, ResetEmptiesAndRestoresTheAlternateFill)
{
    // Starting with the winding mode means that the alternate mode found below can only come from
    // Reset.
    GraphicsPath path(FillModeWinding);
    const Point box[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_EQ(path.AddPolygon(box, 4), Ok);
    EXPECT_TRUE(path.IsVisible(5, 5));
    ASSERT_EQ(path.Reset(), Ok);
    EXPECT_FALSE(path.IsVisible(5, 5));
    EXPECT_EQ(path.GetFillMode(), FillModeAlternate);
    EXPECT_EQ(path.SetFillMode(static_cast<FillMode>(9)), InvalidParameter);
}

TEST(GraphicsPath, DrawPathStrokesWithThePenWidthCentredOnTheOutline)
{
    GraphicsPath path;
    const Point box[] = {{20, 20}, {60, 20}, {60, 60}, {20, 60}};
    ASSERT_EQ(path.AddPolygon(box, 4), Ok);
    Bitmap bitmap(80, 80);
    Graphics g(&bitmap);
    Pen pen(Color(32, 32, 32), 4.0f);
    ASSERT_EQ(g.DrawPath(&pen, &path), Ok);
    auto alpha = [&](int x, int y) {
        Color c;
        EXPECT_EQ(bitmap.GetPixel(x, y, &c), Ok);
        return c.GetA();
    };
    // Around the edge at x = 20 the 4-pixel pen covers x = 18 to 22, so pixels 18 to 21 are fully
    // covered while 17 and 22 stay empty. Row 40 is far from the corners.
    EXPECT_EQ(alpha(18, 40), 255);  // two pixels outside the edge
    EXPECT_EQ(alpha(21, 40), 255);  // two pixels inside
    EXPECT_EQ(alpha(17, 40), 0);
    EXPECT_EQ(alpha(22, 40), 0);
    EXPECT_EQ(alpha(40, 40), 0);  // outlining does not fill
    EXPECT_EQ(g.DrawPath(nullptr, &path), InvalidParameter);
    EXPECT_EQ(g.FillPath(nullptr, &path), InvalidParameter);
}

} // namespace
