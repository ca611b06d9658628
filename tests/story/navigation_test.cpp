// Walking a story: finding chapters and scenes with wrap-around, choosing the next scene from
// the branch rules, creating the scene of the right kind and saving at each scene.
#include "platform/shell/messages.h"
#include "scenes/scene.h"
#include "play/game_control.h"
#include "story/state_holder.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A video scene over the shared test film, with the given branch rules.
std::string scene(const std::string& name, const std::string& next, const std::string& type = "video")
{
    // The branch rules go in as written, so an empty string gives a scene with no NEXT element at
    // all.
    return "<SCENE name=\"" + name + "\"><TYPE>" + type + "</TYPE><SOURCE>" + film(320, 240) +
           "</SOURCE><SUBTITLES/>" + next + "</SCENE>";
}

// Unlike scene names, chapters are passed as text too, since a chapter's no attribute may be a
// word such as Intro.
std::string go(const std::string& chapter, const std::string& scene_name)
{
    return "<NEXTCHAPTER>" + chapter + "</NEXTCHAPTER><NEXTSCENE>" + scene_name + "</NEXTSCENE>";
}

// By default gold is 3, and the branch tests in the table rely on that number. Pass other states
// only where a test has to tell the save from the new game.
std::string save(const std::string& chapter, const std::string& scene_name, const std::string& states = "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE>")
{
    return "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>" + chapter + "</CHAPTER><SCENE>" + scene_name + "</SCENE>" + states + "</SAVE>";
}

// Sets up a story on disk for one test. Declare it before the GameControl, so that the folder
// outlives a control that saves into it at each scene.
struct Story {
    Story(const std::string& script, const std::string& newgame) : folder(true)
    {
        ensure_engine_window();
        // Leftover messages are dropped here, so a quit posted during an earlier test is not taken
        // for one from this story.
        drain_messages();
        folder.write("script.xml", script);
        folder.write("newgame.xml", newgame);
        // The file has to exist, as a missing savegame.xml is terminal when the control is
        // constructed. It names a chapter and scene that no script defines, so a walk that started
        // from it by mistake would fail.
        folder.write("savegame.xml", save("x", "x"));
    }
    ScratchFolder folder;
};

// Where the control should stand at one point of the walk, in wide strings because ChapterName and
// SceneName are compared as such.
struct Step {
    std::wstring chapter;
    std::wstring scene;
};

// One script and the route through it. The expected steps hold just the scenes that can be
// reached, so a failing step is described by the failure text and has no entry of its own.
struct WalkCase {
    const char* name;
    std::string script;
    std::string newgame;
    std::vector<Step> expected;  // after NewGame, then after each NextScene
    const char* failure;         // the last step's terminal line, or "" when every step works
};

class Navigation : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Navigation, WalksTheStory)
{
    const WalkCase& c = GetParam();
    Story story(c.script, c.newgame);
    GameControl control(testing_support::story_screen());
    // A quit code here would mean that the documents themselves were refused, which would make the
    // rest of the walk meaningless.
    ASSERT_EQ(quit_code(drain_messages()), std::nullopt);

    // Capturing starts after construction, so the text searched below comes from the walk alone.
    LogCapture log;
    // An empty list of steps means that NewGame itself should fail; the loop is then skipped, and
    // the failure text is looked for straight away.
    bool ok = control.NewGame();
    for (std::size_t i = 0; ok && i < c.expected.size(); ++i) {
        EXPECT_EQ(control.ChapterName(), c.expected[i].chapter) << "step " << i;
        EXPECT_EQ(control.SceneName(), c.expected[i].scene) << "step " << i;
        // With no failure expected, the last step needs no further move: three steps take NewGame
        // and two NextScene calls. With a failure expected, one more NextScene is made after the
        // last good step, and that is the call that must fail. In missing_chapter this is the
        // first NextScene, made from scene a.
        if (i + 1 < c.expected.size() || *c.failure != '\0') {
            ok = control.NextScene();
        }
    }
    // Reading the queue empties it, so the messages are taken once and both branches below work on
    // the same copy.
    std::vector<shell::Message> messages = drain_messages();
    if (*c.failure == '\0') {
        EXPECT_TRUE(ok) << log.text();
        EXPECT_EQ(quit_code(messages), std::nullopt) << log.text();
    } else {
        // The walk goes on after a terminal failure; the quit message ends the engine.
        EXPECT_NE(log.text().find(c.failure), std::string::npos) << log.text();
        EXPECT_EQ(quit_code(messages), 1);
    }
}

// Sends a scene back to scene a of chapter 1. It serves scenes that just need valid rules, and it
// closes the loop in walks that go on past them.
const std::string one_chapter_end = "<NEXT><DEFAULT>" + go("1", "a") + "</DEFAULT></NEXT>";

// With gold at 3, first_case_that_holds_wins fails 3 < 3, then passes 3 > 0 and goes to b; the
// last CASE has no TEST and would hold too, but comes too late. Searches start at the current
// place and wrap, so chapter 2 can lead back to chapter 1. Names are compared exactly: "b " does
// not find b, nor does the type Video match video. A chapter without a number ends the search even
// though the wanted chapter follows it.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Navigation,
    ::testing::Values(
        WalkCase{"default_only",
                 "<GAME><CHAPTER no=\"1\">" + scene("a", "<NEXT><DEFAULT>" + go("1", "b") + "</DEFAULT></NEXT>") +
                     scene("b", one_chapter_end) + "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}, {L"1", L"b"}, {L"1", L"a"}}, ""},
        WalkCase{"case_that_holds_needs_no_default",
                 "<GAME><CHAPTER no=\"1\">" +
                     scene("a", "<NEXT><CASE><TEST op=\"==\" val=\"3\">gold</TEST>" + go("1", "b") + "</CASE></NEXT>") +
                     scene("b", one_chapter_end) + "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}, {L"1", L"b"}}, ""},
        WalkCase{"first_case_that_holds_wins",
                 "<GAME><CHAPTER no=\"1\">" +
                     scene("a", "<NEXT><CASE><TEST op=\"&lt;\" val=\"3\">gold</TEST>" + go("1", "x") +
                                    "</CASE><CASE><TEST op=\"&gt;\" val=\"0\">gold</TEST>" + go("1", "b") +
                                    "</CASE><CASE>" + go("1", "c") + "</CASE></NEXT>") +
                     scene("b", one_chapter_end) + scene("c", one_chapter_end) + "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}, {L"1", L"b"}}, ""},
        WalkCase{"case_naming_the_same_scene_replays_it",
                 "<GAME><CHAPTER no=\"1\">" + scene("a", "<NEXT><CASE>" + go("1", "a") + "</CASE></NEXT>") +
                     "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}, {L"1", L"a"}, {L"1", L"a"}}, ""},
        WalkCase{"earlier_chapter_is_found_after_wrapping",
                 "<GAME><CHAPTER no=\"1\">" + scene("a", one_chapter_end) + "</CHAPTER><CHAPTER no=\"2\">" +
                     scene("z", "<NEXT><DEFAULT>" + go("2", "y") + "</DEFAULT></NEXT>") +
                     scene("y", "<NEXT><DEFAULT>" + go("1", "a") + "</DEFAULT></NEXT>") + "</CHAPTER></GAME>",
                 save("2", "z"), {{L"2", L"z"}, {L"2", L"y"}, {L"1", L"a"}}, ""},
        WalkCase{"later_scene_of_the_same_chapter_then_an_earlier_one",
                 "<GAME><CHAPTER no=\"1\">" + scene("a", "<NEXT><DEFAULT>" + go("1", "c") + "</DEFAULT></NEXT>") +
                     scene("b", one_chapter_end) + scene("c", "<NEXT><DEFAULT>" + go("1", "b") + "</DEFAULT></NEXT>") +
                     "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}, {L"1", L"c"}, {L"1", L"b"}, {L"1", L"a"}}, ""},
        WalkCase{"next_scene_with_a_trailing_blank_is_not_found",
                 "<GAME><CHAPTER no=\"1\">" + scene("a", "<NEXT><DEFAULT>" + go("1", "b ") + "</DEFAULT></NEXT>") +
                     scene("b", one_chapter_end) + "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}},
                 "   Terminal failure: \"Application couldn't find next scene in script.xml, file is probably damaged\""},
        WalkCase{"missing_chapter",
                 "<GAME><CHAPTER no=\"1\">" + scene("a", "<NEXT><DEFAULT>" + go("9", "a") + "</DEFAULT></NEXT>") +
                     "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}},
                 "   Terminal failure: \"Application couldn't find next chapter in script.xml, file is probably damaged\""},
        WalkCase{"a_chapter_without_number_stops_the_first_search",
                 "<GAME><CHAPTER>" + scene("a", one_chapter_end) + "</CHAPTER><CHAPTER no=\"1\">" +
                     scene("a", one_chapter_end) + "</CHAPTER></GAME>",
                 save("1", "a"), {},
                 "Application couldn't find next chapter in script.xml, file is probably damaged"},
        WalkCase{"type_with_a_capital_letter_matches_no_kind",
                 "<GAME><CHAPTER no=\"1\">" + scene("a", "<NEXT><DEFAULT>" + go("1", "b") + "</DEFAULT></NEXT>") +
                     scene("b", one_chapter_end, "Video") + "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}},
                 "   Terminal failure: \"Application couldn't create next scene, file script.xml is probably damaged\""},
        WalkCase{"missing_next",
                 "<GAME><CHAPTER no=\"1\">" + scene("a", "") + "</CHAPTER></GAME>", save("1", "a"), {{L"1", L"a"}},
                 "    Function: \"script->FindElem(L\"NEXT\")\" failed in time: "},
        WalkCase{"no_case_holds_and_no_default",
                 "<GAME><CHAPTER no=\"1\">" +
                     scene("a", "<NEXT><CASE><TEST op=\"==\" val=\"0\">gold</TEST>" + go("1", "a") + "</CASE></NEXT>") +
                     "</CHAPTER></GAME>",
                 save("1", "a"), {{L"1", L"a"}},
                 "Application couldn't find default continuing scene in script.xml, file is probably damaged"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Each step should write a build line with chapter and scene, then a line for the kind of scene
// created, in that order and once the story moves on, again for the next.
TEST(Navigation, LogsEachBuildAndTheKindOfEachScene)
{
    // The finishing scene is given no NEXT element, which is fine because nothing asks it for a
    // successor.
    Story story("<GAME><CHAPTER no=\"Intro\">" + scene("gate", "<NEXT><DEFAULT>" + go("Intro", "end") + "</DEFAULT></NEXT>") +
                    scene("end", "", "finish") + "</CHAPTER></GAME>",
                save("Intro", "gate"));
    GameControl control(testing_support::story_screen());
    LogCapture log;
    ASSERT_TRUE(control.NewGame());
    ASSERT_TRUE(control.NextScene());
    std::string text = log.text();
    std::size_t first = text.find("\r\n# Building chapter Intro, scene gate. Time elapsed: ");
    std::size_t video = text.find("    Creating VIDEO scene Time elapsed: ");
    std::size_t second = text.find("\r\n# Building chapter Intro, scene end. Time elapsed: ");
    std::size_t last = text.find("    Creating LAST VIDEO scene Time elapsed: ");
    // Position 0 shows that nothing was logged before the first build line, which works because
    // the capture began after the control was constructed.
    EXPECT_EQ(first, 0u) << text;
    EXPECT_LT(first, video);
    EXPECT_LT(video, second);
    EXPECT_LT(second, last);
    // A missing text gives npos, the largest size_t, so the chain of comparisons above already
    // fails if one of the earlier lines is absent. Only the last position needs a check of its
    // own.
    EXPECT_NE(last, std::string::npos) << text;
}

// Entering a scene of type finish writes GAMESAVED as no, and a control made afterwards refuses to
// continue from that file.
TEST(Navigation, FinishingSceneMarksTheStoryAndTheSaveAsNotToBeContinued)
{
    Story story("<GAME><CHAPTER no=\"1\">" + scene("a", "<NEXT><DEFAULT>" + go("1", "end") + "</DEFAULT></NEXT>") +
                    scene("end", "", "finish") + "</CHAPTER></GAME>",
                save("1", "a"));
    {
        // The inner block ends this control before the next one is made, so the second learns of
        // the finished story from the file alone.
        GameControl control(testing_support::story_screen());
        ASSERT_TRUE(control.NewGame());
        EXPECT_TRUE(control.IsStarted());
        EXPECT_FALSE(control.IsFinished());
        // The searched text includes the CRLF line ends of the engine's writer. The fixture's own
        // save has none, so a match proves that the file was rewritten on entering the scene.
        EXPECT_NE(read_file("savegame.xml").find("<GAMESAVED>yes</GAMESAVED>\r\n<CHAPTER>1</CHAPTER>\r\n<SCENE>a</SCENE>"),
                  std::string::npos);
        ASSERT_TRUE(control.NextScene());
        EXPECT_TRUE(control.IsFinished());
        EXPECT_NE(read_file("savegame.xml").find("<GAMESAVED>no</GAMESAVED>\r\n<CHAPTER>1</CHAPTER>\r\n<SCENE>end</SCENE>"),
                  std::string::npos);
    }
    // A later start cannot continue a finished story.
    GameControl later(testing_support::story_screen());
    LogCapture log;
    // Refusing to continue is not terminal: the call returns false, logs the reason and leaves the
    // control not started.
    EXPECT_FALSE(later.ContinueGame());
    EXPECT_NE(log.text().find("Savefile is not used."), std::string::npos);
    EXPECT_FALSE(later.IsStarted());
}

TEST(Navigation, ContinueStartsTheSavedSceneWithTheSavedStates)
{
    Story story("<GAME><CHAPTER no=\"1\">" + scene("a", one_chapter_end) + scene("b", one_chapter_end) + "</CHAPTER></GAME>",
                save("1", "a"));
    // Replaces the placeholder save before the control is constructed. The new game would give
    // scene a and gold 3, so scene b and -7 can only have come from this file.
    story.folder.write("savegame.xml", save("1", "b", "<STATE><NAME>gold</NAME><VALUE>-7</VALUE></STATE>"));
    GameControl control(testing_support::story_screen());
    ASSERT_TRUE(control.ContinueGame());
    EXPECT_EQ(control.SceneName(), L"b");
    EXPECT_EQ(*control.States().Find("gold"), -7);
    // Continuing saves again at once, with the loaded states carried over unchanged.
    EXPECT_NE(read_file("savegame.xml").find("<SCENE>b</SCENE>\r\n<STATE><NAME>gold</NAME><VALUE>-7</VALUE></STATE>"),
              std::string::npos);
}

TEST(Navigation, SceneIsGivenTheCurrentVolumeAndPostsCreated)
{
    Story story("<GAME><CHAPTER no=\"1\">" + scene("a", one_chapter_end) + "</CHAPTER></GAME>", save("1", "a"));
    GameControl control(testing_support::story_screen());
    // The volume is set while no scene exists yet, so it has to be kept by the control and survive
    // the start of the first scene.
    control.SetMusicVolume(40);
    // Emptied again here, so that the single SCENE_CREATED counted below belongs to NewGame.
    drain_messages();
    ASSERT_TRUE(control.NewGame());
    EXPECT_EQ(control.Volume(), 40);
    std::vector<shell::Message> messages = drain_messages();
    EXPECT_EQ(count_messages(messages, SCENE_CREATED), 1);
}

} // namespace
