// The menu's items on their own: size from the basic picture, the hit test's edges, the slider's
// value for a click and its knob's place, what each state draws, and the log of a missing picture.
#include "diagnostics/log.h"
#include "menu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>


using namespace menu_test;
using testing_support::LogCapture;

namespace {

using Items = MenuTest;

// The picture paths are relative, so a test makes its MenuFolder first and keeps it while the
// button loads. The default place is the one menu_places gives "new".
GAMEMENU::BUTTON new_button(int x = column_x, int y = 200)
{
    return GAMEMENU::BUTTON(x, y, L"pictures/menu/new_b.bmp", L"pictures/menu/new_h.bmp", L"pictures/menu/new_a.bmp",
                            GAMEMENU::NEW_GAME);
}

TEST_F(Items, AButtonTakesItsSizeFromTheBasicPicture)
{
    MenuFolder folder;
    folder.add("new_h.bmp", solid_bmp(500, 90, colour_of("new_h.bmp")));  // bigger, but not the basic one
    LogCapture log;
    GAMEMENU::BUTTON button = new_button(12, 34);
    EXPECT_EQ(button.position, gfx::Rect(12, 34, 300, 60));
    EXPECT_EQ(button.state, 0);
    EXPECT_EQ(button.action, GAMEMENU::NEW_GAME);
    EXPECT_EQ(log.text(), "") << "loading logs nothing when every picture is there";
}

TEST_F(Items, AMissingBasicPictureMakesAnItemThatCannotBeHit)
{
    // Without the basic picture the item keeps its place but is 0 x 0, so not even its own top
    // left corner counts as a hit.
    MenuFolder folder({"new_b.bmp"});
    LogCapture log;
    GAMEMENU::BUTTON button = new_button();
    EXPECT_EQ(button.position, gfx::Rect(column_x, 200, 0, 0));
    EXPECT_FALSE(button.Hits(column_x, 200));
    EXPECT_EQ(log.text(), "") << "a missing file shows only when it is drawn";
}

TEST_F(Items, APictureRefusedForItsClaimedSizeIsLoggedByName)
{
    MenuFolder folder;
    // 16385 pixels wide: one beyond a side, and cheap even if it were decoded.
    std::string wide = solid_bmp(1, 1, colour_of("new_a.bmp"));
    // Bytes 18 to 21 of a BMP hold the width, low byte first: 01 40 00 00 is 0x4001, or 16385. The
    // length 4 is passed because the text contains zero bytes, which would otherwise end it early.
    // The height stays 1.
    wide.replace(18, 4, std::string("\x01\x40\0\0", 4));
    folder.add("new_a.bmp", wide);
    // The capture starts before the button is made because the refusal is logged on loading; this
    // test never draws.
    LogCapture log;
    GAMEMENU::BUTTON button = new_button();
    // Refusing the third picture leaves the item usable: its size still comes from the basic one.
    EXPECT_EQ(button.position, gfx::Rect(column_x, 200, 300, 60));
    const std::string text = log.text();
    // rfind from position 0 finds the text only at the very start, so this is a prefix check. The
    // elapsed time that follows differs from run to run and is left out of it.
    EXPECT_EQ(text.rfind("Picture pictures/menu/new_a.bmp refused: it claims 16385 x 1 pixels, beyond what a picture may "
                         "have (16384 a side, 67108864 in all). Time elapsed: ", 0),
              0u)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

struct HitCase {
    int x;
    int y;
    bool hit;
};
// Lets Google Test print a case readably when it names the parameter of a failing test.
std::ostream& operator<<(std::ostream& out, const HitCase& c) { return out << "(" << c.x << ", " << c.y << ")"; }

// Loading a button's pictures needs the GDI+ start-up done in MenuTest. That is already a test
// fixture, so the parameter comes through WithParamInterface rather than TestWithParam, which
// would bring in a second Test base.
class ItemHits : public MenuTest, public ::testing::WithParamInterface<HitCase> {};

// The button stands at (490, 200), 300 x 60: x 490..789 and y 200..259 are on it.
TEST_P(ItemHits, RightAndBottomEdgesAreOutside)
{
    MenuFolder folder;
    GAMEMENU::BUTTON button = new_button();
    const HitCase& c = GetParam();
    EXPECT_EQ(button.Hits(c.x, c.y), c.hit) << "(" << c.x << ", " << c.y << ")";
}

// Each edge is crossed on its own with the other coordinate well inside, so a failure tells which
// comparison is off: 490 + 300 = 790 is the first column outside, 200 + 60 = 260 the first row.
INSTANTIATE_TEST_SUITE_P(Edges, ItemHits,
                         ::testing::Values(HitCase{490, 200, true}, HitCase{789, 259, true}, HitCase{640, 230, true},
                                           HitCase{790, 230, false}, HitCase{640, 260, false},
                                           HitCase{489, 230, false}, HitCase{640, 199, false},
                                           HitCase{790, 260, false}, HitCase{-490, -200, false}));

struct ValueCase {
    int offset;
    int width;
    int value;
};
std::ostream& operator<<(std::ostream& out, const ValueCase& c) { return out << c.offset << " of " << c.width; }

// ValueForClick is static and works on plain numbers, so no window, pictures or GDI+ are needed
// here.
class SliderValues : public ::testing::TestWithParam<ValueCase> {};

// The value is offset * 100 / width with the fraction dropped: 3 of 200 is 1.5 and gives 1, 2 of 3
// is 66.67 and gives 66.
TEST_P(SliderValues, AClickGivesTheTruncatedShareOfTheBar)
{
    const ValueCase& c = GetParam();
    EXPECT_EQ(GAMEMENU::SLIDER::ValueForClick(c.offset, c.width), c.value) << c.offset << " of " << c.width;
}

// 97 of 194 is exactly half and 77 of 385 exactly a fifth, so a result that lands a hair below
// must not be truncated to 49 or 19. The zero width case must give 0 rather than divide by it.
INSTANTIATE_TEST_SUITE_P(
    Clicks, SliderValues,
    ::testing::Values(ValueCase{0, 200, 0},      // the leftmost pixel
                      ValueCase{199, 200, 99},   // the last pixel: a click never gives 100
                      ValueCase{100, 200, 50}, ValueCase{1, 200, 0}, ValueCase{3, 200, 1},
                      ValueCase{1, 3, 33}, ValueCase{2, 3, 66},
                      ValueCase{97, 194, 50},    // 49.999999999999993 in double precision
                      ValueCase{77, 385, 20},    // likewise 19.999999999999996
                      ValueCase{0, 0, 0}));      // a bar with no picture

// The expected offset is (bar - knob) * value / 100, fraction dropped, in pixels from the bar's
// left edge.
struct KnobCase {
    int bar;
    int knob;
    int value;
    int offset;
};
std::ostream& operator<<(std::ostream& out, const KnobCase& c)
{
    return out << "bar " << c.bar << ", knob " << c.knob << ", value " << c.value;
}

class KnobPlaces : public MenuTest, public ::testing::WithParamInterface<KnobCase> {};

TEST_P(KnobPlaces, TheKnobTravelsTheBarLessItsOwnWidth)
{
    const KnobCase& c = GetParam();
    MenuFolder folder;
    // Both pictures are replaced before the slider is made, since it takes the widths of bar and
    // knob from them.
    folder.add("volume_b.bmp", solid_bmp(c.bar, 40, colour_of("volume_b.bmp")));
    folder.add("volume_s.bmp", solid_bmp(c.knob, 40, colour_of("volume_s.bmp")));
    GAMEMENU::SLIDER slider(column_x, 400, L"pictures/menu/volume_b.bmp", L"pictures/menu/volume_h.bmp",
                            L"pictures/menu/volume_s.bmp", GAMEMENU::VOLUME, c.value);
    EXPECT_EQ(slider.value, c.value);
    EXPECT_EQ(slider.KnobOffset(), c.offset);

    slider.Draw(*engine_context().BMP);
    const gfx::Color knob = colour_of("volume_s.bmp");
    // The knob's top left and bottom right pixels pin down its place and its size: with offset 90
    // and width 20 they are at x = 580 and x = 599.
    EXPECT_EQ(back_buffer_pixel(column_x + c.offset, 400), knob.GetValue());
    EXPECT_EQ(back_buffer_pixel(column_x + c.offset + c.knob - 1, 439), knob.GetValue());
    // At offset 0 the pixel to the left is off the bar, so there is no bar colour to look for.
    if (c.offset > 0) {
        EXPECT_EQ(back_buffer_pixel(column_x + c.offset - 1, 420), colour_of("volume_b.bmp").GetValue());
    }
    // With the knob at the far right, as in 180 + 20 = 200, no bar is left beyond it to check.
    if (c.offset + c.knob < c.bar) {
        EXPECT_EQ(back_buffer_pixel(column_x + c.offset + c.knob, 420), colour_of("volume_b.bmp").GetValue());
    }
}

// Value 99 on the 200 bar gives 180 * 99 / 100 = 178.2, so 178. The last two are whole numbers, 29
// * 100 / 100 = 29 and 70 * 90 / 100 = 63, which must survive rounding errors before the fraction
// is dropped.
INSTANTIATE_TEST_SUITE_P(Values, KnobPlaces,
                         ::testing::Values(KnobCase{200, 20, 50, 90}, KnobCase{200, 20, 0, 0},
                                           KnobCase{200, 20, 100, 180},  // right edge on the bar's right edge
                                           KnobCase{200, 20, 99, 178},
                                           KnobCase{49, 20, 100, 29},    // 28.999999999999996 in double precision
                                           KnobCase{78, 8, 90, 63}));    // 62.999999999999993 likewise

TEST_F(Items, EachStateDrawsItsOwnPictureAndTheThirdIsNeverDrawn)
{
    MenuFolder folder;
    GAMEMENU::BUTTON button = new_button();
    button.Draw(*engine_context().BMP);
    EXPECT_EQ(back_buffer_pixel(column_x, 200), colour_of("new_b.bmp").GetValue());
    EXPECT_EQ(back_buffer_pixel(789, 259), colour_of("new_b.bmp").GetValue());
    // The back buffer starts out fully transparent, so 0 means that nothing has painted this
    // pixel.
    EXPECT_EQ(back_buffer_pixel(790, 259), 0u) << "nothing beyond the picture";

    button.state = 1;
    button.Draw(*engine_context().BMP);
    EXPECT_EQ(back_buffer_pixel(column_x, 200), colour_of("new_h.bmp").GetValue());
    EXPECT_EQ(back_buffer_pixel(789, 259), colour_of("new_h.bmp").GetValue());

    button.state = 2;  // no such state: nothing is drawn, the active picture least of all
    // The highlighted picture is still there from the last draw. Painting the mark over it makes
    // any drawing in this state visible.
    mark_back_buffer(column_x, 200, 300, 60);
    button.Draw(*engine_context().BMP);
    EXPECT_TRUE(marked(back_buffer_pixel(640, 230)));
}

TEST_F(Items, TheKnobIsDrawnInEveryStateOverEitherBar)
{
    MenuFolder folder;
    // Value 50 puts the knob at (200 - 20) * 50 / 100 = 90, so the bar's left edge stays uncovered
    // and shows which bar was drawn.
    GAMEMENU::SLIDER slider(column_x, 400, L"pictures/menu/volume_b.bmp", L"pictures/menu/volume_h.bmp",
                            L"pictures/menu/volume_s.bmp", GAMEMENU::VOLUME, 50);
    slider.state = 1;
    slider.Draw(*engine_context().BMP);
    EXPECT_EQ(back_buffer_pixel(column_x, 400), colour_of("volume_h.bmp").GetValue());
    EXPECT_EQ(back_buffer_pixel(column_x + 90, 400), colour_of("volume_s.bmp").GetValue());
    // Nothing is cleared between the draws, so the basic bar has to cover the highlighted one.
    slider.state = 0;
    slider.Draw(*engine_context().BMP);
    EXPECT_EQ(back_buffer_pixel(column_x, 400), colour_of("volume_b.bmp").GetValue());
    EXPECT_EQ(back_buffer_pixel(column_x + 90, 400), colour_of("volume_s.bmp").GetValue());
}

TEST_F(Items, AMissingHighlightedPictureDrawsNothingAndLogsEveryRedraw)
{
    MenuFolder folder({"new_h.bmp"});
    GAMEMENU::BUTTON button = new_button();
    // The size depends on the basic picture alone, so the item can still be hit while its
    // highlighted picture is missing.
    EXPECT_EQ(button.position, gfx::Rect(column_x, 200, 300, 60));
    button.state = 1;
    mark_back_buffer(column_x, 200, 300, 60);

    LogCapture log;
    button.Draw(*engine_context().BMP);
    button.Draw(*engine_context().BMP);
    // The log quotes the failing call as text, so the spelling here must match it letter for
    // letter.
    const std::string once = draw_failure("BMP->DrawImage(picture_highlited, position.X, position.Y)");
    EXPECT_EQ(without_times(log.text()), once + once);
    EXPECT_TRUE(marked(back_buffer_pixel(640, 230))) << "nothing drawn for the item";
    // A failed draw is reported but does not ask the program to quit.
    EXPECT_EQ(testing_support::quit_code(testing_support::drain_messages()), std::nullopt);

    button.state = 0;
    LogCapture quiet;
    button.Draw(*engine_context().BMP);
    EXPECT_EQ(quiet.text(), "");
    EXPECT_EQ(back_buffer_pixel(640, 230), colour_of("new_b.bmp").GetValue());
}

TEST_F(Items, AMissingKnobOrBarLogsItsOwnCall)
{
    MenuFolder folder({"volume_s.bmp", "volume_b.bmp"});
    GAMEMENU::SLIDER slider(column_x, 400, L"pictures/menu/volume_b.bmp", L"pictures/menu/volume_h.bmp",
                            L"pictures/menu/volume_s.bmp", GAMEMENU::VOLUME, 100);
    // Capturing starts after loading, and one Draw must give two reports: the bar's failure does
    // not keep the knob from being tried.
    LogCapture log;
    slider.Draw(*engine_context().BMP);
    // The bar first, then the knob.
    EXPECT_EQ(without_times(log.text()), draw_failure("BMP->DrawImage(picture_basic, position.X, position.Y)") +
                                             draw_failure("BMP->DrawImage(picture_slider, position.X, position.Y)"));
}

} // namespace
