/*
 * Turns key presses into focus commands and works out where those commands move the focus. The
 * functions keep no state: the caller holds the focus, passes it in and stores what comes back.
 * List stepping uses 1-based positions with 0 for none, while the search among points uses 0-based
 * indexes with -1 for none, so a caller that uses both, as INTERACTIVE::KeyDown does, has to shift
 * by one between them.
 */
#include "scenes/key_focus.h"

#include <cmath>
#include <limits>

FocusKey focus_key(shell::WPARAM key, bool shift)
{
    switch (key) {
    case shell::VK_TAB:
        return shift ? FocusKey::previous : FocusKey::next;
    case shell::VK_UP:
        return FocusKey::up;
    case shell::VK_DOWN:
        return FocusKey::down;
    case shell::VK_LEFT:
        return FocusKey::left;
    case shell::VK_RIGHT:
        return FocusKey::right;
    case shell::VK_RETURN:
    case shell::VK_SPACE:
        return FocusKey::choose;
    case 'C':
        return FocusKey::alternate;
    case 'A':
        return shift ? FocusKey::settings : FocusKey::none;
    case shell::VK_GAMEPAD_Y:
        return FocusKey::settings;
    default:
        return FocusKey::none;
    }
}

int step_focus(int current, int count, int step)
{
    if (count <= 0) {
        return 0;
    }
    if (current < 1 || current > count) {
        return step > 0 ? 1 : count;
    }
    // Adding count before the last remainder keeps a backward step from going negative: with count
    // 5, current 1 and step -1, 0 - 1 + 5 is 4, which gives position 5.
    return (current - 1 + step % count + count) % count + 1;
}

int nearest_in_direction(const std::vector<std::optional<FocusPoint>>& points, int from, FocusKey direction)
{
    const int count = static_cast<int>(points.size());
    if (from < 0 || from >= count || !points[static_cast<std::size_t>(from)]) {
        for (int i = 0; i < count; ++i) {
            if (points[static_cast<std::size_t>(i)]) {
                return i;
            }
        }
        return -1;
    }
    const FocusPoint origin = *points[static_cast<std::size_t>(from)];
    int best = -1;
    float best_distance = std::numeric_limits<float>::max();
    for (int i = 0; i < count; ++i) {
        const auto& point = points[static_cast<std::size_t>(i)];
        if (i == from || !point) {
            continue;
        }
        const float dx = point->x - origin.x;
        const float dy = point->y - origin.y;
        float ahead = 0.0f;
        float aside = 0.0f;
        switch (direction) {
        case FocusKey::left:
            ahead = -dx, aside = dy;
            break;
        case FocusKey::right:
            ahead = dx, aside = dy;
            break;
        case FocusKey::up:
            ahead = -dy, aside = dx;
            break;
        case FocusKey::down:
            ahead = dy, aside = dx;
            break;
        default:
            return from;
        }
        // Also drops points level with the origin or on top of it.
        if (ahead <= 0.0f) {
            continue;
        }
        // A point 30 ahead and 40 aside scores hypot(30, 80), about 85, and loses to one 80
        // straight ahead. Equal scores keep the lower index.
        const float distance = std::hypot(ahead, 2.0f * aside);
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best < 0 ? from : best;
}
