// `quillmarden check` on documents whose text is broken, and on a film that is not a regular
// file: the real program's lines, each at its place, and its exit status. The engine, given the
// same story, keeps its own log line.
#include "play/game_control.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

using namespace testing_support;
using namespace authoring_test;

namespace {

// Builds a one-chapter, one-scene script that checks with no errors or warnings when
// films/good.mp4 is in place. Both arguments are pasted in unescaped, so a caller can plant a
// stray byte or an unknown entity. An empty source selects the default film.
std::string good_script(const std::string& subtitle = "Hello.", const std::string& source = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<GAME>\n"
           "  <CHAPTER no=\"1\">\n"
           "    <SCENE name=\"a\">\n"
           "      <TYPE>finish</TYPE>\n"
           "      <SOURCE>" +
           (source.empty() ? "films\\good.mp4" : source) +
           "</SOURCE>\n"
           "      <SUBTITLES><SUBTITLE start=\"0\" end=\"3000000\">" +
           subtitle +
           "</SUBTITLE></SUBTITLES>\n"
           "    </SCENE>\n"
           "  </CHAPTER>\n"
           "</GAME>\n";
}

// The chapter and scene x do not exist in the script. With GAMESAVED at no, that still has to pass
// without a complaint, as the case expecting 0 errors and 0 warnings shows.
const std::string good_save = "<SAVE><GAMESAVED>no</GAMESAVED><CHAPTER>x</CHAPTER><SCENE>x</SCENE></SAVE>";

// "LINE:COLUMN" of the first character of `marker` in ASCII `text`, or of its end when the
// marker is empty.
std::string place(const std::string& text, const std::string& marker)
{
    // Columns count bytes, which is why the text before the marker has to be ASCII. In "ab\ncd"
    // the marker "d" is at offset 4 and its line starts at 3, giving 2:2. An empty marker gives
    // the position just past the last byte, where a truncated file ends.
    const std::size_t at = marker.empty() ? text.size() : text.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    int line = 1;
    std::size_t line_start = 0;
    // The second bound keeps the loop inside the text when the marker was not found, since the
    // failed expectation above does not stop the function.
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return std::to_string(line) + ":" + std::to_string(at - line_start + 1);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Changes the first occurrence only. If `from` is absent, find returns npos and replace throws
    // std::out_of_range, so a case cannot quietly run on an undamaged document.
    text.replace(text.find(from), from.size(), to);
    return text;
}

std::string utf16le(const std::string& ascii, bool with_mark)
{
    // Each ASCII character becomes its own byte followed by a zero byte, so "<" is stored as 3C
    // 00. The zero is appended as a char because appending it as a string literal would add
    // nothing.
    std::string out = with_mark ? "\xFF\xFE" : "";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct TextCase {
    const char* name;
    std::string script;
    std::string newgame;
    std::string savegame;
    std::string expected_line; // a whole line of the report
    int status;
    const char* engine_text; // what the engine logs for the same story; "" when it loads
};

// GoogleTest prints a parameter through this operator, so a failure shows the case name instead of
// whole documents.
std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.name; }

std::vector<TextCase> cases()
{
    const std::string script = good_script();
    const std::string mismatched = replaced(script, "</SOURCE>", "</SORCE>");
    // The 9 is the length of "<TYPE>fin", so the text stops in the middle of the word finish. TYPE
    // is then the innermost element still open, and the one the report must name.
    const std::string truncated = script.substr(0, script.find("<TYPE>fin") + 9);
    const std::string latin1 = good_script("caf\xE9");
    const std::string entity = good_script("caf&eacute;");
    const std::string newgame_open = replaced(default_newgame, "</SAVE>", "");
    // The swapped tag comes before the real </SCENE>, so searching for the first </SCENE> finds
    // the wrong one, as the expected line needs.
    const std::string save_mismatched = replaced(good_save, "</CHAPTER>", "</SCENE>");
    // Chapter 1 exists but holds only scene a, so scene b is the part that cannot be found.
    const std::string save_gone = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>b</SCENE>"
                                  "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE></SAVE>";
    // The two letters are U+52C7 and U+6C17. Their low 8 bits are C7 and 17: the first is written
    // in UTF-8 as C3 87, while the second is a control character, which the report spells out as a
    // backslash escape.
    const std::string newgame_kanji = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                                      "<STATE><NAME>\xe5\x8b\x87\xe6\xb0\x97</NAME><VALUE>3</VALUE></STATE></SAVE>";
    return {
        {"a save the script no longer has", script, default_newgame, save_gone,
         "savegame.xml:" + place(save_gone, "<SCENE>") + ": error: <SCENE>b</SCENE> names no scene of chapter \"1\", so Continue "
         "stops the story (start a new game, or delete savegame.xml)",
         1, ""},
        {"a state name beyond Latin-1", script, newgame_kanji, good_save,
         "newgame.xml:" + place(newgame_kanji, "<NAME>") + ": warning: the state name \"\xe5\x8b\x87\xe6\xb0\x97\" has letters "
         "beyond U+00FF; the engine keeps only the low 8 bits of each, as \"\xc3\x87\\x17\"",
         0, ""},
        {"mismatched closing tag", mismatched, default_newgame, good_save,
         "script.xml:" + place(mismatched, "</SORCE>") + ": error: closing tag </SORCE> does not match <SOURCE> opened at " +
             place(mismatched, "<SOURCE>"),
         2, "Loading script.xml failed. File is probably missing."},
        {"truncated script", truncated, default_newgame, good_save,
         "script.xml:" + place(truncated, "") + ": error: the file ends before <TYPE> opened at " + place(truncated, "<TYPE>") +
             " is closed",
         2, "Loading script.xml failed. File is probably missing."},
        {"UTF-16 without a byte-order mark", utf16le(script, false), default_newgame, good_save,
         "script.xml: error: the file is UTF-16 (little-endian) without a byte-order mark, so the engine cannot read it; "
         "save it as UTF-8, or as UTF-16 with a byte-order mark",
         2, "Loading script.xml failed. File is probably missing."},
        {"UTF-16 with a byte-order mark", utf16le(replaced(script, "UTF-8", "UTF-16"), true), default_newgame, good_save,
         "0 errors, 0 warnings in 1 scene", 0, ""},
        {"Latin-1 under a UTF-8 declaration", latin1, default_newgame, good_save,
         "script.xml:" + place(latin1, "\xE9") +
             ": warning: byte 0xE9 is not valid UTF-8, the encoding the file declares; the engine shows the replacement "
             "character U+FFFD in its place. If the file is Latin-1 or windows-1252, declare it: <?xml version=\"1.0\" "
             "encoding=\"windows-1252\"?>",
         0, ""},
        {"unknown entity", entity, default_newgame, good_save,
         "script.xml:" + place(entity, "&eacute;") +
             ": warning: &eacute; is not an entity XML knows (only &amp; &lt; &gt; &quot; &apos;), so it is shown as written",
         0, ""},
        {"newgame.xml not closed", script, newgame_open, good_save,
         "newgame.xml:" + place(newgame_open, "") + ": error: the file ends before <SAVE> opened at 1:1 is closed", 1,
         "Loading newgame.xml failed. File is probably missing."},
        {"savegame.xml mismatched", script, default_newgame, save_mismatched,
         "savegame.xml:" + place(save_mismatched, "</SCENE>") + ": error: closing tag </SCENE> does not match <CHAPTER> opened at " +
             place(save_mismatched, "<CHAPTER>"),
         1, "Loading savegame.xml failed. File is probably missing."},
    };
}

struct Outcome {
    int status = -1;
    std::string out;
};

// The real program in `folder`; a run that has not ended after two minutes is stopped, so a
// check that hangs fails here instead of hanging the suite.
Outcome run_check(const std::filesystem::path& folder)
{
    // Holds the captured output outside the story folder, and has to live until read_file has run.
    ScratchFolder capture;
    const auto out = capture.path() / "out";
    // The dummy SDL drivers let the program run without a display or sound device. Standard error
    // is dropped, so only the report on standard output is compared.
    const std::string command = "cd '" + folder.string() +
                                "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LSAN_OPTIONS=print_suppressions=0 "
                                "timeout -s KILL 120 '" QM_PROGRAM "' check >'" +
                                out.string() + "' 2>/dev/null";
    const int raw = std::system(command.c_str());
    Outcome run;
    // std::system returns a wait status, not an exit code. Death by a signal becomes -1, which no
    // case expects.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_file(out);
    return run;
}

bool has_line(const std::string& report, const std::string& line)
{
    // The added newlines make this match whole lines, including the first: "1 scene" does not
    // match "1 scenes". The last line of the report counts only if it ends in a newline.
    return ("\n" + report).find("\n" + line + "\n") != std::string::npos;
}

class CheckText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CheckText, ReportsTheMistakeAtItsPlace)
{
    const TextCase& c = GetParam();
    StoryFolder folder(c.script, c.newgame);
    folder.Write("savegame.xml", c.savegame);
    std::filesystem::create_directories(folder.story() / "films");
    // The film must be there for the default SOURCE, or a missing-film complaint would join the
    // one under test.
    std::filesystem::copy_file(film(320, 240), folder.story() / "films" / "good.mp4");
    const Outcome run = run_check(folder.story());
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(has_line(run.out, c.expected_line)) << "expected the line\n" << c.expected_line << "\ngot:\n" << run.out;
    // UTF-8 whatever the documents hold: iconv refuses anything else.
    {
        const auto text = folder.story().parent_path() / "report.txt";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before iconv reads them.
        std::ofstream(text, std::ios::binary) << run.out;
        EXPECT_EQ(std::system(("iconv -f UTF-8 -t UTF-8 '" + text.string() + "' >/dev/null 2>&1").c_str()), 0) << run.out;
    }
    // The old words for a file that is there but broken are gone.
    EXPECT_EQ(run.out.find("File is probably missing"), std::string::npos) << run.out;

    // The engine on the same story logs as it always has.
    ensure_engine_window();
    drain_messages();
    std::string logged;
    {
        InFolder inside(folder.story());
        LogCapture log;
        // Constructed after the log capture so that messages from loading the story are caught.
        // The text is copied out before the scope ends and the capture is destroyed.
        GameControl control(testing_support::story_screen());
        logged = log.text();
    }
    drain_messages();
    if (*c.engine_text != '\0') {
        EXPECT_NE(logged.find(c.engine_text), std::string::npos) << logged;
    } else {
        // Both load messages in the table contain "failed", so its absence stands for a story that
        // loaded.
        EXPECT_EQ(logged.find("failed"), std::string::npos) << logged;
    }
}

// GoogleTest accepts only letters, digits and underscores in a test name, and each must be unique,
// so the readable case names go through case_name first.
INSTANTIATE_TEST_SUITE_P(Cases, CheckText, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TextCase>& case_info) { return authoring_test::case_name(case_info.param.name); });

// A SOURCE naming a pipe nobody writes: the engine refuses it at once, and so does the check,
// at the SOURCE, instead of waiting for a writer.
TEST(CheckFilm, APipeIsRefusedAtTheSource)
{
    const std::string script = good_script("Hello.", "films\\pipe.mp4");
    StoryFolder folder(script);
    std::filesystem::create_directories(folder.story() / "films");
    // Opening a pipe for reading normally blocks until a writer appears. The assertion stops the
    // test if the pipe cannot be made, since the check would then be reporting a missing film
    // instead.
    ASSERT_EQ(::mkfifo((folder.story() / "films" / "pipe.mp4").c_str(), 0600), 0);
    const Outcome run = run_check(folder.story());
    EXPECT_EQ(run.status, 1) << run.out;
    const std::string expected = "script.xml:" + place(script, "<SOURCE>") +
                                 ": error: cannot open the film \"films\\pipe.mp4\" (not a regular file but a pipe or a "
                                 "device, which the players refuse)";
    EXPECT_TRUE(has_line(run.out, expected)) << "expected the line\n" << expected << "\ngot:\n" << run.out;
}

} // namespace
