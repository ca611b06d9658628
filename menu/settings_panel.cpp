// The settings panel's rows, keys, pointer and drawing.
#include "menu/settings_panel.h"

#include "diagnostics/log.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/screen.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Centred on the engine's 1280 x 720 screen.
constexpr int box_width = 640;
constexpr int box_height = 440;
constexpr int box_x = (shell::screen_width - box_width) / 2;
constexpr int box_y = (shell::screen_height - box_height) / 2;
// 230 with the box centred at y 140; the 90 pixels above the rows hold the title.
constexpr int row_top = box_y + 90;
constexpr int row_height = 56;
constexpr int row_margin = 24;

constexpr float title_em = 36.0f;
constexpr float row_em = 26.0f;
constexpr float notice_em = 20.0f;

// Alpha comes first: at 200 of 255 the picture underneath shows through, which is why Draw
// restores that picture before each fill.
const gfx::Color box_colour(200, 12, 12, 20);
const gfx::Color focus_colour(255, 70, 90, 150);
const gfx::Color text_colour(255, 240, 240, 240);

// The row steps through the sizes in this order. ChangeValue uses a literal count of 3 for this
// list and for the boxes below, so a new entry needs that count changed too.
constexpr int text_sizes[] = {100, 150, 200};
constexpr settings::SubtitleBox boxes[] = {settings::SubtitleBox::none, settings::SubtitleBox::translucent,
                                           settings::SubtitleBox::opaque};

// One step round a list of `count`, from `index`.
int step_round(int index, int count, int step) { return ((index + step) % count + count) % count; }

std::wstring widened(const std::string& text)
{
    // The rows' texts are ASCII.
    return std::wstring(text.begin(), text.end());
}

// The text is filled as an outline path, with x and y the top left corner of its layout, not its
// baseline.
void draw_text(gfx::Graphics& screen, const std::string& text, float em, int x, int y)
{
    const gfx::FontFamily family(L"Times New Roman");
    gfx::GraphicsPath path;
    const std::wstring wide = widened(text);
    check_status("Panel GraphicsPath.AddString()",
                 path.AddString(wide.c_str(), -1, &family, gfx::FontStyleRegular, em,
                                gfx::PointF{static_cast<float>(x), static_cast<float>(y)}, nullptr),
                 false);
    const gfx::SolidBrush brush(text_colour);
    check_status("Panel Graphics.FillPath()", screen.FillPath(&brush, &path), false);
}

// Measures the same kind of path that draw_text fills. Font family and style must stay equal in
// both, or lines would be broken for widths other than those drawn.
float text_width(const std::string& text, float em)
{
    const gfx::FontFamily family(L"Times New Roman");
    gfx::GraphicsPath path;
    const std::wstring wide = widened(text);
    path.AddString(wide.c_str(), -1, &family, gfx::FontStyleRegular, em, gfx::PointF{0, 0}, nullptr);
    gfx::RectF bounds;
    path.GetBounds(&bounds);
    return bounds.Width;
}

// The notice may carry the speech service's own error (a socket path and all), wider than the
// box: it is broken at spaces, or inside a word wider than a line, into at most `most` lines.
// Empty when it does not fit at this size.
std::vector<std::string> broken_into_lines(const std::string& text, float em, float width, std::size_t most)
{
    // Starting with one empty line keeps lines.back() valid, and lets an empty result mean only
    // that the text does not fit.
    std::vector<std::string> lines(1);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        std::string word = text.substr(at, end - at);
        // Steps over the space just found. Of several spaces in a row, the extra ones give empty
        // words that the inner loop skips, so "a  b" comes out as "a b".
        at = end == text.size() ? end : end + 1;
        while (!word.empty()) {
            const std::string joined = lines.back().empty() ? word : lines.back() + " " + word;
            if (text_width(joined, em) <= width) {
                lines.back() = joined;
                word.clear();
                break;
            }
            // The word stays as it is and is tried again on the fresh line; only a word that fails
            // on an empty line gets split.
            if (!lines.back().empty()) {
                lines.emplace_back();
            } else {
                // A word wider than a whole line: as much of it as fits, the rest on the next.
                std::size_t fits = word.size() - 1;
                // Stops at one character, so each split of a longer word takes something off it
                // and the loop moves on.
                while (fits > 1 && text_width(word.substr(0, fits), em) > width) {
                    --fits;
                }
                lines.back() = word.substr(0, fits);
                word.erase(0, fits);
                lines.emplace_back();
            }
            // Gives up as soon as one line too many is opened, which also ends the loop for a
            // character wider than the line.
            if (lines.size() > most) {
                return {};
            }
        }
    }
    return lines;
}

constexpr int notice_last_line_y = box_y + box_height - 44;
// Distance between line tops: 25 pixels at size 20, 15 at size 12.
float notice_step(float em) { return em * 1.25f; }

// Under the rows, its last line where a one-line notice stands; smaller until it fits, and at
// the smallest size cut short rather than drawn outside the box.
void lay_out_notice(const std::string& notice, std::vector<std::string>& lines, float& em)
{
    constexpr float smallest_em = 12.0f;
    constexpr int room_top = row_top + SettingsPanel::row_count * row_height + 2;
    constexpr float width = box_width - 2 * row_margin;
    for (em = notice_em;; em -= 1.0f) {
        // The last line is always allowed, and each further line needs a full step above it. With
        // five rows the room runs from 512 to 536: at size 20 that gives 1 + 24 / 25, cut to 1
        // line, and at size 19 it gives 1 + 24 / 23.75, cut to 2.
        const auto most = static_cast<std::size_t>(1 + (notice_last_line_y - room_top) / notice_step(em));
        lines = broken_into_lines(notice, em, width, most);
        if (lines.empty() && em > smallest_em) {
            continue;
        }
        // The longest beginning that fits with its ellipsis, found by halving.
        std::size_t fits = 0;
        // The whole notice has already failed here, so it is the upper bound. The search keeps
        // fits as a length that fits and too_long as one that doesn't, until they are neighbours;
        // a notice that fitted skips the loop.
        std::size_t too_long = notice.size();
        while (lines.empty() && too_long - fits > 1) {
            const std::size_t middle = (fits + too_long) / 2;
            (broken_into_lines(notice.substr(0, middle) + "...", em, width, most).empty() ? too_long : fits) = middle;
        }
        // The search kept only the length, so the shortened text is broken into lines once more.
        if (lines.empty()) {
            lines = broken_into_lines(notice.substr(0, fits) + "...", em, width, most);
        }
        return;
    }
}

bool inside(const gfx::Rect& rect, int x, int y)
{
    return x >= rect.X && x < rect.X + rect.Width && y >= rect.Y && y < rect.Y + rect.Height;
}

} // namespace

gfx::Rect SettingsPanel::Box() { return gfx::Rect{box_x, box_y, box_width, box_height}; }

// Drawing, hover and clicks all take their rectangle from here, so what is shown and what is hit
// stay the same. A row is 50 pixels high in a step of 56; the 6 pixels between belong to no row.
gfx::Rect SettingsPanel::RowRect(Row row)
{
    return gfx::Rect{box_x + row_margin, row_top + row * row_height, box_width - 2 * row_margin, row_height - 6};
}

// The same text is drawn and read aloud, so a change of wording affects both.
std::string SettingsPanel::RowText(Row row) const
{
    switch (row) {
    case text_size:
        return "Text size: " + std::to_string(chosen.text_size) + " %";
    case subtitle_box:
        return "Box behind subtitles: " + std::string(settings::SubtitleBoxName(chosen.subtitle_box));
    case self_voicing:
        return std::string("Self-voicing: ") + (chosen.self_voicing ? "on" : "off");
    case full_screen:
        return chosen.full_screen_mode == settings::FullScreenMode::story ? "Full screen: as the story expects (1280 x 720)"
                                                                         : "Full screen: filling the desktop";
    // Named instead of a default, so a compiler that checks enum switches can point out a row
    // added without a text.
    case close:
    case row_count:
        break;
    }
    return "Close";
}

void SettingsPanel::SetNotice(std::string text)
{
    // Laid out once here: the panel draws again at every move of the focus.
    notice_lines.clear();
    if (!text.empty()) {
        lay_out_notice(text, notice_lines, notice_size);
    }
    // Draw needs the surface and the saved pixels that Open provides. While closed, the notice is
    // only stored and appears at the next opening.
    if (open) {
        Draw();
    }
}

void SettingsPanel::Open(gfx::Graphics* screen)
{
    // A second opening must not reach KeepUnder, which would save the panel itself as the picture
    // to put back.
    if (open || screen == nullptr) {
        return;
    }
    screen_graphics = screen;
    open = true;
    focus = text_size;
    // Must precede Draw, which begins by copying the saved pixels back to the screen.
    KeepUnder();
    Draw();
    SpeakFocusedRow();
}

void SettingsPanel::Close()
{
    if (!open) {
        return;
    }
    // Has to run while kept still holds the picture; it is emptied just below.
    PutBackUnder();
    open = false;
    kept.clear();
    // Clearing alone keeps the capacity; this asks for the 640 x 440 x 4 bytes, about 1.1 MB, to
    // be given back.
    kept.shrink_to_fit();
}

void SettingsPanel::Redraw()
{
    if (!open) {
        return;
    }
    // Saves the box area as it is now, so call this after the scene underneath has been drawn
    // anew. With the panel's own pixels still there, they would be saved as background and the box
    // would darken.
    KeepUnder();
    Draw();
}

// The close outcome is only a request: the panel stays open and drawn until the caller calls
// Close.
SettingsPanel::Outcome SettingsPanel::KeyDown(FocusKey key)
{
    if (!open) {
        return Outcome::stays;
    }
    switch (key) {
    case FocusKey::down:
    case FocusKey::next:
    case FocusKey::up:
    case FocusKey::previous: {
        const bool forward = key == FocusKey::down || key == FocusKey::next;
        // Wraps at both ends: with five rows, up from row 0 gives -1, which step_round turns into
        // 4.
        focus = step_round(focus, row_count, forward ? 1 : -1);
        Draw();
        SpeakFocusedRow();
        return Outcome::stays;
    }
    case FocusKey::left:
    case FocusKey::right:
        // Close has no value to change, so left and right do nothing on it.
        if (focus != close) {
            ChangeValue(static_cast<Row>(focus), key == FocusKey::right ? 1 : -1);
        }
        return Outcome::stays;
    case FocusKey::choose:
        if (focus == close) {
            return Outcome::close;
        }
        ChangeValue(static_cast<Row>(focus), 1);
        return Outcome::stays;
    case FocusKey::settings:
        return Outcome::close;
    default:
        return Outcome::stays;
    }
}

void SettingsPanel::MouseMove(int x, int y)
{
    if (!open) {
        return;
    }
    for (int row = 0; row < row_count; ++row) {
        // Moving within the focused row neither redraws nor speaks again. Off the rows, the focus
        // stays where it was.
        if (inside(RowRect(static_cast<Row>(row)), x, y) && row != focus) {
            focus = row;
            Draw();
            SpeakFocusedRow();
            return;
        }
    }
}

SettingsPanel::Outcome SettingsPanel::LeftButtonDown(int x, int y)
{
    if (!open) {
        return Outcome::stays;
    }
    if (!inside(Box(), x, y)) {
        return Outcome::close;
    }
    for (int row = 0; row < row_count; ++row) {
        if (inside(RowRect(static_cast<Row>(row)), x, y)) {
            // Set before the change, because ChangeValue draws and speaks the focused row.
            focus = row;
            if (row == close) {
                return Outcome::close;
            }
            ChangeValue(static_cast<Row>(row), 1);
            return Outcome::stays;
        }
    }
    // Inside the box but on no row, such as the title or a gap: nothing happens.
    return Outcome::stays;
}

void SettingsPanel::ChangeValue(Row row, int step)
{
    switch (row) {
    case text_size: {
        const auto at = std::find(std::begin(text_sizes), std::end(text_sizes), chosen.text_size);
        // A size not in the list counts as the first: from 125, a step right gives 150 and a step
        // left gives 200.
        const int index = at == std::end(text_sizes) ? 0 : static_cast<int>(at - std::begin(text_sizes));
        chosen.text_size = text_sizes[step_round(index, 3, step)];
        break;
    }
    case subtitle_box: {
        const int index = static_cast<int>(std::find(std::begin(boxes), std::end(boxes), chosen.subtitle_box) - std::begin(boxes));
        chosen.subtitle_box = boxes[step_round(index, 3, step)];
        break;
    }
    // Two-valued settings ignore the step's direction: left and right both flip them.
    case self_voicing:
        chosen.self_voicing = !chosen.self_voicing;
        break;
    case full_screen:
        chosen.full_screen_mode = chosen.full_screen_mode == settings::FullScreenMode::story ? settings::FullScreenMode::desktop
                                                                                              : settings::FullScreenMode::story;
        break;
    // Returns before the callback, since nothing has changed.
    case close:
    case row_count:
        return;
    }
    // The new value is already in chosen when the callback runs, and the drawing comes after it,
    // so whatever the callback alters in the panel is shown too.
    if (on_changed) {
        on_changed(row);
    }
    if (open) {
        Draw();
    }
    // Turning self-voicing on is announced, as the setting is already on by now; turning it off is
    // silent for the same reason.
    SpeakFocusedRow();
}

void SettingsPanel::SpeakFocusedRow() const
{
    if (open && chosen.self_voicing && speak) {
        speak(RowText(static_cast<Row>(focus)));
    }
}

void SettingsPanel::KeepUnder()
{
    shell::Screen& screen = shell::Screen::instance();
    const std::uint32_t* pixels = screen.pixels();
    kept.resize(static_cast<std::size_t>(box_width) * box_height);
    for (int row = 0; row < box_height; ++row) {
        // The screen's rows are 1280 pixels apart and the saved ones 640, so the copy goes row by
        // row. The first starts at pixel 140 x 1280 + 320 = 179520; offsets count pixels, while
        // the length is in bytes.
        std::memcpy(kept.data() + static_cast<std::size_t>(row) * box_width,
                    pixels + static_cast<std::size_t>(box_y + row) * shell::screen_width + box_x, box_width * sizeof(std::uint32_t));
    }
}

// Needs kept filled by KeepUnder first, as it reads a full box from it.
void SettingsPanel::PutBackUnder()
{
    shell::Screen& screen = shell::Screen::instance();
    std::uint32_t* pixels = screen.pixels();
    for (int row = 0; row < box_height; ++row) {
        std::memcpy(pixels + static_cast<std::size_t>(box_y + row) * shell::screen_width + box_x,
                    kept.data() + static_cast<std::size_t>(row) * box_width, box_width * sizeof(std::uint32_t));
    }
    // The pixels were written directly, past the drawing surface, so the changed area is reported
    // here. It takes edges, not a size: 320, 140, 960, 580.
    screen.mark_changed(shell::ScreenArea{box_x, box_y, box_x + box_width, box_y + box_height});
}

void SettingsPanel::Draw()
{
    // Always over what was under it, so the translucent box never darkens twice.
    PutBackUnder();
    gfx::Graphics& screen = *screen_graphics;
    const gfx::SolidBrush box_brush(box_colour);
    check_status("Panel Graphics.FillRectangle()", screen.FillRectangle(&box_brush, Box()), false);
    const gfx::SolidBrush focus_brush(focus_colour);
    // The highlight is opaque, so it has to go over the box but before the text, which it would
    // otherwise hide.
    check_status("Panel Graphics.FillRectangle()", screen.FillRectangle(&focus_brush, RowRect(static_cast<Row>(focus))), false);
    draw_text(screen, "Settings", title_em, box_x + row_margin, box_y + 24);
    for (int row = 0; row < row_count; ++row) {
        const gfx::Rect place = RowRect(static_cast<Row>(row));
        draw_text(screen, RowText(static_cast<Row>(row)), row_em, place.X + 12, place.Y + 10);
    }
    DrawNotice(screen);
}

void SettingsPanel::DrawNotice(gfx::Graphics& screen) const
{
    for (std::size_t i = 0; i < notice_lines.size(); ++i) {
        // Counts up from the last line, which always stands at 536. Two lines at size 19 are 23.75
        // apart, so the first is at 512.25, drawn at 512.
        const float y = notice_last_line_y - static_cast<float>(notice_lines.size() - 1 - i) * notice_step(notice_size);
        draw_text(screen, notice_lines[i], notice_size, box_x + row_margin, static_cast<int>(y));
    }
}
