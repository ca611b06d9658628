// The interactive scene towards the player: labels while the pointer rests on an object,
// captions pinned by a right click, sounds, state changes and the end of the scene on a left
// click.
#include "scenes/interactive.h"

#include "diagnostics/log.h"

#include <algorithm>
#include <cmath>

std::int32_t INTERACTIVE::MouseMove(int x, int y)
{
    const gfx::PointF point = OverlayPoint(x, y);
    const std::int32_t under = ObjectAt(point);
    if (under != 0 && under != hovered) {
        hovered = under;
        caption_pinned = false;
        overlay_graphics->Clear(colours::black);
        DrawCaption(point, objects[static_cast<std::size_t>(under - 1)].name);
        PushOverlay();
        Speak(objects[static_cast<std::size_t>(under - 1)].name);
    } else if (hovered != 0 && under == 0 && !caption_pinned) {
        overlay_graphics->Clear(colours::black);
        hovered = 0;
        PushOverlay();
    }
    // Otherwise the label stays where it was first drawn, and a pinned caption stays.
    return 0;
}

std::int32_t INTERACTIVE::RightButtonDown(int x, int y)
{
    const gfx::PointF point = OverlayPoint(x, y);
    const std::int32_t under = ObjectAt(point);
    if (under == 0) {
        PushOverlay();
        return last_result;
    }
    const OBJECT& object = objects[static_cast<std::size_t>(under - 1)];
    if (object.caption_sound != no_caption_sound) {
        PlaySound(object.caption_sound);
    }
    caption_pinned = true;
    overlay_graphics->Clear(colours::black);
    DrawCaption(point, object.caption);
    PushOverlay();
    Speak(object.caption);
    return last_result;
}

std::int32_t INTERACTIVE::LeftButtonDown(int x, int y)
{
    // The scene has ended already: a second click before the window has taken the first
    // SCENE_FINISHED must not apply the changes again.
    if (HasFinished()) {
        return last_result;
    }
    const std::int32_t under = ObjectAt(OverlayPoint(x, y));
    if (under == 0) {
        return last_result;
    }
    const OBJECT& object = objects[static_cast<std::size_t>(under - 1)];
    if (object.sound_source != no_sound) {
        PlaySound(object.sound_source);
    }
    if (!object.changes.empty()) {
        game_states->ApplyChanges(object.changes);
    }
    if (object.finish_scene) {
        PostFinished();
    }
    return last_result;
}

std::int32_t INTERACTIVE::Poll() { return RewindAtEnd(); }

void INTERACTIVE::DrawCaption(const gfx::PointF& point, const std::wstring& text)
{
    // Measured at the origin (in the regular style at 100 %), drawn in bold at its place.
    // A larger text size still fits between the margins the rules below leave.
    LayOutFitting(text, static_cast<float>(film_width) / 1.1f);
    const std::int32_t width = text_bounds.Width;
    const std::int32_t height = text_bounds.Height;

    // Centred on the point a quarter of the font size below the pointer, then kept inside the
    // film's edges; a later rule overrides an earlier one.
    float x = point.X - static_cast<float>(width / 2);
    float y = point.Y - static_cast<float>(height / 2) + text_em / 4.0f;
    if (x < 0.0f) {
        x = static_cast<float>(film_rect.left + 0.05 * width);
    }
    if (static_cast<float>(film_rect.right) < x + static_cast<float>(width)) {
        x = static_cast<float>(film_rect.right - 1.05 * width);
    }
    if (y < 0.0f) {
        y = static_cast<float>(film_rect.top);
    }
    if (static_cast<float>(film_rect.bottom) < y + static_cast<float>(height)) {
        y = static_cast<float>(film_rect.bottom - height);
    }

    check_status("GraphicPath.Reset()", text_path.Reset(), false);
    LayOutText(text, gfx::FontStyleBold, x, y);
    DrawTextBox();
    DrawText(fext_filler.get());
}

const std::vector<std::optional<FocusPoint>>& INTERACTIVE::FocusPoints()
{
    if (focus_points_found) {
        return focus_points;
    }
    focus_points_found = true;
    focus_points.clear();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const gfx::Rect& box = objects[i].bounds;
        // Whole overlay pixels, so the point is a whole window pixel too; inside the film when
        // the polygon reaches into it.
        int left = box.X, top = box.Y, right = box.X + box.Width, bottom = box.Y + box.Height;
        if (left < film_width && top < film_height && right > 0 && bottom > 0) {
            left = std::max(left, 0), top = std::max(top, 0);
            right = std::min(right, film_width), bottom = std::min(bottom, film_height);
        }
        const float centre_x = static_cast<float>(left + right) / 2.0f;
        const float centre_y = static_cast<float>(top + bottom) / 2.0f;
        const auto target = static_cast<std::int32_t>(i + 1);
        // The centre when it hits; else, of a grid over the box, the point nearest the centre
        // that hits this object and none before it.
        std::optional<FocusPoint> found;
        const FocusPoint centre{std::floor(centre_x), std::floor(centre_y)};
        if (ObjectAt(gfx::PointF(centre.x, centre.y)) == target) {
            found = centre;
        } else {
            constexpr int steps = 32;
            float best = 0.0f;
            for (int row = 0; row <= steps; ++row) {
                for (int column = 0; column <= steps; ++column) {
                    const FocusPoint point{std::floor(static_cast<float>(left + (right - left) * column / steps)),
                                           std::floor(static_cast<float>(top + (bottom - top) * row / steps))};
                    if (ObjectAt(gfx::PointF(point.x, point.y)) != target) {
                        continue;
                    }
                    const float distance = std::hypot(point.x - centre_x, point.y - centre_y);
                    if (!found || distance < best) {
                        found = point;
                        best = distance;
                    }
                }
            }
        }
        focus_points.push_back(found);
    }
    return focus_points;
}

std::int32_t INTERACTIVE::KeyDown(FocusKey key)
{
    const auto& points = FocusPoints();
    const int count = static_cast<int>(points.size());
    std::int32_t focus = hovered;
    switch (key) {
    case FocusKey::next:
    case FocusKey::previous: {
        // Past the objects that nothing of can be hit.
        const int step = key == FocusKey::next ? 1 : -1;
        int next = focus;
        for (int tries = 0; tries < count; ++tries) {
            next = step_focus(next, count, step);
            if (points[static_cast<std::size_t>(next - 1)]) {
                focus = next;
                break;
            }
        }
        break;
    }
    case FocusKey::left:
    case FocusKey::right:
    case FocusKey::up:
    case FocusKey::down:
        focus = nearest_in_direction(points, focus - 1, key) + 1;
        break;
    case FocusKey::choose:
    case FocusKey::alternate:
        if (focus != 0 && points[static_cast<std::size_t>(focus - 1)]) {
            const FocusPoint point = *points[static_cast<std::size_t>(focus - 1)];
            const int x = static_cast<int>(point.x) + film_rect.left;
            const int y = static_cast<int>(point.y) + film_rect.top;
            return key == FocusKey::choose ? LeftButtonDown(x, y) : RightButtonDown(x, y);
        }
        return last_result;
    default:
        return last_result;
    }
    if (focus != 0 && points[static_cast<std::size_t>(focus - 1)]) {
        // The pointer's own step, as if it had come to rest there.
        const FocusPoint point = *points[static_cast<std::size_t>(focus - 1)];
        return MouseMove(static_cast<int>(point.x) + film_rect.left, static_cast<int>(point.y) + film_rect.top);
    }
    return last_result;
}
