#include "scenes/video.h"

#include "diagnostics/log.h"
#include "platform/shell/cursor.h"
#include "scenes/scene_readers.h"

#include <algorithm>

namespace {

void hide_pointer()
{
    // ShowCursor keeps a count of shows against hides, so one call may not be enough: from a count
    // of 1 the results are 0, then -1, where the loop stops. Looping to the sign change means
    // hides and shows need not be paired.
    while (shell::ShowCursor(false) >= 0) {
    }
}

void show_pointer()
{
    while (shell::ShowCursor(true) < 0) {
    }
}

// The smallest rectangle holding both; either may be empty.
gfx::Rect box_around(const gfx::Rect& area, const gfx::Rect& box)
{
    if (area.Width <= 0 || area.Height <= 0) {
        return box;
    }
    if (box.Width <= 0 || box.Height <= 0) {
        return area;
    }
    const int l = std::min(area.X, box.X);
    const int t = std::min(area.Y, box.Y);
    const int r = std::max(area.X + area.Width, box.X + box.Width);
    const int b = std::max(area.Y + area.Height, box.Y + box.Height);
    return gfx::Rect{l, t, r - l, b - t};
}

} // namespace

VIDEO::VIDEO(const CMarkup& scene_script, STATE_HOLDER* states, const SceneWindow& window)
    : SCENE(scene_script, states, window)
{
    if (ready && ReadSubtitles() && VIDEO::Play() == 0) {
        PostCreated();
    }
}

VIDEO::~VIDEO()
{
    // Also runs when the constructor hid the pointer but playback failed to start.
    show_pointer();
    subtitles.clear();
}

bool VIDEO::ReadSubtitles()
{
    std::vector<SUBTITLE_RECORD> read;
    // Subtitles read before a failure are kept; the false result is what stops the constructor
    // from playing.
    const bool complete = ReadSubtitleList(script, read);
    for (SUBTITLE_RECORD& record : read) {
        subtitles.push_back(SUBTITLE{std::move(record.text), record.start, record.end});
    }
    return complete;
}

std::int32_t VIDEO::Play()
{
    hide_pointer();
    return SCENE::Play();
}

std::int32_t VIDEO::Pause()
{
    show_pointer();
    return SCENE::Pause();
}

std::int32_t VIDEO::LeftButtonDown(int, int) { return 0; }
std::int32_t VIDEO::MouseMove(int, int) { return 0; }

std::int32_t VIDEO::RightButtonDown(int, int)
{
    if (graph_built) {
        last_result = graph->Stop();
        check_hresult("After-end-of-loop IMediaControl.Stop", last_result, false);
    }
    PostFinished();
    return 0;
}

std::int32_t VIDEO::KeyDown(FocusKey key)
{
    if (key == FocusKey::choose || key == FocusKey::alternate) {
        return RightButtonDown(0, 0);
    }
    return 0;
}

std::int32_t VIDEO::Poll()
{
    // The subtitle follows the positions read at the previous tick.
    UpdateSubtitle();
    if (!graph_built) {
        return last_result;
    }
    last_result = graph->GetPositions(&position, &stop_position);
    check_hresult("IMediaEvent.GetPositions", last_result, false);
    if (position >= stop_position) {
        graph->Stop();
        PostFinished();
    }
    return last_result;
}

bool VIDEO::UpdateSubtitle()
{
    std::int32_t previous = current_subtitle;
    current_subtitle = -1;
    // Both ends are inclusive and the last match wins: with spans 0 to 100 and 100 to 200,
    // position 100 shows the second.
    for (std::size_t i = 0; i < subtitles.size(); ++i) {
        if (subtitles[i].start <= position && subtitles[i].end >= position) {
            current_subtitle = static_cast<std::int32_t>(i);
        }
    }
    if (current_subtitle != previous) {
        gfx::Rect changed{0, 0, 0, 0};
        DrawSubtitle(current_subtitle, changed);
        PushOverlay(&changed);
    }
    return true;
}

bool VIDEO::DrawSubtitle(std::int32_t index, gfx::Rect& changed)
{
    if (!overlay_built || !text_tools_built) {
        return true;
    }
    // The rest of the overlay is still black: only the last subtitle's part is cleared.
    changed = subtitle_area;
    if (subtitle_area.Width > 0 && subtitle_area.Height > 0) {
        check_status("Graphic.Clear()", overlay_graphics->Clear(colours::black, subtitle_area), false);
    }
    subtitle_area = gfx::Rect{0, 0, 0, 0};
    if (index == -1) {
        return true;
    }
    const std::wstring& text = subtitles[static_cast<std::size_t>(index)].text;
    // Measured in the regular style at 100 %, drawn in bold: the left edge stays where regular
    // text would start. A larger text size keeps the text inside the film, half an em from
    // each side.
    LayOutFitting(text, static_cast<float>(film_width) - ChosenEmSize());
    float x = static_cast<float>((film_rect.right - text_bounds.Width) / 2.0);
    float y = static_cast<float>(film_rect.bottom - 5.0 * base_em_size);
    if (text_em > base_em_size) {
        // Its foot where the 100 % text's stands, yet never below the film's.
        y = std::min(static_cast<float>(film_rect.bottom - 4.0 * base_em_size) - text_em,
                     static_cast<float>(film_rect.bottom - text_bounds.Height) - text_em / 2.0f);
    }
    check_status("GraphicPath.Reset()", text_path.Reset(), false);
    LayOutText(text, gfx::FontStyleBold, x, y);
    // The outlined text's bounds, widened for the anti-aliased edge, clipped to the overlay.
    gfx::Rect drawn{0, 0, 0, 0};
    check_status("GraphicPath.GetBounds()", text_path.GetBounds(&drawn, nullptr, fext_outline.get()), false);
    const int left = std::max(drawn.X - 2, 0);
    const int top = std::max(drawn.Y - 2, 0);
    const int right = std::min(drawn.X + drawn.Width + 2, film_width);
    const int bottom = std::min(drawn.Y + drawn.Height + 2, film_height);
    if (left < right && top < bottom) {
        subtitle_area = gfx::Rect{left, top, right - left, bottom - top};
    }
    subtitle_area = box_around(subtitle_area, DrawTextBox());
    DrawText(fext_filler.get());
    changed = box_around(changed, subtitle_area);
    return true;
}
