// The menu's actions that hand over to the story: a new game (on a fresh GameControl, or on a
// new one in place of a running or finished story), continue (the saved game when nothing was
// played yet, the interrupted story otherwise) and the volume slider.
#include "diagnostics/log.h"
#include "menu_fixture.h"
#include "platform/media/audio_output.h"
#include "platform/shell/messages.h"
#include "platform/shell/system.h"
#include "scenes/scene.h"
#include "play/game_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace menu_test;
using testing_support::LogCapture;

namespace {

std::string go(const std::string& chapter, const std::string& scene)
{
    return "<NEXT><DEFAULT><NEXTCHAPTER>" + chapter + "</NEXTCHAPTER><NEXTSCENE>" + scene +
           "</NEXTSCENE></DEFAULT></NEXT>";
}

// Two scenes over a film with a steady tone, long enough to outlast a test: "opening" leads to
// "ending", the story's last.
std::string script()
{
    const std::string film = testing_support::film(160, 120, 10.0);
    return "<GAME><CHAPTER no=\"1\">"
           "<SCENE name=\"opening\"><TYPE>video</TYPE><SOURCE>" + film + "</SOURCE><SUBTITLES/>" + go("1", "ending") +
           "</SCENE>"
           "<SCENE name=\"ending\"><TYPE>finish</TYPE><SOURCE>" + film + "</SOURCE><SUBTITLES/>" + go("1", "opening") +
           "</SCENE></CHAPTER></GAME>";
}

std::string save(const std::string& saved, const std::string& scene)
{
    return "<SAVE><GAMESAVED>" + saved + "</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>" + scene +
           "</SCENE><STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE></SAVE>";
}

// The sound output's level once it has mixed a few more buffers, the last of them after this
// call began (the film's tone is what plays: there is no music file beside the story).
media::MixLevel level_from_now()
{
    const std::uint64_t start = media::last_mix_level().buffers;
    for (int waited = 0; waited < 2000 && media::last_mix_level().buffers < start + 4; ++waited) {
        shell::Sleep(5);
    }
    const media::MixLevel level = media::last_mix_level();
    EXPECT_GE(level.buffers, start + 4) << "the sound output stopped mixing";
    return level;
}

class StoryActions : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        folder = std::make_unique<MenuFolder>();
        write_story(save("yes", "ending"));
        menu = std::make_unique<GAMEMENU>(engine_context());
        engine_context().game_control = new GameControl(engine_context().ScreenForStory());
        testing_support::drain_messages();
    }

    void TearDown() override
    {
        delete engine_context().game_control;
        engine_context().game_control = nullptr;
        menu.reset();
        folder.reset();
        MenuTest::TearDown();
    }

    void write_story(const std::string& savegame, const std::string& newgame = save("yes", "opening")) const
    {
        folder->scratch().write("script.xml", script());
        folder->scratch().write("newgame.xml", newgame);
        folder->scratch().write("savegame.xml", savegame);
    }

    // A story that is under way: the first scene built and announced.
    static void start_story()
    {
        ASSERT_TRUE(engine_context().game_control->NewGame());
        engine_context().game_control->SetRunning(true);  // as SCENE_CREATED does
        testing_support::drain_messages();
    }

    GAMEMENU::SLIDER& slider() const { return dynamic_cast<GAMEMENU::SLIDER&>(*menu->Items()[3]); }

    std::unique_ptr<MenuFolder> folder;
    std::unique_ptr<GAMEMENU> menu;
};

TEST_F(StoryActions, NewGameUsesTheGameControlThatHasNotStarted)
{
    GameControl* before = engine_context().game_control;
    LogCapture log;
    EXPECT_TRUE(menu->StartNewGame());
    EXPECT_EQ(engine_context().game_control, before);
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_TRUE(engine_context().game_control->IsStarted());
    EXPECT_EQ(engine_context().game_control->SceneName(), L"opening");
    EXPECT_EQ(log.text().find("\r\n... New game started ...  Time elapsed: "), 0u) << log.text();
    const auto messages = testing_support::drain_messages();
    EXPECT_EQ(testing_support::count_messages(messages, SCENE_CREATED), 1);
    EXPECT_EQ(testing_support::quit_code(messages), std::nullopt);
}

struct ReplaceCase {
    const char* name;
    const char* first_scene;  // where the story under way stands
    bool running;
};
std::ostream& operator<<(std::ostream& out, const ReplaceCase& c) { return out << c.name; }

class NewGameOverAStory : public StoryActions, public ::testing::WithParamInterface<ReplaceCase> {};

// A story that runs (the menu opened with Escape) or has finished is discarded: the new game
// starts on a freshly loaded GameControl, which has the default volume again.
TEST_P(NewGameOverAStory, StartsOnAFreshGameControl)
{
    const ReplaceCase& c = GetParam();
    write_story(save("yes", "ending"), save("yes", c.first_scene));
    delete engine_context().game_control;
    engine_context().game_control = new GameControl(engine_context().ScreenForStory());
    ASSERT_TRUE(engine_context().game_control->NewGame());
    engine_context().game_control->SetRunning(c.running);
    ASSERT_EQ(engine_context().game_control->IsFinished(), !c.running);
    engine_context().game_control->SetMusicVolume(40);
    write_story(save("yes", "ending"), save("yes", "opening"));  // the fresh one reads this
    testing_support::drain_messages();

    EXPECT_TRUE(menu->StartNewGame());
    ASSERT_NE(engine_context().game_control, nullptr);
    EXPECT_EQ(engine_context().game_control->Volume(), 90) << "not the discarded object";
    EXPECT_FALSE(engine_context().game_control->IsRunning());
    EXPECT_FALSE(engine_context().game_control->IsFinished());
    EXPECT_TRUE(engine_context().game_control->IsStarted());
    EXPECT_EQ(engine_context().game_control->SceneName(), L"opening");
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(testing_support::quit_code(testing_support::drain_messages()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stories, NewGameOverAStory,
                         ::testing::Values(ReplaceCase{"Running", "opening", true},
                                           ReplaceCase{"Finished", "ending", false}),
                         [](const ::testing::TestParamInfo<ReplaceCase>& story) { return story.param.name; });

TEST_F(StoryActions, AFailedNewGameEndsTheApplication)
{
    write_story(save("yes", "ending"), save("yes", "nowhere"));
    delete engine_context().game_control;
    engine_context().game_control = new GameControl(engine_context().ScreenForStory());
    testing_support::drain_messages();
    LogCapture log;
    EXPECT_FALSE(menu->StartNewGame());
    EXPECT_NE(without_times(log.text()).find("    Function: \"New game creation\" failed in time: T ms.\r\n"
                                             "    Application will terminate.\r\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(testing_support::quit_code(testing_support::drain_messages()), 1);
}

TEST_F(StoryActions, ContinueBeforeAnyGameLoadsTheSavedGameAndStartsIt)
{
    GameControl* before = engine_context().game_control;
    EXPECT_TRUE(menu->ResumeGame());
    EXPECT_EQ(engine_context().game_control, before);
    EXPECT_TRUE(engine_context().game_control->IsStarted());
    EXPECT_TRUE(engine_context().game_control->IsRunning());
    EXPECT_EQ(engine_context().game_control->SceneName(), L"ending");
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(testing_support::quit_code(testing_support::drain_messages()), std::nullopt);
}

TEST_F(StoryActions, ContinueWithASaveThatSaysNoLeavesTheMenu)
{
    write_story(save("no", "ending"));
    delete engine_context().game_control;
    engine_context().game_control = new GameControl(engine_context().ScreenForStory());
    shell::Screen::instance().fill(untouched);
    LogCapture log;
    EXPECT_FALSE(menu->ResumeGame());
    EXPECT_TRUE(menu->IsVisible());
    EXPECT_FALSE(engine_context().game_control->IsRunning());
    EXPECT_FALSE(engine_context().game_control->IsStarted());
    EXPECT_EQ(screen_pixel(5, 5), untouched) << "nothing displayed";
    EXPECT_NE(log.text().find("Savefile is not used."), std::string::npos) << "ContinueGame's own report";
}

TEST_F(StoryActions, ContinueResumesAnInterruptedStory)
{
    start_story();
    shell::Screen::instance().fill(untouched);
    GameControl* before = engine_context().game_control;
    EXPECT_TRUE(menu->ResumeGame());
    EXPECT_EQ(engine_context().game_control, before);
    EXPECT_EQ(engine_context().game_control->SceneName(), L"opening") << "not the saved game";
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(screen_pixel(0, 0), 0xFF000000u) << "the story's display clears the screen";
}

TEST_F(StoryActions, ContinueAfterTheStoryHasFinishedDoesNothing)
{
    write_story(save("yes", "ending"), save("yes", "ending"));
    delete engine_context().game_control;
    engine_context().game_control = new GameControl(engine_context().ScreenForStory());
    ASSERT_TRUE(engine_context().game_control->NewGame());
    ASSERT_TRUE(engine_context().game_control->IsFinished());
    engine_context().game_control->SetRunning(false);  // as SCENE_FINISHED does
    shell::Screen::instance().fill(untouched);
    LogCapture log;
    EXPECT_FALSE(menu->ResumeGame());
    EXPECT_TRUE(menu->IsVisible());
    EXPECT_FALSE(engine_context().game_control->IsRunning());
    EXPECT_EQ(screen_pixel(5, 5), untouched);
    EXPECT_EQ(log.text(), "");
}

TEST_F(StoryActions, ClicksOnNewGameAndContinueStartTheirActions)
{
    menu->LeftButtonDown(789, 159);  // continue's last pixel
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(engine_context().game_control->SceneName(), L"ending");

    menu->Show();
    LogCapture log;
    menu->LeftButtonDown(490, 200);  // new game's first pixel; the running story is replaced
    EXPECT_FALSE(menu->IsVisible());
    EXPECT_EQ(engine_context().game_control->SceneName(), L"opening");
    EXPECT_NE(log.text().find("... New game started ..."), std::string::npos);
}

struct VolumeCase {
    int x;
    int value;
};
std::ostream& operator<<(std::ostream& out, const VolumeCase& c) { return out << "x " << c.x; }

class SliderClicks : public StoryActions, public ::testing::WithParamInterface<VolumeCase> {};

// With no story running the click sets the music alone; the slider keeps the value and its knob
// moves at once.
TEST_P(SliderClicks, SetTheMusicVolumeWhileNoStoryRuns)
{
    const VolumeCase& c = GetParam();
    LogCapture log;
    menu->LeftButtonDown(c.x, 420);
    EXPECT_EQ(slider().value, c.value);
    EXPECT_EQ(engine_context().game_control->Volume(), c.value);
    EXPECT_EQ(log.text(), "");
    const int knob = 180 * c.value / 100;
    EXPECT_EQ(screen_pixel(column_x + knob, 400), colour_of("volume_s.bmp").GetValue());
    EXPECT_EQ(slider().state, 0) << "a click does not highlight";
}

INSTANTIATE_TEST_SUITE_P(Points, SliderClicks,
                         ::testing::Values(VolumeCase{490, 0}, VolumeCase{689, 99}, VolumeCase{590, 50},
                                           VolumeCase{540, 25}, VolumeCase{491, 0}));

// The film's tone tells where a click's volume went: to the music alone while the story does
// not run (the scene's sound keeps its level), to the scene as well while it runs.
TEST_F(StoryActions, ASliderClickReachesTheScenesSoundOnlyWhileTheStoryRuns)
{
    start_story();
    const media::MixLevel playing = level_from_now();
    ASSERT_GT(playing.peak, 1000) << "the film's tone is heard at the default volume";

    engine_context().game_control->SetRunning(false);  // between two scenes
    menu->LeftButtonDown(490, 420);
    EXPECT_EQ(slider().value, 0);
    EXPECT_EQ(engine_context().game_control->Volume(), 0);
    const media::MixLevel music_only = level_from_now();
    EXPECT_GT(music_only.peak, playing.peak * 3 / 4) << "the scene's sound is untouched";

    engine_context().game_control->SetRunning(true);
    menu->LeftButtonDown(491, 420);
    EXPECT_EQ(engine_context().game_control->Volume(), 0);
    // 90 -> 0 is 18 dB down for a scene: an eighth of the level.
    const media::MixLevel whole_game = level_from_now();
    EXPECT_LT(whole_game.peak, playing.peak / 4);
    EXPECT_GT(whole_game.peak, 0) << "quieter, not silent";

    menu->LeftButtonDown(689, 420);
    EXPECT_EQ(engine_context().game_control->Volume(), 99);
    EXPECT_GT(level_from_now().peak, playing.peak) << "99 is louder than the default 90";

    // ChangeVolume alone leaves the slider to the click.
    EXPECT_EQ(menu->ChangeVolume(20, 200), 10);
    EXPECT_EQ(slider().value, 99);
    EXPECT_EQ(engine_context().game_control->Volume(), 10);
}

TEST_F(StoryActions, AClickBesideTheSliderChangesNothing)
{
    menu->LeftButtonDown(690, 420);
    menu->LeftButtonDown(600, 440);
    EXPECT_EQ(slider().value, 100);
    EXPECT_EQ(engine_context().game_control->Volume(), 90);
}

} // namespace

// The whole screen, row by row.
std::vector<std::uint32_t> screen_copy()
{
    const std::uint32_t* pixels = shell::Screen::instance().pixels();
    return {pixels, pixels + static_cast<std::ptrdiff_t>(shell::screen_width) * shell::screen_height};
}

// While the story plays the menu keeps neither its background nor its composed picture: back
// from the story, Display composes it again and shows it exactly as before, and the next
// recomposition finds its background again.
TEST_F(StoryActions, BackFromTheStoryTheMenuShowsAndRecomposesWithItsBackground)
{
    struct Case {
        const char* what;
        std::function<bool(GAMEMENU&)> hand_over;
    };
    const Case cases[] = {
        {"new game", [](GAMEMENU& m) { return m.StartNewGame(); }},
        {"continue", [](GAMEMENU& m) { return m.ResumeGame(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell::Screen::instance().fill(untouched);
        ASSERT_TRUE(menu->Display());
        const std::vector<std::uint32_t> menu_screen = screen_copy();
        ASSERT_TRUE(c.hand_over(*menu));
        EXPECT_EQ(engine_context().back_buffer->PixelBytesHeld(), 0u) << "the composed menu is given back";
        EXPECT_EQ(engine_context().cached_bitmap, nullptr);
        testing_support::drain_messages();
        shell::Screen::instance().fill(untouched);
        menu->Show();  // as Escape does
        EXPECT_TRUE(menu->Display());
        EXPECT_TRUE(screen_copy() == menu_screen) << "background and items as before the story";
        EXPECT_LE(distance(screen_pixel(100, 400), background_left), 16);
        mark_back_buffer(80, 380);
        menu->MouseMove(5, 5);  // over no item: composed again
        EXPECT_LE(distance(back_buffer_pixel(100, 400), background_left), 16) << "recomposed over the mark";
        EXPECT_LE(distance(screen_pixel(100, 400), background_left), 16);
        EXPECT_LE(distance(screen_pixel(1000, 400), background_right), 16);
        delete engine_context().game_control;
        engine_context().game_control = new GameControl(engine_context().ScreenForStory());
    }
}
