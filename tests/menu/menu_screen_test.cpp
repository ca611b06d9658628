// The menu screen: the five items at their places over the stretched background, the screen
// showing the back buffer only through Display, highlighting on pointer moves, and pictures
// that are missing.
#include "diagnostics/log.h"
#include "menu_fixture.h"
#include "platform/shell/messages.h"

#include <gtest/gtest.h>

using namespace menu_test;
using testing_support::LogCapture;

namespace {

using MenuScreen = MenuTest;

// The colour the screen shows in the middle of an item's place.
std::uint32_t item_colour_on_screen(const Place& place)
{
    // Ten pixels in from the corner is enough to miss the slider's knob, which at value 100 starts
    // 180 pixels into the bar. A knob moved close to 0 would cover this point.
    return screen_pixel(column_x + 10, place.y + 10);
}

// Which items the screen shows highlighted, by name, in list order.
std::vector<std::string> highlighted_on_screen()
{
    std::vector<std::string> names;
    for (const Place& place : menu_places) {
        // An item counts as lit when the sampled pixel has exactly the colour of its _h picture,
        // so "new" is compared with new_h.bmp. Reading the screen rather than the item's state
        // also proves that the change was displayed.
        const gfx::Color lit = colour_of(std::string(place.name) + "_h.bmp");
        if (item_colour_on_screen(place) == lit.GetValue()) {
            names.push_back(place.name);
        }
    }
    return names;
}

// The same list taken from the items' own state, where 1 means highlighted. Names are looked up by
// index, so Items() must keep the order of menu_places; the constructor test checks that it does.
std::vector<std::string> highlighted_states(const GAMEMENU& menu)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < menu.Items().size(); ++i) {
        if (menu.Items()[i]->state == 1) {
            names.push_back(menu_places[i].name);
        }
    }
    return names;
}

TEST_F(MenuScreen, TheConstructorComposesAndShowsTheFiveItems)
{
    // The folder comes before the menu because the constructor already draws the pictures, and it
    // is destroyed after the menu.
    MenuFolder folder;
    LogCapture log;
    GAMEMENU menu(engine_context());
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(menu.IsVisible());
    // Fatal on a mismatch, since the loop and the slider check below index the items up to 4.
    ASSERT_EQ(menu.Items().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const Place& place = menu_places[i];
        const GAMEMENU::MENU_ITEM& item = *menu.Items()[i];
        const Picture& basic = picture(std::string(place.name) + "_b.bmp");
        SCOPED_TRACE(place.name);
        // The place's size is that of the item's basic picture, and hit testing depends on it.
        EXPECT_EQ(item.position, gfx::Rect(column_x, place.y, basic.width, basic.height));
        EXPECT_EQ(item.action, place.action);
        EXPECT_EQ(item.state, 0);
        EXPECT_EQ(item_colour_on_screen(place), basic.color.GetValue());
        if (place.action != GAMEMENU::VOLUME) {  // the knob covers the bar's right end
            // The bottom right pixel shows that the picture was drawn over its full size, not just
            // near the corner sampled above.
            EXPECT_EQ(screen_pixel(column_x + basic.width - 1, place.y + basic.height - 1), basic.color.GetValue());
        }
    }
    auto* slider = dynamic_cast<GAMEMENU::SLIDER*>(menu.Items()[3].get());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value, 100);
    for (int i : {0, 1, 2, 4}) {
        EXPECT_NE(dynamic_cast<GAMEMENU::BUTTON*>(menu.Items()[i].get()), nullptr) << i;
    }
    // At 100 the knob's right edge is on the bar's right edge.
    EXPECT_EQ(screen_pixel(column_x + 180, 400), colour_of("volume_s.bmp").GetValue());
    // The knob is 20 x 40: it starts at 490 + 180 = 670 and its last pixel is 689, 439, which is
    // also the bar's. One pixel to its left, at 669, the bar still shows.
    EXPECT_EQ(screen_pixel(column_x + 199, 439), colour_of("volume_s.bmp").GetValue());
    EXPECT_EQ(screen_pixel(column_x + 179, 400), colour_of("volume_b.bmp").GetValue());

    // The background covers the rest of the screen, stretched: its halves meet at x = 640.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{600, 719}, std::pair{100, 400}}) {
        // Stretched colours are compared with a tolerance of 16 instead of exactly. The sample
        // points avoid the item column and stay at least 40 pixels away from the seam at 640.
        EXPECT_LE(distance(screen_pixel(x, y), background_left), 16) << x << ", " << y;
    }
    for (auto [x, y] : {std::pair{1279, 719}, std::pair{680, 0}, std::pair{1000, 400}}) {
        EXPECT_LE(distance(screen_pixel(x, y), background_right), 16) << x << ", " << y;
    }
    EXPECT_NE(engine_context().cached_bitmap, nullptr);
}

TEST_F(MenuScreen, DisplayShowsTheBackBufferAsLastComposedAndOnlyRedrawRecomposes)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    // The mark is put into the back buffer behind the menu's back, so wherever it turns up or
    // disappears tells which step copied and which one composed.
    mark_back_buffer();
    EXPECT_FALSE(marked(screen_pixel(10, 10))) << "the screen shows only what Display put there";

    EXPECT_TRUE(menu.Display());
    EXPECT_TRUE(marked(screen_pixel(10, 10)));

    // Redraw paints over the mark in the back buffer while the screen keeps its old copy, until
    // the next Display brings the two together.
    EXPECT_TRUE(menu.Redraw());
    EXPECT_FALSE(marked(back_buffer_pixel(10, 10)));
    EXPECT_TRUE(marked(screen_pixel(10, 10))) << "Redraw does not display";
    EXPECT_TRUE(menu.Display());
    EXPECT_LE(distance(screen_pixel(10, 10), background_left), 16);
}

TEST_F(MenuScreen, ShowAndHideOnlySetTheFlag)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    // The constructor has already displayed the menu, so the screen is overwritten here; any
    // drawing by Hide or Show would replace this colour.
    shell::Screen::instance().fill(untouched);
    menu.Hide();
    EXPECT_FALSE(menu.IsVisible());
    menu.Show();
    EXPECT_TRUE(menu.IsVisible());
    EXPECT_EQ(screen_pixel(640, 360), untouched);
}

// One step of a walk: where the pointer goes and the names expected to be lit afterwards, in list
// order. An empty list means that nothing is highlighted.
struct MoveCase {
    const char* name;
    int x;
    int y;
    std::vector<std::string> lit;
};
std::ostream& operator<<(std::ostream& out, const MoveCase& c) { return out << c.name; }

// The parameter is a whole walk rather than a single move, so that all its steps act on one menu
// and each also checks that the item lit before has gone out.
class PointerMoves : public MenuTest, public ::testing::WithParamInterface<std::vector<MoveCase>> {};

// A walk of the pointer: after each move the item under it, and only that one, is highlighted,
// in its state and on the screen.
TEST_P(PointerMoves, HighlightTheItemUnderThePointerOnly)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    for (const MoveCase& move : GetParam()) {
        SCOPED_TRACE(move.name);
        menu.MouseMove(move.x, move.y);
        // State and screen are checked separately, because a state that changed without a
        // recomposition and a display would pass the first check alone.
        EXPECT_EQ(highlighted_states(menu), move.lit);
        EXPECT_EQ(highlighted_on_screen(), move.lit);
    }
}

// The points sit on the edges of the places, whose right and bottom ends are exclusive: exit spans
// x 490 to 789 and y 500 to 559, so 789, 559 hits and 790, 559 misses. The second walk ends
// outside the window straight after exit, which must put exit out.
INSTANTIATE_TEST_SUITE_P(
    Walks, PointerMoves,
    ::testing::Values(
        std::vector<MoveCase>{{"onto new game", 600, 230, {"new"}},
                              {"onto continue", 490, 100, {"continue"}},
                              {"onto exit's last pixel", 789, 559, {"exit"}},
                              {"off exit's right edge", 790, 559, {}},
                              {"onto the slider's bar", 689, 439, {"volume"}},
                              {"off the slider's bottom edge", 600, 440, {}},
                              {"onto full screen", 500, 300, {"fullscreen"}}},
        std::vector<MoveCase>{{"between two items", 600, 270, {}}, {"far off", 5, 5, {}}, {"onto exit", 600, 530, {"exit"}},
                              {"outside the window", -10, 4000, {}}}),
    [](const ::testing::TestParamInfo<std::vector<MoveCase>>& walk) { return "walk" + std::to_string(walk.index); });

TEST_F(MenuScreen, EveryMoveRecomposesAndRedisplaysOnce)
{
    // The missing highlighted picture serves as a counter: each composition with the item lit logs
    // exactly one failed draw.
    MenuFolder folder({"new_h.bmp"});
    GAMEMENU menu(engine_context());
    const std::string one_redraw = draw_failure("BMP->DrawImage(picture_highlited, position.X, position.Y)");

    // Over the item whose highlighted picture is missing, each move composes it once.
    for (int moves = 1; moves <= 3; ++moves) {
        LogCapture log;
        // The pointer goes to y 211, 212 and 213, all within the item's 200 to 259, so the
        // highlight stays the same and the menu is composed again regardless.
        menu.MouseMove(600, 210 + moves);
        EXPECT_EQ(without_times(log.text()), one_redraw) << "move " << moves;
    }
    // A move that changes nothing still recomposes and displays: the mark goes.
    mark_back_buffer();
    menu.Display();
    // Without the mark on the screen first, its absence after the move would prove nothing.
    ASSERT_TRUE(marked(screen_pixel(10, 10)));
    LogCapture log;
    menu.MouseMove(5, 5);
    // The pointer has left the item, so its basic picture is drawn, the missing one is not asked
    // for, and the log stays empty.
    EXPECT_EQ(log.text(), "");
    EXPECT_FALSE(marked(screen_pixel(10, 10)));
    EXPECT_EQ(item_colour_on_screen(menu_places[0]), colour_of("new_b.bmp").GetValue());
}

TEST_F(MenuScreen, WhileHighlightedWithNoPictureTheItemIsNotDrawn)
{
    MenuFolder folder({"new_h.bmp"});
    GAMEMENU menu(engine_context());
    menu.MouseMove(600, 230);
    EXPECT_EQ(menu.Items()[0]->state, 1);
    // There is no fall back to the basic picture: the background shows through. The sample is at x
    // = 500, in the left half.
    EXPECT_LE(distance(item_colour_on_screen(menu_places[0]), background_left), 16);
    menu.MouseMove(600, 330);
    EXPECT_EQ(item_colour_on_screen(menu_places[0]), colour_of("new_b.bmp").GetValue());
}

TEST_F(MenuScreen, RightClicksDoNothing)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    shell::Screen::instance().fill(untouched);
    LogCapture log;
    for (const Place& place : menu_places) {
        // The points are 5 pixels inside each item, exit and the slider included, so a right click
        // handled like a left one would post a quit or change the screen.
        menu.RightButtonDown(column_x + 5, place.y + 5);
    }
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(screen_pixel(640, 360), untouched);
    EXPECT_TRUE(menu.IsVisible());
    EXPECT_TRUE(testing_support::drain_messages().empty());
}

// Without any picture the menu still comes up: every draw is logged, nothing stops, and with
// every item 0 x 0 nothing can be highlighted or clicked.
TEST_F(MenuScreen, MissingPicturesAreLoggedAndTheMenuGoesOn)
{
    // The list names the picture files to leave out, here all of the items' pictures; false leaves
    // out the background as well.
    MenuFolder folder(
        {"new_b.bmp", "new_h.bmp", "new_a.bmp", "continue_b.bmp", "continue_h.bmp", "continue_a.bmp", "fullscreen_b.bmp",
         "fullscreen_h.bmp", "fullscreen_s.bmp", "volume_b.bmp", "volume_h.bmp", "volume_s.bmp", "exit_b.bmp",
         "exit_h.bmp", "exit_a.bmp"},
        false);
    LogCapture log;
    GAMEMENU menu(engine_context());
    const std::string basic = draw_failure("BMP->DrawImage(picture_basic, position.X, position.Y)");
    // One composition logs seven failures in drawing order: the background, the three buttons
    // above the slider, the slider's bar and then its knob, and last the exit button.
    const std::string composition =
        "   Function: \"BMP->DrawImage(background_picture, 0, 0, window_width, window_height)\" failed in time: T ms.\r\n"
        "   Gdiplus object status is: 2.\r\n" +
        basic + basic + basic + basic + draw_failure("BMP->DrawImage(picture_slider, position.X, position.Y)") + basic;
    EXPECT_EQ(without_times(log.text()), composition);
    EXPECT_TRUE(menu.IsVisible());
    EXPECT_EQ(testing_support::quit_code(testing_support::drain_messages()), std::nullopt);

    for (const auto& item : menu.Items()) {
        EXPECT_EQ(item->position.Width, 0);
        EXPECT_EQ(item->position.Height, 0);
        // With no width and no height even the item's own top left corner lies outside it.
        EXPECT_FALSE(item->Hits(item->position.X, item->position.Y));
    }
    LogCapture moved;
    menu.MouseMove(column_x, 200);
    EXPECT_EQ(highlighted_states(menu), std::vector<std::string>{});
    EXPECT_EQ(without_times(moved.text()), composition) << "every recomposition logs again";
    menu.LeftButtonDown(column_x, 500);
    EXPECT_TRUE(testing_support::drain_messages().empty()) << "the exit item cannot be hit";
}

TEST_F(MenuScreen, AMissingBackgroundLeavesTheBackBufferUnderTheItems)
{
    MenuFolder folder({}, false);
    // Marked before the menu exists, so the constructor's own composition is what runs over the
    // mark. It does not clear the buffer first, and the mark reaches the screen.
    mark_back_buffer();
    LogCapture log;
    GAMEMENU menu(engine_context());
    EXPECT_EQ(without_times(log.text()),
              "   Function: \"BMP->DrawImage(background_picture, 0, 0, window_width, window_height)\" failed in time: T "
              "ms.\r\n   Gdiplus object status is: 2.\r\n");
    EXPECT_TRUE(marked(screen_pixel(10, 10)));
    EXPECT_EQ(item_colour_on_screen(menu_places[4]), colour_of("exit_b.bmp").GetValue());
}

} // namespace
