// Which key asks what, and where a key takes the focus over a list and over points.
#include "platform/shell/input.h"
#include "scenes/key_focus.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyFocus, KeysAskForTheirMoves)
{
    // Shift turns Tab from next to previous, and A asks for the settings only with shift held. The
    // down arrow's row holds shift to show that the arrow keeps its move.
    const struct {
        shell::WPARAM key;
        bool shift;
        FocusKey asked;
    } cases[] = {
        {shell::VK_TAB, false, FocusKey::next},      {shell::VK_TAB, true, FocusKey::previous},
        {shell::VK_UP, false, FocusKey::up},         {shell::VK_DOWN, true, FocusKey::down},
        {shell::VK_LEFT, false, FocusKey::left},     {shell::VK_RIGHT, false, FocusKey::right},
        {shell::VK_RETURN, false, FocusKey::choose}, {shell::VK_SPACE, false, FocusKey::choose},
        {'C', false, FocusKey::alternate},           {'A', true, FocusKey::settings},
        {'A', false, FocusKey::none},                {shell::VK_GAMEPAD_Y, false, FocusKey::settings},
        {shell::VK_ESCAPE, false, FocusKey::none},   {'X', false, FocusKey::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(focus_key(c.key, c.shift), c.asked) << "key " << c.key << " shift " << c.shift;
    }
}

TEST(KeyFocus, StepsGoRoundTheList)
{
    // Items count from 1 and 0 means no focus, so a step forward from 0 lands on 1 and a step back
    // on the last. A current value outside the list, 9 of 5 or -2 of 5, starts the same way, and
    // an empty list gives 0.
    const struct {
        int current, count, step, next;
    } cases[] = {
        {0, 5, 1, 1}, {0, 5, -1, 5}, {1, 5, 1, 2}, {5, 5, 1, 1}, {1, 5, -1, 5}, {3, 5, -1, 2},
        {0, 0, 1, 0}, {1, 1, 1, 1},  {9, 5, 1, 1}, {-2, 5, -1, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step_focus(c.current, c.count, c.step), c.next) << c.current << " of " << c.count << " by " << c.step;
    }
}

// The demo's clearing: the lantern low on the left, the owl high on the right, the path low in
// the middle; an object with no point between them.
TEST(KeyFocus, ArrowsGoToTheNearestPointAhead)
{
    const std::vector<std::optional<FocusPoint>> points = {FocusPoint{240, 435}, FocusPoint{975, 250}, std::nullopt,
                                                           FocusPoint{640, 615}};
    // From -1, or from object 2 with no point, the first point takes the focus; with nothing ahead
    // it stays put. Plain distance does not decide alone: up from the path picks the owl, 365 up
    // and 335 aside, over the nearer lantern, 180 up and 400 aside.
    const struct {
        int from;
        FocusKey key;
        int to;
    } cases[] = {
        {-1, FocusKey::right, 0}, {2, FocusKey::up, 0},    {0, FocusKey::right, 3}, {0, FocusKey::up, 1},
        {0, FocusKey::down, 3},   {0, FocusKey::left, 0},  {1, FocusKey::down, 3},  {1, FocusKey::left, 3},
        {3, FocusKey::up, 1},     {3, FocusKey::left, 0},  {1, FocusKey::right, 1}, {3, FocusKey::down, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_in_direction(points, c.from, c.key), c.to) << "from " << c.from;
    }
    EXPECT_EQ(nearest_in_direction({std::nullopt}, -1, FocusKey::down), -1);
}

} // namespace
