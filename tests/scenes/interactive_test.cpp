// The interactive scene: objects read from the script with their tests, vertices and state
// changes; their polygons as even-odd regions; labels and pinned captions placed around the
// pointer; sounds on the scene's sound graph; state changes and the end of the scene.
#include "scenes/interactive.h"
#include "story/state_holder.h"

#include "choice_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;
using namespace choice_test;

namespace {

class ProbeInteractive : public INTERACTIVE {
public:
    using INTERACTIVE::INTERACTIVE;
    const std::vector<OBJECT>& Objects() const { return objects; }
    std::int32_t At(float x, float y) const { return ObjectAt(gfx::PointF(x, y)); }
    std::int32_t Hovered() const { return hovered; }
    bool Pinned() const { return caption_pinned; }
    const media::RECT& Rect() const { return film_rect; }
    Picture Overlay() { return snapshot(*overlay_bitmap); }
    void Mark(int x, int y) { overlay_bitmap->SetPixel(x, y, gfx::Color(255, 255, 0, 0)); }
    media::REFERENCE_TIME Position() const { return position; }
    media::REFERENCE_TIME StopPosition() const { return stop_position; }
    bool HasSoundGraph() const { return sound_graph_built; }

    media::FilterState SoundState()
    {
        media::FilterState state = media::State_Stopped;
        sound_graph->GetState(media::INFINITE, &state);
        return state;
    }
    media::FilterState FilmState()
    {
        media::FilterState state = media::State_Stopped;
        graph->GetState(0, &state);
        return state;
    }
    // The sound graph's current and stop positions.
    std::pair<media::REFERENCE_TIME, media::REFERENCE_TIME> SoundPositions()
    {
        media::REFERENCE_TIME current = -1, stop = -1;
        sound_graph->GetPositions(&current, &stop);
        return {current, stop};
    }
    std::int32_t SoundVolume()
    {
        std::int32_t level = 1;
        sound_graph->get_Volume(&level);
        return level;
    }
};

std::string vertices(std::initializer_list<std::pair<int, int>> points)
{
    std::string out;
    for (const auto& [x, y] : points) {
        out += "<VERTEX x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
    }
    return out;
}

// An OBJECT with the given attributes (besides its name) and children.
std::string object(const std::string& name, const std::string& attributes, const std::string& children)
{
    return "<OBJECT name=\"" + name + "\" " + attributes + ">" + children + "</OBJECT>";
}

// A rectangle object that makes no sound and does not end the scene.
std::string quiet_box(const std::string& name, int left, int top, int right, int bottom, const std::string& extra = "")
{
    return object(name, "caption=\"" + name + " caption\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" v_count=\"4\" finish_scene=\"0\"",
                  vertices({{left, top}, {right, top}, {right, bottom}, {left, bottom}}) + extra);
}

const std::string triangle = vertices({{0, 0}, {100, 0}, {0, 100}});

CMarkup interactive(const std::string& source, const std::string& objects)
{
    return scene_document("interactive", "<SOURCE>" + source + "</SOURCE><OBJECTS>" + objects + "</OBJECTS>");
}

const char* const too_low = "Verticle count in one of the objects is too low Time elapsed: ";
const char* const missing = "There is not responding count of verticles in one object in script. Time elapsed: ";

class InteractiveTest : public ChoiceSceneTest {};

struct ReadCase {
    const char* name;
    std::string objects;
    std::vector<std::wstring> accepted;
    int too_low_lines;
    int missing_lines;
};

TEST_F(InteractiveTest, ObjectsAreAcceptedByTheirVertexCountsAndTests)
{
    const std::string fails = "<TEST op=\"&gt;\" val=\"5\">gold</TEST>";
    const ReadCase cases[] = {
        {"triangle", object("A", "v_count=\"3\"", triangle), {L"A"}, 0, 0},
        {"v_count_2", object("A", "v_count=\"2\"", triangle), {}, 1, 0},
        {"v_count_2_with_one_vertex", object("A", "v_count=\"2\"", vertices({{1, 1}})), {}, 1, 1},
        {"v_count_4_with_three_vertices", object("A", "v_count=\"4\"", triangle), {}, 0, 1},
        {"v_count_0_and_negative", object("A", "v_count=\"0\"", triangle) + object("B", "v_count=\"-5\"", triangle), {}, 2, 0},
        {"v_count_not_a_number", object("A", "v_count=\"three\"", triangle), {}, 1, 0},
        {"object_without_attributes", "<OBJECT/>", {}, 1, 0},
        {"v_count_beyond_any_polygon", object("A", "v_count=\"2000000000\"", triangle), {}, 0, 1},
        {"five_vertices_for_three", object("A", "v_count=\"3\"", triangle + vertices({{500, 500}, {600, 500}})), {L"A"}, 0, 0},
        {"failing_tests_leave_no_trace",
         object("A", "v_count=\"3\"", fails + triangle) + object("B", "v_count=\"3\"", triangle) +
             object("C", "v_count=\"3\"", "<TEST op=\"==\" val=\"1\">gold</TEST>" + triangle),
         {L"B", L"C"}, 0, 0},
        {"too_low_is_logged_before_the_tests", object("A", "v_count=\"2\"", fails + triangle), {}, 1, 0},
        {"missing_vertices_are_not_looked_for_when_the_tests_fail", object("A", "v_count=\"9\"", fails + triangle), {}, 0, 0},
        {"a_rejected_object_does_not_keep_later_ones_out",
         object("A", "v_count=\"4\"", triangle) + object("B", "v_count=\"1\"", triangle) + object("C", "v_count=\"3\"", triangle),
         {L"C"}, 1, 1},
        // The search for TEST skips the vertices; the vertices are then looked for after it.
        {"test_after_the_vertices_hides_them", object("A", "v_count=\"3\"", triangle + "<TEST op=\"==\" val=\"1\">gold</TEST>"), {}, 0, 3},
        {"failing_test_after_the_vertices", object("A", "v_count=\"3\"", triangle + fails), {}, 0, 0},
        // Last: its lines make the run log long.
        {"v_count_100000_with_three_vertices", object("A", "v_count=\"100000\"", triangle), {}, 0, 99997},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ProbeInteractive scene(interactive(blue_film(0.4), c.objects), &states, testing_support::scene_window());
        ASSERT_TRUE(scene.IsReady());
        std::vector<shell::Message> messages = drain_messages();
        // Rejected objects never stop the scene: it starts, with no object at all if need be.
        EXPECT_EQ(count_messages(messages, SCENE_CREATED), 1);
        EXPECT_EQ(quit_code(messages), std::nullopt);
        std::vector<std::wstring> names;
        for (const auto& o : scene.Objects()) {
            names.push_back(o.name);
        }
        EXPECT_EQ(names, c.accepted);
        const std::string text = log.text();
        EXPECT_EQ(occurrences(text, too_low), c.too_low_lines);
        EXPECT_EQ(occurrences(text, missing), c.missing_lines);
    }
}

TEST_F(InteractiveTest, AttributesVerticesAndChangesAreReadInTheirOrder)
{
    const std::string objects =
        // Five vertices for three: the last two are ignored, the changes after them still found.
        object("Lamp", "caption=\"An old lamp\" sound_source=\"a&#x141;b.mp3\" caption_sound=\"!caption_sound_path!\" v_count=\"3\" finish_scene=\"1\"",
               vertices({{100, 100}, {300, 100}, {100, 300}, {900, 600}, {1000, 700}}) +
                   "<STATECHANGE value=\"2\">gold</STATECHANGE><STATECHANGE value=\"-4\" replace=\"1\">silver</STATECHANGE>") +
        // A change written before the vertices is not found; one after them is.
        object("Rug", "v_count=\"3\" finish_scene=\"yes\"",
               "<STATECHANGE value=\"9\">gold</STATECHANGE>" + vertices({{500, 100}, {600, 100}, {500, 200}}) +
                   "<STATECHANGE value=\"1\">silver</STATECHANGE>") +
        // Coordinates that are not numbers read as 0.
        object("Odd", "v_count=\"3\" finish_scene=\"2\"", "<VERTEX x=\"abc\" y=\"700\"/><VERTEX x=\"40\" y=\"\"/><VERTEX y=\"40\"/>");
    ProbeInteractive scene(interactive(blue_film(0.4), objects), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Objects().size(), 3u);

    const INTERACTIVE::OBJECT& lamp = scene.Objects()[0];
    EXPECT_EQ(lamp.caption, L"An old lamp");
    EXPECT_EQ(lamp.sound_source, "aAb.mp3");  // U+0141 keeps its low byte 0x41
    EXPECT_EQ(lamp.caption_sound, "!caption_sound_path!");
    EXPECT_TRUE(lamp.finish_scene);
    ASSERT_EQ(lamp.changes.size(), 2u);
    EXPECT_EQ(lamp.changes[0].name, "gold");
    EXPECT_EQ(lamp.changes[0].value, 2);
    EXPECT_FALSE(lamp.changes[0].replace);
    EXPECT_EQ(lamp.changes[1].name, "silver");
    EXPECT_EQ(lamp.changes[1].value, -4);
    EXPECT_TRUE(lamp.changes[1].replace);

    const INTERACTIVE::OBJECT& rug = scene.Objects()[1];
    EXPECT_EQ(rug.caption, L"");
    EXPECT_EQ(rug.sound_source, "");
    EXPECT_FALSE(rug.finish_scene);
    ASSERT_EQ(rug.changes.size(), 1u);
    EXPECT_EQ(rug.changes[0].name, "silver");
    EXPECT_TRUE(scene.Objects()[2].finish_scene);

    // The lamp is the triangle of its first three vertices.
    EXPECT_EQ(scene.At(150, 150), 1);
    EXPECT_EQ(scene.At(290, 290), 0);
    EXPECT_EQ(scene.At(950, 640), 0);
    // The odd one is the triangle (0, 700), (40, 0), (0, 40).
    EXPECT_EQ(scene.At(10, 100), 3);
    EXPECT_EQ(scene.At(35, 600), 0);
}

TEST_F(InteractiveTest, RegionsFollowTheEvenOddRuleAndTheFirstObjectWins)
{
    // A five-pointed star drawn in one stroke: its centre is covered twice, so it is outside.
    std::string star;
    for (int k = 0; k < 5; ++k) {
        double angle = -M_PI / 2 + k * 4 * M_PI / 5;
        star += "<VERTEX x=\"" + std::to_string(static_cast<int>(std::lround(900 + 200 * std::cos(angle)))) + "\" y=\"" +
                std::to_string(static_cast<int>(std::lround(360 + 200 * std::sin(angle)))) + "\"/>";
    }
    const std::string objects = quiet_box("Back", 100, 100, 300, 300) + quiet_box("Front", 200, 200, 400, 400) +
                                object("Star", "v_count=\"5\"", star);
    ProbeInteractive scene(interactive(blue_film(0.4), objects), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Objects().size(), 3u);

    const struct {
        float x, y;
        std::int32_t expected;
    } points[] = {
        {150, 150, 1}, {250, 250, 1}, {350, 350, 2}, {50, 50, 0}, {450, 450, 0},
        {900, 360, 0},  // the star's centre
        {900, 190, 3},  // its top tip
        {900, 600, 0},  // between its lower tips
    };
    for (const auto& p : points) {
        EXPECT_EQ(scene.At(p.x, p.y), p.expected) << p.x << "," << p.y;
    }
}

// Where a text lands when drawn as a label: its bold outline's bounds at the given corner.
Box label_box(const std::wstring& text, float x, float y)
{
    gfx::FontFamily family(L"Times New Roman");
    gfx::StringFormat format(0, gfx::LANG_NEUTRAL);
    gfx::Pen pen(gfx::Color(255, 32, 32, 32), 3.0f);
    gfx::GraphicsPath path;
    path.AddString(text.c_str(), -1, &family, gfx::FontStyleBold, 24.0f, gfx::PointF(x, y), &format);
    gfx::Rect r;
    path.GetBounds(&r, nullptr, &pen);
    return Box{std::max(r.X, 0), std::max(r.Y, 0), std::min(r.X + r.Width, 1280), std::min(r.Y + r.Height, 720)};
}

// The measured size of a text: regular style, widened by the outline.
std::pair<int, int> measured(const std::wstring& text)
{
    gfx::FontFamily family(L"Times New Roman");
    gfx::StringFormat format(0, gfx::LANG_NEUTRAL);
    gfx::Pen pen(gfx::Color(255, 32, 32, 32), 3.0f);
    gfx::GraphicsPath path;
    path.AddString(text.c_str(), -1, &family, gfx::FontStyleRegular, 24.0f, gfx::PointF(0.0f, 0.0f), &format);
    gfx::Rect r;
    path.GetBounds(&r, nullptr, &pen);
    return {r.Width, r.Height};
}

Box drawn_box(const Picture& overlay)
{
    return find_box(overlay, Box{0, 0, overlay.width, overlay.height}, [](Rgb p) { return p != black; });
}

// The drawn text covers its outline's bounds, give or take the faintest edge pixel.
void expect_text_at(const Picture& overlay, const Box& expected)
{
    Box drawn = drawn_box(overlay);
    EXPECT_GE(drawn.left, expected.left);
    EXPECT_LE(drawn.left, expected.left + 1);
    EXPECT_GE(drawn.top, expected.top);
    EXPECT_LE(drawn.top, expected.top + 1);
    EXPECT_LE(drawn.right, expected.right);
    EXPECT_GE(drawn.right, expected.right - 1);
    EXPECT_LE(drawn.bottom, expected.bottom);
    EXPECT_GE(drawn.bottom, expected.bottom - 1);
    EXPECT_GT(count_colour(overlay, expected, white), 20);
    EXPECT_GT(count_colour(overlay, expected, dark_grey), 20);
}

TEST_F(InteractiveTest, ThePointerIsTurnedIntoOverlayCoordinates)
{
    ProbeInteractive scene(interactive(narrow_blue_film(),
                                       object("Box", "v_count=\"4\" sound_source=\"!sound_path!\" finish_scene=\"1\"",
                                              vertices({{0, 0}, {100, 0}, {100, 100}, {0, 100}}))),
                           &states, testing_support::scene_window());
    ASSERT_EQ(scene.Rect().left, 160);
    drain_messages();
    // Window (50, 50) is on the bar left of the film: overlay (-110, 50).
    scene.MouseMove(50, 50);
    EXPECT_EQ(scene.Hovered(), 0);
    scene.LeftButtonDown(50, 50);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
    scene.MouseMove(165, 50);
    EXPECT_EQ(scene.Hovered(), 1);
    // Near the film's left edge the label's corner moves to the film's left edge in window
    // pixels plus a twentieth of its width, taken as an overlay position.
    auto [w, h] = measured(L"Box");
    expect_text_at(scene.Overlay(), label_box(L"Box", static_cast<float>(160 + 0.05 * w), static_cast<float>(50 - h / 2 + 6)));
    scene.LeftButtonDown(210, 50);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 1);
}

struct PlacementCase {
    const char* name;
    std::wstring label;
    float px, py;
    // The label's corner from its measured width and height.
    std::function<std::pair<float, float>(int w, int h)> corner;
};

TEST_F(InteractiveTest, LabelsAreCentredBelowThePointerAndKeptInsideTheFilm)
{
    const std::string objects =
        quiet_box("In the middle", 400, 300, 700, 500) + quiet_box("At the left edge", 0, 200, 100, 600) +
        quiet_box("At the right edge", 1180, 200, 1280, 600) + quiet_box("Top", 300, 0, 900, 50) +
        quiet_box("Bottom of the film", 300, 670, 900, 720);
    ProbeInteractive scene(interactive(blue_film(1.0), objects), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Objects().size(), 5u);

    const PlacementCase cases[] = {
        {"middle", L"In the middle", 550, 400, [](int w, int h) { return std::pair<float, float>(550 - w / 2, 400 - h / 2 + 6); }},
        {"left", L"At the left edge", 10, 400, [](int w, int h) { return std::pair<float, float>(static_cast<float>(0.05 * w), 400 - h / 2 + 6); }},
        {"right", L"At the right edge", 1270, 400,
         [](int w, int h) { return std::pair<float, float>(static_cast<float>(1280 - 1.05 * w), 400 - h / 2 + 6); }},
        {"top", L"Top", 600, 2, [](int w, int) { return std::pair<float, float>(600 - w / 2, 0); }},
        {"bottom", L"Bottom of the film", 600, 715, [](int w, int h) { return std::pair<float, float>(600 - w / 2, 720 - h); }},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene.MouseMove(640, 600);  // bare film
        scene.MouseMove(static_cast<int>(c.px), static_cast<int>(c.py));
        auto [w, h] = measured(c.label);
        auto [x, y] = c.corner(w, h);
        expect_text_at(scene.Overlay(), label_box(c.label, x, y));
    }

    // What was handed over shows on screen over the film.
    scene.Display();
    Picture screen = screen_snapshot();
    auto [w, h] = measured(L"Bottom of the film");
    Box bottom = label_box(L"Bottom of the film", static_cast<float>(600 - w / 2), static_cast<float>(720 - h));
    EXPECT_GT(count_colour(screen, bottom, white), 20);
    EXPECT_GT(count_colour(screen, bottom, dark_grey), 20);
}

TEST_F(InteractiveTest, LabelsFollowHoverAndARightClickPinsTheCaption)
{
    const std::string objects =
        object("Lamp", "caption=\"An old brass lamp, still warm\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" v_count=\"4\"",
               vertices({{400, 300}, {700, 300}, {700, 500}, {400, 500}})) +
        quiet_box("Door", 800, 300, 1000, 500);
    ProbeInteractive scene(interactive(blue_film(1.0), objects), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Objects().size(), 2u);
    const Picture empty = scene.Overlay();
    EXPECT_TRUE(drawn_box(empty).empty());  // nothing is drawn before the pointer rests on an object

    auto [lw, lh] = measured(L"Lamp");
    scene.MouseMove(500, 400);
    EXPECT_EQ(scene.Hovered(), 1);
    const Picture label = scene.Overlay();
    expect_text_at(label, label_box(L"Lamp", static_cast<float>(500 - lw / 2), static_cast<float>(400 - lh / 2 + 6)));

    // Within the object the label stays where it was first drawn.
    scene.MouseMove(650, 320);
    EXPECT_EQ(scene.Overlay().pixels, label.pixels);
    // Off every object it goes.
    scene.MouseMove(100, 100);
    EXPECT_EQ(scene.Hovered(), 0);
    EXPECT_TRUE(drawn_box(scene.Overlay()).empty());

    // A right click shows the caption in the label's place and keeps it.
    scene.MouseMove(500, 400);
    EXPECT_EQ(scene.RightButtonDown(600, 450), 0);
    EXPECT_TRUE(scene.Pinned());
    auto [cw, ch] = measured(L"An old brass lamp, still warm");
    const Picture caption = scene.Overlay();
    expect_text_at(caption, label_box(L"An old brass lamp, still warm", static_cast<float>(600 - cw / 2),
                                      static_cast<float>(450 - ch / 2 + 6)));
    scene.MouseMove(100, 100);
    EXPECT_EQ(scene.Hovered(), 1);
    EXPECT_EQ(scene.Overlay().pixels, caption.pixels);
    scene.MouseMove(450, 350);
    EXPECT_EQ(scene.Overlay().pixels, caption.pixels);
    // A left click leaves the overlay alone.
    scene.LeftButtonDown(450, 350);
    EXPECT_EQ(scene.Overlay().pixels, caption.pixels);

    // A right click off the objects changes nothing, but hands the overlay over again.
    scene.Mark(0, 0);
    scene.RightButtonDown(100, 100);
    EXPECT_TRUE(scene.Pinned());
    scene.Display();
    EXPECT_EQ(shell::Screen::instance().pixel(0, 0) & 0xFFFFFFu, 0xFF0000u);

    // Another object's name releases the pin; leaving it clears the overlay.
    auto [dw, dh] = measured(L"Door");
    scene.MouseMove(900, 400);
    EXPECT_EQ(scene.Hovered(), 2);
    EXPECT_FALSE(scene.Pinned());
    expect_text_at(scene.Overlay(), label_box(L"Door", static_cast<float>(900 - dw / 2), static_cast<float>(400 - dh / 2 + 6)));
    scene.MouseMove(100, 100);
    EXPECT_TRUE(drawn_box(scene.Overlay()).empty());
    scene.Display();
    EXPECT_NE(shell::Screen::instance().pixel(0, 0) & 0xFFFFFFu, 0xFF0000u);
}

// The sound graph is about `seconds` of sound, played from its start.
void expect_sound(ProbeInteractive& scene, double seconds)
{
    EXPECT_EQ(scene.SoundState(), media::State_Running);
    auto [current, stop] = scene.SoundPositions();
    EXPECT_NEAR(static_cast<double>(stop), seconds * 1e7, 0.6e6);
    EXPECT_LT(current, stop / 2);
}

TEST_F(InteractiveTest, ClicksPlayTheirSoundsFromTheStartAtTheSceneVolume)
{
    const std::string objects =
        object("Bell", "caption=\"A bell\" sound_source=\"" + sound(0.3, 660) + "\" caption_sound=\"" + sound(1.0, 880) +
                           "\" v_count=\"4\" finish_scene=\"0\"",
               vertices({{100, 100}, {300, 100}, {300, 300}, {100, 300}})) +
        object("Gong", "caption=\"A gong\" sound_source=\"" + sound(1.0, 880) + "\" caption_sound=\"!caption_sound_path!\" v_count=\"4\"",
               vertices({{400, 100}, {600, 100}, {600, 300}, {400, 300}})) +
        quiet_box("Mute", 700, 100, 900, 300);
    ProbeInteractive scene(interactive(blue_film(1.0), objects), &states, testing_support::scene_window());
    ASSERT_TRUE(scene.HasSoundGraph());
    scene.SetVolume(50);

    LogCapture log;
    // Reserved names play nothing: the sound graph stays stopped.
    scene.LeftButtonDown(800, 200);
    scene.RightButtonDown(800, 200);
    scene.RightButtonDown(500, 200);
    EXPECT_EQ(scene.SoundState(), media::State_Stopped);

    scene.LeftButtonDown(200, 200);
    expect_sound(scene, 0.3);
    EXPECT_EQ(scene.SoundVolume(), -1000);

    // A new sound replaces the one playing and starts from its beginning.
    scene.SetVolume(100);
    scene.LeftButtonDown(500, 200);
    expect_sound(scene, 1.0);
    EXPECT_EQ(scene.SoundVolume(), 0);

    // Pausing the scene pauses the sound, playing resumes it.
    scene.Pause();
    EXPECT_EQ(scene.SoundState(), media::State_Paused);
    scene.Play();
    EXPECT_EQ(scene.SoundState(), media::State_Running);

    // The caption's own sound on a right click.
    scene.SetVolume(0);
    scene.LeftButtonDown(200, 200);
    expect_sound(scene, 0.3);
    scene.RightButtonDown(200, 200);
    expect_sound(scene, 1.0);
    EXPECT_EQ(scene.SoundVolume(), -2000);
    EXPECT_EQ(log.text(), "");
}

TEST_F(InteractiveTest, SoundsThatCannotBePlayedAreLoggedAndTheClickStillCounts)
{
    ScratchFolder folder;
    const std::string not_audio = folder.write("notes.mp3", "these are not sounds").string();
    const std::string objects =
        object("Ghost", "sound_source=\"" + folder.path().string() + "/no-such-sound.mp3\" v_count=\"4\"",
               vertices({{100, 100}, {300, 100}, {300, 300}, {100, 300}}) + "<STATECHANGE value=\"1\">gold</STATECHANGE>") +
        object("Paper", "sound_source=\"" + not_audio + "\" v_count=\"4\"", vertices({{400, 100}, {600, 100}, {600, 300}, {400, 300}})) +
        // No sound attributes at all: an empty file name, which is not the reserved one.
        object("Silent exit", "v_count=\"4\" finish_scene=\"1\"",
               vertices({{700, 100}, {900, 100}, {900, 300}, {700, 300}}) + "<STATECHANGE value=\"5\">silver</STATECHANGE>");
    ProbeInteractive scene(interactive(blue_film(1.0), objects), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Objects().size(), 3u);
    drain_messages();

    const std::string render_failed = "    Function: \"IGraphBuilder.RenderFile() - additional audio\" failed with result: ";
    {
        LogCapture log;
        scene.LeftButtonDown(200, 200);
        EXPECT_NE(log.text().find(render_failed + "ERROR_FILE_NOT_FOUND"), std::string::npos) << log.text();
        EXPECT_EQ(*states.Find("gold"), 2);
    }
    {
        LogCapture log;
        scene.LeftButtonDown(500, 200);
        EXPECT_EQ(occurrences(log.text(), render_failed), 1) << log.text();
    }
    {
        LogCapture log;
        scene.RightButtonDown(800, 200);  // the empty caption sound is tried too
        scene.LeftButtonDown(800, 200);
        EXPECT_EQ(occurrences(log.text(), render_failed), 2) << log.text();
        EXPECT_EQ(*states.Find("silver"), 5);
    }
    std::vector<shell::Message> messages = drain_messages();
    EXPECT_EQ(count_messages(messages, SCENE_FINISHED), 1);
    EXPECT_EQ(quit_code(messages), std::nullopt);
}

TEST_F(InteractiveTest, ChangesApplyOnEveryClickAndAFinishingObjectEndsTheSceneOnce)
{
    const std::string objects =
        quiet_box("Coin", 100, 100, 300, 300, "<STATECHANGE value=\"3\">gold</STATECHANGE>") +
        object("Exit", "sound_source=\"" + sound(0.3, 660) + "\" v_count=\"4\" finish_scene=\"1\"",
               vertices({{400, 100}, {600, 100}, {600, 300}, {400, 300}}) +
                   "<STATECHANGE value=\"10\" replace=\"1\">silver</STATECHANGE><STATECHANGE value=\"1\">silver</STATECHANGE>");
    ProbeInteractive scene(interactive(blue_film(1.0), objects), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Objects().size(), 2u);
    drain_messages();

    scene.LeftButtonDown(200, 200);
    scene.LeftButtonDown(250, 250);
    EXPECT_EQ(*states.Find("gold"), 7);
    scene.LeftButtonDown(700, 500);  // bare film
    EXPECT_EQ(*states.Find("gold"), 7);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);

    scene.LeftButtonDown(500, 200);
    expect_sound(scene, 0.3);
    EXPECT_EQ(*states.Find("silver"), 11);
    // Clicks before the window has taken the message: the scene has ended, nothing more happens.
    scene.LeftButtonDown(500, 200);
    scene.LeftButtonDown(200, 200);
    EXPECT_EQ(*states.Find("silver"), 11);
    EXPECT_EQ(*states.Find("gold"), 7);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 1);
}

TEST_F(InteractiveTest, TheFilmLoopsUntilTheSceneEnds)
{
    ProbeInteractive scene(interactive(blue_film(0.4), quiet_box("Box", 0, 0, 100, 100)), &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    EXPECT_EQ(count_messages(drain_messages(), SCENE_CREATED), 1);
    LogCapture log;
    LoopWatch watch = watch_loops(scene, 2);
    EXPECT_LE(std::abs(watch.events - watch.wraps), 1);
    EXPECT_EQ(occurrences(log.text(), "    Video event occured. Event code: 1. "), watch.events) << log.text();
    EXPECT_EQ(scene.FilmState(), media::State_Running);
    // Without ticks for a while (as while the window is inactive), it stops at its end; the next
    // tick rewinds it and it plays on.
    wait_unwatched_for_the_end(scene);
    EXPECT_EQ(scene.Poll(), 0);
    EXPECT_EQ(scene.Position(), scene.StopPosition());
    ASSERT_TRUE(tick_until([&] { EXPECT_EQ(scene.Poll(), 0); }, [&] { return scene.Position() > 0; }));
    EXPECT_LT(scene.Position(), scene.StopPosition());
    EXPECT_EQ(scene.FilmState(), media::State_Running);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
}

struct FailureCase {
    const char* name;
    std::string children;
    const char* logged;
    bool created;
};

TEST_F(InteractiveTest, ScriptFaultsAreReported)
{
    const std::string source = "<SOURCE>" + blue_film(0.4) + "</SOURCE>";
    const FailureCase cases[] = {
        {"no_objects", source, "   Terminal failure: \"OBJECTS tag not found in the script.xml, file is probably damaged.\"", false},
        {"objects_before_source", "<OBJECTS>" + object("A", "v_count=\"3\"", triangle) + "</OBJECTS>" + source,
         "   Terminal failure: \"OBJECTS tag not found in the script.xml, file is probably damaged.\"", false},
        {"empty_objects", source + "<OBJECTS><THING/></OBJECTS>",
         "   Terminal failure: \"No OBJECT tag found in the OBJECTS list in the script.xml, file is probably damaged.\"", false},
        // An operator with blanks around it is unknown; as the first test of its group it fails.
        {"unknown_operator",
         source + "<OBJECTS>" + object("A", "v_count=\"3\"", "<TEST op=\" &gt;= \" val=\"0\">gold</TEST>" + triangle) + "</OBJECTS>",
         "   Terminal failure: \"Unknown operator associated with state gold\"", true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        {
            ProbeInteractive scene(scene_document("interactive", c.children), &states, testing_support::scene_window());
            EXPECT_TRUE(scene.IsReady());
            EXPECT_TRUE(scene.Objects().empty());
            EXPECT_EQ(scene.FilmState(), c.created ? media::State_Running : media::State_Stopped);
        }
        std::vector<shell::Message> messages = drain_messages();
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        EXPECT_EQ(quit_code(messages), 1);
        EXPECT_EQ(count_messages(messages, SCENE_CREATED), c.created ? 1 : 0);
    }
}

} // namespace

namespace {

// The keys walk the objects that can be hit: a U whose box's middle is its gap still gets a
// point inside it, an object wholly under an earlier one is passed by. The focus is the hover's:
// it shows the label as the pointer does, goes on from where the pointer left it, and Return
// and C are the clicks at the focused object's point.
TEST_F(InteractiveTest, KeysWalkTheObjectsAndClickWhereTheFocusIs)
{
    const std::string objects =
        quiet_box("Left", 100, 300, 300, 500, "<STATECHANGE value=\"3\">gold</STATECHANGE>") +
        quiet_box("Hidden", 150, 350, 250, 450) +
        object("Cup", "caption=\"Cup caption\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" v_count=\"8\"",
               vertices({{600, 300}, {640, 300}, {640, 460}, {760, 460}, {760, 300}, {800, 300}, {800, 500}, {600, 500}})) +
        quiet_box("Top", 650, 50, 750, 150);
    ProbeInteractive scene(interactive(blue_film(1.0), objects), &states, testing_support::scene_window());
    ASSERT_EQ(scene.Objects().size(), 4u);
    ASSERT_EQ(scene.At(700, 400), 0) << "the U's box has its middle in the gap";

    const struct {
        FocusKey key;
        std::int32_t hovered;
    } walk[] = {
        {FocusKey::next, 1},     {FocusKey::next, 3},  {FocusKey::next, 4},     {FocusKey::next, 1},
        {FocusKey::previous, 4}, {FocusKey::down, 3},  {FocusKey::left, 1},     {FocusKey::left, 1},
        {FocusKey::right, 3},    {FocusKey::up, 4},    {FocusKey::previous, 3},
    };
    for (const auto& step : walk) {
        scene.KeyDown(step.key);
        EXPECT_EQ(scene.Hovered(), step.hovered);
    }
    // What the focus shows is the label the pointer would show there.
    const Picture by_key = scene.Overlay();
    EXPECT_FALSE(drawn_box(by_key).empty());

    scene.MouseMove(200, 320);  // the pointer takes the focus over ...
    EXPECT_EQ(scene.Hovered(), 1);
    scene.KeyDown(FocusKey::next);  // ... and the keys go on from there
    EXPECT_EQ(scene.Hovered(), 3);

    scene.KeyDown(FocusKey::alternate);
    EXPECT_TRUE(scene.Pinned());
    scene.KeyDown(FocusKey::previous);
    EXPECT_FALSE(scene.Pinned()) << "moving on releases the pin, as the pointer does";
    EXPECT_EQ(scene.Hovered(), 1);
    scene.KeyDown(FocusKey::choose);
    scene.KeyDown(FocusKey::choose);
    EXPECT_EQ(*states.Find("gold"), 7) << "each Return is one left click on the object";
}

TEST_F(InteractiveTest, KeysReachAnObjectOutsideTheFilm)
{
    ProbeInteractive scene(interactive(blue_film(0.4), quiet_box("Off", 2000, 2000, 2100, 2100,
                                                                 "<STATECHANGE value=\"3\">gold</STATECHANGE>")),
                           &states, testing_support::scene_window());
    ASSERT_EQ(scene.Objects().size(), 1u);
    scene.KeyDown(FocusKey::choose);
    EXPECT_EQ(*states.Find("gold"), 1) << "Return with nothing focused clicks nothing";
    for (FocusKey key : {FocusKey::next, FocusKey::right}) {
        scene.KeyDown(key);
    }
    EXPECT_EQ(scene.Hovered(), 1) << "an object outside the film is still focused at a point of its own";
    scene.KeyDown(FocusKey::choose);
    EXPECT_EQ(*states.Find("gold"), 4) << "Return clicks it there";
}

} // namespace
