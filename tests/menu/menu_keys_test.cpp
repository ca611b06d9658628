// The menu from the keys: the highlight walks the column from the top as the hover shows it,
// going on from whatever the pointer lit; Return does the lit item's click; Left and Right
// move the volume by 10.
#include "diagnostics/log.h"
#include "menu_fixture.h"

#include <gtest/gtest.h>

using namespace menu_test;
using testing_support::LogCapture;

namespace {

// Reads one pixel, 10 right and 10 down, inside each place and compares it with the colour of that
// item's _h picture. Names found are joined with spaces, so nothing lit gives an empty string and
// two lit items give both names, which fails a check for one.
std::string lit_on_screen()
{
    std::string names;
    for (const Place& place : menu_places) {
        if (screen_pixel(column_x + 10, place.y + 10) == colour_of(std::string(place.name) + "_h.bmp").GetValue()) {
            names.append(names.empty() ? "" : " ").append(place.name);
        }
    }
    return names;
}

// Takes the same answer from the items' state instead of the pixels. Item i is named by
// menu_places[i], so the menu's items must stand in the order of that table.
std::string lit_states(const GAMEMENU& menu)
{
    std::string names;
    for (std::size_t i = 0; i < menu.Items().size(); ++i) {
        if (menu.Items()[i]->state == 1) {
            names.append(names.empty() ? "" : " ").append(menu_places[i].name);
        }
    }
    return names;
}

struct KeyWalk {
    const char* name;
    int pointer_y;  // where the pointer rests first; 0 for nowhere on the menu
    std::vector<FocusKey> keys;
    const char* lit;
};
std::ostream& operator<<(std::ostream& out, const KeyWalk& walk) { return out << walk.name; }

class MenuKeys : public MenuTest, public ::testing::WithParamInterface<KeyWalk> {};

TEST_P(MenuKeys, MoveTheHighlightDownTheColumn)
{
    const KeyWalk& walk = GetParam();
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    // With 0 no MouseMove is sent at all, so the first key meets a menu where the pointer has lit
    // nothing.
    if (walk.pointer_y != 0) {
        menu.MouseMove(600, walk.pointer_y);
    }
    for (FocusKey key : walk.keys) {
        menu.KeyDown(key);
    }
    EXPECT_EQ(lit_states(menu), walk.lit);
    EXPECT_EQ(lit_on_screen(), walk.lit) << "shown as the hover shows it";
}

using K = FocusKey;
// The column runs continue, new, fullscreen, volume, exit. A pointer at 230 lights new, so down
// gives fullscreen; at 280 it lights nothing, so down starts at continue. The generated names use
// the index because GoogleTest takes no spaces in a test name.
INSTANTIATE_TEST_SUITE_P(
    Walks, MenuKeys,
    ::testing::Values(KeyWalk{"down from none is the top", 0, {K::down}, "continue"},
                      KeyWalk{"up from none is the bottom", 0, {K::up}, "exit"},
                      KeyWalk{"down twice", 0, {K::down, K::down}, "new"},
                      KeyWalk{"tab is down", 0, {K::next, K::next, K::next}, "fullscreen"},
                      KeyWalk{"shift tab is up", 0, {K::previous, K::previous}, "volume"},
                      KeyWalk{"down round the bottom", 0, {K::up, K::down}, "continue"},
                      KeyWalk{"up round the top", 0, {K::down, K::up}, "exit"},
                      KeyWalk{"on from the pointer's item", 230, {K::down}, "fullscreen"},
                      KeyWalk{"up from the pointer's slider", 420, {K::up}, "fullscreen"},
                      KeyWalk{"the pointer off the items", 280, {K::down}, "continue"},
                      KeyWalk{"keys that do not move", 230, {K::alternate, K::none}, "new"}),
    [](const ::testing::TestParamInfo<KeyWalk>& walk) { return "walk" + std::to_string(walk.index); });

TEST_F(MenuTest, KeysPassTheItemsThePointerCannotReach)
{
    MenuFolder folder({"continue_b.bmp", "fullscreen_b.bmp"});
    GAMEMENU menu(engine_context());
    menu.KeyDown(FocusKey::down);
    EXPECT_EQ(lit_states(menu), "new");
    menu.KeyDown(FocusKey::down);
    EXPECT_EQ(lit_states(menu), "volume");
    // Back from volume the first step passes fullscreen to new, and the second passes continue and
    // goes round to exit.
    menu.KeyDown(FocusKey::previous);
    menu.KeyDown(FocusKey::previous);
    EXPECT_EQ(lit_states(menu), "exit");
}

TEST_F(MenuTest, ThePointerTakesTheFocusBackFromTheKeys)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    menu.KeyDown(FocusKey::down);
    menu.MouseMove(600, 530);
    EXPECT_EQ(lit_states(menu), "exit");
    // Up from exit is volume. Had the keys kept their own place at continue, up would have gone
    // round to exit again.
    menu.KeyDown(FocusKey::up);
    EXPECT_EQ(lit_states(menu), "volume");
    EXPECT_EQ(lit_on_screen(), "volume");
}

TEST_F(MenuTest, LeftAndRightMoveTheVolumeByTenWithinItsRange)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    auto& slider = dynamic_cast<GAMEMENU::SLIDER&>(*menu.Items()[3]);
    LogCapture log;
    menu.KeyDown(FocusKey::right);
    EXPECT_EQ(slider.value, 100) << "it starts at the top";
    const std::vector<std::pair<FocusKey, int>> steps = {{FocusKey::left, 90}, {FocusKey::left, 80}};
    for (const auto& [key, value] : steps) {
        menu.KeyDown(key);
        EXPECT_EQ(slider.value, value);
    }
    // From 80, twelve steps of 10 would reach -40 without a lower limit. The single step right
    // afterwards must give 10, so the steps past 0 may not be remembered.
    for (int i = 0; i < 12; ++i) {
        menu.KeyDown(FocusKey::left);
    }
    EXPECT_EQ(slider.value, 0);
    menu.KeyDown(FocusKey::right);
    EXPECT_EQ(slider.value, 10);
    // The knob is drawn where a click giving 10 puts it (bar 200, knob 20).
    EXPECT_EQ(screen_pixel(column_x + 18, 400), colour_of("volume_s.bmp").GetValue());
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(lit_states(menu), "") << "the volume keys do not move the highlight";
}

TEST_F(MenuTest, ReturnDoesTheLitItemsClick)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    menu.KeyDown(FocusKey::choose);  // nothing lit: nothing happens
    EXPECT_TRUE(testing_support::drain_messages().empty());

    menu.KeyDown(FocusKey::down);
    menu.KeyDown(FocusKey::down);
    menu.KeyDown(FocusKey::down);
    menu.KeyDown(FocusKey::down);
    // Four downs from nothing lit end on volume. The walk stops here if they do not, since Return
    // on another item would do that item's action.
    ASSERT_EQ(lit_states(menu), "volume");
    auto& slider = dynamic_cast<GAMEMENU::SLIDER&>(*menu.Items()[3]);
    menu.KeyDown(FocusKey::choose);
    EXPECT_EQ(slider.value, 100) << "Return on the slider is no click at its left edge";

    menu.KeyDown(FocusKey::down);
    LogCapture log;
    menu.KeyDown(FocusKey::choose);
    EXPECT_NE(log.text().find("Game exited."), std::string::npos);
    EXPECT_EQ(testing_support::quit_code(testing_support::drain_messages()), 0);
}

} // namespace
