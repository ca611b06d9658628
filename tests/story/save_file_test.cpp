/*
 * Runs GameControl against real story folders on disk and checks the names, the states, the log,
 * the quit message and the bytes of the save. A test writes its documents into a scratch folder,
 * constructs a control there, loads newgame.xml, lets WriteSave produce savegame.xml and often
 * reads that back with a second control, so that nothing survives in memory between the two. The
 * working folder and the message queue are shared by the whole process, so the folder has to be
 * set up before the control is constructed. Where a LogCapture starts matters too: construction
 * already logs when there is no music, so tests of later steps begin capturing after it.
 */
#include "platform/shell/messages.h"
#include "play/game_control.h"
#include "story/state_holder.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

using testing_support::LogCapture;
using testing_support::read_file;
using testing_support::ScratchFolder;

namespace {

// The save's chapter 1 and scene a name the one scene of this script. The save carries one STATE
// because a document without any fails to load.
const char* const minimal_script = "<GAME><CHAPTER no=\"1\"><SCENE name=\"a\"><TYPE>video</TYPE></SCENE></CHAPTER></GAME>";
const char* const minimal_save =
    "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
    "<STATE><NAME>gold</NAME><VALUE>1</VALUE></STATE></SAVE>";

// Empties the whole queue while looking for WM_QUIT, so a second call returns nullopt until
// something new is posted. If several quits are queued, the code of the last one is returned.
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
    // An empty text means that the document is not written at all, which is how the cases make a
    // file missing. The defaults give a complete story without music.
    StoryFolder(const std::string& script = minimal_script, const std::string& newgame = minimal_save,
                const std::string& savegame = minimal_save)
        : folder(true)
    {
        // A quit message left by an earlier test would otherwise be taken for one posted by this
        // test's control.
        shell::clear_message_queue();
        if (!script.empty()) folder.write("script.xml", script);
        if (!newgame.empty()) folder.write("newgame.xml", newgame);
        if (!savegame.empty()) folder.write("savegame.xml", savegame);
    }
    ScratchFolder folder;
};

// The three texts go straight to StoryFolder, so an empty one stands for a missing file. The
// logged text is only the part between the quotes of the failure line; the test adds what
// surrounds it.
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
    // Capturing has to start before the control exists, because the lines under test are logged by
    // its constructor.
    LogCapture log;
    GameControl control(StoryScreen{});
    // Position 0 requires the failure to be the first thing logged. The comparison stops before
    // the time, which differs from run to run.
    EXPECT_EQ(log.text().find(std::string("    Function: \"") + c.logged + "\" failed in time: "), 0u) << log.text();
    EXPECT_NE(log.text().find("    Application will terminate.\r\n"), std::string::npos);
    // Failure is reported by a posted quit with code 1, not by an exception: the constructor
    // returns and the object still answers, with its starting volume of 90.
    EXPECT_EQ(take_quit_code(), 1);
    EXPECT_FALSE(control.IsStarted());
    EXPECT_FALSE(control.IsRunning());
    EXPECT_FALSE(control.IsFinished());
    EXPECT_EQ(control.Volume(), 90);
}

// An unclosed GAME tag gives the same message as an absent file, because both fail while loading.
// A well-formed document with another root gets past loading and fails only at the search for
// GAME, hence its own message.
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
    GameControl control(StoryScreen{});
    std::string text = log.text();
    // Missing music is logged as the first event but is not terminal: no quit is posted and the
    // volume still starts at 90.
    EXPECT_EQ(text.find("    Function: \"IGraphBuilder.RenderFile() - additional audio\" failed with result: ERROR_FILE_NOT_FOUND in time: "), 0u) << text;
    EXPECT_EQ(text.find("Application will terminate."), std::string::npos) << text;
    EXPECT_EQ(take_quit_code(), std::nullopt);
    EXPECT_EQ(control.Volume(), 90);
    // Volume changes and ticks leave the missing music alone.
    EXPECT_TRUE(control.SetMusicVolume(0));
    // The volume belongs to the control rather than to the music, so it goes from 90 to 0 although
    // nothing was loaded to play it.
    EXPECT_EQ(control.Volume(), 0);
}

TEST(GameControlConstruction, WithAllDocumentsAndMusicLogsNothing)
{
    // The music is found beside the story folder, in ../Audio/background.mp3, so this test builds
    // both folders under one root and enters the story folder itself instead of using StoryFolder.
    testing_support::ScratchFolder root(false);
    root.write("story/script.xml", minimal_script);
    root.write("story/newgame.xml", minimal_save);
    root.write("story/savegame.xml", minimal_save);
    std::filesystem::create_directories(root.path() / "Audio");
    std::filesystem::copy_file(testing_support::make_media("music-1s.mp3", "-f lavfi -i sine=frequency=330:duration=1 -c:a libmp3lame"),
                               root.path() / "Audio" / "background.mp3");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(root.path() / "story");
    // StoryFolder does this for the other tests; here it has to be done by hand before the quit
    // code is checked.
    shell::clear_message_queue();
    {
        // The block ends the control while the story folder is still the working folder. An empty
        // log here shows that the music was found as well as the three documents.
        LogCapture log;
        GameControl control(StoryScreen{});
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(take_quit_code(), std::nullopt);
    }
    // Later tests would otherwise start in a folder that belongs to this one.
    std::filesystem::current_path(previous);
}

struct ReaderCase {
    const char* name;
    std::string document;
    bool loads;
    const char* logged;  // the whole log without its time, or "" for none
};

// The log's events without their times, one a line.
std::string without_time(const std::string& log)
{
    // Copies the text before each time marker and skips the rest of that line, so "x Time elapsed:
    // 5" and "y Time elapsed: 6" on two lines become "x" and "y" with one line break between them
    // and none at the end.
    std::string out;
    std::size_t from = 0;
    for (auto at = log.find(" Time elapsed: "); at != std::string::npos; at = log.find(" Time elapsed: ", from)) {
        if (!out.empty()) {
            out += '\n';
        }
        out.append(log, from, at - from);
        const auto end = log.find('\n', at);
        // A last line without a line break moves the start to the end of the log, where the next
        // search finds nothing and the loop stops.
        from = end == std::string::npos ? log.size() : end + 1;
    }
    // A log without any time marker is returned whole, so unexpected text shows up in a failed
    // comparison instead of passing for an empty log.
    return out.empty() ? log : out;
}

class NewGameReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(NewGameReader, ReadsTheStartingPoint)
{
    const ReaderCase& c = GetParam();
    StoryFolder story(minimal_script, c.document, minimal_save);
    GameControl control(StoryScreen{});
    // Started after construction, so the line about the missing music stays out of the expected
    // text.
    LogCapture log;
    EXPECT_EQ(control.LoadNewGameStates(), c.loads);
    EXPECT_EQ(without_time(log.text()), c.logged);
}

// The order cases show that the reader only moves forward. With SCENE before CHAPTER, the chapter
// is found first and no scene follows it, so SCENE is the tag reported missing; VALUE before NAME
// fails in the same way. Each failing case logs just the first problem met.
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

// Unknown elements between the expected ones are skipped, and the names keep their blanks, as
// "Intro " does.
TEST(NewGameReader, FillsNamesAndStatesFirstValueWinning)
{
    StoryFolder story(minimal_script,
                      "<SAVE><CHAPTER>Intro </CHAPTER><note/><SCENE>gate</SCENE>"
                      "<STATE><NAME>b</NAME><VALUE>7</VALUE></STATE>"
                      "<STATE><NAME>a</NAME><junk/><VALUE> -3x</VALUE></STATE>"
                      "<STATE><NAME>b</NAME><VALUE>9</VALUE></STATE></SAVE>");
    GameControl control(StoryScreen{});
    ASSERT_TRUE(control.LoadNewGameStates());
    EXPECT_EQ(control.ChapterName(), L"Intro ");
    EXPECT_EQ(control.SceneName(), L"gate");
    // The value " -3x" gives -3: leading blanks are passed over and reading stops at the first
    // character that is not a digit. The second b, with 9, does not replace the 7 already stored.
    STATE_HOLDER::States expected = {{"a", -3}, {"b", 7}};
    EXPECT_EQ(control.States().All(), expected);
}

// A load that returns false is not rolled back: the chapter and scene names read before the
// failure stay set.
TEST(NewGameReader, FailsAfterNamesWereSetWhenNoStateFollows)
{
    StoryFolder story(minimal_script, "<SAVE><CHAPTER>c</CHAPTER><SCENE>s</SCENE></SAVE>");
    GameControl control(StoryScreen{});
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
    // GAMESAVED is compared as a whole text, without trimming or folding case, so a capital
    // letter, a leading blank or a trailing line break each make the save unused.
    const SavedCase cases[] = {{"yes", true}, {"Yes", false}, {" yes", false}, {"yes\n", false}, {"no", false}, {"", false}};
    for (const SavedCase& c : cases) {
        StoryFolder story(minimal_script,
                          "<SAVE><CHAPTER>new</CHAPTER><SCENE>n</SCENE><STATE><NAME>fresh</NAME><VALUE>1</VALUE></STATE></SAVE>",
                          std::string("<SAVE><GAMESAVED>") + c.gamesaved +
                              "</GAMESAVED><CHAPTER>old</CHAPTER><SCENE>o</SCENE>"
                              "<STATE><NAME>saved</NAME><VALUE>5</VALUE></STATE></SAVE>");
        GameControl control(StoryScreen{});
        // Loading the new game first gives the control known states, so a refused save that
        // cleared them could be told from one that left them alone.
        ASSERT_TRUE(control.LoadNewGameStates());
        LogCapture log;
        EXPECT_EQ(control.LoadSavedStates(), c.used) << c.gamesaved;
        if (c.used) {
            EXPECT_EQ(control.ChapterName(), L"old");
            // The saved states replace the earlier ones instead of being merged into them: fresh
            // is gone.
            EXPECT_EQ(control.States().All(), (STATE_HOLDER::States{{"saved", 5}}));
        } else {
            EXPECT_EQ(without_time(log.text()), "Savefile is not used.") << c.gamesaved;
            // A save that is not used leaves the states as they were.
            EXPECT_EQ(control.States().All(), (STATE_HOLDER::States{{"fresh", 1}}));
        }
    }
}

// An absent GAMESAVED is an error with its own message, unlike one with another value, which only
// leaves the save unused.
TEST(SavedGameReader, MissingGamesavedIsReported)
{
    StoryFolder story(minimal_script, minimal_save, "<SAVE><CHAPTER>1</CHAPTER></SAVE>");
    GameControl control(StoryScreen{});
    LogCapture log;
    EXPECT_FALSE(control.LoadSavedStates());
    EXPECT_EQ(without_time(log.text()), "! <GAMESAVED> tag missing.");
}

// The working folder's entries, sorted.
std::vector<std::string> folder_entries()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, and the callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// States are written in byte order whatever their order in the document: b, B, a comes out as B,
// a, b, since capitals precede small letters in ASCII. Lines end in CR LF, and the smallest 32-bit
// value keeps all its digits.
TEST(SaveWriter, WritesTheExactLayoutInNameOrder)
{
    StoryFolder story(minimal_script,
                      "<SAVE><CHAPTER>Chapter 2</CHAPTER><SCENE>Bridge</SCENE>"
                      "<STATE><NAME>b</NAME><VALUE>1</VALUE></STATE>"
                      "<STATE><NAME>B</NAME><VALUE>-2147483648</VALUE></STATE>"
                      "<STATE><NAME>a</NAME><VALUE>0</VALUE></STATE></SAVE>");
    GameControl control(StoryScreen{});
    ASSERT_TRUE(control.LoadNewGameStates());
    control.WriteSave();
    EXPECT_EQ(read_file("savegame.xml"),
              "<?xml version=\"1.0\"?>\r\n\r\n<SAVE>\r\n<GAMESAVED>yes</GAMESAVED>\r\n"
              "<CHAPTER>Chapter 2</CHAPTER>\r\n<SCENE>Bridge</SCENE>\r\n"
              "<STATE><NAME>B</NAME><VALUE>-2147483648</VALUE></STATE>\r\n"
              "<STATE><NAME>a</NAME><VALUE>0</VALUE></STATE>\r\n"
              "<STATE><NAME>b</NAME><VALUE>1</VALUE></STATE>\r\n"
              "</SAVE>\r\n");
    // Any temporary file left over by the writer would appear as a fourth entry.
    EXPECT_EQ(folder_entries(), std::vector<std::string>({"newgame.xml", "savegame.xml", "script.xml"}));
}

TEST(SaveWriter, NamesWithMarkupAndBeyondAsciiReadBackUnchanged)
{
    StoryFolder story(minimal_script,
                      "<SAVE><CHAPTER>Tom &amp; Jerry &lt;2&gt;</CHAPTER><SCENE>Caf\xC3\xA9 \xE2\x98\x95</SCENE>"
                      "<STATE><NAME>\xC3\xA9t\xC3\xA9</NAME><VALUE>-12</VALUE></STATE>"
                      "<STATE><NAME>a&lt;b</NAME><VALUE>4</VALUE></STATE></SAVE>");
    // Copied out before the first control is destroyed, so the second one is compared with what
    // was in memory and can get its own data only from the file.
    STATE_HOLDER::States written;
    {
        GameControl control(StoryScreen{});
        ASSERT_TRUE(control.LoadNewGameStates());
        written = control.States().All();
        control.WriteSave();
    }
    GameControl reloaded(StoryScreen{});
    ASSERT_TRUE(reloaded.LoadSavedStates());
    EXPECT_EQ(reloaded.ChapterName(), L"Tom & Jerry <2>");
    EXPECT_EQ(reloaded.SceneName(), L"Caf\u00E9 \u2615");
    EXPECT_EQ(reloaded.States().All(), written);
    // State names are narrowed to one byte a character, so the UTF-8 pair C3 A9 in the document is
    // found as the single byte E9. Chapter and scene names stay wide.
    EXPECT_EQ(*reloaded.States().Find("\xE9t\xE9"), -12);
}

TEST(SaveWriter, ASaveThatIsALinkIsNotWrittenThrough)
{
    StoryFolder story;
    GameControl control(StoryScreen{});
    ASSERT_TRUE(control.LoadNewGameStates());
    // The link's target lies beside the story folder, where a write through the link would reach a
    // file that is not part of the story.
    const std::filesystem::path outside = std::filesystem::current_path().parent_path() / "player-thesis.txt";
    std::ofstream(outside, std::ios::binary) << "my thesis";
    // The link can be made only once the name is free. The swap comes after construction, which
    // needs a savegame.xml that loads.
    std::filesystem::remove("savegame.xml");
    std::filesystem::create_symlink(outside, "savegame.xml");
    LogCapture log;
    // Two saves show which message repeats: the one about the link appears once, the one about the
    // failed save both times.
    control.WriteSave();
    control.WriteSave();
    // Said once, then as any save that failed.
    EXPECT_EQ(without_time(log.text()), "savegame.xml is a symbolic link; it is not written.\n"
                                        "Writing savegame.xml failed, the game was not saved.\n"
                                        "Writing savegame.xml failed, the game was not saved.");
    EXPECT_EQ(read_file(outside), "my thesis");
    EXPECT_TRUE(std::filesystem::is_symlink("savegame.xml"));
    // The target is outside the story folder, so it is removed by hand.
    std::filesystem::remove(outside);
}

void write_here(const char* name, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file when the function returns. Binary mode keeps CR LF as given.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// The exit status of xmllint checking that a file is well-formed XML 1.0.
int xmllint_status(const std::filesystem::path& file)
{
    std::string command = "xmllint --noout '" + file.string() + "' 2>&1";
    // std::system returns a wait status, not the exit code itself, so the code has to be taken out
    // with the W macros.
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    // The shell returns 127 for a command it cannot find. Without this check a missing tool would
    // look like a malformed save.
    EXPECT_NE(WEXITSTATUS(status), 127) << "xmllint is needed (libxml2-utils)";
    return WEXITSTATUS(status);
}

// A SAVE document whose states are named by these texts (markup as written), valued in turn.
std::string save_with_names(const std::string& chapter, const std::string& scene, const std::vector<std::string>& names)
{
    // The texts go in unescaped, so callers can pass references and raw control bytes. With
    // GAMESAVED present, the result would serve as either newgame.xml or savegame.xml.
    std::string document = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>" + chapter + "</CHAPTER><SCENE>" + scene + "</SCENE>";
    int value = INT_MIN;
    for (const std::string& name : names) {
        document += "<STATE><NAME>" + name + "</NAME><VALUE>" + std::to_string(value) + "</VALUE></STATE>";
        // The values run INT_MIN, INT_MAX, 1073729478 and so on. Halving keeps them in range, and
        // in a long list they settle near -24690, so later states share a value and differ by name
        // only.
        value = value == INT_MIN ? INT_MAX : value / 2 - 12345;
    }
    return document + "</SAVE>";
}

// A character reference that narrows to this byte, beyond any byte so that every byte value
// reaches the state holder, as the CJK names of a story do.
std::string narrowing_to(unsigned byte)
{
    // Adding the byte to 0x4E00 leaves it in the low eight bits: 0x41 gives &#x4E41;, which
    // narrows to "A". The byte must be below 256, or the sum would change the upper bits.
    char reference[16];
    std::snprintf(reference, sizeof reference, "&#x%X;", 0x4E00u + byte);
    return reference;
}

struct WrittenNameCase {
    const char* name;
    std::string markup;   // the name in newgame.xml
    std::string written;  // what stands between <NAME> and </NAME> in the save
};

class SaveNames : public ::testing::TestWithParam<WrittenNameCase> {};

// Checks a name three ways: the exact bytes in the save, well-formedness by an independent parser,
// and equality after reloading. The value is INT_MIN because save_with_names gives that to its
// first state.
TEST_P(SaveNames, AreWrittenAsWellFormedXmlAndReadBack)
{
    const WrittenNameCase& c = GetParam();
    StoryFolder story(minimal_script, save_with_names("1", "a", {c.markup}));
    STATE_HOLDER::States written;
    {
        GameControl control(StoryScreen{});
        ASSERT_TRUE(control.LoadNewGameStates());
        written = control.States().All();
        control.WriteSave();
    }
    std::string file = read_file("savegame.xml");
    EXPECT_NE(file.find("<STATE><NAME>" + c.written + "</NAME><VALUE>-2147483648</VALUE></STATE>\r\n"), std::string::npos) << file;
    EXPECT_EQ(xmllint_status("savegame.xml"), 0) << file;
    GameControl reloaded(StoryScreen{});
    ASSERT_TRUE(reloaded.LoadSavedStates());
    EXPECT_EQ(reloaded.States().All(), written);
}

// XML 1.0 cannot hold most control characters even as references, so the writer puts such a byte
// at U+F700 plus its value: 0x1B becomes &#xF71B;. Tab, LF and CR are allowed but written as
// references, since a parser turns a raw CR into LF. Bytes 7F to 9F are references too, and from
// A0 the cases expect UTF-8, FE as C3 BE. The literal with \x1B is split because the b after it
// would count as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SaveNames,
    ::testing::Values(
        // Printable ASCII keeps its bytes; only the markup characters become entities.
        WrittenNameCase{"printable_ascii", " !\"#$%'()*+,-./09:;=?@AZ[\\]^_`az{|}~", " !\"#$%'()*+,-./09:;=?@AZ[\\]^_`az{|}~"},
        WrittenNameCase{"markup", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        // U+4E00 narrows to NUL: the name of "\u7B2C\u4E00" is "," and NUL.
        WrittenNameCase{"nul_from_cjk", "&#x7B2C;&#x4E00;", ",&#xF700;"},
        WrittenNameCase{"nul_from_latin", "&#x100;", "&#xF700;"},
        WrittenNameCase{"escape_control_raw", "a\x1B" "b", "a&#xF71B;b"},
        WrittenNameCase{"control_reference", "&#1;", "&#xF701;"},
        WrittenNameCase{"controls_xml_holds", "&#9;&#10;&#13;", "&#x9;&#xA;&#xD;"},
        WrittenNameCase{"delete_and_c1", "&#x7F;&#x80;&#x9F;", "&#x7F;&#x80;&#x9F;"},
        WrittenNameCase{"latin1", "\xC3\xA9t\xC3\xA9\xC3\xBF", "\xC3\xA9t\xC3\xA9\xC3\xBF"},
        WrittenNameCase{"fe_ff", "&#x4EFE;&#x4EFF;", "\xC3\xBE\xC3\xBF"},
        WrittenNameCase{"blank", " ", " "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SaveWriter, EveryByteOfANarrowedNameReadsBackFromAWellFormedFile)
{
    std::vector<std::string> names;
    for (unsigned byte = 0; byte < 256; ++byte) {
        names.push_back(narrowing_to(byte));
        // Appended rather than "x" + ...: g++ 12 at -O2 and above reports a false overlap
        // (-Wrestrict) in the insert that a prefix to a temporary becomes.
        std::string framed = "x";
        // Each byte also appears inside a longer name together with its complement: for 0 the name
        // is x, 00, FF, y. This catches escapes that only work when the byte is the whole name.
        framed += narrowing_to(byte) + narrowing_to(255 - byte) + "y";
        names.push_back(framed);
    }
    // Controls around the text, in the chapter and scene names as well.
    StoryFolder story(minimal_script,
                      save_with_names("&#1;Ch\x1B" "apter&#13;&#10;&#xFFFE;", "&#x1F;Scene&#xFFFF;&#127;&#9;", names));
    STATE_HOLDER::States written;
    std::wstring chapter, scene;
    {
        GameControl control(StoryScreen{});
        ASSERT_TRUE(control.LoadNewGameStates());
        written = control.States().All();
        chapter = control.ChapterName();
        scene = control.SceneName();
        control.WriteSave();
    }
    // The set-up reached what it meant to: every byte value as a whole name.
    ASSERT_EQ(written.size(), 512u);
    // Names repeated in a document are stored once, so the 512 states counted above mean that all
    // 256 single and 256 framed names stayed distinct.
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Built by length, so byte 0 gives a name of one NUL character and not an empty string.
        ASSERT_EQ(written.count(std::string(1, static_cast<char>(byte))), 1u) << byte;
    }
    // The reader accepts U+FFFE and U+FFFF, which XML 1.0 forbids, so the writer has to escape
    // them as well for xmllint to accept the save.
    ASSERT_EQ(chapter, std::wstring(L"\u0001Ch\u001Bapter\r\n\uFFFE"));
    ASSERT_EQ(scene, std::wstring(L"\u001FScene\uFFFF\u007F\t"));

    EXPECT_EQ(xmllint_status("savegame.xml"), 0);
    // Construction loads savegame.xml already, so a save that could not be parsed would be logged
    // here and post a quit. The log is only searched for the file's name because the missing music
    // is logged too.
    LogCapture log;
    GameControl reloaded(StoryScreen{});
    EXPECT_EQ(log.text().find("savegame.xml"), std::string::npos) << log.text();
    EXPECT_EQ(take_quit_code(), std::nullopt);
    ASSERT_TRUE(reloaded.LoadSavedStates());
    EXPECT_EQ(reloaded.ChapterName(), chapter);
    EXPECT_EQ(reloaded.SceneName(), scene);
    EXPECT_EQ(reloaded.States().All(), written);
}

TEST(SaveReader, SavesOfEarlierVersionsReadAsBefore)
{
    // Raw controls were written as they were; the reader still takes them, and private-use
    // characters in state names narrow as they always did.
    StoryFolder story(minimal_script, minimal_save,
                      "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>c\x1B</CHAPTER><SCENE>s</SCENE>"
                      "<STATE><NAME>a\x1B\xC3\xA9</NAME><VALUE>3</VALUE></STATE>"
                      "<STATE><NAME>&#xF741;</NAME><VALUE>4</VALUE></STATE></SAVE>");
    GameControl control(StoryScreen{});
    ASSERT_TRUE(control.LoadSavedStates());
    EXPECT_EQ(control.ChapterName(), L"c\u001B");
    // U+F741 narrows to its low byte 41, which is "A". The escapes for control bytes keep the byte
    // in the same place, so narrowing alone restores them in state names.
    EXPECT_EQ(control.States().All(), (STATE_HOLDER::States{{"A", 4}, {"a\x1B\xE9", 3}}));
}

// Chapter and scene names are wide and lose nothing by narrowing, so the saved-game reader has to
// undo the escapes itself: U+F701 becomes U+0001 and U+F7FF becomes U+FFFF. U+F741 stays, because
// 41 is a printable letter and no control.
TEST(SaveReader, OnlyTheEnginesOwnSaveHasItsNamesUnescaped)
{
    // U+F701 stands for U+0001 in a savegame.xml; an author's newgame.xml means it as written.
    const std::string document = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>&#xF701;c</CHAPTER><SCENE>&#xF7FF;&#xF741;</SCENE>"
                                 "<STATE><NAME>a</NAME><VALUE>1</VALUE></STATE></SAVE>";
    // Both files get the same text, so any difference in the names comes from which of the two
    // loads read it.
    StoryFolder story(minimal_script, document, document);
    GameControl control(StoryScreen{});
    ASSERT_TRUE(control.LoadNewGameStates());
    EXPECT_EQ(control.ChapterName(), L"\uF701c");
    EXPECT_EQ(control.SceneName(), L"\uF7FF\uF741");
    ASSERT_TRUE(control.LoadSavedStates());
    EXPECT_EQ(control.ChapterName(), L"\u0001c");
    EXPECT_EQ(control.SceneName(), L"\uFFFF\uF741");
}

// Values out of range are clamped to the nearest limit. Wrapping would turn 3000000000 into
// -1294967296.
TEST(SaveReader, NumbersBeyondThirtyTwoBitsSaturate)
{
    StoryFolder story(minimal_script,
                      "<SAVE><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                      "<STATE><NAME>big</NAME><VALUE>3000000000</VALUE></STATE>"
                      "<STATE><NAME>small</NAME><VALUE>-3000000000</VALUE></STATE></SAVE>");
    GameControl control(StoryScreen{});
    ASSERT_TRUE(control.LoadNewGameStates());
    EXPECT_EQ(control.States().All(), (STATE_HOLDER::States{{"big", INT_MAX}, {"small", INT_MIN}}));
}

struct ObstacleCase {
    const char* name;
    bool temporary_is_folder;  // the temporary name of older versions is taken
    bool save_is_folder;       // savegame.xml cannot be written at all
    bool saved;
};

class SaveObstacles : public ::testing::TestWithParam<ObstacleCase> {};

TEST_P(SaveObstacles, SaveWholeOrSayThatNothingWasSaved)
{
    const ObstacleCase& c = GetParam();
    StoryFolder story(minimal_script, save_with_names("2", "b", {"gold"}));
    // The control is constructed and loaded before the obstacles are placed, since construction
    // needs a readable savegame.xml and clears away a leftover savegame.xml.tmp.
    GameControl control(StoryScreen{});
    ASSERT_TRUE(control.LoadNewGameStates());
    std::filesystem::remove("savegame.xml");
    if (c.save_is_folder) {
        std::filesystem::create_directory("savegame.xml");
    } else {
        // This is not XML, so a successful case also shows that WriteSave does not depend on the
        // old save being readable.
        write_here("savegame.xml", "old");
    }
    if (c.temporary_is_folder) {
        std::filesystem::create_directory("savegame.xml.tmp");
    }
    LogCapture log;
    control.WriteSave();
    if (c.saved) {
        EXPECT_EQ(log.text(), "");
        std::string file = read_file("savegame.xml");
        // Searching backwards from position 0 can only match at the start, so this tests how the
        // file begins.
        EXPECT_EQ(file.rfind("<?xml version=\"1.0\"?>\r\n", 0), 0u) << file;
        EXPECT_NE(file.find("<CHAPTER>2</CHAPTER>"), std::string::npos) << file;
    } else {
        EXPECT_EQ(without_time(log.text()), "savegame.xml is not a regular file; it is not written.\n"
                                            "Writing savegame.xml failed, the game was not saved.");
    }
    // A folder in the way is never removed; a temporary file never stays behind.
    std::vector<std::string> left = {"newgame.xml", "savegame.xml", "script.xml"};
    if (c.temporary_is_folder) {
        // Index 2 is the sorted place of the name, after savegame.xml and before script.xml, as
        // folder_entries returns it.
        left.insert(left.begin() + 2, "savegame.xml.tmp");
    }
    EXPECT_EQ(folder_entries(), left);
    EXPECT_EQ(std::filesystem::is_directory("savegame.xml"), c.save_is_folder);
}

// Only a folder at savegame.xml itself makes the save fail; one at the old temporary name changes
// nothing but the list of entries.
INSTANTIATE_TEST_SUITE_P(
    Files, SaveObstacles,
    ::testing::Values(ObstacleCase{"nothing_in_the_way", false, false, true},
                      ObstacleCase{"old_temporary_name_taken", true, false, true},
                      ObstacleCase{"save_cannot_be_replaced", false, true, false},
                      ObstacleCase{"neither_way", true, true, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SaveWriter, InAReadOnlyFolderTheOldSaveStaysByteForByte)
{
    StoryFolder story;
    GameControl control(StoryScreen{});
    ASSERT_TRUE(control.LoadNewGameStates());
    const std::string before = read_file("savegame.xml");
    std::filesystem::path folder = std::filesystem::current_path();
    // Without write permission on the folder no file can be created or renamed in it, yet the
    // existing save could still be opened and overwritten. Unchanged bytes therefore show that the
    // writer does not fall back to that.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Has to be asked while the permissions are reduced. The superuser passes this check whatever
    // the mode bits say, and then the test proves nothing.
    bool folder_is_read_only = ::access(folder.c_str(), W_OK) != 0;
    LogCapture log;
    control.WriteSave();
    // Restored before the skip and the checks, so that the scratch folder can be emptied on every
    // way out.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (!folder_is_read_only) {
        GTEST_SKIP() << "this user writes into read-only folders; the obstacle cases and check-files cover it";
    }
    // Never rewritten in place, where a full disk would tear it.
    EXPECT_EQ(without_time(log.text()), "Writing savegame.xml failed, the game was not saved.");
    EXPECT_EQ(read_file("savegame.xml"), before);
}

TEST(SaveWriter, ReplacingTheSaveKeepsItsPermissions)
{
    // The modes are 0600, 0666 and 0440. A newly created file would usually lose bits of 0666 to
    // the umask, so the mode has to be carried over from the old save. The last one shows that a
    // read-only save is still replaced, which on POSIX depends on the folder's permissions and not
    // the file's.
    const std::filesystem::perms cases[] = {
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
            std::filesystem::perms::group_write | std::filesystem::perms::others_read | std::filesystem::perms::others_write,
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
    };
    for (std::filesystem::perms mode : cases) {
        StoryFolder story;
        GameControl control(StoryScreen{});
        ASSERT_TRUE(control.LoadNewGameStates());
        // Set after the control has loaded its documents, so that only the write is exercised
        // under the changed mode.
        std::filesystem::permissions("savegame.xml", mode);
        control.WriteSave();
        EXPECT_EQ(std::filesystem::status("savegame.xml").permissions(), mode) << static_cast<int>(mode);
        EXPECT_NE(read_file("savegame.xml").find("<GAMESAVED>yes</GAMESAVED>"), std::string::npos);
    }
}

TEST(GameControlConstruction, RemovesATemporarySaveLeftByAKilledRun)
{
    StoryFolder story;
    // The temporary of older versions and one of this version's.
    write_here("savegame.xml.tmp", "<?xml version=\"1.0\"?>\r\n\r\n<SAVE>\r\n<GAMES");
    write_here("savegame.xml.tmp.Ab12Cd", "<?xml version=\"1.0\"?>\r\n\r\n<SAVE>\r\n<GAMES");
    // Construction alone does the clearing, as nothing is loaded or saved afterwards. It takes
    // both the plain temporary name and one with a suffix, and leaves the finished save untouched.
    GameControl control(StoryScreen{});
    EXPECT_EQ(folder_entries(), std::vector<std::string>({"newgame.xml", "savegame.xml", "script.xml"}));
    EXPECT_EQ(read_file("savegame.xml"), minimal_save);
}

} // namespace
