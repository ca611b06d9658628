// The scene base: set-up stages and their failure reports, film placement, the overlay
// hand-over and the playback operations, on real films made at test time.
#include "platform/shell/cursor.h"
#include "platform/shell/screen.h"
#include "platform/shell/system.h"
#include "scenes/video.h"
#include "story/state_holder.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A scene element's document with the cursor on TYPE, as navigation hands it over.
CMarkup scene_document(const std::string& children)
{
    CMarkup document;
    // EXPECT is used because an ASSERT would need a void function; a document that fails to parse
    // still fails the test that asked for it.
    EXPECT_TRUE(document.SetDoc("<SCENE name=\"s\"><TYPE>video</TYPE>" + children + "</SCENE>"));
    // CMarkup searches forward from its cursor among siblings, so after these moves the scene
    // finds just the elements that follow TYPE. The order of the children therefore matters to
    // every caller.
    document.FindElem(L"SCENE");
    document.EnterElem();
    document.FindElem(L"TYPE");
    return document;
}

// A video scene that lets the checks see the base's members.
class ProbeVideo : public VIDEO {
public:
    using VIDEO::VIDEO;
    // Both this and Overlay() dereference members that set-up creates, so a test must assert
    // IsReady() before calling either.
    media::FilterGraph& Graph() { return *graph; }
    gfx::Graphics& Overlay() { return *overlay_graphics; }
    // The placed size on screen, not the size of the source film: a 640x480 film gives 960 here.
    std::int32_t FilmWidth() const { return film_width; }
    std::int32_t FilmHeight() const { return film_height; }
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensure_engine_window();
        // Messages left by an earlier test would otherwise be counted by the checks of this one.
        drain_messages();
        states.Insert("gold", 1);
    }
    // Scenes receive the address of this holder. They are locals of the test bodies, so they are
    // gone before the fixture destroys it.
    STATE_HOLDER states;
};

struct PlacementCase {
    int width, height;
    // Expected place in the 1280x720 window; right and bottom are exclusive, so right minus left
    // is the width.
    media::RECT rect;
};

TEST_F(SceneTest, FilmsArePlacedToFillTheWindowKeepingTheirShape)
{
    // The scale is the smaller of 1280/width and 720/height, and fractions are dropped. For
    // 1920x800 it is 2/3, giving 1280x533; the spare 187 rows halve to a top of 93 and a bottom of
    // 626. For 854x480 the height comes to 719.4, so it becomes 719 and the single spare row stays
    // at the bottom.
    const PlacementCase cases[] = {
        {1280, 720, {0, 0, 1280, 720}},
        {640, 480, {160, 0, 1120, 720}},
        {720, 576, {190, 0, 1090, 720}},
        {1920, 800, {0, 93, 1280, 626}},
        {854, 480, {0, 0, 1280, 719}},
    };
    for (const PlacementCase& c : cases) {
        // Declared before the scene so that it captures set-up too, and inside the loop so that
        // each film starts with an empty log.
        LogCapture log;
        ProbeVideo scene(scene_document("<SOURCE>" + film(c.width, c.height, 0.2) + "</SOURCE><SUBTITLES/>"), &states, testing_support::scene_window());
        ASSERT_TRUE(scene.IsReady()) << log.text();
        const media::RECT& r = scene.FilmRect();
        // Comparing vectors makes a failure print all four edges at once.
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
            << c.width << "x" << c.height;
        EXPECT_EQ(scene.FilmWidth(), c.rect.right - c.rect.left);
        EXPECT_EQ(scene.FilmHeight(), c.rect.bottom - c.rect.top);
        EXPECT_EQ(log.text(), "");
    }
}

struct SetupFailure {
    const char* name;
    std::string document;
    // Matched as a substring, so the elapsed time that follows some of these reports need not be
    // known.
    std::string logged;
};

std::string scene_xml(const std::string& children) { return "<SCENE name=\"s\"><TYPE>video</TYPE>" + children + "</SCENE>"; }

TEST_F(SceneTest, SetupFailuresAreReportedAndEndTheEngine)
{
    const std::string missing = std::string(::testing::TempDir()) + "no-such-film.mp4";
    // Each case stops set-up at a different point. Two of them depend on order alone: SOURCE ahead
    // of TYPE, and SUBTITLES ahead of SOURCE, are missed by the forward search although the
    // elements exist. A missing start attribute reads as empty text, so that report ends right
    // after the colon and space.
    const SetupFailure cases[] = {
        {"no_source", scene_xml("<SUBTITLES/>"), "    Function: \"CMarkup.FindElem(L\"SOURCE\")\" failed in time: "},
        {"source_before_type_is_not_found", "<SCENE><SOURCE>" + film(320, 240, 0.2) + "</SOURCE><TYPE>video</TYPE></SCENE>",
         "    Function: \"CMarkup.FindElem(L\"SOURCE\")\" failed in time: "},
        {"film_that_cannot_be_opened", scene_xml("<SOURCE>" + missing + "</SOURCE><SUBTITLES/>"),
         "    Function: \"" + missing + "File loading - function IGraphBuilder.AddSourceFilter\" failed with result: ERROR_FILE_NOT_FOUND"},
        {"film_without_sound", scene_xml("<SOURCE>" + film(320, 240, 0.2, false) + "</SOURCE><SUBTITLES/>"),
         "    Function: \"ICaptureGraphBuilder2.RenderStream - audio\" failed with result: VFW_E_NOT_FOUND"},
        {"subtitles_before_source", scene_xml("<SUBTITLES/><SOURCE>" + film(320, 240, 0.2) + "</SOURCE>"),
         "   Terminal failure: \"SUBTITLES tag not found in the VIDEO scene, script.xml file is probably damaged.\""},
        {"subtitle_time_not_a_number",
         scene_xml("<SOURCE>" + film(320, 240, 0.2) + "</SOURCE><SUBTITLES><SUBTITLE start=\"0\" end=\"12x\">a</SUBTITLE></SUBTITLES>"),
         "   Terminal failure: \"Subtitle time is not a number: 12x\""},
        {"subtitle_time_missing",
         scene_xml("<SOURCE>" + film(320, 240, 0.2) + "</SOURCE><SUBTITLES><SUBTITLE end=\"5\">a</SUBTITLE></SUBTITLES>"),
         "   Terminal failure: \"Subtitle time is not a number: \""},
    };
    for (const SetupFailure& c : cases) {
        CMarkup document;
        ASSERT_TRUE(document.SetDoc(c.document));
        document.FindElem(L"SCENE");
        document.EnterElem();
        document.FindElem(L"TYPE");
        LogCapture log;
        {
            // The inner block destroys the half-built scene before the log and messages are
            // examined, so its destructor must also cope with a failed set-up.
            VIDEO scene(document, &states, testing_support::scene_window());
        }
        // Draining empties the queue, so one batch is kept for both the quit check and the
        // SCENE_CREATED check.
        std::vector<shell::Message> messages = drain_messages();
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name << "\n" << log.text();
        EXPECT_TRUE(quit_code(messages).has_value()) << c.name;
        EXPECT_EQ(count_messages(messages, SCENE_CREATED), 0) << c.name;
    }
}

TEST_F(SceneTest, OverlayLandsOnTheFilmRectangleWithBlackTransparent)
{
    std::string blue = make_media("blue-640x480.mp4",
                                  "-f lavfi -i color=c=blue:s=640x480:r=25:d=0.4 -f lavfi -i sine=duration=0.4 "
                                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest")
                           .string();
    // Black everywhere first, so the side bars have a known colour to be compared with at the end.
    shell::Screen::instance().fill(0xFF000000u);
    ProbeVideo scene(scene_document("<SOURCE>" + blue + "</SOURCE><SUBTITLES/>"), &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    scene.Pause();
    gfx::SolidBrush red(gfx::Color(255, 255, 0, 0));
    scene.Overlay().FillRectangle(&red, 0, 0, 10, 10);
    // Drawing on the overlay alone does not reach the screen: PushOverlay hands it over, then
    // Display paints film and overlay together.
    ASSERT_TRUE(scene.PushOverlay());
    ASSERT_EQ(scene.Display(), 0);

    shell::Screen& screen = shell::Screen::instance();
    // The film is 960 wide and starts at column 160, so overlay (0, 0) lands there and the far
    // corner (9, 9) of the red square at (169, 9). The mask drops the alpha byte.
    EXPECT_EQ(screen.pixel(160, 0) & 0xFFFFFFu, 0xFF0000u);  // overlay pixel (0, 0)
    EXPECT_EQ(screen.pixel(169, 9) & 0xFFFFFFu, 0xFF0000u);
    std::uint32_t film_pixel = screen.pixel(400, 300) & 0xFFFFFFu;
    EXPECT_LT(film_pixel & 0xFFFF00u, 0x202000u) << std::hex << film_pixel;  // the blue film shows through black
    // Lossy encoding and the yuv420p conversion shift colours, so the blue is held to a bound and
    // not to an exact value.
    EXPECT_GT(film_pixel & 0xFFu, 0xC0u) << std::hex << film_pixel;
    EXPECT_EQ(screen.pixel(159, 0) & 0xFFFFFFu, 0u);  // the bars stay as they were drawn
    // The right edge is exclusive: column 1119 is the film's last and 1120 the first of the bar.
    EXPECT_EQ(screen.pixel(1120, 0) & 0xFFFFFFu, 0u);
}

TEST_F(SceneTest, VolumeSettingMapsToTwentyHundredthsOfADecibelPerStep)
{
    ProbeVideo scene(scene_document("<SOURCE>" + film(320, 240, 0.2) + "</SOURCE><SUBTITLES/>"), &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    // The result is (setting - 100) * 20, so 90 gives -200, or -2 dB. Setting 0 gives -20 dB,
    // which is quieter but not silent.
    const std::pair<int, std::int32_t> cases[] = {{100, 0}, {90, -200}, {0, -2000}};
    for (const auto& [setting, expected] : cases) {
        EXPECT_TRUE(scene.SetVolume(setting));
        // Starts at a value no case expects, so a call that leaves it unwritten cannot pass.
        std::int32_t volume = 1;
        ASSERT_EQ(scene.Graph().get_Volume(&volume), S_OK);
        EXPECT_EQ(volume, expected) << setting;
    }
}

TEST_F(SceneTest, GraphEventsAreTakenOneAtATimeAndLogged)
{
    ProbeVideo scene(scene_document("<SOURCE>" + film(320, 240, 0.2) + "</SOURCE><SUBTITLES/>"), &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    // The end of the film queues EC_COMPLETE and the graph posts GRAPH_NOTIFY for it.
    bool notified = false;
    // Playback starts with construction, so no Play call is needed. The wait is bounded at about 5
    // seconds for a 0.2 second film.
    for (int i = 0; i < 500 && !notified; ++i) {
        shell::Sleep(10);
        notified = count_messages(drain_messages(), GRAPH_NOTIFY) > 0;
    }
    ASSERT_TRUE(notified);
    LogCapture log;
    // Draining the window messages did not take the event itself, which stays in the graph's own
    // queue until this call.
    EXPECT_EQ(scene.HandleGraphEvent(), S_OK);
    EXPECT_NE(log.text().find("    Video event occured. Event code: 1. Time elapsed: "), std::string::npos) << log.text();
    LogCapture none;
    // The queue is now empty, and that comes back as E_ABORT at once instead of waiting for
    // another event.
    EXPECT_EQ(scene.HandleGraphEvent(), E_ABORT);
    EXPECT_NE(none.text().find("    Function: \"IMediaEvent.GetEvent\" failed with result: E_ABORT in time: "), std::string::npos)
        << none.text();
}

TEST_F(SceneTest, PlaceholderSceneTouchesNoMedia)
{
    // Built without document, states or window, so it has no film to act on. The operations must
    // report failure instead of reaching for one, while SetVolume still answers true.
    SCENE placeholder;
    EXPECT_EQ(placeholder.Play(), E_FAIL);
    EXPECT_EQ(placeholder.Pause(), E_FAIL);
    EXPECT_EQ(placeholder.Display(), E_FAIL);
    EXPECT_EQ(placeholder.HandleGraphEvent(), E_FAIL);
    EXPECT_EQ(placeholder.Poll(), E_FAIL);
    EXPECT_EQ(placeholder.RewindAtEnd(), E_FAIL);
    EXPECT_FALSE(placeholder.PushOverlay());
    EXPECT_TRUE(placeholder.SetVolume(50));
    EXPECT_FALSE(placeholder.IsReady());
}

} // namespace
