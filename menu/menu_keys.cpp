// The menu from the keyboard or the gamepad: the highlight the pointer's hover shows, moved
// down and up the column, and the click's action performed on the highlighted item.
#include "menu/game_menu.h"

#include "diagnostics/log.h"

#include <algorithm>

namespace {

constexpr int volume_step = 10;

} // namespace

void GAMEMENU::KeyDown(FocusKey key)
{
    // The column from the top (the list's order is that of drawing and hit tests), without
    // the items whose picture is missing, which the pointer cannot reach either.
    std::vector<MENU_ITEM*> column;
    for (const auto& item : items) {
        if (item->position.Width > 0 && item->position.Height > 0) {
            column.push_back(item.get());
        }
    }
    std::stable_sort(column.begin(), column.end(),
                     [](const MENU_ITEM* a, const MENU_ITEM* b) { return a->position.Y < b->position.Y; });
    const auto lit = std::find_if(column.begin(), column.end(), [](const MENU_ITEM* item) { return item->state == 1; });
    const int focus = lit == column.end() ? 0 : static_cast<int>(lit - column.begin()) + 1;
    const int count = static_cast<int>(column.size());

    int step = 0;
    switch (key) {
    case FocusKey::down:
    case FocusKey::next:
        step = 1;
        break;
    case FocusKey::up:
    case FocusKey::previous:
        step = -1;
        break;
    case FocusKey::choose:
        // A click on the slider sets the volume where it lands; from the keys that is Left and Right.
        if (focus != 0 && column[static_cast<std::size_t>(focus - 1)]->action != VOLUME) {
            Perform(*column[static_cast<std::size_t>(focus - 1)], 0);
        }
        return;
    case FocusKey::left:
    case FocusKey::right:
        for (const auto& item : items) {
            if (auto* slider = dynamic_cast<SLIDER*>(item.get())) {
                const int moved = slider->value + (key == FocusKey::right ? volume_step : -volume_step);
                slider->value = ApplyVolume(std::clamp(moved, 0, 100));
                SpeakItem(*slider);
                check_ok("KeyDown Redraw call.", Redraw(), false);
                check_ok("KeyDown Display call.", Display(), false);
                break;
            }
        }
        return;
    default:
        return;
    }
    const int next = step_focus(focus, count, step);
    for (int i = 0; i < count; ++i) {
        column[static_cast<std::size_t>(i)]->state = i + 1 == next ? 1 : 0;
    }
    // Read as the pointer's hover reads it: once as the highlight comes to an item.
    if (next != 0 && column[static_cast<std::size_t>(next - 1)]->action != spoken_action) {
        spoken_action = column[static_cast<std::size_t>(next - 1)]->action;
        SpeakItem(*column[static_cast<std::size_t>(next - 1)]);
    }
    check_ok("KeyDown Redraw call.", Redraw(), false);
    check_ok("KeyDown Display call.", Display(), false);
}
