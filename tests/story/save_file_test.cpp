#include "platform/shell/messages.h"
#include "story/game_control.h"
#include "story/state_holder.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using testing_support::LogCapture;
using testing_support::read_file;
using testing_support::ScratchFolder;

namespace {

const char* const minimal_script = "<GAME><CHAPTER no=\"1\"><SCENE name=\"a\"><TYPE>video</TYPE></SCENE></CHAPTER></GAME>";
const char* const minimal_save =
    "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
    "<STATE><NAME>gold</NAME><VALUE>1</VALUE></STATE></SAVE>";

std::optional<int> take_quit_code()
{
    std::optional<int> code;
    shell::Message message;
    while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
        if (message.message == shell::WM_QUIT) {
            code = static_cast<int>(message.wparam);
        }
    }
    return code;
}

// A story folder with the three documents; the test works inside it.
struct StoryFolder {
    StoryFolder(const std::string& script = minimal_script, const std::string& newgame = minimal_save,
                const std::string& savegame = minimal_save)
        : folder(true)
    {
        shell::clear_message_queue();
        if (!script.empty()) folder.write("script.xml", script);
        if (!newgame.empty()) folder.write("newgame.xml", newgame);
        if (!savegame.empty()) folder.write("savegame.xml", savegame);
    }
    ScratchFolder folder;
};

struct ConstructionCase {
    const char* name;
    std::string script, newgame, savegame;
    const char* logged;
};

class GameControlConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(GameControlConstruction, MissingPiecesAreTerminalAndConstructionGoesOn)
{
    const ConstructionCase& c = GetParam();
    StoryFolder story(c.script, c.newgame, c.savegame);
    LogCapture log;
    GameControl control;
    EXPECT_EQ(log.text().find(std::string("    Function: \"") + c.logged + "\" failed in time: "), 0u) << log.text();
    EXPECT_NE(log.text().find("    Application will terminate.\r\n"), std::string::npos);
    EXPECT_EQ(take_quit_code(), 1);
    EXPECT_FALSE(control.IsStarted());
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsFinished());
    EXPECT_EQ(control.Volume(), 90);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, GameControlConstruction,
    ::testing::Values(
        ConstructionCase{"missing_script", "", minimal_save, minimal_save, "Loading script.xml failed. File is probably missing."},
        ConstructionCase{"damaged_script", "<GAME>", minimal_save, minimal_save, "Loading script.xml failed. File is probably missing."},
        ConstructionCase{"missing_newgame", minimal_script, "", minimal_save, "Loading newgame.xml failed. File is probably missing."},
        // Even a player who only wants a new game needs a savegame.xml.
        ConstructionCase{"missing_savegame", minimal_script, minimal_save, "", "Loading savegame.xml failed. File is probably missing."},
        ConstructionCase{"script_without_game", "<STORY/>", minimal_save, minimal_save,
                         "Application couldn't find GAME tag in script.xml, file is probably damaged"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(GameControlConstruction, WithoutMusicGoesOnSilentlyAfterLoggingIt)
{
    StoryFolder story;
    LogCapture log;
    GameControl control;
    std::string text = log.text();
    EXPECT_EQ(text.find("    Function: \"IGraphBuilder.RenderFile() - additional audio\" failed with result: ERROR_FILE_NOT_FOUND in time: "), 0u) << text;
    EXPECT_EQ(text.find("Application will terminate."), std::string::npos) << text;
    EXPECT_EQ(take_quit_code(), std::nullopt);
    EXPECT_EQ(control.Volume(), 90);
    // Volume changes and ticks leave the missing music alone.
    EXPECT_TRUE(control.SetMusicVolume(0));
    EXPECT_EQ(control.Volume(), 0);
}

TEST(GameControlConstruction, WithAllDocumentsAndMusicLogsNothing)
{
    testing_support::ScratchFolder root(false);
    root.write("story/script.xml", minimal_script);
    root.write("story/newgame.xml", minimal_save);
    root.write("story/savegame.xml", minimal_save);
    std::filesystem::create_directories(root.path() / "Audio");
    std::filesystem::copy_file(testing_support::make_media("music-1s.mp3", "-f lavfi -i sine=frequency=330:duration=1 -c:a libmp3lame"),
                               root.path() / "Audio" / "background.mp3");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(root.path() / "story");
    shell::clear_message_queue();
    {
        LogCapture log;
        GameControl control;
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(take_quit_code(), std::nullopt);
    }
    std::filesystem::current_path(previous);
}

struct ReaderCase {
    const char* name;
    std::string document;
    bool loads;
    const char* logged;  // the whole log without its time, or "" for none
};

std::string without_time(const std::string& log)
{
    auto at = log.find(" Time elapsed: ");
    return at == std::string::npos ? log : log.substr(0, at);
}

class NewGameReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(NewGameReader, ReadsTheStartingPoint)
{
    const ReaderCase& c = GetParam();
    StoryFolder story(minimal_script, c.document, minimal_save);
    GameControl control;
    LogCapture log;
    EXPECT_EQ(control.LoadNewGameStates(), c.loads);
    EXPECT_EQ(without_time(log.text()), c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, NewGameReader,
    ::testing::Values(
        ReaderCase{"complete", minimal_save, true, ""},
        ReaderCase{"gamesaved_is_not_read_for_a_new_game",
                   "<SAVE><GAMESAVED>no</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE><STATE><NAME>g</NAME><VALUE>1</VALUE></STATE></SAVE>",
                   true, ""},
        ReaderCase{"no_save", "<GAME/>", false, "! <SAVE> tag missing."},
        ReaderCase{"no_chapter", "<SAVE><SCENE>a</SCENE></SAVE>", false, "! <CHAPTER> tag missing."},
        ReaderCase{"scene_before_chapter", "<SAVE><SCENE>a</SCENE><CHAPTER>1</CHAPTER></SAVE>", false, "! <SCENE> tag missing."},
        ReaderCase{"no_states", "<SAVE><CHAPTER>1</CHAPTER><SCENE>a</SCENE></SAVE>", false, "! No states loaded."},
        ReaderCase{"no_name", "<SAVE><CHAPTER>1</CHAPTER><SCENE>a</SCENE><STATE><VALUE>1</VALUE></STATE></SAVE>", false,
                   "! <NAME> tag missing."},
        ReaderCase{"value_before_name",
                   "<SAVE><CHAPTER>1</CHAPTER><SCENE>a</SCENE><STATE><VALUE>1</VALUE><NAME>g</NAME></STATE></SAVE>", false,
                   "! <VALUE> tag missing."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(NewGameReader, FillsNamesAndStatesFirstValueWinning)
{
    StoryFolder story(minimal_script,
                      "<SAVE><CHAPTER>Intro </CHAPTER><note/><SCENE>gate</SCENE>"
                      "<STATE><NAME>b</NAME><VALUE>7</VALUE></STATE>"
                      "<STATE><NAME>a</NAME><junk/><VALUE> -3x</VALUE></STATE>"
                      "<STATE><NAME>b</NAME><VALUE>9</VALUE></STATE></SAVE>");
    GameControl control;
    ASSERT_TRUE(control.LoadNewGameStates());
    EXPECT_EQ(control.ChapterName(), L"Intro ");
    EXPECT_EQ(control.SceneName(), L"gate");
    STATE_HOLDER::States expected = {{"a", -3}, {"b", 7}};
    EXPECT_EQ(control.States().All(), expected);
}

TEST(NewGameReader, FailsAfterNamesWereSetWhenNoStateFollows)
{
    StoryFolder story(minimal_script, "<SAVE><CHAPTER>c</CHAPTER><SCENE>s</SCENE></SAVE>");
    GameControl control;
    EXPECT_FALSE(control.LoadNewGameStates());
    EXPECT_EQ(control.ChapterName(), L"c");
    EXPECT_EQ(control.SceneName(), L"s");
}

struct SavedCase {
    const char* gamesaved;
    bool used;
};

TEST(SavedGameReader, IsUsedOnlyWhenGamesavedIsExactlyYes)
{
    const SavedCase cases[] = {{"yes", true}, {"Yes", false}, {" yes", false}, {"yes\n", false}, {"no", false}, {"", false}};
    for (const SavedCase& c : cases) {
        StoryFolder story(minimal_script,
                          "<SAVE><CHAPTER>new</CHAPTER><SCENE>n</SCENE><STATE><NAME>fresh</NAME><VALUE>1</VALUE></STATE></SAVE>",
                          std::string("<SAVE><GAMESAVED>") + c.gamesaved +
                              "</GAMESAVED><CHAPTER>old</CHAPTER><SCENE>o</SCENE>"
                              "<STATE><NAME>saved</NAME><VALUE>5</VALUE></STATE></SAVE>");
        GameControl control;
        ASSERT_TRUE(control.LoadNewGameStates());
        LogCapture log;
        EXPECT_EQ(control.LoadSavedStates(), c.used) << c.gamesaved;
        if (c.used) {
            EXPECT_EQ(control.ChapterName(), L"old");
            EXPECT_EQ(control.States().All(), (STATE_HOLDER::States{{"saved", 5}}));
        } else {
            EXPECT_EQ(without_time(log.text()), "Savefile is not used.") << c.gamesaved;
            // A save that is not used leaves the states as they were.
            EXPECT_EQ(control.States().All(), (STATE_HOLDER::States{{"fresh", 1}}));
        }
    }
}

TEST(SavedGameReader, MissingGamesavedIsReported)
{
    StoryFolder story(minimal_script, minimal_save, "<SAVE><CHAPTER>1</CHAPTER></SAVE>");
    GameControl control;
    LogCapture log;
    EXPECT_FALSE(control.LoadSavedStates());
    EXPECT_EQ(without_time(log.text()), "! <GAMESAVED> tag missing.");
}

TEST(SaveWriter, WritesTheExactLayoutInNameOrder)
{
    StoryFolder story(minimal_script,
                      "<SAVE><CHAPTER>Chapter 2</CHAPTER><SCENE>Bridge</SCENE>"
                      "<STATE><NAME>b</NAME><VALUE>1</VALUE></STATE>"
                      "<STATE><NAME>B</NAME><VALUE>-2147483648</VALUE></STATE>"
                      "<STATE><NAME>a</NAME><VALUE>0</VALUE></STATE></SAVE>");
    GameControl control;
    ASSERT_TRUE(control.LoadNewGameStates());
    control.WriteSave();
    EXPECT_EQ(read_file("savegame.xml"),
              "<?xml version=\"1.0\"?>\r\n\r\n<SAVE>\r\n<GAMESAVED>yes</GAMESAVED>\r\n"
              "<CHAPTER>Chapter 2</CHAPTER>\r\n<SCENE>Bridge</SCENE>\r\n"
              "<STATE><NAME>B</NAME><VALUE>-2147483648</VALUE></STATE>\r\n"
              "<STATE><NAME>a</NAME><VALUE>0</VALUE></STATE>\r\n"
              "<STATE><NAME>b</NAME><VALUE>1</VALUE></STATE>\r\n"
              "</SAVE>\r\n");
    EXPECT_FALSE(std::filesystem::exists("savegame.xml.tmp"));
}

TEST(SaveWriter, NamesWithMarkupAndBeyondAsciiReadBackUnchanged)
{
    StoryFolder story(minimal_script,
                      "<SAVE><CHAPTER>Tom &amp; Jerry &lt;2&gt;</CHAPTER><SCENE>Caf\xC3\xA9 \xE2\x98\x95</SCENE>"
                      "<STATE><NAME>\xC3\xA9t\xC3\xA9</NAME><VALUE>-12</VALUE></STATE>"
                      "<STATE><NAME>a&lt;b</NAME><VALUE>4</VALUE></STATE></SAVE>");
    STATE_HOLDER::States written;
    {
        GameControl control;
        ASSERT_TRUE(control.LoadNewGameStates());
        written = control.States().All();
        control.WriteSave();
    }
    GameControl reloaded;
    ASSERT_TRUE(reloaded.LoadSavedStates());
    EXPECT_EQ(reloaded.ChapterName(), L"Tom & Jerry <2>");
    EXPECT_EQ(reloaded.SceneName(), L"Caf\u00E9 \u2615");
    EXPECT_EQ(reloaded.States().All(), written);
    EXPECT_EQ(*reloaded.States().Find("\xE9t\xE9"), -12);
}

TEST(SaveWriter, AFailedSaveKeepsTheOldFileWhole)
{
    StoryFolder story;
    GameControl control;
    ASSERT_TRUE(control.LoadNewGameStates());
    std::string before = read_file("savegame.xml");
    // The save cannot be written where its temporary file must go.
    std::filesystem::create_directory("savegame.xml.tmp");
    control.WriteSave();
    EXPECT_EQ(read_file("savegame.xml"), before);
    // Once the obstacle is gone the next save is written.
    std::filesystem::remove("savegame.xml.tmp");
    control.WriteSave();
    EXPECT_NE(read_file("savegame.xml"), before);
    EXPECT_EQ(read_file("savegame.xml").rfind("<?xml", 0), 0u);
}

} // namespace
