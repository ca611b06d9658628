// The video scene: timed subtitles drawn over the film, the pointer hidden while it plays, and
// the end of the scene at the film's end or on a right click.
#include "platform/shell/cursor.h"
#include "platform/shell/screen.h"
#include "platform/shell/system.h"
#include "scenes/video.h"
#include "story/state_holder.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace testing_support;

namespace {

std::string blue_film(double seconds)
{
    std::string d = std::to_string(seconds);
    return make_media("blue-1280x720-" + std::to_string(static_cast<int>(seconds * 1000)) + ".mp4",
                      "-f lavfi -i color=c=blue:s=1280x720:r=25:d=" + d + " -f lavfi -i sine=duration=" + d +
                          " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest")
        .string();
}

CMarkup video_document(const std::string& source, const std::string& subtitles)
{
    CMarkup document;
    EXPECT_TRUE(document.SetDoc("<SCENE name=\"s\"><TYPE>video</TYPE><SOURCE>" + source + "</SOURCE><SUBTITLES>" + subtitles +
                                "</SUBTITLES></SCENE>"));
    document.FindElem(L"SCENE");
    document.EnterElem();
    document.FindElem(L"TYPE");
    return document;
}

// The pointer's display counter, read without changing it.
int cursor_counter()
{
    int counter = shell::ShowCursor(true);
    shell::ShowCursor(false);
    return counter - 1;
}

struct Rim {
    bool white = false;
    bool grey = false;
};

// What a subtitle leaves in the band where subtitles are drawn: white glyphs and their grey rim.
Rim subtitle_band()
{
    Rim rim;
    shell::Screen& screen = shell::Screen::instance();
    for (int y = 596; y < 636; ++y) {
        for (int x = 500; x < 780; ++x) {
            std::uint32_t p = screen.pixel(x, y);
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            rim.white = rim.white || (r > 240 && g > 240 && b > 240);
            rim.grey = rim.grey || (r == g && g == b && r > 0 && r <= 40);
        }
    }
    return rim;
}

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensure_engine_window();
        drain_messages();
    }
    STATE_HOLDER states;
};

TEST_F(VideoTest, SubtitlesFollowTheFilmPositionAndTheLaterOneWins)
{
    VIDEO scene(video_document(blue_film(1.3), "<SUBTITLE start=\"0\" end=\"3000000\">Hello there</SUBTITLE>"
                                               "<SUBTITLE start=\"2000000\" end=\"6000000\">Overlapping</SUBTITLE>"
                                               "<SUBTITLE start=\"9000000\" end=\"1000000\">Never</SUBTITLE>"
                                               "<SUBTITLE start=\"7000000\" end=\"9500000\">Late</SUBTITLE>"),
                &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    EXPECT_EQ(count_messages(drain_messages(), SCENE_CREATED), 1);

    std::vector<int> shown;
    bool band_checked = false;
    int finished = 0;
    for (int tick = 0; tick < 1000 && finished == 0; ++tick) {
        scene.Poll();
        if (shown.empty() || shown.back() != scene.CurrentSubtitle()) {
            shown.push_back(scene.CurrentSubtitle());
        }
        if (!band_checked && scene.CurrentSubtitle() == 0) {
            scene.Display();
            Rim rim = subtitle_band();
            EXPECT_TRUE(rim.white);
            EXPECT_TRUE(rim.grey);
            band_checked = true;
        }
        finished = count_messages(drain_messages(), SCENE_FINISHED);
        shell::Sleep(10);
    }
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(band_checked);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, -1, 3, -1}));

    // With no subtitle current, the band shows the film alone.
    scene.Display();
    Rim after = subtitle_band();
    EXPECT_FALSE(after.white);
    EXPECT_FALSE(after.grey);
}

TEST_F(VideoTest, EndsOnceAtTheEndOfTheFilm)
{
    VIDEO scene(video_document(blue_film(0.4), ""), &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    drain_messages();
    int finished = 0;
    for (int tick = 0; tick < 1000 && finished == 0; ++tick) {
        shell::Sleep(10);
        scene.Poll();
        finished += count_messages(drain_messages(), SCENE_FINISHED);
    }
    ASSERT_EQ(finished, 1);
    // Ticks that come before the window has taken the message end nothing more.
    for (int tick = 0; tick < 5; ++tick) {
        scene.Poll();
    }
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
}

TEST_F(VideoTest, RightClickEndsTheSceneAtOnceAndOtherPointerEventsDoNothing)
{
    VIDEO scene(video_document(blue_film(1.3), ""), &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    drain_messages();
    EXPECT_EQ(scene.LeftButtonDown(640, 360), 0);
    EXPECT_EQ(scene.MouseMove(10, 10), 0);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
    EXPECT_EQ(scene.RightButtonDown(-5, 900), 0);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 1);
    EXPECT_EQ(scene.RightButtonDown(1, 1), 0);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
}

TEST_F(VideoTest, PointerIsHiddenWhilePlayingAndShownOnPauseAndAtTheEnd)
{
    ASSERT_GE(cursor_counter(), 0);
    {
        VIDEO scene(video_document(blue_film(1.3), ""), &states, testing_support::scene_window());
        ASSERT_TRUE(scene.IsReady());
        EXPECT_EQ(cursor_counter(), -1);
        scene.Pause();
        EXPECT_EQ(cursor_counter(), 0);
        scene.Play();
        EXPECT_EQ(cursor_counter(), -1);
    }
    EXPECT_EQ(cursor_counter(), 0);
}

} // namespace

namespace {

// A video scene whose film position the test sets, with a view of its renderer's counters.
class SteppedVideo : public VIDEO {
public:
    using VIDEO::VIDEO;
    void At(media::REFERENCE_TIME at) { position = at; }
    std::uint64_t OverlayCopied() { return renderer->overlay_pixels_copied(); }
};

std::vector<std::uint32_t> whole_screen()
{
    shell::Screen& screen = shell::Screen::instance();
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(shell::screen_width) * shell::screen_height);
    for (int y = 0; y < shell::screen_height; ++y) {
        for (int x = 0; x < shell::screen_width; ++x) {
            pixels.push_back(screen.pixel(x, y));
        }
    }
    return pixels;
}

// White glyphs or their grey rim anywhere on a blue or black screen.
bool any_text(const std::vector<std::uint32_t>& pixels)
{
    return std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) {
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return r == g && g == b && r > 0;
    });
}

} // namespace

TEST_F(VideoTest, ASubtitleChangeHandsOverOnlyTheTextsPartWithTheSamePixels)
{
    SteppedVideo scene(video_document(blue_film(1.3), "<SUBTITLE start=\"0\" end=\"1000000\">Hello there</SUBTITLE>"
                                                      "<SUBTITLE start=\"3000000\" end=\"4000000\">A much longer line of text"
                                                      "</SUBTITLE><SUBTITLE start=\"6000000\" end=\"7000000\">Hi</SUBTITLE>"),
                       &states, testing_support::scene_window());
    ASSERT_TRUE(scene.IsReady());
    scene.Pause();
    drain_messages();
    const std::uint64_t whole = 1280u * 720u;
    struct Step {
        media::REFERENCE_TIME at;
        int shown;
    };
    // Shown from nothing, replaced by a wider and then a narrower text, removed, shown again.
    const Step steps[] = {{500000, 0}, {3500000, 1}, {6500000, 2}, {8000000, -1}, {500000, 0}, {2000000, -1}};
    // The mixer holds an overlay (the blank one) before the first text: from then on parts.
    ASSERT_TRUE(scene.PushOverlay());
    std::vector<std::uint64_t> handed;
    for (const Step& step : steps) {
        auto before = scene.OverlayCopied();
        scene.At(step.at);
        scene.Poll();
        ASSERT_EQ(scene.CurrentSubtitle(), step.shown);
        handed.push_back(scene.OverlayCopied() - before);
        EXPECT_GT(handed.back(), 0u) << step.at;
        EXPECT_LT(handed.back(), whole / 10) << step.at;

        // Handing the whole overlay over again changes nothing on screen: the part covered all
        // that changed, and the overlay outside it is still clear.
        scene.Display();
        auto partly = whole_screen();
        EXPECT_EQ(any_text(partly), step.shown != -1) << step.at;
        ASSERT_TRUE(scene.PushOverlay());
        EXPECT_EQ(scene.OverlayCopied() - before, handed.back() + whole);
        scene.Display();
        EXPECT_TRUE(partly == whole_screen()) << step.at;
    }
    // Removing a text hands over exactly what drawing it did; a replacement covers both texts.
    EXPECT_EQ(handed[4], handed[0]);
    EXPECT_EQ(handed[5], handed[4]);
    EXPECT_GT(handed[1], handed[0]);
    EXPECT_GE(handed[2], handed[1]);
    EXPECT_LT(handed[3], handed[2]);
}
