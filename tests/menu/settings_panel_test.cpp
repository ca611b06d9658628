// The settings panel: key walks over its rows and the settings they leave, the pointer's hover
// and clicks, the voice told the focused row, and the screen: the panel over the picture and
// the picture back byte for byte when it closes.
#include "diagnostics/log.h"
#include "menu/settings_panel.h"
#include "menu_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace menu_test;
using testing_support::LogCapture;

namespace {

using K = FocusKey;
using settings::FullScreenMode;
using settings::SubtitleBox;

// Every pixel of the screen, to compare whole pictures.
std::vector<std::uint32_t> whole_screen()
{
    // The result is a copy, so a picture taken earlier stays as it was while the panel goes on
    // drawing. Rows follow each other without gaps: pixel x, y is at y * screen_width + x.
    const std::uint32_t* pixels = shell::Screen::instance().pixels();
    return std::vector<std::uint32_t>(pixels, pixels + static_cast<std::size_t>(shell::screen_width) * shell::screen_height);
}

// A picture where every pixel differs from its neighbours, so a shifted or partial copy shows.
void paint_pattern()
{
    std::uint32_t* pixels = shell::Screen::instance().pixels();
    for (int y = 0; y < shell::screen_height; ++y) {
        for (int x = 0; x < shell::screen_width; ++x) {
            // A step right changes red by 7 and blue by 1, a step down changes green by 5 and blue
            // by 1, each wrapping at 256. Pixel 1, 1 is 0xFF070502.
            pixels[static_cast<std::size_t>(y) * shell::screen_width + x] =
                0xFF000000u | static_cast<std::uint32_t>((x * 7) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 5) & 0xFF) << 8 |
                static_cast<std::uint32_t>((x + y) & 0xFF);
        }
    }
    shell::Screen::instance().mark_changed();
}

// All rows as the panel words them, one to a line, for the message of a failed walk. The loop
// needs the Row values to run from 0 to row_count - 1.
std::string rows_text(const SettingsPanel& panel)
{
    std::string text;
    for (int row = 0; row < SettingsPanel::row_count; ++row) {
        text += panel.RowText(static_cast<SettingsPanel::Row>(row)) + "\n";
    }
    return text;
}

// One walk from a newly opened panel with default settings. The settings are compared as a whole,
// so a key that also touches another row's setting fails the walk.
struct Walk {
    const char* name;
    std::vector<FocusKey> keys;
    int focus;
    settings::Settings after;
    std::vector<int> changed;  // the rows reported changed, in order
    bool closes;               // the last key asks to close
};
std::ostream& operator<<(std::ostream& out, const Walk& walk) { return out << walk.name; }

// Anything in Settings beyond these four keeps its default, so a walk names only what the rows can
// change.
settings::Settings with(int size, SubtitleBox box, bool voicing, FullScreenMode mode)
{
    settings::Settings s;
    s.text_size = size;
    s.subtitle_box = box;
    s.self_voicing = voicing;
    s.full_screen_mode = mode;
    return s;
}
const settings::Settings defaults;

class PanelKeys : public MenuTest, public ::testing::WithParamInterface<Walk> {};

// The panel works on the caller's own Settings: the keys go to the panel and the result is read
// from chosen. That object therefore has to outlive the panel.
TEST_P(PanelKeys, ChangeTheFocusedSetting)
{
    const Walk& walk = GetParam();
    settings::Settings chosen;
    SettingsPanel panel(chosen);
    std::vector<int> changed;
    panel.SetChanged([&](SettingsPanel::Row row) { changed.push_back(row); });
    panel.Open(engine_context().SCR);
    // A walk without keys never gets an answer from KeyDown, so it starts as one that does not
    // close.
    SettingsPanel::Outcome last = SettingsPanel::Outcome::stays;
    for (FocusKey key : walk.keys) {
        last = panel.KeyDown(key);
    }
    EXPECT_EQ(panel.Focus(), walk.focus);
    EXPECT_EQ(chosen, walk.after) << rows_text(panel);
    EXPECT_EQ(changed, walk.changed);
    // Only the last key's answer counts. The panel merely asks to be closed; it stays open until
    // its owner calls Close, as the next check shows.
    EXPECT_EQ(last == SettingsPanel::Outcome::close, walk.closes);
    EXPECT_TRUE(panel.IsOpen()) << "only the engine closes it";
}

// Plain int copies of the row values, to match the int focus and the int list of changed rows in
// Walk.
constexpr int size_row = SettingsPanel::text_size;
constexpr int box_row = SettingsPanel::subtitle_box;
constexpr int voice_row = SettingsPanel::self_voicing;
constexpr int screen_row = SettingsPanel::full_screen;
constexpr int close_row = SettingsPanel::close;

// The text size goes 100, 150, 200 and round again, so one left from 100 equals two rights. The
// box has three values too: two rights or one left from none reach opaque. Up twice from the text
// size passes Close and lands on full screen. Moves report no change, so the changed list holds an
// entry for each value key only.
INSTANTIATE_TEST_SUITE_P(
    Walks, PanelKeys,
    ::testing::Values(
        Walk{"opens on the text size", {}, size_row, defaults, {}, false},
        Walk{"right twice is 200", {K::right, K::right}, size_row, with(200, SubtitleBox::none, false, FullScreenMode::story),
             {size_row, size_row}, false},
        Walk{"right goes round to 100", {K::right, K::right, K::right}, size_row, defaults, {size_row, size_row, size_row}, false},
        Walk{"left from 100 is 200", {K::left}, size_row, with(200, SubtitleBox::none, false, FullScreenMode::story), {size_row}, false},
        Walk{"return is the next value", {K::choose}, size_row, with(150, SubtitleBox::none, false, FullScreenMode::story),
             {size_row}, false},
        Walk{"down then the box opaque", {K::down, K::right, K::right}, box_row,
             with(100, SubtitleBox::opaque, false, FullScreenMode::story), {box_row, box_row}, false},
        Walk{"tab is down, shift tab up", {K::next, K::next, K::previous, K::left}, box_row,
             with(100, SubtitleBox::opaque, false, FullScreenMode::story), {box_row}, false},
        Walk{"self-voicing toggles", {K::down, K::down, K::choose}, voice_row,
             with(100, SubtitleBox::none, true, FullScreenMode::story), {voice_row}, false},
        Walk{"full screen fills the desktop", {K::up, K::up, K::left}, screen_row,
             with(100, SubtitleBox::none, false, FullScreenMode::desktop), {screen_row}, false},
        Walk{"up from the top is Close", {K::up}, close_row, defaults, {}, false},
        Walk{"return on Close closes", {K::up, K::choose}, close_row, defaults, {}, true},
        Walk{"left and right on Close do nothing", {K::up, K::left, K::right}, close_row, defaults, {}, false},
        Walk{"down round the bottom", {K::down, K::down, K::down, K::down, K::down}, size_row, defaults, {}, false},
        Walk{"Shift+A again closes", {K::right, K::settings}, size_row, with(150, SubtitleBox::none, false, FullScreenMode::story),
             {size_row}, true},
        Walk{"keys that mean nothing here", {K::alternate, K::none}, size_row, defaults, {}, false}),
    [](const ::testing::TestParamInfo<Walk>& walk) { return "walk" + std::to_string(walk.index); });

using SettingsPanelTest = MenuTest;

TEST_F(SettingsPanelTest, ShowsOverThePictureAndGivesItBackByteForByte)
{
    paint_pattern();
    // Taken before Open, this copy serves twice: to find what the panel drew and to check what
    // Close gives back.
    const std::vector<std::uint32_t> before = whole_screen();
    settings::Settings chosen;
    SettingsPanel panel(chosen);
    LogCapture log;
    panel.Open(engine_context().SCR);
    const std::vector<std::uint32_t> open = whole_screen();

    const gfx::Rect box = SettingsPanel::Box();
    int changed_inside = 0;
    int changed_outside = 0;
    for (int y = 0; y < shell::screen_height; ++y) {
        for (int x = 0; x < shell::screen_width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * shell::screen_width + x;
            // The right and bottom edges are exclusive: a box at X with Width 10 covers X to X +
            // 9. A pixel drawn at X + Width counts as outside.
            const bool in = x >= box.X && x < box.X + box.Width && y >= box.Y && y < box.Y + box.Height;
            if (before[at] != open[at]) {
                ++(in ? changed_inside : changed_outside);
            }
        }
    }
    EXPECT_EQ(changed_outside, 0) << "the panel drew outside its box";
    // A pixel already of the box's own colour would stay: nearly all, not all.
    EXPECT_GT(changed_inside, box.Width * box.Height * 99 / 100) << "the translucent box does not cover its place";

    // Darker than the picture under it, and the picture still shows through.
    const gfx::Color under(before[static_cast<std::size_t>(box.Y + 4) * shell::screen_width + box.X + 300]);
    const gfx::Color over(open[static_cast<std::size_t>(box.Y + 4) * shell::screen_width + box.X + 300]);
    EXPECT_LT(over.GetR() + over.GetG() + over.GetB(), under.GetR() + under.GetG() + under.GetB());
    // The focused row is lit, the others are not: a pixel near each row's right end, clear of text.
    const auto row_pixel = [&](SettingsPanel::Row row) {
        // Four pixels in from the right edge, at half the row's height. The limits of 120 and 100
        // for blue leave a gap, so a lit and an unlit row cannot both pass with the same colour.
        const gfx::Rect r = SettingsPanel::RowRect(row);
        return gfx::Color(screen_pixel(r.X + r.Width - 4, r.Y + r.Height / 2));
    };
    EXPECT_GT(row_pixel(SettingsPanel::text_size).GetB(), 120);
    EXPECT_LT(row_pixel(SettingsPanel::subtitle_box).GetB(), 100);
    // Text on the rows: white pixels in the title's and the first row's place.
    int white = 0;
    for (int y = box.Y + 24; y < box.Y + 140; ++y) {
        for (int x = box.X + 24; x < box.X + 300; ++x) {
            const gfx::Color c(screen_pixel(x, y));
            // All three channels must be above 220, so a strong single colour from the pattern is
            // not taken for text.
            white += c.GetR() > 220 && c.GetG() > 220 && c.GetB() > 220 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 200) << "no text drawn";

    // Changes and moves draw again over what was under it, never over the panel itself.
    panel.KeyDown(K::down);
    panel.KeyDown(K::up);
    EXPECT_EQ(whole_screen(), open) << "the box darkened twice or the focus was not put back";

    panel.Close();
    EXPECT_FALSE(panel.IsOpen());
    // Compared with == inside EXPECT_TRUE, so a failure prints the message and not the contents of
    // two screens.
    EXPECT_TRUE(whole_screen() == before) << "the picture did not come back byte for byte";
    EXPECT_EQ(log.text(), "") << "opening and closing the panel writes nothing to the log";
}

TEST_F(SettingsPanelTest, OverTheMenuTheMenuComesBack)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    // Lights an item first, so the picture to be restored includes the menu's highlight.
    menu.MouseMove(600, 230);
    const std::vector<std::uint32_t> before = whole_screen();
    settings::Settings chosen;
    SettingsPanel panel(chosen);
    panel.Open(engine_context().SCR);
    EXPECT_FALSE(whole_screen() == before);
    // The change makes the panel draw again before it closes. Close must still bring back the
    // menu, while the new text size of 150 stays in chosen.
    panel.KeyDown(K::right);
    panel.Close();
    EXPECT_TRUE(whole_screen() == before);
    EXPECT_EQ(chosen.text_size, 150);
}

TEST_F(SettingsPanelTest, NeverOpenedItTakesNothing)
{
    paint_pattern();
    const std::vector<std::uint32_t> before = whole_screen();
    settings::Settings chosen;
    SettingsPanel panel(chosen);
    bool told = false;
    panel.SetChanged([&](SettingsPanel::Row) { told = true; });
    // RowRect needs no panel object, so this is a real point on the text size row, where a click
    // on an open panel would change the setting.
    const gfx::Rect r = SettingsPanel::RowRect(SettingsPanel::text_size);
    EXPECT_EQ(panel.KeyDown(K::right), SettingsPanel::Outcome::stays);
    panel.MouseMove(r.X + 5, r.Y + 5);
    EXPECT_EQ(panel.LeftButtonDown(r.X + 5, r.Y + 5), SettingsPanel::Outcome::stays);
    // Without Open there is no picture to draw over or give back, so both calls have to leave the
    // screen alone.
    panel.Redraw();
    panel.Close();
    EXPECT_EQ(chosen, defaults);
    EXPECT_FALSE(told);
    EXPECT_TRUE(whole_screen() == before);
}

TEST_F(SettingsPanelTest, ThePointerFocusesChangesAndCloses)
{
    settings::Settings chosen;
    SettingsPanel panel(chosen);
    panel.Open(engine_context().SCR);
    // The centre of a row, from the same rectangle the panel gives out, so the test follows the
    // layout if rows move.
    const auto middle = [](SettingsPanel::Row row) {
        const gfx::Rect r = SettingsPanel::RowRect(row);
        return std::pair{r.X + r.Width / 2, r.Y + r.Height / 2};
    };
    auto [bx, by] = middle(SettingsPanel::subtitle_box);
    panel.MouseMove(bx, by);
    EXPECT_EQ(panel.Focus(), SettingsPanel::subtitle_box);
    // Between the title and the rows: inside the box, on no row; the focus stays.
    const gfx::Rect box = SettingsPanel::Box();
    panel.MouseMove(box.X + 10, box.Y + 10);
    EXPECT_EQ(panel.Focus(), SettingsPanel::subtitle_box);
    EXPECT_EQ(panel.LeftButtonDown(box.X + 10, box.Y + 10), SettingsPanel::Outcome::stays);
    // Each click moves the row one value on, as Return does, so two clicks take the box from none
    // to opaque. The earlier click beside the rows must not have counted, or the value would have
    // gone round to none.
    EXPECT_EQ(panel.LeftButtonDown(bx, by), SettingsPanel::Outcome::stays);
    EXPECT_EQ(panel.LeftButtonDown(bx, by), SettingsPanel::Outcome::stays);
    EXPECT_EQ(chosen.subtitle_box, SubtitleBox::opaque);
    auto [sx, sy] = middle(SettingsPanel::text_size);
    EXPECT_EQ(panel.LeftButtonDown(sx, sy), SettingsPanel::Outcome::stays);
    EXPECT_EQ(panel.Focus(), SettingsPanel::text_size) << "a click focuses the row it changes";
    EXPECT_EQ(chosen.text_size, 150);
    auto [cx, cy] = middle(SettingsPanel::close);
    EXPECT_EQ(panel.LeftButtonDown(cx, cy), SettingsPanel::Outcome::close);
    // The answer to the click on Close did not close the panel, so it can still be asked. X - 1 is
    // the first column outside on the left, and Y + Height the first row below, since the last row
    // inside is Y + Height - 1.
    EXPECT_EQ(panel.LeftButtonDown(box.X - 1, box.Y + 100), SettingsPanel::Outcome::close) << "outside the box";
    EXPECT_EQ(panel.LeftButtonDown(box.X + 100, box.Y + box.Height), SettingsPanel::Outcome::close) << "below the box";
    panel.Close();
}

TEST_F(SettingsPanelTest, TheVoiceIsToldTheFocusedRowOnlyWithSelfVoicingOn)
{
    settings::Settings chosen;
    SettingsPanel panel(chosen);
    std::vector<std::string> spoken;
    panel.SetVoice([&](const std::string& text) { spoken.push_back(text); });
    panel.Open(engine_context().SCR);
    panel.KeyDown(K::down);
    panel.KeyDown(K::right);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(spoken.empty()) << spoken.front();
    // This move is still silent, as self-voicing is off until the next key. From there each key
    // gives one line: the switched row, the full screen row, its new value, and Close.
    panel.KeyDown(K::down);
    panel.KeyDown(K::choose);  // self-voicing on: the row says so
    panel.KeyDown(K::down);
    panel.KeyDown(K::right);
    panel.KeyDown(K::down);
    EXPECT_EQ(spoken, (std::vector<std::string>{"Self-voicing: on", "Full screen: as the story expects (1280 x 720)",
                                                "Full screen: filling the desktop", "Close"}));
    panel.Close();
    // The panel was closed with the focus on Close, yet opening again starts at the text size.
    // Self-voicing is still on because it is kept in chosen, not in the open panel, so that row is
    // read at once.
    spoken.clear();
    panel.Open(engine_context().SCR);
    EXPECT_EQ(spoken, std::vector<std::string>{"Text size: 100 %"}) << "opening reads the first row";
    panel.Close();
}

class PanelNotice : public MenuTest, public ::testing::WithParamInterface<const char*> {};

// Short, as long as the speech service's own error makes it, and longer than two lines of the
// smallest size hold, with a word wider than the box.
INSTANTIATE_TEST_SUITE_P(
    Notices, PanelNotice,
    ::testing::Values("No speech service: the settings are not read aloud.",
                      "Self-voicing: no speech service answers, the game goes on silent (Error: Can't connect to unix "
                      "socket /root/.cache/speech-dispatcher/speechd.sock: No such file or directory. Autospawn: "
                      "Autospawn failed. Speech Dispatcher refused to start with error code, stating this as a reason: )",
                      "Self-voicing: "
                      "/a/very/long/path/without/any/space/in/it/at/all/that/is/wider/than/the/whole/box/of/the/panel/is "
                      "then followed by words, words, words, words, words, words, words, words, words, words, words, "
                      "words, words, words, words, words, words, words, words, words, words, words, words, words, words, "
                      "words, words, words, words, words, words, words, words, words, words, words, words, words, words."));

// Compares the open panel before and after the notice, so only the pixels the notice itself
// changed are counted.
TEST_P(PanelNotice, ShowsUnderTheRowsInsideTheBox)
{
    paint_pattern();
    const std::vector<std::uint32_t> before = whole_screen();
    settings::Settings chosen;
    SettingsPanel panel(chosen);
    panel.Open(engine_context().SCR);
    const std::vector<std::uint32_t> without = whole_screen();
    // Set while the panel is open: the notice has to appear at once, without a key or a Redraw
    // from the caller.
    panel.SetNotice(GetParam());
    const gfx::Rect box = SettingsPanel::Box();
    const gfx::Rect last = SettingsPanel::RowRect(SettingsPanel::close);
    const std::vector<std::uint32_t> with_notice = whole_screen();
    // The bottom edge of the Close row divides the box. The notice must change more than 100
    // pixels below it and none above, so it may not cover or shift a row.
    int differ_below = 0;
    int differ_above = 0;
    for (int y = box.Y; y < box.Y + box.Height; ++y) {
        for (int x = box.X; x < box.X + box.Width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * shell::screen_width + x;
            (y >= last.Y + last.Height ? differ_below : differ_above) += without[at] != with_notice[at] ? 1 : 0;
        }
    }
    EXPECT_GT(differ_below, 100);
    EXPECT_EQ(differ_above, 0);
    // The whole screen is scanned again for pixels beyond the box, which catches a long text or an
    // unbroken word that is neither wrapped nor cut.
    int differ_outside = 0;
    for (int y = 0; y < shell::screen_height; ++y) {
        for (int x = 0; x < shell::screen_width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * shell::screen_width + x;
            const bool in = x >= box.X && x < box.X + box.Width && y >= box.Y && y < box.Y + box.Height;
            differ_outside += !in && without[at] != with_notice[at] ? 1 : 0;
        }
    }
    EXPECT_EQ(differ_outside, 0) << "the notice ran out of the box";
    // The notice is still set here, so closing has to remove it together with the panel.
    panel.Close();
    EXPECT_TRUE(whole_screen() == before) << "the picture did not come back byte for byte";
}

} // namespace
