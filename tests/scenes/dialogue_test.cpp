// The dialogue scene: options read and laid out upward from the bottom of the film, offered by
// their tests, drawn light grey with the one under the pointer white, chosen by a left click on
// their glyphs; the film loops until then.
#include "scenes/dialogue.h"
#include "story/state_holder.h"

#include "choice_fixture.h"

#include <gtest/gtest.h>

using namespace testing_support;
using namespace choice_test;

namespace {

// Opens the scene's protected state to the tests and inherits its constructors, so each test
// builds and drives the real dialogue. Option numbers from Highlighted() start at 1, with 0 for
// none, while Options() and Bounds() count from 0.
class ProbeDialogue : public DIALOGUE {
public:
    using DIALOGUE::DIALOGUE;
    const std::vector<OPTION>& Options() const { return options; }
    std::int32_t LineStep() const { return line_step; }
    std::int32_t Highlighted() const { return highlighted; }
    const media::RECT& Rect() const { return film_rect; }
    // Returns a copy, so a picture taken before a pointer move keeps the old drawing after the
    // scene has redrawn its overlay.
    Picture Overlay() { return snapshot(*overlay_bitmap); }
    // Writes to the bitmap behind the scene's back. The pixel lasts until the scene redraws the
    // overlay, which makes it a detector for redraws.
    void Mark(int x, int y) { overlay_bitmap->SetPixel(x, y, gfx::Color(255, 255, 0, 0)); }
    media::REFERENCE_TIME Position() const { return position; }
    media::REFERENCE_TIME StopPosition() const { return stop_position; }
    media::FilterState FilmState()
    {
        // GetState's result is dropped, so a call that leaves the variable alone reads as stopped.
        media::FilterState state = media::State_Stopped;
        graph->GetState(0, &state);
        return state;
    }

    // Where an option lies on the overlay, widened by the outline.
    Box Bounds(std::size_t index) const
    {
        gfx::Rect r;
        // The pen has the width and colour of the dark grey rim, so the bounds take in the rim as
        // well as the glyph. The index is not checked: tests assert the number of options first.
        gfx::Pen pen(gfx::Color(255, 32, 32, 32), 3.0f);
        options[index].path->GetBounds(&r, nullptr, &pen);
        return Box{r.X, r.Y, r.X + r.Width, r.Y + r.Height};
    }
};

CMarkup dialogue(const std::string& source, const std::string& options)
{
    // The source goes before the options because the scene does not find an OPTIONS element
    // written ahead of it. Both strings are pasted in as raw XML, so operators must arrive
    // escaped, such as &gt;= for >=.
    return scene_document("dialogue", "<SOURCE>" + source + "</SOURCE><OPTIONS>" + options + "</OPTIONS>");
}

// The bounds of a text laid out as the dialogue lays an option out at (22, top).
gfx::RectF laid_out_at(const std::wstring& text, float top)
{
    gfx::FontFamily family(L"Times New Roman");
    gfx::StringFormat format(0, gfx::LANG_NEUTRAL);
    gfx::GraphicsPath path;
    // The length -1 means the text runs to its terminating null. An empty text adds no points to
    // the path.
    EXPECT_EQ(path.AddString(text.c_str(), -1, &family, gfx::FontStyleBold, 24.0f, gfx::PointF(22.0f, top), &format), Ok);
    gfx::RectF bounds;
    path.GetBounds(&bounds);
    return bounds;
}

// Flattens a change list into one comparable string, keeping its order: gold by -1 and then silver
// set to 3 give "gold+=-1;silver=3;". An empty list gives an empty string.
std::string change_text(const std::vector<STATE_CHANGE>& changes)
{
    std::string out;
    for (const STATE_CHANGE& c : changes) {
        out += c.name + (c.replace ? "=" : "+=") + std::to_string(c.value) + ";";
    }
    return out;
}

// Adds nothing to the fixture but a suite name of its own. Each test gets fresh states, gold 1 and
// silver 0.
class DialogueTest : public ChoiceSceneTest {};

// The two lists run in parallel: changes needs one entry for each entry of offered, since the test
// reads both with the same index. Options whose tests fail appear in neither.
struct ReadCase {
    const char* name;
    std::string options;
    std::vector<std::wstring> offered;
    std::vector<std::string> changes;  // per offered option
};

// Numbers the texts from 0: a count of 2 gives "Option 0" and "Option 1".
std::string many_options(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "<OPTION text=\"Option " + std::to_string(i) + "\"/>";
    }
    return out;
}

// Builds a scene per case and compares the offered options with the expected texts, changes and
// places. Building a scene must leave the states alone, because the cases share them.
TEST_F(DialogueTest, OptionsAreOfferedByTheirTestsAndStackUpwardFromTheBottom)
{
    // These texts must match what many_options(24) writes.
    std::vector<std::wstring> twenty_four;
    for (int i = 0; i < 24; ++i) {
        twenty_four.push_back(L"Option " + std::to_wstring(i));
    }
    // An option is offered when all its tests hold. With gold 1 and silver 0, "Rich" passes as 1
    // >= 1 and "Poor" fails as 1 < 1; "Second fails" passes on gold but is dropped because silver
    // is 0.
    const ReadCase cases[] = {
        {"three_in_document_order_from_the_bottom", "<OPTION text=\"Yes\"/><OPTION text=\"No\"/><OPTION text=\"Maybe later\"/>",
         {L"Yes", L"No", L"Maybe later"}, {"", "", ""}},
        {"tests_decide_which_are_offered",
         "<OPTION text=\"Rich\"><TEST op=\"&gt;=\" val=\"1\">gold</TEST></OPTION>"
         "<OPTION text=\"Poor\"><TEST op=\"&lt;\" val=\"1\">gold</TEST></OPTION>"
         "<OPTION text=\"Both\"><TEST op=\"==\" val=\"1\">gold</TEST><TEST op=\"==\" val=\"0\">silver</TEST></OPTION>"
         "<OPTION text=\"Second fails\"><TEST op=\"==\" val=\"1\">gold</TEST><TEST op=\"!=\" val=\"0\">silver</TEST></OPTION>",
         {L"Rich", L"Both"}, {"", ""}},
        {"changes_after_the_tests_in_document_order",
         "<OPTION text=\"Buy\"><TEST op=\"&gt;\" val=\"0\">gold</TEST><STATECHANGE value=\"-1\">gold</STATECHANGE>"
         "<STATECHANGE value=\"3\" replace=\"1\">silver</STATECHANGE></OPTION><OPTION text=\"Go\"><STATECHANGE value=\"2\">gold</STATECHANGE></OPTION>",
         {L"Buy", L"Go"}, {"gold+=-1;silver=3;", "gold+=2;"}},
        {"statechange_before_a_test_is_not_found",
         "<OPTION text=\"Sly\"><STATECHANGE value=\"5\">gold</STATECHANGE><TEST op=\"&gt;=\" val=\"0\">gold</TEST>"
         "<STATECHANGE value=\"2\">silver</STATECHANGE></OPTION>",
         {L"Sly"}, {"silver+=2;"}},
        {"option_without_text_still_takes_a_place", "<OPTION/><OPTION text=\"Second\"/>", {L"", L"Second"}, {"", ""}},
        {"many_options_stack_past_the_top", many_options(24), twenty_four, std::vector<std::string>(24, "")},
        {"all_fail", "<OPTION text=\"a\"><TEST op=\"&gt;\" val=\"5\">gold</TEST></OPTION><OPTION text=\"b\"><TEST op=\"==\" val=\"9\">silver</TEST></OPTION>",
         {}, {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the scene so that it catches whatever the constructor logs.
        LogCapture log;
        ProbeDialogue scene(dialogue(blue_film(0.4), c.options), &states, testing_support::scene_window());
        ASSERT_TRUE(scene.IsReady());
        // Draining also empties the queue, so the next case counts just its own message.
        EXPECT_EQ(count_messages(drain_messages(), SCENE_CREATED), 1);
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(scene.LineStep(), 32);  // the 24-pixel font's height 27.6, truncated, plus 5

        ASSERT_EQ(scene.Options().size(), c.offered.size());
        // The index counts offered options only, so a failed option leaves no gap. The tops are
        // 663 for the first, 631 for the second and 695 - 32 * 24 = -73 for the twenty-fourth,
        // which is above the film.
        for (std::size_t k = 0; k < c.offered.size(); ++k) {
            const DIALOGUE::OPTION& option = scene.Options()[k];
            EXPECT_EQ(option.text, c.offered[k]) << k;
            EXPECT_EQ(change_text(option.changes), c.changes[k]) << k;
            // The k-th offered option's layout box has its top line_step higher than the one before.
            gfx::RectF expected = laid_out_at(c.offered[k], static_cast<float>(720 - 25 - 32 * static_cast<int>(k + 1)));
            gfx::RectF actual;
            option.path->GetBounds(&actual);
            // Exact float equality is meant: both boxes come from the same text, font and corner.
            EXPECT_EQ(actual.X, expected.X) << k;
            EXPECT_EQ(actual.Y, expected.Y) << k;
            EXPECT_EQ(actual.Width, expected.Width) << k;
            EXPECT_EQ(actual.Height, expected.Height) << k;
            // Checks both directions: an empty text has no outline, and any other text must have
            // one.
            EXPECT_EQ(option.path->GetPointCount() == 0, c.offered[k].empty()) << k;
        }
    }
}

TEST_F(DialogueTest, LongOptionRunsPastTheRightEdgeOnOneLine)
{
    // From x = 22 the overlay has 1258 pixels left, so letters averaging 14 pixels already overrun
    // it.
    const std::string text(90, 'W');
    ProbeDialogue scene(dialogue(blue_film(0.4), "<OPTION text=\"" + text + "\"/>"), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Options().size(), 1u);
    Box box = scene.Bounds(0);
    EXPECT_GT(box.right, 1280);
    // Less than one line step high, which wrapped text would exceed.
    EXPECT_LT(box.bottom - box.top, 32);
    // Its glyphs reach the overlay's right edge, cut there.
    Picture overlay = scene.Overlay();
    EXPECT_GT(count_colour(overlay, Box{1270, box.top, 1280, box.bottom}, light_grey), 0);
}

// Here children is everything after TYPE, so a case can leave out or reorder the elements that
// dialogue() writes in a fixed order.
struct FailureCase {
    const char* name;
    std::string children;
    const char* logged;
};

// A damaged script leaves the scene ready but its film stopped; the failure shows in the log and
// in a quit message with code 1, and SCENE_CREATED is not sent.
TEST_F(DialogueTest, MissingOptionsOrOptionEndTheEngineWithoutStartingTheFilm)
{
    const std::string source = "<SOURCE>" + blue_film(0.4) + "</SOURCE>";
    // The last case puts an OPTION after the closed list: a search that strayed out of OPTIONS
    // would find it and miss the failure.
    const FailureCase cases[] = {
        {"no_options", source,
         "   Terminal failure: \"Options tag not found in the Dialogue scene, script.xml file is probably damaged.\""},
        {"options_before_source", "<OPTIONS><OPTION text=\"a\"/></OPTIONS>" + source,
         "   Terminal failure: \"Options tag not found in the Dialogue scene, script.xml file is probably damaged.\""},
        {"empty_options", source + "<OPTIONS/>", "   Terminal failure: \"No option to choose found in the dialogue scene.\""},
        {"options_of_other_elements", source + "<OPTIONS><CHOICE text=\"a\"/></OPTIONS><OPTION text=\"outside\"/>",
         "   Terminal failure: \"No option to choose found in the dialogue scene.\""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        {
            ProbeDialogue scene(scene_document("dialogue", c.children), &states, testing_support::scene_window());
            EXPECT_TRUE(scene.IsReady());
            EXPECT_EQ(scene.FilmState(), media::State_Stopped);
            EXPECT_TRUE(scene.Options().empty());
        }
        // Drained once, after the scene is gone, and kept: both checks below need the same
        // messages, and a second drain would find the queue empty.
        std::vector<shell::Message> messages = drain_messages();
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        EXPECT_EQ(quit_code(messages), 1);
        EXPECT_EQ(count_messages(messages, SCENE_CREATED), 0);
    }
}

// Finds test points in the drawing itself, then moves the pointer between them and checks three
// things: the highlighted number, the colours on screen, and, through a marked pixel, whether the
// overlay was redrawn.
TEST_F(DialogueTest, HighlightFollowsThePointerWithOneRedrawPerChange)
{
    ProbeDialogue scene(dialogue(blue_film(1.0), "<OPTION text=\"Hello world\"/><OPTION text=\"O\"/>"), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Options().size(), 2u);
    // The film fills the 1280 x 720 window, so these overlay boxes serve for the screen too.
    const Box first = scene.Bounds(0);
    const Box second = scene.Bounds(1);

    // At first every option is light grey with a dark grey rim, on the overlay and on screen.
    scene.Display();
    Picture screen = screen_snapshot();
    for (const Box& box : {first, second}) {
        EXPECT_GT(count_colour(screen, box, light_grey), 10);
        EXPECT_GT(count_colour(screen, box, dark_grey), 10);
        EXPECT_EQ(count_colour(screen, box, white), 0);
    }
    // Taken while nothing is highlighted, so every glyph in this copy is light grey. Later
    // searches rely on that, whatever the scene has drawn since.
    Picture overlay = scene.Overlay();

    // Points found in the drawing: inside a glyph, in the space between the words, in the hole of the "O".
    int gx = 0, gy = 0, gx2 = 0, gy2 = 0;
    // A solid point has eight neighbours of the same colour, which keeps it off the blended edge
    // of the glyph.
    ASSERT_TRUE(find_solid(overlay, first, light_grey, gx, gy));
    // Searching the right half gives a second point in the same option, away from the first.
    ASSERT_TRUE(find_solid(overlay, Box{(first.left + first.right) / 2, first.top, first.right, first.bottom}, light_grey, gx2, gy2));
    int space_x = -1;
    for (int x = first.left + 40; x < first.right - 40 && space_x < 0; ++x) {
        // A column counts as the gap when all its pixels, from top to bottom of the box, are
        // black, meaning undrawn. Starting 40 pixels in keeps the search off the margins.
        if (count_colour(overlay, Box{x, first.top, x + 1, first.bottom}, black) == first.bottom - first.top) {
            space_x = x;
        }
    }
    ASSERT_GT(space_x, 0);
    const int space_y = (first.top + first.bottom) / 2;
    const int hole_x = (second.left + second.right) / 2;
    const int hole_y = (second.top + second.bottom) / 2;
    // Makes sure the centre of the letter's box really is undrawn before it is used as the hole.
    ASSERT_TRUE(overlay.solid(hole_x, hole_y, black));

    // Onto a glyph of the first option: it turns white, the other stays light grey.
    scene.MouseMove(gx, gy);
    EXPECT_EQ(scene.Highlighted(), 1);
    scene.Display();
    screen = screen_snapshot();
    EXPECT_GT(count_colour(screen, first, white), 20);
    EXPECT_EQ(count_colour(screen, first, light_grey), 0);
    EXPECT_GT(count_colour(screen, first, dark_grey), 20);
    EXPECT_GT(count_colour(screen, second, light_grey), 20);
    EXPECT_EQ(count_colour(screen, second, white), 0);

    // Within the same option nothing is drawn or handed over: a mark on the overlay survives
    // and does not reach the screen.
    scene.Mark(0, 0);
    scene.MouseMove(gx2, gy2);
    EXPECT_EQ(scene.Highlighted(), 1);
    EXPECT_EQ(scene.Overlay().at(0, 0), 0xFF0000u);
    scene.Display();
    EXPECT_NE(shell::Screen::instance().pixel(0, 0) & 0xFFFFFFu, 0xFF0000u);

    // Between two words, or in the hole of a letter, no option is under the pointer: redrawn once.
    scene.MouseMove(space_x, space_y);
    EXPECT_EQ(scene.Highlighted(), 0);
    // The mark is gone, which proves the overlay was redrawn.
    EXPECT_EQ(scene.Overlay().at(0, 0), black);
    scene.Display();
    screen = screen_snapshot();
    EXPECT_EQ(count_colour(screen, first, white), 0);
    EXPECT_GT(count_colour(screen, first, light_grey), 20);

    scene.Mark(0, 0);
    scene.MouseMove(hole_x, hole_y);
    // From the hole to bare film the highlight stays 0, so the new mark must survive both moves.
    scene.MouseMove(640, 100);
    EXPECT_EQ(scene.Highlighted(), 0);
    EXPECT_EQ(scene.Overlay().at(0, 0), 0xFF0000u);
    // Clears the queue so that the count below covers these two clicks alone.
    drain_messages();
    scene.LeftButtonDown(hole_x, hole_y);
    scene.LeftButtonDown(space_x, space_y);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);

    // Onto the "O" itself.
    int ox = 0, oy = 0;
    ASSERT_TRUE(find_solid(overlay, second, light_grey, ox, oy));
    scene.MouseMove(ox, oy);
    EXPECT_EQ(scene.Highlighted(), 2);
    scene.Display();
    screen = screen_snapshot();
    EXPECT_GT(count_colour(screen, second, white), 5);
    EXPECT_EQ(count_colour(screen, first, white), 0);
}

TEST_F(DialogueTest, LeftClickOnAGlyphAppliesTheChangesAndEndsTheSceneOnce)
{
    // A film narrower than the window: the pointer is turned into overlay coordinates.
    ProbeDialogue scene(dialogue(narrow_blue_film(),
                                 "<OPTION text=\"Take it\"><STATECHANGE value=\"7\" replace=\"1\">gold</STATECHANGE>"
                                 "<STATECHANGE value=\"2\">silver</STATECHANGE><STATECHANGE value=\"1\">missing</STATECHANGE>"
                                 "<STATECHANGE value=\"-3\">silver</STATECHANGE></OPTION>"
                                 "<OPTION text=\"Leave it\"/>"),
                        &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    // The film is scaled by 720 / 480 = 1.5 to a width of 960, which leaves (1280 - 960) / 2 = 160
    // pixels on each side.
    const int left = scene.Rect().left;
    ASSERT_EQ(left, 160);
    drain_messages();
    Picture overlay = scene.Overlay();
    int tx = 0, ty = 0, lx = 0, ly = 0;
    ASSERT_TRUE(find_solid(overlay, scene.Bounds(0), light_grey, tx, ty));
    ASSERT_TRUE(find_solid(overlay, scene.Bounds(1), light_grey, lx, ly));

    // On screen the options stand 160 pixels to the right.
    scene.Display();
    EXPECT_EQ(shell::Screen::instance().pixel(tx + left, ty) & 0xFFFFFFu, light_grey);

    LogCapture log;
    // Bare film, the option's overlay position taken as a window position, right clicks: nothing.
    scene.LeftButtonDown(640, 200);
    // Window x tx stands for overlay x tx - 160, which is off the glyph.
    scene.LeftButtonDown(tx, ty);
    EXPECT_EQ(scene.RightButtonDown(tx + left, ty), 0);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
    EXPECT_EQ(*states.Find("gold"), 1);
    EXPECT_EQ(*states.Find("silver"), 0);

    EXPECT_EQ(scene.LeftButtonDown(tx + left, ty), 0);
    EXPECT_EQ(*states.Find("gold"), 7);
    // The changes run in order: 0 + 2 - 3 = -1. The unknown state between them is logged and does
    // not stop the last one.
    EXPECT_EQ(*states.Find("silver"), -1);
    // Only the start of the line is matched, as the elapsed time varies.
    EXPECT_NE(log.text().find("missing: state was not found in the state holder Time elapsed: "), std::string::npos);

    // Clicks that come before the window has taken the message change nothing more.
    scene.LeftButtonDown(tx + left, ty);
    scene.LeftButtonDown(lx + left, ly);
    EXPECT_EQ(*states.Find("gold"), 7);
    EXPECT_EQ(*states.Find("silver"), -1);
    // Three clicks on options since the last drain, but one message.
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 1);
}

TEST_F(DialogueTest, OptionWithoutChangesEndsTheSceneAndOneWithoutTextCannotBeChosen)
{
    ProbeDialogue scene(dialogue(blue_film(0.4), "<OPTION><STATECHANGE value=\"5\">gold</STATECHANGE></OPTION><OPTION text=\"Leave\"/>"),
                        &states, testing_support::scene_window());
    ASSERT_EQ(scene.Options().size(), 2u);
    drain_messages();
    // The empty option keeps the lowest row, from 720 - 25 - 32 = 663 down to 695, and the clicks
    // at y = 680 sweep through it.
    Picture overlay = scene.Overlay();
    // The empty option draws nothing where it stands.
    EXPECT_EQ(count_colour(overlay, Box{0, 663, 1280, 695}, black), 1280 * 32);
    for (int x = 0; x < 300; x += 3) {
        scene.LeftButtonDown(x, 680);
    }
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
    EXPECT_EQ(*states.Find("gold"), 1);

    int x = 0, y = 0;
    ASSERT_TRUE(find_solid(overlay, scene.Bounds(1), light_grey, x, y));
    scene.LeftButtonDown(x, y);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 1);
    // Still 1: choosing the empty option would have made it 6.
    EXPECT_EQ(*states.Find("gold"), 1);
    EXPECT_EQ(*states.Find("silver"), 0);
}

// Unlike a list without options, one whose options all fail is no error: the scene starts and
// plays on with nothing to choose.
TEST_F(DialogueTest, WithEveryOptionFailingTheOverlayIsEmptyAndTheFilmLoops)
{
    ProbeDialogue scene(dialogue(blue_film(0.4), "<OPTION text=\"Never\"><TEST op=\"&gt;\" val=\"1\">gold</TEST></OPTION>"), &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    EXPECT_EQ(count_messages(drain_messages(), SCENE_CREATED), 1);
    Picture overlay = scene.Overlay();
    EXPECT_EQ(count_colour(overlay, Box{0, 0, 1280, 720}, black), 1280 * 720);

    // The film reaches its end and starts again, twice over (by itself while the ticks watch
    // it), each end logged as before.
    LogCapture log;
    LoopWatch watch = watch_loops(scene, 2);
    // A rewind and its event may be seen in different ticks, so the two counts can be one apart
    // when the watch stops.
    EXPECT_LE(std::abs(watch.events - watch.wraps), 1);
    // Compared with the events handled rather than with 2, since the watch may see more than it
    // asked for.
    EXPECT_EQ(occurrences(log.text(), "    Video event occured. Event code: 1. "), watch.events) << log.text();
    EXPECT_EQ(scene.FilmState(), media::State_Running);
    // This point lies in the row where the first offered option would stand.
    scene.MouseMove(30, 680);
    scene.LeftButtonDown(30, 680);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
}

} // namespace

namespace {

// Up climbs the stack from the lowest answer, Down comes down from the highest, Tab follows the
// script's order; each walk ends on the answer that is white on the screen.
TEST_F(DialogueTest, KeysMoveTheHighlightOverTheAnswersShown)
{
    using K = FocusKey;
    const struct {
        const char* name;
        std::vector<K> keys;
        std::int32_t lit;
    } walks[] = {
        {"up from none", {K::up}, 1},
        {"down from none", {K::down}, 3},
        {"up twice", {K::up, K::up}, 2},
        {"up past the top", {K::up, K::up, K::up, K::up}, 1},
        {"down past the bottom", {K::up, K::down}, 3},
        {"tab", {K::next, K::next}, 2},
        {"shift tab", {K::previous}, 3},
        {"sideways keys", {K::up, K::left, K::right, K::alternate}, 1},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.name);
        ProbeDialogue scene(dialogue(blue_film(1.0), "<OPTION text=\"Aaa\"/><OPTION text=\"Hidden\"><TEST op=\"&gt;\" val=\"5\">gold</TEST></OPTION>"
                                                     "<OPTION text=\"Bbb\"/><OPTION text=\"Ccc\"/>"),
                            &states, testing_support::scene_window());
        ASSERT_EQ(scene.Options().size(), 3u);
        for (K key : walk.keys) {
            scene.KeyDown(key);
        }
        EXPECT_EQ(scene.Highlighted(), walk.lit);
        scene.Display();
        const Picture screen = screen_snapshot();
        for (std::int32_t i = 1; i <= 3; ++i) {
            const int whites = count_colour(screen, scene.Bounds(static_cast<std::size_t>(i - 1)), white);
            if (i == walk.lit) {
                EXPECT_GT(whites, 20) << "answer " << i;
            } else {
                EXPECT_EQ(whites, 0) << "answer " << i;
            }
        }
    }
}

// Return chooses the lit answer through the click's own steps: its changes once, one
// SCENE_FINISHED; nothing lit, nothing chosen. The pointer takes the highlight over.
TEST_F(DialogueTest, ReturnChoosesTheLitAnswerAsAClickWould)
{
    ProbeDialogue scene(dialogue(blue_film(1.0), "<OPTION text=\"Take\"><STATECHANGE value=\"4\">gold</STATECHANGE></OPTION>"
                                                 "<OPTION text=\"Leave\"><STATECHANGE value=\"9\" replace=\"1\">silver</STATECHANGE></OPTION>"),
                        &states, testing_support::scene_window());
    ASSERT_EQ(scene.Options().size(), 2u);
    drain_messages();
    scene.KeyDown(FocusKey::choose);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);

    scene.KeyDown(FocusKey::up);
    scene.MouseMove(640, 100);  // the pointer over bare film takes the highlight away
    EXPECT_EQ(scene.Highlighted(), 0);
    scene.KeyDown(FocusKey::down);
    EXPECT_EQ(scene.Highlighted(), 2);
    scene.KeyDown(FocusKey::choose);
    scene.KeyDown(FocusKey::choose);
    EXPECT_EQ(*states.Find("silver"), 9);
    EXPECT_EQ(*states.Find("gold"), 1);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 1);
}

} // namespace
