// A story with choices played through GameControl: a dialogue and an interactive scene chosen
// by clicks at points found on screen, the branch their state changes select, and the states
// saved at each scene.
#include "platform/shell/messages.h"
#include "scenes/choice_fixture.h"
#include "scenes/scene.h"
#include "play/game_control.h"
#include "story/state_holder.h"

#include <gtest/gtest.h>

using namespace testing_support;
using namespace choice_test;

namespace {

// Builds the pair of tags a NEXT rule uses to name its target. The chapter is fixed at 1 because
// the script below has no other.
std::string go(const std::string& scene_name)
{
    return "<NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>" + scene_name + "</NEXTSCENE>";
}

// Four scenes in one chapter: ask leads to room by its default, and room branches to escape or
// stuck. The CASE in room holds only when both tests do, key == 1 and opened >= 1. Clicking the
// door adds 1 to opened before the branch is read, so the answer given in the dialogue is what
// decides the ending.
std::string story_script()
{
    const std::string source = "<SOURCE>" + blue_film(1.0) + "</SOURCE>";
    // Corners of the door, x 800 to 1000 and y 200 to 500; the test's click at (900, 300) has to
    // stay inside them.
    const std::string box = "<VERTEX x=\"800\" y=\"200\"/><VERTEX x=\"1000\" y=\"200\"/><VERTEX x=\"1000\" y=\"500\"/><VERTEX x=\"800\" y=\"500\"/>";
    // Corners of the window, x 100 to 300 and y 200 to 400, which hold both (200, 300) and (210,
    // 310).
    const std::string window = "<VERTEX x=\"100\" y=\"200\"/><VERTEX x=\"300\" y=\"200\"/><VERTEX x=\"300\" y=\"400\"/><VERTEX x=\"100\" y=\"400\"/>";
    return "<GAME><CHAPTER no=\"1\">"
           "<SCENE name=\"ask\"><TYPE>dialogue</TYPE>" + source +
           "<OPTIONS><OPTION text=\"Take the key\"><STATECHANGE value=\"1\" replace=\"1\">key</STATECHANGE></OPTION>"
           "<OPTION text=\"Leave it\"/></OPTIONS>"
           "<NEXT><DEFAULT>" + go("room") + "</DEFAULT></NEXT></SCENE>"
           "<SCENE name=\"room\"><TYPE>interactive</TYPE>" + source +
           "<OBJECTS><OBJECT name=\"Window\" caption=\"Rain outside\" sound_source=\"!sound_path!\" "
           "caption_sound=\"!caption_sound_path!\" v_count=\"4\" finish_scene=\"0\">" + window +
           "<STATECHANGE value=\"1\">looked</STATECHANGE></OBJECT>"
           "<OBJECT name=\"Door\" caption=\"A heavy door\" sound_source=\"" + sound(0.3, 660) +
           "\" caption_sound=\"!caption_sound_path!\" v_count=\"4\" finish_scene=\"1\">" + box +
           "<STATECHANGE value=\"1\">opened</STATECHANGE></OBJECT></OBJECTS>"
           "<NEXT><CASE><TEST op=\"==\" val=\"1\">key</TEST><TEST op=\"&gt;=\" val=\"1\">opened</TEST>" + go("escape") +
           "</CASE><DEFAULT>" + go("stuck") + "</DEFAULT></NEXT></SCENE>"
           "<SCENE name=\"escape\"><TYPE>finish</TYPE>" + source + "<SUBTITLES/></SCENE>"
           "<SCENE name=\"stuck\"><TYPE>finish</TYPE>" + source + "<SUBTITLES/></SCENE>"
           "</CHAPTER></GAME>";
}

// One string serves two purposes: it builds newgame.xml and is searched for in the save, so it
// must match the layout the engine writes.
std::string state(const std::string& name, int value)
{
    return "<STATE><NAME>" + name + "</NAME><VALUE>" + std::to_string(value) + "</VALUE></STATE>";
}

// The key starts at 0, and the second option changes no state, so leaving the key keeps key == 1
// false.
std::string newgame()
{
    return "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>ask</SCENE>" + state("key", 0) + state("looked", 0) +
           state("opened", 0) + "</SAVE>";
}

struct ChoiceCase {
    const char* name;
    int option;  // 1 for the bottom option
    const wchar_t* ending;
    // Value of the key state expected in the saves made after the dialogue.
    int key;
};

class ChoiceStory : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceStory, ClicksChooseTheBranch)
{
    const ChoiceCase& c = GetParam();
    ensure_engine_window();
    drain_messages();
    // The folder becomes the working directory, and the documents must be in it before the control
    // is constructed, because they are loaded by relative name.
    ScratchFolder folder(true);
    folder.write("script.xml", story_script());
    folder.write("newgame.xml", newgame());
    folder.write("savegame.xml", newgame());
    GameControl control(testing_support::story_screen());
    LogCapture log;

    // The dialogue: its options stand on screen, the first one lowest.
    ASSERT_TRUE(control.NewGame()) << log.text();
    EXPECT_NE(log.text().find("    Creating DIALOGUE scene Time elapsed: "), std::string::npos);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_CREATED), 1);
    const std::string saved_at_dialogue = read_file("savegame.xml");
    EXPECT_NE(saved_at_dialogue.find("<SCENE>ask</SCENE>"), std::string::npos);
    EXPECT_NE(saved_at_dialogue.find(state("key", 0)), std::string::npos);

    // Rows are 32 pixels high and counted upwards from 25 above the bottom of a 720-pixel screen:
    // option 1 starts at 720 - 25 - 32 = 663, option 2 at 631.
    const int row_top = 720 - 25 - 32 * c.option;
    int x = 0, y = 0;
    // Takes a point on the drawn text itself, so the same pixel can be checked for the hover
    // colour and then clicked.
    ASSERT_TRUE(find_solid(screen_snapshot(), Box{0, row_top, 640, row_top + 32}, light_grey, x, y));
    control.MouseMove(x, y);
    control.Display();
    // The mask drops the top byte, leaving just the colour to compare.
    EXPECT_EQ(shell::Screen::instance().pixel(x, y) & 0xFFFFFFu, white);
    EXPECT_TRUE(control.LeftButtonDown(x, y));
    // The click only posts a message; moving on is left to the caller, here the NextScene call
    // below.
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 1);

    // The room: the window does not end the scene, the door does.
    ASSERT_TRUE(control.NextScene());
    EXPECT_NE(log.text().find("    Creating INTERACTIVE scene Time elapsed: "), std::string::npos);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_CREATED), 1);
    const std::string saved_at_room = read_file("savegame.xml");
    EXPECT_NE(saved_at_room.find("<SCENE>room</SCENE>"), std::string::npos);
    EXPECT_NE(saved_at_room.find(state("key", c.key)), std::string::npos) << saved_at_room;
    control.MouseMove(200, 300);
    EXPECT_TRUE(control.LeftButtonDown(200, 300));
    // A second click on the window: its STATECHANGE has no replace attribute, so looked goes 0, 1,
    // 2, the value checked in the last save.
    EXPECT_TRUE(control.LeftButtonDown(210, 310));
    EXPECT_TRUE(control.Update(10));
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 0);
    control.LeftButtonDown(900, 300);
    EXPECT_EQ(count_messages(drain_messages(), SCENE_FINISHED), 1);

    ASSERT_TRUE(control.NextScene());
    EXPECT_EQ(control.SceneName(), c.ending);
    EXPECT_TRUE(control.IsFinished());
    const std::string saved_at_end = read_file("savegame.xml");
    EXPECT_NE(saved_at_end.find(state("key", c.key)), std::string::npos) << saved_at_end;
    EXPECT_NE(saved_at_end.find(state("looked", 2)), std::string::npos) << saved_at_end;
    EXPECT_NE(saved_at_end.find(state("opened", 1)), std::string::npos) << saved_at_end;
    EXPECT_EQ(quit_code(drain_messages()), std::nullopt) << log.text();
}

// Taking the key gives 1 == 1 and escape; leaving it gives 0 == 1, so the default, stuck, is used.
INSTANTIATE_TEST_SUITE_P(Choices, ChoiceStory,
                         ::testing::Values(ChoiceCase{"take_the_key", 1, L"escape", 1},
                                           ChoiceCase{"leave_it", 2, L"stuck", 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
