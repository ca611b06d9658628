// Live reload: which of a check's findings a reload shows and whether it may go on, and the
// current scene rebuilt in place from the documents as they are now, with its states.
#include "authoring/live_reload.h"
#include "scenes/scene.h"
#include "play/game_control.h"
#include "story/state_holder.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

using namespace testing_support;
using namespace authoring_test;

namespace {

using authoring::Diagnostic;
using authoring::Severity;

// Tests live reload from the decision to the rebuilt scene. The Judge table fills a CheckResult by
// hand and asks JudgeReload which findings to show, whether the reload may go ahead and what to
// say if not. ReloadScene then plays a small story in a GameControl, rewrites its files underneath
// and reloads, and ReloadCheck runs CheckStory with its media probing narrowed to one scene. The
// save file and start point are static settings of GameControl, so they are set before the control
// is built and put back at the end for the tests that follow.
struct JudgeCase {
    const char* name;
    bool readable;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> changed;
    std::wstring scene; // of chapter 1; the story has scenes "a" (index 0) and "b" (index 1)
    bool go_ahead;
    // How many findings the verdict shows, which may be fewer than went in, or one more when the
    // verdict adds its own.
    std::size_t shown;
    const char* problem; // empty: none
    const wchar_t* line = nullptr; // the problem as drawn over the picture, after "story/"
};

class Judge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, ShowsTheChangedFilesAndTheScene)
{
    const JudgeCase& c = GetParam();
    authoring::CheckResult result;
    result.readable = c.readable;
    // The order matters: a Diagnostic refers to its scene by position in this list, 0 for "a" and
    // 1 for "b".
    for (const wchar_t* name : {L"a", L"b"}) {
        authoring::SceneInfo scene;
        scene.chapter = L"1";
        scene.name = name;
        result.story.scenes.push_back(scene);
    }
    result.diagnostics = c.diagnostics;
    const auto verdict = authoring::JudgeReload(result, c.changed, L"1", c.scene);
    EXPECT_EQ(verdict.go_ahead, c.go_ahead);
    EXPECT_EQ(verdict.shown.diagnostics.size(), c.shown);
    EXPECT_EQ(verdict.problem, c.problem);
    // Rows without a drawn line leave this null and skip the comparison.
    if (c.line != nullptr) {
        EXPECT_EQ(authoring::ProblemLineText("story/", verdict.problem), std::wstring(L"story/") + c.line);
    }
}

// The last value is the index of the scene the finding belongs to, here 1 for "b", which is not
// the scene being played in the rows that use it.
const Diagnostic other_scene_error{"script.xml", 30, 5, Severity::error, "no such scene", "", 1};
const Diagnostic this_scene_error{"script.xml", 12, 7, Severity::error, "cannot open the film", "", 0};
// An index of -1 marks a finding that belongs to no scene, so it can be shown on account of its
// file alone.
const Diagnostic newgame_error{"newgame.xml", 2, 1, Severity::error, "! <SCENE> tag missing.", "", -1};
const Diagnostic script_warning{"script.xml", 40, 3, Severity::warning, "never reached", "", 1};

// A finding is shown when its file is among the changed ones or its scene is the one being played;
// a shown error stops the reload and a warning does not. In two_errors the first is shown for its
// scene and the second for newgame.xml, hence "(and 1 more)". An unreadable script is shown
// although only a film changed, and scene_gone starts with no findings but shows one, which the
// verdict itself adds. In the last row the bytes C3 A9 must be drawn as the single character
// U+00E9.
INSTANTIATE_TEST_SUITE_P(
    Cases, Judge,
    ::testing::Values(
        JudgeCase{"clean", true, {}, {"script.xml"}, L"a", true, 0, ""},
        JudgeCase{"error_elsewhere_in_an_unchanged_file", true, {other_scene_error}, {"films/a.mp4"}, L"a", true, 0, ""},
        JudgeCase{"error_in_the_changed_file", true, {other_scene_error}, {"script.xml"}, L"a", false, 1,
                  "script.xml:30:5: error: no such scene"},
        JudgeCase{"error_of_the_scene_when_its_film_changed", true, {this_scene_error}, {"films/a.mp4"}, L"a", false, 1,
                  "script.xml:12:7: error: cannot open the film"},
        JudgeCase{"warning_only", true, {script_warning}, {"script.xml"}, L"a", true, 1, ""},
        JudgeCase{"two_errors", true, {this_scene_error, newgame_error}, {"newgame.xml"}, L"a", false, 2,
                  "script.xml:12:7: error: cannot open the film (and 1 more)"},
        JudgeCase{"unreadable", false, {Diagnostic{"script.xml", 0, 0, Severity::error, "Loading script.xml failed.", "", -1}},
                  {"films/a.mp4"}, L"a", false, 1, "script.xml: error: Loading script.xml failed."},
        JudgeCase{"scene_gone", true, {}, {"script.xml"}, L"z", false, 1,
                  "script.xml: error: the scene \"z\" of chapter \"1\" being played is no longer in script.xml",
                  L"script.xml: error: the scene \"z\" of chapter \"1\" being played is no longer in script.xml"},
        // Each character of the words drawn once, however many bytes it takes.
        JudgeCase{"words_beyond_ascii", true, {Diagnostic{"script.xml", 3, 9, Severity::error, "no scene \"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xAC\"", "", 0}},
                  {"script.xml"}, L"a", false, 1, "script.xml:3:9: error: no scene \"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xAC\"",
                  L"script.xml:3:9: error: no scene \"caf\u00E9 \u2192 \U0001F3AC\""}),
    [](const ::testing::TestParamInfo<JudgeCase>& named) { return std::string(named.param.name); });

// Whatever its name, the scene goes on to 1:a, which is how the test below can tell that the
// rebuilt scene's NEXT is followed.
std::string scene(const std::string& name, int width, const std::string& subtitle)
{
    return "<SCENE name=\"" + name + "\"><TYPE>video</TYPE><SOURCE>" + film(width, 240) +
           "</SOURCE><SUBTITLES><SUBTITLE start=\"0\" end=\"10000000\">" + subtitle +
           "</SUBTITLE></SUBTITLES><NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>a</NEXTSCENE></DEFAULT></NEXT></SCENE>";
}

// Only scene "b" varies; "a" is the same in each version of the script.
std::string story(int width, const std::string& subtitle)
{
    return "<GAME><CHAPTER no=\"1\">" + scene("a", 320, "first") + scene("b", width, subtitle) + "</CHAPTER></GAME>";
}

// The start point in the test replaces this gold of 3 with 9, and keys is there to disappear when
// newgame.xml is rewritten.
const std::string two_states = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                               "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE><STATE><NAME>keys</NAME><VALUE>1</VALUE></STATE></SAVE>";

TEST(ReloadScene, RebuildsTheSceneFromTheFilesAsTheyAreWithItsStates)
{
    ensure_engine_window();
    // Empties the queue first, so that a quit message left by an earlier test is not taken for
    // this one's at the end.
    drain_messages();
    StoryFolder folder{story(320, "old words"), two_states};
    ScratchFolder scratch;
    GameControl::SetSaveFile((scratch.path() / "watch.xml").string());
    // Starts in "b" with gold 9, where newgame.xml says "a" and 3, so each source of a value can
    // be told from the other.
    GameControl::SetStartPoint(GameControl::StartPoint{L"1", L"b", {{"gold", 9}}});
    {
        // Entered before the control is built and left after it is destroyed, since the objects go
        // in reverse order; the control works on the story from inside its folder throughout.
        InFolder inside(folder.story());
        GameControl control(testing_support::story_screen());
        ASSERT_TRUE(control.NewGame());
        // A state changed while the scene plays is the scene's doing; the rebuilt scene begins
        // with the states the scene began with.
        STATE_HOLDER& states = const_cast<STATE_HOLDER&>(control.States());
        // Moves gold away from 9. Without this change the later check for 9 would pass even if the
        // reload left the states untouched.
        states.ApplyChanges({STATE_CHANGE{"gold", 100, true}});

        // The scene's film changes size and newgame.xml gains a state and loses one.
        folder.Write("script.xml", story(480, "new words"));
        folder.Write("newgame.xml", "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                                    "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE><STATE><NAME>torch</NAME><VALUE>5</VALUE></STATE></SAVE>");
        ASSERT_TRUE(control.ReloadScene());
        EXPECT_EQ(control.ChapterName(), L"1");
        EXPECT_EQ(control.SceneName(), L"b");
        ASSERT_NE(control.States().Find("gold"), nullptr);
        // 9 is the value the scene began with: neither the result of the change made during play
        // nor the 3 in the rewritten newgame.xml.
        EXPECT_EQ(*control.States().Find("gold"), 9);
        ASSERT_NE(control.States().Find("torch"), nullptr);
        // A state that newgame.xml has gained arrives with the file's value, and keys, which it
        // has lost, must be gone.
        EXPECT_EQ(*control.States().Find("torch"), 5);
        EXPECT_EQ(control.States().Find("keys"), nullptr);
        EXPECT_FALSE(control.IsFinished());
        // The story goes on from the rebuilt scene's own NEXT.
        ASSERT_TRUE(control.NextScene());
        EXPECT_EQ(control.SceneName(), L"a");

        // A script.xml that cannot be read leaves things as they were.
        folder.Write("script.xml", "<GAME><CHAPTER");
        // The truncated XML must make the reload report failure while the control stays on the
        // scene it had.
        EXPECT_FALSE(control.ReloadScene());
        EXPECT_EQ(control.SceneName(), L"a");
    }
    // Neither the reloads nor the failed one may have posted a quit; nullopt means that none was
    // in the queue.
    EXPECT_EQ(quit_code(drain_messages()), std::nullopt);
    GameControl::SetStartPoint(std::nullopt);
    GameControl::SetSaveFile("savegame.xml");
}

TEST(ReloadCheck, ProbesOnlyTheNamedScenesFilesAndListsEachScenesFiles)
{
    StoryFolder folder{"<GAME><CHAPTER no=\"1\"><SCENE name=\"a\"><TYPE>video</TYPE><SOURCE>films\\missing_a.mp4</SOURCE>"
                       "<SUBTITLES/><NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>b</NEXTSCENE></DEFAULT></NEXT></SCENE>"
                       "<SCENE name=\"b\"><TYPE>finish</TYPE><SOURCE>films\\missing_b.mp4</SOURCE><SUBTITLES/></SCENE>"
                       "</CHAPTER></GAME>"};
    authoring::CheckOptions options;
    options.probe_chapter = L"1";
    // Limits the opening of films to scene "b". Both films are missing, so a probe of "a" would
    // give itself away with a second error.
    options.probe_scene = L"b";
    const auto result = authoring::CheckStory(folder.story(), options);
    std::vector<std::string> films;
    for (const Diagnostic& diagnostic : result.diagnostics) {
        if (diagnostic.message.find("cannot open the film") != std::string::npos) {
            // Cuts the message before the reason in brackets, so the comparison does not depend on
            // how the opening failed.
            films.push_back(diagnostic.message.substr(0, diagnostic.message.find(" (")));
            EXPECT_EQ(diagnostic.scene, 1);
        }
    }
    EXPECT_EQ(films, std::vector<std::string>{"cannot open the film \"films\\missing_b.mp4\""});
    ASSERT_EQ(result.story.scenes.size(), 2u);
    // The file list is filled for the scene that was not probed too, with the path as the script
    // writes it, backslash included.
    EXPECT_EQ(result.story.scenes[0].files, std::vector<std::string>{"films\\missing_a.mp4"});
    EXPECT_EQ(result.story.scenes[1].files, std::vector<std::string>{"films\\missing_b.mp4"});
}

} // namespace
