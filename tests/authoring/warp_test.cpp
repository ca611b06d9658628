// Starting at any scene for play-testing: New game starts at the chosen scene with the chosen
// states over newgame.xml's, and every save goes to the scratch file, never savegame.xml.
#include "scenes/scene.h"
#include "play/game_control.h"
#include "story/state_holder.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;
using namespace authoring_test;

namespace {

// Builds one video scene whose default next step is in chapter 2 whatever scene it names, so
// scenes made here can only lead on into chapter 2.
std::string video(const std::string& name, const std::string& next_scene)
{
    return "<SCENE name=\"" + name + "\"><TYPE>video</TYPE><SOURCE>" + film(320, 240) +
           "</SOURCE><SUBTITLES/><NEXT><DEFAULT><NEXTCHAPTER>2</NEXTCHAPTER><NEXTSCENE>" + next_scene +
           "</NEXTSCENE></DEFAULT></NEXT></SCENE>";
}

// Scene a leads out of chapter 1 into c, then c and d lead to each other without end, so NextScene
// has somewhere to go from either starting scene.
const std::string script = "<GAME><CHAPTER no=\"1\">" + video("a", "c") + "</CHAPTER><CHAPTER no=\"2\">" + video("c", "d") +
                           video("d", "c") + "</CHAPTER></GAME>";
const std::string newgame = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                            "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE><STATE><NAME>keys</NAME><VALUE>1</VALUE></STATE></SAVE>";
// Gold is 77 here and 3 in newgame.xml, and no case expects 77, so a game that took its states
// from this save would be noticed.
const std::string old_save = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                             "<STATE><NAME>gold</NAME><VALUE>77</VALUE></STATE></SAVE>";

// The run-wide start point and save file are put back after each test.
class Warp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window has to exist before a GameControl is made on it. Draining afterwards drops
        // messages left by earlier tests, which quit_code would otherwise count against this one.
        ensure_engine_window();
        drain_messages();
        folder.Write("savegame.xml", old_save);
    }
    void TearDown() override
    {
        // Both settings are static and outlive any GameControl, so a test that left them set would
        // move the start of the next one.
        GameControl::SetStartPoint(std::nullopt);
        GameControl::SetSaveFile("savegame.xml");
        drain_messages();
    }

    StoryFolder folder{script, newgame};
    ScratchFolder scratch;
};

struct WarpCase {
    const char* name;
    GameControl::StartPoint point;
    std::int32_t gold;
    std::int32_t keys;
};

class WarpTo : public Warp, public ::testing::WithParamInterface<WarpCase> {};

TEST_P(WarpTo, StartsThereWithTheStatesAndSavesAside)
{
    const WarpCase& c = GetParam();
    // This path is used inside the story folder and read again after leaving it, so it must not
    // depend on the current folder.
    const std::string scratch_save = (scratch.path() / "warp.xml").string();
    GameControl::SetSaveFile(scratch_save);
    GameControl::SetStartPoint(c.point);
    {
        InFolder inside(folder.story());
        GameControl control(testing_support::story_screen());
        ASSERT_TRUE(control.NewGame());
        EXPECT_EQ(control.ChapterName(), c.point.chapter);
        EXPECT_EQ(control.SceneName(), c.point.scene);
        ASSERT_NE(control.States().Find("gold"), nullptr);
        EXPECT_EQ(*control.States().Find("gold"), c.gold);
        EXPECT_EQ(*control.States().Find("keys"), c.keys);
        // The game goes on from there as usual, still saving aside.
        ASSERT_TRUE(control.NextScene());
        // The script's loop decides the expected scene: a start at c goes on to d, and a start at
        // d goes on to c.
        EXPECT_EQ(control.SceneName(), c.point.scene == L"c" ? L"d" : L"c");
    }
    EXPECT_EQ(quit_code(drain_messages()), std::nullopt);
    EXPECT_EQ(read_file(folder.story() / "savegame.xml"), old_save);
    const std::string saved = read_file(scratch_save);
    // Chapter 2 can only come from the chosen start, since newgame.xml names chapter 1.
    EXPECT_NE(saved.find("<CHAPTER>2</CHAPTER>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<NAME>gold</NAME><VALUE>" + std::to_string(c.gold) + "</VALUE>"), std::string::npos) << saved;
    EXPECT_FALSE(std::filesystem::exists(folder.story() / "savegame.xml.tmp"));
}

// States not named keep newgame.xml's values, so one_state gives gold 10 and keys still 1. In the
// last case keys is set to -4 and then 2, ending at 2, while gold 0 must replace 3 rather than
// count as not given.
INSTANTIATE_TEST_SUITE_P(Cases, WarpTo,
                         ::testing::Values(WarpCase{"no_states", {L"2", L"c", {}}, 3, 1},
                                           WarpCase{"one_state", {L"2", L"d", {{"gold", 10}}}, 10, 1},
                                           WarpCase{"both_states_last_wins", {L"2", L"c", {{"keys", -4}, {"gold", 0}, {"keys", 2}}}, 0, 2}),
                         [](const ::testing::TestParamInfo<WarpCase>& case_info) { return std::string(case_info.param.name); });

TEST_F(Warp, WithoutAStartPointNewGameIsNewgameXmlsAndSavesInPlace)
{
    // The save name put back by TearDown is relative, so this test stays in the story folder until
    // it has read the file.
    InFolder inside(folder.story());
    GameControl control(testing_support::story_screen());
    ASSERT_TRUE(control.NewGame());
    EXPECT_EQ(control.ChapterName(), L"1");
    EXPECT_EQ(control.SceneName(), L"a");
    EXPECT_EQ(*control.States().Find("gold"), 3);
    EXPECT_NE(read_file("savegame.xml").find("<SCENE>a</SCENE>"), std::string::npos);
}

} // namespace
