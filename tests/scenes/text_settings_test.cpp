// The player's text settings on the overlay: a larger text size for subtitles, answers, labels
// and captions, made smaller where it would leave the film, and the box behind subtitles and
// captions.
#include "platform/shell/screen.h"
#include "scenes/dialogue.h"
#include "scenes/interactive.h"
#include "scenes/video.h"
#include "settings/settings.h"

#include "choice_fixture.h"

#include <gtest/gtest.h>

using namespace testing_support;
using namespace choice_test;

namespace {

// One step of blue away from pure black, so that the pixel tests can tell the box from the
// overlay's see-through black.
constexpr Rgb box_black = 0x000001;

// The window keeps only the address of the settings, so the caller's object has to outlive the
// window and the scene built with it.
SceneWindow window_with(const settings::Settings& chosen)
{
    SceneWindow window = testing_support::scene_window();
    window.settings = &chosen;
    return window;
}

class FittedDialogue : public DIALOGUE {
public:
    using DIALOGUE::DIALOGUE;
    std::size_t Count() const { return options.size(); }
    std::int32_t LineStep() const { return line_step; }
    std::int32_t At(const gfx::PointF& point) const { return OptionAt(point); }
    Box Bounds(std::size_t index) const
    {
        gfx::Rect r;
        // Measured with a 3 pixel pen, the bounds take in the stroke around the glyphs as well as
        // their fill, so the checks against the film's edges cover the outline too.
        gfx::Pen pen(gfx::Color(255, 32, 32, 32), 3.0f);
        options[index].path->GetBounds(&r, nullptr, &pen);
        return Box{r.X, r.Y, r.X + r.Width, r.Y + r.Height};
    }
    // A point on the option's glyphs: the middle row's first point inside its outline.
    bool PointOn(std::size_t index, gfx::PointF& point) const
    {
        const Box b = Bounds(index);
        // Rows below the middle are tried as well, in case the middle row meets no glyph: bounds
        // from 100 to 140 are searched from row 120 to 139. The added 0.5 tests the centre of each
        // pixel. On false, the point holds the last place tried and is no use to the caller.
        for (int y = (b.top + b.bottom) / 2; y < b.bottom; ++y) {
            for (int x = b.left; x < b.right; ++x) {
                point = gfx::PointF(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                if (options[index].path->IsVisible(point)) {
                    return true;
                }
            }
        }
        return false;
    }
};

CMarkup dialogue_document(const std::string& options)
{
    return scene_document("dialogue", "<SOURCE>" + blue_film(0.4) + "</SOURCE><OPTIONS>" + options + "</OPTIONS>");
}

// The number after the text keeps the options distinct, as in "Yes 0". The text goes into a quoted
// attribute as it stands, so it must hold no double quote, ampersand or angle bracket; an
// apostrophe does no harm.
std::string options_of(int count, const std::string& text)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "<OPTION text=\"" + text + " " + std::to_string(i) + "\"/>";
    }
    return out;
}

class TextSettingsTest : public ChoiceSceneTest {};

struct FitCase {
    int count;
    std::string text;
    bool grows; // the options come out larger than at 100 %
};

TEST_F(TextSettingsTest, LargerAnswersStayInsideTheFilmAndEachIsChosenOnItsGlyphs)
{
    const std::string long_answer = "I will follow the lantern's light through the old wood until it brings me home again";
    const FitCase cases[] = {
        {1, "Yes", true},
        {4, "Follow the light", true},
        {9, "Go back", true},
        {14, "Wait", true},
        {3, long_answer, true},
        // Wider than the film already at 100 %: kept at that size too.
        {1, long_answer + ", whatever waits for me there in the dark between the tall pines", false},
        // Stacks that reach past the top already at 100 %: kept at that size, not made smaller.
        {24, "Option", false},
    };
    for (const FitCase& c : cases) {
        const std::string document_options = options_of(c.count, c.text);
        settings::Settings normal;
        // The scene at 100 % is the yardstick for both larger sizes: it shows whether the text
        // grew and which options were inside the film to begin with.
        FittedDialogue at_100(dialogue_document(document_options), &states, window_with(normal));
        ASSERT_EQ(at_100.Count(), static_cast<std::size_t>(c.count));
        for (int size : {150, 200}) {
            SCOPED_TRACE(std::to_string(c.count) + " x \"" + c.text + "\" at " + std::to_string(size) + " %");
            settings::Settings chosen;
            chosen.text_size = size;
            FittedDialogue scene(dialogue_document(document_options), &states, window_with(chosen));
            ASSERT_TRUE(scene.IsReady());
            ASSERT_EQ(scene.Count(), static_cast<std::size_t>(c.count));
            if (c.grows) {
                EXPECT_GT(scene.LineStep(), at_100.LineStep());
                EXPECT_GT(scene.Bounds(0).bottom - scene.Bounds(0).top, at_100.Bounds(0).bottom - at_100.Bounds(0).top);
            } else {
                // Exactly equal, not merely no larger: where 100 % already overflows, a larger
                // setting must neither grow the stack nor shrink it.
                EXPECT_EQ(scene.LineStep(), at_100.LineStep());
            }
            for (std::size_t i = 0; i < scene.Count(); ++i) {
                const Box b = scene.Bounds(i);
                // Options that already pass the top or the right edge at 100 % are left out of the
                // checks below, while the others in the same stack are still held to the film's
                // 1280 by 720.
                const Box b100 = at_100.Bounds(i);
                // Inside the picture wherever the option was inside it at 100 %.
                if (b100.top >= 0 && b100.right <= 1280) {
                    EXPECT_GE(b.top, 0) << "option " << i;
                    EXPECT_LE(b.bottom, 720) << "option " << i;
                    EXPECT_GE(b.left, 0) << "option " << i;
                    EXPECT_LE(b.right, 1280) << "option " << i;
                    gfx::PointF point;
                    ASSERT_TRUE(scene.PointOn(i, point)) << "option " << i;
                    // OptionAt counts from 1, so the option at index 0 answers with 1.
                    EXPECT_EQ(scene.At(point), static_cast<std::int32_t>(i + 1)) << "option " << i;
                }
            }
        }
    }
}

// The dark box gives only the outer limits of the black pixels; their count is what tells a filled
// box from a few scattered ones.
struct Band {
    Box white;  // the glyphs' fill
    Box dark;   // the box's pixels
    int dark_count = 0;
};

// The subtitle on the screen over the blue film: where its white fill and the box's black lie.
Band subtitle_on_screen(const settings::Settings& chosen, const std::string& text)
{
    STATE_HOLDER no_states;
    VIDEO scene(scene_document("video", "<SOURCE>" + blue_film(1.3) + "</SOURCE><SUBTITLES><SUBTITLE start=\"0\" end=\"9000000\">" +
                                            text + "</SUBTITLE></SUBTITLES>"),
                &no_states, window_with(chosen));
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function
    // returns a Band.
    EXPECT_TRUE(scene.IsReady());
    // The subtitle becomes current only through Poll, once the film's position has reached it. At
    // most 200 ticks of 10 ms are spent waiting, so a film that never starts fails the check below
    // instead of hanging the test.
    for (int tick = 0; tick < 200 && scene.CurrentSubtitle() != 0; ++tick) {
        scene.Poll();
        shell::Sleep(10);
    }
    EXPECT_EQ(scene.CurrentSubtitle(), 0);
    scene.Display();
    const Picture screen = screen_snapshot();
    const Box all{0, 0, screen.width, screen.height};
    Band band;
    band.white = find_box(screen, all, [](Rgb p) { return p == white; });
    auto dark = [](Rgb p) { return p == box_black; };
    band.dark = find_box(screen, all, dark);
    for (Rgb p : screen.pixels) {
        band.dark_count += dark(p) ? 1 : 0;
    }
    // Takes what the scene posted, such as SCENE_CREATED, off the queue so that it does not reach
    // the next test's counts.
    drain_messages();
    return band;
}

TEST_F(TextSettingsTest, ALargerSubtitleSitsOnABlackBoxInsideTheFilm)
{
    const Band normal = subtitle_on_screen(settings::Settings{}, "Night falls over the old wood.");
    ASSERT_FALSE(normal.white.empty());
    EXPECT_EQ(normal.dark_count, 0);  // no box by default

    settings::Settings chosen;
    chosen.text_size = 200;
    chosen.subtitle_box = settings::SubtitleBox::opaque;
    const Band large = subtitle_on_screen(chosen, "Night falls over the old wood.");
    ASSERT_FALSE(large.white.empty());
    const int normal_height = normal.white.bottom - normal.white.top;
    const int large_height = large.white.bottom - large.white.top;
    // Twice the size is asked for and at least 1.7 times is accepted: a fill 20 pixels high must
    // become 34 or more. Multiplying first matters, since 17 / 10 alone would be 1 in whole
    // numbers.
    EXPECT_GE(large_height, normal_height * 17 / 10);
    EXPECT_GE(large.white.right - large.white.left, (normal.white.right - normal.white.left) * 17 / 10);
    // The box holds the text with a margin on every side and is filled.
    ASSERT_FALSE(large.dark.empty());
    // The margin is measured from the white fill, not from the glyphs' outline, so it has to be
    // more than 4 pixels: with white starting at 100, the box starts at 94 at the latest for 95 is
    // still allowed, and 96 fails.
    EXPECT_LT(large.dark.left, large.white.left - 4);
    EXPECT_LT(large.dark.top, large.white.top - 4);
    EXPECT_GT(large.dark.right, large.white.right + 4);
    EXPECT_GT(large.dark.bottom, large.white.bottom + 4);
    const int area = (large.dark.right - large.dark.left) * (large.dark.bottom - large.dark.top);
    // The glyphs cover part of the box, so not all of its area stays black, but more than half
    // must; a bare frame would fail here.
    EXPECT_GT(large.dark_count, area / 2);
    EXPECT_LE(large.dark.bottom, 720);
    // Still over the film's lower part, where subtitles stand.
    EXPECT_GT(large.white.top, 480);

    // A subtitle too wide for the film at 200 % is made smaller until it fits, box and all.
    const Band wide = subtitle_on_screen(chosen, "Night falls over the old wood, and the lantern sways on its hook by the gate");
    ASSERT_FALSE(wide.dark.empty());
    EXPECT_GE(wide.dark.left, 0);
    // The white fill must also keep more than 4 pixels from the film's sides, which leaves room
    // there for the box's margin; 1276 is the same distance from the right edge at 1280.
    EXPECT_GT(wide.white.left, 4);
    EXPECT_LT(wide.white.right, 1276);
}

TEST_F(TextSettingsTest, TheTranslucentBoxDimsTheFilmUnderTheSubtitle)
{
    settings::Settings chosen;
    chosen.subtitle_box = settings::SubtitleBox::translucent;
    STATE_HOLDER no_states;
    VIDEO scene(scene_document("video", "<SOURCE>" + blue_film(1.3) +
                                            "</SOURCE><SUBTITLES><SUBTITLE start=\"0\" end=\"9000000\">Night falls</SUBTITLE></SUBTITLES>"),
                &no_states, window_with(chosen));
    ASSERT_TRUE(scene.IsReady());
    for (int tick = 0; tick < 200 && scene.CurrentSubtitle() != 0; ++tick) {
        scene.Poll();
        shell::Sleep(10);
    }
    ASSERT_EQ(scene.CurrentSubtitle(), 0);
    // Twice: a film frame drawn again is dimmed from the film, not from what was dimmed before.
    for (int pass = 0; pass < 2; ++pass) {
        // Dimming what was already dimmed would show on the second pass: a blue of 250 becomes 112
        // once, but 50 if darkened twice, far outside the tolerance of 3.
        scene.Display();
        const Picture screen = screen_snapshot();
        const Box all{0, 0, screen.width, screen.height};
        const Box words = find_box(screen, all, [](Rgb p) { return p == white; });
        ASSERT_FALSE(words.empty());
        // The film's own colour is read near the top of the picture, well away from the subtitle,
        // in the same snapshot as the dimmed samples.
        const Rgb film = screen.at(640, 100);
        // Both samples lie 4 pixels outside the white fill, where the box still covers the film.
        const Rgb beside = screen.at(words.left - 4, (words.top + words.bottom) / 2);
        const Rgb above = screen.at((words.left + words.right) / 2, words.top - 4);
        const int film_blue = static_cast<int>(film & 0xFF);
        // The film must be bright for the comparison to mean anything; near black, 45 % would
        // hardly differ from the whole.
        ASSERT_GT(film_blue, 200);
        for (Rgb dimmed : {beside, above}) {
            // Shifting out the blue byte leaves red and green, which have to stay at zero: the box
            // darkens the film's blue without tinting it.
            EXPECT_EQ(dimmed >> 8, 0u) << std::hex << dimmed;
            EXPECT_NEAR(static_cast<int>(dimmed & 0xFF), film_blue * 45 / 100, 3) << std::hex << dimmed;
        }
        // Well outside the box the film is as it was.
        EXPECT_EQ(screen.at(words.left - 40, (words.top + words.bottom) / 2), film);
        scene.Poll();
    }
    drain_messages();
}

TEST_F(TextSettingsTest, LabelsAndCaptionsGrowAndSitOnTheBox)
{
    const std::string objects = "<OBJECT name=\"Lamp\" caption=\"An old brass lamp\" v_count=\"4\" finish_scene=\"0\">"
                                "<VERTEX x=\"400\" y=\"300\"/><VERTEX x=\"700\" y=\"300\"/><VERTEX x=\"700\" y=\"500\"/>"
                                "<VERTEX x=\"400\" y=\"500\"/></OBJECT>";
    // Builds a scene for one setting and returns its overlay as a picture of its own, so the scene
    // may end with the call. The point 500, 400 lies inside the lamp's rectangle: moving there
    // brings up the label, and a right click there the caption.
    auto label_at = [&](const settings::Settings& chosen, bool caption) {
        class Probe : public INTERACTIVE {
        public:
            using INTERACTIVE::INTERACTIVE;
            // Reads the overlay itself and not the screen, so the film's pixels are absent and
            // see-through black can be told from the box.
            Picture Overlay() { return snapshot(*overlay_bitmap); }
        };
        Probe scene(scene_document("interactive", "<SOURCE>" + blue_film(1.0) + "</SOURCE><OBJECTS>" + objects + "</OBJECTS>"),
                    &states, window_with(chosen));
        EXPECT_TRUE(scene.IsReady());
        scene.MouseMove(500, 400);
        if (caption) {
            scene.RightButtonDown(500, 400);
        }
        return scene.Overlay();
    };
    for (bool caption : {false, true}) {
        SCOPED_TRACE(caption ? "caption" : "label");
        const Picture normal = label_at(settings::Settings{}, caption);
        const Box all{0, 0, normal.width, normal.height};
        const Box normal_text = find_box(normal, all, [](Rgb p) { return p == white; });
        EXPECT_EQ(count_colour(normal, all, box_black), 0);
        settings::Settings chosen;
        chosen.text_size = 150;
        chosen.subtitle_box = settings::SubtitleBox::opaque;
        const Picture large = label_at(chosen, caption);
        const Box large_text = find_box(large, all, [](Rgb p) { return p == white; });
        const Box box = find_box(large, all, [](Rgb p) { return p == box_black; });
        // At 150 % the text has to be at least 1.3 times as high, so 20 pixels must become 26 or
        // more.
        EXPECT_GE(large_text.bottom - large_text.top, (normal_text.bottom - normal_text.top) * 13 / 10);
        ASSERT_FALSE(box.empty());
        EXPECT_LT(box.left, large_text.left - 3);
        EXPECT_GT(box.right, large_text.right + 3);
        EXPECT_LT(box.top, large_text.top - 3);
        EXPECT_GT(box.bottom, large_text.bottom + 3);
        // The whole box is drawn: nothing of it is left at the overlay's see-through black.
        EXPECT_EQ(count_colour(large, box, black), 0);
    }
}

} // namespace
