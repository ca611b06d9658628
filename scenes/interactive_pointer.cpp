// The interactive scene towards the player: labels while the pointer rests on an object,
// captions pinned by a right click, sounds, state changes and the end of the scene on a left
// click.
#include "scenes/interactive.h"

#include "diagnostics/log.h"

namespace {

constexpr float caption_em_size = 24.0f;

} // namespace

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
    // Measured in the regular style at the origin, drawn in bold at its place.
    LayOutText(text, gfx::FontStyleRegular, 0.0f, 0.0f);
    MeasureText();
    const std::int32_t width = text_bounds.Width;
    const std::int32_t height = text_bounds.Height;

    // Centred on the point a quarter of the font size below the pointer, then kept inside the
    // film's edges; a later rule overrides an earlier one.
    float x = point.X - static_cast<float>(width / 2);
    float y = point.Y - static_cast<float>(height / 2) + caption_em_size / 4.0f;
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
    DrawText(fext_filler.get());
}
