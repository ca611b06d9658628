// `quillmarden check` on broken stories: each problem reported at its element in plain words, and
// every failure the engine itself logs given with the engine's own words as a note, which the
// engine is run to show.
#include "authoring/story_check.h"
#include "platform/files/paths.h"
#include "platform/media/media_probe.h"
#include "play/game_control.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;
using namespace authoring_test;
using authoring::Severity;

namespace {

namespace fs = std::filesystem;

// At 320 x 240 the film is enlarged three times to fit a 1280 x 720 picture (720 / 240 = 3, while
// 1280 / 320 = 4 would be too tall), which gives the 960 x 720 frame named in the vertex, label
// and subtitle cases. Another size here changes those expected numbers, and also the 320 x 240
// that the probe test compares.
std::string sound_film() { return film(320, 240); }
// The length has to be spelled out to reach the fourth argument; false there leaves the sound
// track out. The cases built on this film expect it to open and show pictures while its sound is
// reported as missing.
std::string silent_film() { return film(320, 240, 0.6, false); }
// The ffmpeg options name a sine tone of one second as the sole input, so the mp4 holds an AAC
// sound track and no picture stream at all.
std::string sound_only_film() { return make_media("sound-only.mp4", "-f lavfi -i sine=duration=1 -c:a aac").string(); }

// Builds a video scene whose parts stand in the order TYPE, SOURCE, subtitles, next, each starting
// a line of its own, so that a case can find its line by a marker. An empty `next` or `subtitles`
// leaves that element out, which is how the cases for a missing NEXT or SUBTITLES are made; an
// empty `source` stands for the good film with sound.
std::string video(const std::string& name, const std::string& next, const std::string& subtitles = "<SUBTITLES/>",
                  const std::string& source = "")
{
    return "    <SCENE name=\"" + name + "\">\n      <TYPE>video</TYPE>\n      <SOURCE>" +
           (source.empty() ? sound_film() : source) + "</SOURCE>\n      " + subtitles + "\n      " + next +
           "\n    </SCENE>\n";
}

// A NEXT element with a DEFAULT branch and no CASE. DEFAULT starts a line of its own, apart from
// NEXT: the cases with an unknown chapter or scene use "<DEFAULT>" as their marker and expect the
// report on that second line, not on the line of NEXT.
std::string to(const std::string& chapter, const std::string& scene)
{
    return "<NEXT>\n        <DEFAULT><NEXTCHAPTER>" + chapter + "</NEXTCHAPTER><NEXTSCENE>" + scene +
           "</NEXTSCENE></DEFAULT>\n      </NEXT>";
}

// Turns a video scene without a branch into a finish scene by replacing the first "video" in its
// text (5 letters) with "finish". The scene's name stands before the TYPE, so a name that itself
// contains "video" would be changed instead of the type. The text is built twice, once to be
// edited and once to be searched; both are the same, so the position found in one fits the other.
std::string finish(const std::string& name) { return video(name, "").replace(video(name, "").find("video"), 5, "finish"); }

// Wraps the scenes in a script with the single chapter "1". The start point in the default
// newgame.xml is scene "a" of that chapter, so a story needs a scene "a" to start; the case "start
// scene unknown" leaves it out on purpose and names its first scene "b".
std::string game(const std::string& scenes)
{
    return "<?xml version=\"1.0\"?>\n<GAME>\n  <CHAPTER no=\"1\">\n" + scenes + "  </CHAPTER>\n</GAME>\n";
}

// A scene with a freely written body, for the cases that must omit or misplace an element which
// video() would write. The line feed before the closing tag is added here, so the body is passed
// without one at its end.
std::string scene_of(const std::string& name, const std::string& body)
{
    return "    <SCENE name=\"" + name + "\">\n" + body + "\n    </SCENE>\n";
}

std::string source_line() { return "      <SOURCE>" + sound_film() + "</SOURCE>\n"; }

// One OBJECT whose `attributes` give v_count and finish_scene and whose `inside` gives the VERTEX
// elements, so a case can make the two disagree. Both sound attributes hold placeholders between
// exclamation marks; the warning cases built on this expect no error, so the check must not report
// the placeholders as missing sound files.
std::string object(const std::string& attributes, const std::string& inside)
{
    return "        <OBJECT name=\"thing\" caption=\"c\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" " +
           attributes + ">\n" + inside + "\n        </OBJECT>\n";
}

// Gives the object a sound file that the story folder does not hold, which is what the case "sound
// missing" needs.
std::string with_sound(std::string text)
{
    // With its leading exclamation mark this text fits sound_source and not caption_sound: in
    // "!caption_sound_path!" an underscore stands before "sound_path!". An object text without the
    // placeholder would make replace throw std::out_of_range, so a changed object() cannot pass
    // unnoticed.
    const std::string none = "!sound_path!";
    return text.replace(text.find(none), none.size(), "sounds\\ring.wav");
}

// Three corners well inside the 960 x 720 frame. The cases vary the count around them: v_count 4
// with these three is a missing vertex, and v_count 3 with a fourth VERTEX appended is one too
// many.
const std::string triangle = "<VERTEX x=\"10\" y=\"10\"/><VERTEX x=\"100\" y=\"10\"/><VERTEX x=\"50\" y=\"90\"/>";

// One broken story and what must be said about it. The rows fill the fields by position, so a row
// that sets a late field has to write the ones before it: those that give a `note` spell out
// "script.xml" first, and those with links also write nullptr for the note. Adding or moving a
// field means going through the whole table.
struct CheckCase {
    // Passed through case_name to become part of the test's name, so two rows must not share a
    // name: googletest refuses duplicate names within one instantiation.
    const char* name;
    std::string script;
    const char* marker;      // the line the report points at holds this text (null: the file itself)
    Severity severity;
    const char* message;     // part of the report's message
    // When this is empty the engine is not run and no note is looked for; the row then tests the
    // check alone. Otherwise the engine's log must contain this text, so the row fails as soon as
    // the engine's words and the check's words part.
    const char* engine_text; // the engine, run on the same story, logs this
    // Compared with the file named in the diagnostic. It also chooses where the marker is
    // searched: "newgame.xml" means the default newgame document, while other values leave the
    // search in the script.
    const char* file = "script.xml";
    // The engine's words the report gives as its note: null for engine_text itself, "" for none
    // (words that only name a call are left out).
    const char* note = nullptr;
    // Links put into the story folder before the check, each "name" -> "target" (a target
    // outside the folder, relative to it); "../outside.txt" exists and holds "keep".
    std::vector<std::pair<const char*, const char*>> links = {};
};

// Building the table already makes the media files, because sound_film() and its neighbours are
// called to write their paths into the scripts. Except for the rows that test a wrong branch or a
// missing one, the stories are otherwise playable, so that the problem under test is the one that
// the engine meets first.
std::vector<CheckCase> cases()
{
    // The finish scene "z" is the target of the branches written with to("1", "z"). Without it
    // appended to the scripts, those branches would lead nowhere and add an error of their own,
    // which a warning row does not allow.
    const std::string end = finish("z");
    return {
        // What the scenes and the navigation log.
        {"type missing", game(scene_of("a", source_line() + "      <SUBTITLES/>" ) + end), "<SCENE name=\"a\"", Severity::error,
         "Scene type couldn't be resolved, <TYPE> tag is missing.", "Scene type couldn't be resolved, <TYPE> tag is missing."},
        {"type unknown", game(scene_of("a", "      <TYPE>Video</TYPE>\n" + source_line()) + end), "<TYPE>Video", Severity::error,
         "<TYPE>Video</TYPE> is not a kind of scene the engine knows; the kinds are video, dialogue, interactive and finish (did you mean \"video\"?)", "Application couldn't create next scene, file script.xml is probably damaged"},
        {"source missing", game(scene_of("a", "      <TYPE>video</TYPE>\n      <SUBTITLES/>") + end), "<SCENE name=\"a\"",
         Severity::error, "the scene has no <SOURCE> after its <TYPE>", "CMarkup.FindElem(L\"SOURCE\")", "script.xml", ""},
        {"subtitles missing", game(video("a", to("1", "z"), "") + end), "<SCENE name=\"a\"", Severity::error,
         "SUBTITLES tag not found in the VIDEO scene, script.xml file is probably damaged.", "SUBTITLES tag not found in the VIDEO scene, script.xml file is probably damaged."},
        {"subtitle time not a number",
         game(video("a", to("1", "z"), "<SUBTITLES><SUBTITLE start=\"soon\" end=\"5\">x</SUBTITLE></SUBTITLES>") + end),
         "<SUBTITLE start", Severity::error, "start=\"soon\" is not a whole number, so the engine stops at this scene",
         "Subtitle time is not a number: soon"},
        {"options missing", game(scene_of("a", "      <TYPE>dialogue</TYPE>\n" + source_line() + "      " + to("1", "z")) + end),
         "<SCENE name=\"a\"", Severity::error, "Options tag not found in the Dialogue scene, script.xml file is probably damaged.",
         "Options tag not found in the Dialogue scene, script.xml file is probably damaged."},
        {"no option", game(scene_of("a", "      <TYPE>dialogue</TYPE>\n" + source_line() + "      <OPTIONS/>\n      " + to("1", "z")) + end),
         "<OPTIONS/>", Severity::error, "No option to choose found in the dialogue scene.", "No option to choose found in the dialogue scene."},
        {"objects missing", game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      " + to("1", "z")) + end),
         "<SCENE name=\"a\"", Severity::error, "OBJECTS tag not found in the script.xml, file is probably damaged.", "OBJECTS tag not found in the script.xml, file is probably damaged."},
        {"no object", game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      <OBJECTS/>\n      " + to("1", "z")) + end),
         "<OBJECTS/>", Severity::error,
         "No OBJECT tag found in the OBJECTS list in the script.xml, file is probably damaged.", "No OBJECT tag found in the OBJECTS list in the script.xml, file is probably damaged."},
        {"too few vertices",
         game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      <OBJECTS>\n" +
                                object("v_count=\"2\" finish_scene=\"1\"", "<VERTEX x=\"1\" y=\"1\"/><VERTEX x=\"5\" y=\"5\"/>") +
                                "      </OBJECTS>\n      " + to("1", "z")) +
              end),
         "<OBJECT name", Severity::error, "Verticle count in one of the objects is too low", "Verticle count in one of the objects is too low"},
        {"vertex missing",
         game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      <OBJECTS>\n" +
                                object("v_count=\"4\" finish_scene=\"1\"", "          " + triangle) + "      </OBJECTS>\n      " +
                                to("1", "z")) +
              end),
         "<OBJECT name", Severity::error, "There is not responding count of verticles in one object in script.", "There is not responding count of verticles in one object in script."},
        {"next missing", game(video("a", "") + end), "<SCENE name=\"a\"", Severity::error,
         "the scene has no <NEXT> after its <TYPE>", "Script file is damaged"},
        {"no case and no default", game(video("a", "<NEXT/>") + end), "<NEXT/>", Severity::error,
         "Application couldn't find default continuing scene in script.xml, file is probably damaged", "Application couldn't find default continuing scene in script.xml, file is probably damaged"},
        {"case without next chapter", game(video("a", "<NEXT><CASE><NEXTSCENE>z</NEXTSCENE></CASE></NEXT>") + end),
         "<NEXT><CASE>", Severity::error,
         "Application couldn't find next chapter in script.xml, file is probably damaged", "Application couldn't find next chapter in script.xml, file is probably damaged"},
        {"case without next scene", game(video("a", "<NEXT><CASE><NEXTCHAPTER>1</NEXTCHAPTER></CASE></NEXT>") + end),
         "<NEXT><CASE>", Severity::error, "Application couldn't find next scene in script.xml, file is probably damaged",
         "Application couldn't find next scene in script.xml, file is probably damaged"},
        {"unknown chapter", game(video("a", to("9", "z")) + end), "<DEFAULT>", Severity::error,
         "Application couldn't find next chapter in script.xml, file is probably damaged", "Application couldn't find next chapter in script.xml, file is probably damaged"},
        {"unknown scene", game(video("a", to("1", "zz")) + end), "<DEFAULT>", Severity::error,
         "Application couldn't find next scene in script.xml, file is probably damaged", "Application couldn't find next scene in script.xml, file is probably damaged"},
        {"unknown operator",
         game(video("a", "<NEXT><CASE><TEST op=\"=>\" val=\"1\">gold</TEST><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></CASE>"
                         "<DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></DEFAULT></NEXT>") +
              end),
         "<TEST op=\"=>\"", Severity::error, "op=\"=>\" is not a comparison the engine knows", "Unknown operator associated with state gold"},
        {"film without sound", game(video("a", to("1", "z"), "<SUBTITLES/>", silent_film()) + end), "<SOURCE>", Severity::error,
         "has no sound track", "ICaptureGraphBuilder2.RenderStream - audio", "script.xml", ""},
        {"film without picture", game(video("a", to("1", "z"), "<SUBTITLES/>", sound_only_film()) + end), "<SOURCE>", Severity::error,
         "has no picture", "ICaptureGraphBuilder2.RenderStream - video", "script.xml", ""},
        {"film missing", game(video("a", to("1", "z"), "<SUBTITLES/>", "films\\none.mp4") + end), "<SOURCE>", Severity::error,
         "cannot open the film \"films\\none.mp4\"", "films\\none.mp4File loading", "script.xml",
         "\"films\\none.mp4File loading\" failed"},
        // Beyond what the engine finds while playing.
        {"film not a film", game(video("a", to("1", "z"), "<SUBTITLES/>", "newgame.xml") + end), "<SOURCE>", Severity::error,
         "cannot open the film \"newgame.xml\"", ""},
        {"subtitle ends before it starts",
         game(video("a", to("1", "z"), "<SUBTITLES><SUBTITLE start=\"3000000\" end=\"2000000\">x</SUBTITLE></SUBTITLES>") + end),
         "<SUBTITLE start", Severity::error, "subtitle ends before it starts", ""},
        {"subtitle after the film",
         game(video("a", to("1", "z"), "<SUBTITLES><SUBTITLE start=\"90000000\" end=\"95000000\">x</SUBTITLE></SUBTITLES>") + end),
         "<SUBTITLE start", Severity::error, "subtitle starts after the film's end", ""},
        {"subtitle past the film's end",
         game(video("a", to("1", "z"), "<SUBTITLES><SUBTITLE start=\"0\" end=\"95000000\">x</SUBTITLE></SUBTITLES>") + end),
         "<SUBTITLE start", Severity::warning, "subtitle ends after the film's end", ""},
        {"subtitles overlapping",
         game(video("a", to("1", "z"),
                    "<SUBTITLES>\n<SUBTITLE start=\"0\" end=\"3000000\">x</SUBTITLE>\n<SUBTITLE start=\"2000000\" end=\"4000000\">y</SUBTITLE>\n</SUBTITLES>") +
              end),
         "<SUBTITLE start=\"2000000\"", Severity::warning, "overlaps the one at line", ""},
        // U+10FFFD is for private use: no installed font shows it; the Japanese beside it shows.
        {"subtitle no font shows",
         game(video("a", to("1", "z"), "<SUBTITLES>\n<SUBTITLE start=\"0\" end=\"3000000\">\xE6\x97\xA5\xE6\x9C\xAC \xF4\x8F\xBF\xBD</SUBTITLE>\n</SUBTITLES>") + end),
         "<SUBTITLE start", Severity::warning, "no installed font shows U+10FFFD in \"\xE6\x97\xA5\xE6\x9C\xAC \xF4\x8F\xBF\xBD\"", ""},
        {"answer no font shows",
         game(scene_of("a", "      <TYPE>dialogue</TYPE>\n" + source_line() +
                                "      <OPTIONS>\n<OPTION text=\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF4\x8F\xBF\xBD\"/></OPTIONS>\n      " + to("1", "z")) +
              end),
         "<OPTION text", Severity::warning, "no installed font shows U+10FFFD in", ""},
        {"test of an undefined state",
         game(video("a", "<NEXT><CASE>\n<TEST op=\"==\" val=\"1\">silver</TEST><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></CASE>"
                         "<DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></DEFAULT></NEXT>") +
              end),
         "<TEST op", Severity::error, "TEST names the state \"silver\", which newgame.xml does not define", ""},
        {"change of an undefined state",
         game(scene_of("a", "      <TYPE>dialogue</TYPE>\n" + source_line() +
                                "      <OPTIONS><OPTION text=\"go\">\n<STATECHANGE value=\"1\">silver</STATECHANGE></OPTION></OPTIONS>\n      " +
                                to("1", "z")) +
              end),
         "<STATECHANGE", Severity::error, "STATECHANGE names the state \"silver\"", ""},
        {"state changed, never tested",
         game(scene_of("a", "      <TYPE>dialogue</TYPE>\n" + source_line() +
                                "      <OPTIONS><OPTION text=\"go\">\n<STATECHANGE value=\"1\">gold</STATECHANGE></OPTION></OPTIONS>\n      " +
                                to("1", "z")) +
              end),
         "<STATECHANGE", Severity::warning, "the state \"gold\" is changed but never tested", ""},
        {"unreachable scene", game(video("a", to("1", "z")) + video("lonely", to("1", "z")) + end), "<SCENE name=\"lonely\"",
         Severity::warning, "scene \"lonely\" of chapter \"1\" is never reached from the start", ""},
        {"vertex outside the frame",
         game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      <OBJECTS>\n" +
                                object("v_count=\"3\" finish_scene=\"1\"",
                                       "<VERTEX x=\"10\" y=\"10\"/><VERTEX x=\"2000\" y=\"10\"/><VERTEX x=\"50\" y=\"90\"/>") +
                                "      </OBJECTS>\n      " + to("1", "z")) +
              end),
         "<OBJECT name", Severity::warning, "outside the film's frame of 960 x 720", ""},
        {"more vertices than v_count",
         game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      <OBJECTS>\n" +
                                object("v_count=\"3\" finish_scene=\"1\"", triangle + "<VERTEX x=\"1\" y=\"1\"/>") +
                                "      </OBJECTS>\n      " + to("1", "z")) +
              end),
         "<OBJECT name", Severity::warning, "has v_count 3 but 4 VERTEX elements", ""},
        {"sound missing",
         game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      <OBJECTS>\n" +
                                with_sound(object("v_count=\"3\" finish_scene=\"1\"", triangle)) +
                                "      </OBJECTS>\n      " + to("1", "z")) +
              end),
         "<OBJECT name", Severity::error, "cannot open the sound \"sounds\\ring.wav\"", ""},
        {"object label no font shows",
         game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      <OBJECTS>\n" +
                                [] {
                                    // A named string is needed here because replace takes a
                                    // position found in the same text, hence the lambda inside the
                                    // row.
                                    std::string thing = object("v_count=\"3\" finish_scene=\"1\"", triangle);
                                    // 11 is the length of caption="c" with its quotes. The search
                                    // cannot hit the caption_sound attribute, since an underscore
                                    // follows "caption" there. The new caption is a Devanagari
                                    // letter, U+0915, a space and the private-use U+10FFFD; only
                                    // the last may be reported as shown by no font.
                                    return thing.replace(thing.find("caption=\"c\""), 11, "caption=\"\xE0\xA4\x95 \xF4\x8F\xBF\xBD\"");
                                }() +
                                "      </OBJECTS>\n      " + to("1", "z")) +
              end),
         "<OBJECT name", Severity::warning, "no installed font shows U+10FFFD", ""},
        {"start scene unknown", game(video("b", to("1", "z")) + end), "<SCENE>", Severity::error,
         "<SCENE>a</SCENE> names no scene of chapter \"1\"", "", "newgame.xml"},
        // Links the program never writes through, and documents read through one.
        {"log is a link", game(video("a", to("1", "z")) + end), nullptr, Severity::warning,
         "is a symbolic link; the program will not write the run log through it", "", "log.txt", nullptr,
         {{"log.txt", "../outside.txt"}}},
        {"save is a link", game(video("a", to("1", "z")) + end), nullptr, Severity::warning,
         "is a symbolic link; the program will not write the game's save through it", "", "savegame.xml", nullptr,
         {{"savegame.xml", "../outside-save.xml"}}},
        {"save's temporary is a dangling link", game(video("a", to("1", "z")) + end), nullptr, Severity::warning,
         "is a symbolic link where the save's temporary is made", "", "savegame.xml.tmp", nullptr,
         {{"savegame.xml.tmp", "../nowhere.xml"}}},
        {"script is a link", game(video("a", to("1", "z")) + end), nullptr, Severity::warning,
         "is a symbolic link to \"../outside-script.xml\"", "", "script.xml", nullptr,
         {{"script.xml", "../outside-script.xml"}}},
    };
}

// The fixture holds nothing: each test makes its own story folder, so the cases share no files
// there and can run in any order.
class CheckBrokenStory : public ::testing::TestWithParam<CheckCase> {};

// First the story is written and its links are set, then the check runs and its report is
// searched, then the folder is examined for traces of writing, and last the engine itself plays
// the story. The engine has to come last: it writes a log and may save, which would spoil the test
// that the check wrote nothing.
TEST_P(CheckBrokenStory, ReportsTheProblemAtItsLine)
{
    const CheckCase& c = GetParam();
    StoryFolder folder(c.script);
    // The conditional yields a temporary string in both branches, and binding it to a const
    // reference keeps it alive until the test ends.
    const std::string& document = std::string(c.file) == "newgame.xml" ? std::string(default_newgame) : c.script;
    const int line = c.marker == nullptr ? 0 : line_of(document, c.marker);
    ASSERT_TRUE(c.marker == nullptr || line > 0) << "marker not in the document: " << c.marker;
    // Beside the story folder, not in it: the link targets start with "../" and are resolved from
    // the folder that holds the link, so "../outside.txt" inside the story leads exactly here.
    const fs::path outside = folder.story().parent_path() / "outside.txt";
    // Three situations come out of this loop. log.txt does not exist yet, so its link leads to the
    // file with "keep"; the script and the save exist, so they are moved out and linked back; the
    // save's temporary has neither a file nor a target, so its link dangles.
    for (const auto& [name, target] : c.links) {
        std::ofstream(outside, std::ios::binary) << "keep";
        // A linked document or save holds what the folder held.
        const fs::path in_story = folder.story() / name;
        // The file is moved to the link's target before the link takes its name, so a reader that
        // follows the link gets the same bytes as before. Creating the link first is impossible,
        // as create_symlink fails on a name that is taken.
        if (fs::exists(in_story)) {
            fs::rename(in_story, folder.story() / target);
        }
        fs::create_symlink(target, in_story);
    }

    // Run with the default options, so following the states' values is left as the options have
    // it; the word-for-word tests further down switch it off.
    const authoring::CheckResult result = authoring::CheckStory(folder.story());
    ASSERT_TRUE(result.readable);
    bool found = false;
    // One diagnostic has to fit in file, line, severity and words together; fitting halves in two
    // different diagnostics do not count. The message and its note are joined with a line feed, so
    // the expected words may stand in either but cannot match across both by chance.
    for (const auto& d : result.diagnostics) {
        found = found || (d.file == c.file && d.line == line && d.severity == c.severity &&
                          (d.message + "\n" + d.note).find(c.message) != std::string::npos);
    }
    // Plain words: no call of the engine's code is named.
    const std::string report = authoring::FormatReport(result, "");
    // The engine's log names its own calls in some failures, as in CMarkup.FindElem(L"SOURCE").
    // Authors must not see those, so the whole report is searched, notes included; this is why the
    // rows whose engine_text is such a call set an empty note.
    for (const char* call : {"FindElem", "IGraphBuilder", "ICaptureGraphBuilder2", "->", "CMarkup"}) {
        EXPECT_EQ(report.find(call), std::string::npos) << report;
    }
    EXPECT_TRUE(found) << "expected at " << c.file << ":" << line << ": " << c.message << "\ngot:\n"
                       << authoring::FormatReport(result, "");
    // A warning row also proves that the rest of its story holds no error. Further warnings are
    // allowed, because only the count of errors is compared.
    if (c.severity == Severity::warning) {
        EXPECT_EQ(result.errors, 0) << authoring::FormatReport(result, "");
    }
    // Nothing written into the story: no run log, the save as it was; nothing outside.
    bool log_linked = false;
    // Set when a link leads to the file that holds "keep", so its content can be compared after
    // the check.
    bool outside_linked = false;
    for (const auto& [name, target] : c.links) {
        log_linked = log_linked || std::string(name) == "log.txt";
        outside_linked = outside_linked || std::string(target) == "../outside.txt";
    }
    // fs::exists follows links, so with log.txt linked to the outside file it would report true
    // although no log was written. For that row the content of the outside file is compared
    // instead.
    if (!log_linked) {
        EXPECT_FALSE(fs::exists(folder.story() / "log.txt"));
    }
    if (outside_linked) {
        EXPECT_EQ(read_file(outside), "keep");
    }
    // Writing through the dangling link savegame.xml.tmp would create its target. The target's
    // absence shows that the check only looked at the link.
    EXPECT_FALSE(fs::exists(folder.story().parent_path() / "nowhere.xml"));
    // This is the save that the story folder starts with. In the row where savegame.xml is a link
    // the read follows it to the moved file, so the same comparison covers both. Its GAMESAVED is
    // "no", which ReadGameSaved answers with not_used, so the rows get no problem from the save
    // itself.
    EXPECT_EQ(read_file(folder.story() / "savegame.xml"),
              "<SAVE><GAMESAVED>no</GAMESAVED><CHAPTER>x</CHAPTER><SCENE>x</SCENE></SAVE>");

    if (*c.engine_text != '\0') {
        // A null note means that the report must repeat engine_text itself; an empty one means
        // that no note is looked for; any other text is what the report gives in place of the
        // log's words. For the missing film, the log runs the name and "File loading" together,
        // and the note puts quotes around them and adds "failed".
        const std::string note = c.note == nullptr ? c.engine_text : c.note;
        if (!note.empty()) {
            bool holds = false;
            // Stricter than the search for the message above: the note must equal the expected
            // text in full, prefix included, and stand on the expected line.
            for (const auto& d : result.diagnostics) {
                holds = holds || (d.line == line && d.note == "the engine logs: " + note);
            }
            EXPECT_TRUE(holds) << note << "\n" << report;
        }
        // The engine on the same story, from New game through the first scene's end.
        ensure_engine_window();
        drain_messages();
        std::string logged;
        {
            // The three objects are destroyed in reverse order: the game first, while its log is
            // still captured and the story is still the current folder, then the capture, then the
            // change of folder. Reordering the declarations would let the game's end run outside
            // the story.
            InFolder inside(folder.story());
            LogCapture log;
            GameControl control(testing_support::story_screen());
            // When NewGame fails, the failure is already in the log and there is no scene to
            // leave. NextScene is what brings out the problems of a branch, such as a missing
            // chapter or scene in NEXT.
            if (control.NewGame()) {
                control.NextScene();
            }
            // Taken before the capture goes out of scope. What the game logs while it is destroyed
            // comes later and is not part of the comparison.
            logged = log.text();
        }
        drain_messages();
        // A part of the log is enough, because lines unrelated to the problem may surround the
        // expected words.
        EXPECT_NE(logged.find(c.engine_text), std::string::npos) << logged;
    }
}

// The case names contain spaces and commas, which googletest does not accept in test names, so
// they go through case_name. The same prefix "Cases" can serve a second table below because the
// suite's name tells the two apart.
INSTANTIATE_TEST_SUITE_P(Cases, CheckBrokenStory, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& case_info) { return authoring_test::case_name(case_info.param.name); });

// A story of two scenes whose first scene's body (from line 5 on) each case writes; the film is
// copied in as films\a.mp4, so that every column of the report is known.
std::string words_story(const std::string& body, const std::string& more_chapters = "")
{
    return "<?xml version=\"1.0\"?>\n<GAME>\n  <CHAPTER no=\"1\">\n    <SCENE name=\"a\">\n" + body +
           "    </SCENE>\n    <SCENE name=\"z\">\n      <TYPE>finish</TYPE>\n      <SOURCE>films\\a.mp4</SOURCE>\n"
           "      <SUBTITLES/>\n    </SCENE>\n  </CHAPTER>\n" +
           more_chapters + "</GAME>\n";
}

// Replaces the first occurrence only. A `from` that is not in the text makes replace throw
// std::out_of_range, so a case whose template has changed fails loudly instead of testing an
// unedited story. The parameter `to` hides the function of that name within this body.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    return text.replace(text.find(from), from.size(), to);
}

const std::string video_head = "      <TYPE>video</TYPE>\n      <SOURCE>films\\a.mp4</SOURCE>\n";
const std::string dialogue_head = "      <TYPE>dialogue</TYPE>\n      <SOURCE>films\\a.mp4</SOURCE>\n";
const std::string interactive_head = "      <TYPE>interactive</TYPE>\n      <SOURCE>films\\a.mp4</SOURCE>\n";
// The whole branch is one line, so columns can be counted: six blanks, NEXT at 7, DEFAULT at 13,
// NEXTCHAPTER at 22 and, after the 28 characters of the chapter element, NEXTSCENE at 50. These
// are the 8:22 and 8:50 of the expected reports.
const std::string to_z =
    "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></DEFAULT></NEXT>\n";

// The last three fields are optional and filled by position. A row that needs its own save
// therefore writes default_newgame before it, and the row with the large film writes
// default_newgame and an empty save first.
struct WordsCase {
    const char* name;
    std::string script;
    std::vector<std::string> lines; // the whole report but its summary, in order
    std::string newgame = default_newgame;
    std::string savegame = ""; // empty: the fixture's, which Continue does not use
    std::string film = "";     // copied in as films\\a.mp4; empty: a 320 x 240 one
};

// N answers "Answer 1" ... on lines of their own.
std::string many_answers(int count)
{
    std::string out;
    for (int i = 1; i <= count; ++i) {
        out += "        <OPTION text=\"Answer " + std::to_string(i) + "\"/>\n";
    }
    return out;
}

// The expected numbers follow from the inputs. 1920 x 1080 shown at 1280 x 720 is 1.5 times too
// large each way, hence 2.25 times the pixels. A subtitle end of 500 counts units of 100 ns, which
// is 0.05 ms. State names keep the low byte of a letter: U+017A becomes 7A, the letter z, and
// U+52C7 followed by U+6C17 becomes C7 and 17, shown as a letter and an escape.
std::vector<WordsCase> words_cases()
{
    // A note repeats the file, line and column of its problem and comes directly after it. This is
    // the part between the position and the engine's own words; keeping it in one place means a
    // new wording of the prefix is changed once for the table.
    const std::string engine = "note: the engine logs: ";
    return {
        {"unknown attribute of CHAPTER",
         replaced(words_story(video_head + "      <SUBTITLES/>\n" + to_z), "no=\"1\"", "name=\"1\""),
         {"newgame.xml:1:33: error: <CHAPTER>1</CHAPTER> names no chapter of script.xml",
          "newgame.xml:1:33: " + engine + "Application couldn't find next chapter in script.xml, file is probably damaged",
          "script.xml:3:12: warning: unknown attribute \"name\" of <CHAPTER>; the engine skips it (did you mean \"no\"?)",
          "script.xml:8:22: error: <NEXTCHAPTER>1</NEXTCHAPTER> names no chapter of script.xml",
          "script.xml:8:22: " + engine + "Application couldn't find next chapter in script.xml, file is probably damaged"}},
        {"unknown attributes of OPTION and STATECHANGE",
         words_story(dialogue_head + "      <OPTIONS><OPTION label=\"Go\"><STATECHANGE val=\"2\">gold</STATECHANGE></OPTION></OPTIONS>\n" + to_z),
         {"script.xml:7:24: warning: unknown attribute \"label\" of <OPTION>; the engine skips it (did you mean \"text\"?)",
          "script.xml:7:35: warning: the state \"gold\" is changed but never tested",
          "script.xml:7:48: warning: unknown attribute \"val\" of <STATECHANGE>; the engine skips it (did you mean \"value\"?)"}},
        {"unknown attributes of OBJECT and VERTEX",
         words_story(interactive_head + "      <OBJECTS>\n        <OBJECT label=\"Lamp\" v_count=\"3\" finish_scene=\"1\">\n"
                     "          <VERTEX X=\"10\" y=\"10\"/><VERTEX x=\"100\" y=\"10\"/><VERTEX x=\"50\" y=\"90\"/>\n"
                     "        </OBJECT>\n      </OBJECTS>\n" + to_z),
         {"script.xml:8:17: warning: unknown attribute \"label\" of <OBJECT>; the engine skips it (did you mean \"name\"?)",
          "script.xml:9:19: warning: unknown attribute \"X\" of <VERTEX>; the engine skips it (did you mean \"x\"?)"}},
        {"unknown attribute of SUBTITLE",
         words_story(video_head + "      <SUBTITLES><SUBTITLE begin=\"0\" end=\"3000000\">Hi</SUBTITLE></SUBTITLES>\n" + to_z),
         {"script.xml:7:18: error: <SUBTITLE> has no \"start\", so the engine stops at this scene; times count 100 ns units: 3 s is 30000000",
          "script.xml:7:18: " + engine + "Subtitle time is not a number: ",
          "script.xml:7:28: warning: unknown attribute \"begin\" of <SUBTITLE>; the engine skips it (did you mean \"start\"?)"}},
        {"unknown and misplaced elements",
         words_story(video_head + "      <SUBTITLES><SUBTITEL start=\"0\" end=\"1\">x</SUBTITEL></SUBTITLES>\n      <OPTIONS/>\n"
                     "      <VERTEX x=\"1\" y=\"1\"/>\n" + to_z),
         {"script.xml:7:18: warning: unknown element <SUBTITEL> in <SUBTITLES>; the engine skips it (did you mean <SUBTITLE>?)",
          "script.xml:8:7: warning: a video scene does not read <OPTIONS>; the engine skips it",
          "script.xml:9:7: warning: <VERTEX> is not read inside <SCENE>; the engine reads it only inside <OBJECT>"}},
        {"a type the engine does not know",
         words_story("      <TYPE>Video</TYPE>\n      <SOURCE>films\\a.mp4</SOURCE>\n      <SUBTITLES/>\n" + to_z),
         {"script.xml:5:7: error: <TYPE>Video</TYPE> is not a kind of scene the engine knows; the kinds are video, dialogue, "
          "interactive and finish (did you mean \"video\"?)",
          "script.xml:5:7: " + engine + "Application couldn't create next scene, file script.xml is probably damaged",
          "script.xml:10:5: warning: scene \"z\" of chapter \"1\" is never reached from the start"}},
        {"an operator outside the six",
         words_story(video_head + "      <SUBTITLES/>\n      <NEXT><CASE><TEST op=\"=>\" val=\"1\">gold</TEST>"
                     "<NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></CASE></NEXT>\n"),
         {"script.xml:8:7: warning: <NEXT> has no <DEFAULT>: when no <CASE> holds, the engine stops the story",
          "script.xml:8:7: " + engine + "Application couldn't find default continuing scene in script.xml, file is probably damaged",
          "script.xml:8:25: error: op=\"=>\" is not a comparison the engine knows, so the engine stops when it reads this "
          "test; write one of >=, <=, ==, !=, >, < (did you mean \">=\"?)",
          "script.xml:8:25: " + engine + "Unknown operator associated with state gold"}},
        {"numbers the engine reads otherwise",
         words_story(dialogue_head +
                     "      <OPTIONS><OPTION text=\"Go\"><STATECHANGE value=\"two\" replace=\"yes\">gold</STATECHANGE></OPTION></OPTIONS>\n"
                     "      <NEXT><CASE><TEST op=\"==\" val=\"3.0\">gold</TEST><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></CASE>"
                     "<DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></DEFAULT></NEXT>\n"),
         {"script.xml:7:47: warning: value=\"two\" is not a whole number; the engine reads it as 0",
          "script.xml:7:59: warning: replace=\"yes\" is not a number; the engine reads it as 0, which means no (write 1 for yes, 0 for no)",
          "script.xml:8:33: warning: val=\"3.0\" is not a whole number; the engine reads it as 3"}},
        {"subtitle times",
         words_story(video_head + "      <SUBTITLES><SUBTITLE start=\"-5\" end=\"500\">Hi</SUBTITLE></SUBTITLES>\n" + to_z),
         {"script.xml:7:18: warning: every subtitle of this 600 ms film ends within its first 0.05 ms (500), as if written in "
          "milliseconds; positions are in 100 ns units: 500 ms is 5000000",
          "script.xml:7:28: warning: start=\"-5\" is before the film begins; the subtitle shows from the start"}},
        {"subtitle time not a whole number",
         words_story(video_head + "      <SUBTITLES><SUBTITLE start=\"1.5\" end=\"30000000\">Hi</SUBTITLE></SUBTITLES>\n" + to_z),
         {"script.xml:7:28: error: start=\"1.5\" is not a whole number, so the engine stops at this scene; times count 100 ns "
          "units: 1.5 s is 15000000",
          "script.xml:7:28: " + engine + "Subtitle time is not a number: 1.5"}},
        {"blank answer",
         words_story(dialogue_head + "      <OPTIONS><OPTION text=\" \"/></OPTIONS>\n" + to_z),
         {"script.xml:7:24: warning: the answer's text is blank: it takes a place in the list but shows nothing and cannot be chosen"}},
        {"blank object name and a v_count above the vertices",
         words_story(interactive_head + "      <OBJECTS>\n        <OBJECT name=\"\" v_count=\"4\" finish_scene=\"1\">\n"
                     "          <VERTEX x=\"10\" y=\"10\"/><VERTEX x=\"100\" y=\"10\"/><VERTEX x=\"50\" y=\"90\"/>\n"
                     "        </OBJECT>\n      </OBJECTS>\n" + to_z),
         {"script.xml:8:17: warning: the object's name is blank: resting the pointer on it shows no label",
          "script.xml:8:25: error: object \"\" has v_count 4 but only 3 VERTEX elements; the engine leaves the object out",
          "script.xml:8:25: " + engine + "There is not responding count of verticles in one object in script."}},
        {"a polygon of two corners",
         words_story(interactive_head + "      <OBJECTS>\n        <OBJECT name=\"Stick\" v_count=\"2\" finish_scene=\"1\">\n"
                     "          <VERTEX x=\"10\" y=\"10\"/><VERTEX x=\"100\" y=\"10\"/>\n        </OBJECT>\n      </OBJECTS>\n" + to_z),
         {"script.xml:8:30: error: object \"Stick\" has v_count 2, but a polygon needs at least 3 corners; the engine leaves "
          "the object out",
          "script.xml:8:30: " + engine + "Verticle count in one of the objects is too low"}},
        {"a value that is no number and a state written twice",
         words_story(video_head + "      <SUBTITLES/>\n" + to_z),
         {"newgame.xml:2:25: warning: <VALUE>no</VALUE> is not a whole number; the engine reads it as 0",
          "newgame.xml:3:8: warning: the state \"gold\" is defined twice; the engine keeps the first value, 0"},
         "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>\n"
         "<STATE><NAME>gold</NAME><VALUE>no</VALUE></STATE>\n<STATE><NAME>gold</NAME><VALUE>5</VALUE></STATE></SAVE>"},
        {"a scene of another chapter",
         words_story(video_head + "      <SUBTITLES/>\n" +
                         "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>w</NEXTSCENE></DEFAULT></NEXT>\n",
                     "  <CHAPTER no=\"2\">\n    <SCENE name=\"w\">\n      <TYPE>finish</TYPE>\n"
                     "      <SOURCE>films\\a.mp4</SOURCE>\n      <SUBTITLES/>\n    </SCENE>\n  </CHAPTER>\n"),
         {"script.xml:8:50: error: <NEXTSCENE>w</NEXTSCENE> names no scene of chapter \"1\"; that scene is in chapter \"2\"",
          "script.xml:8:50: " + engine + "Application couldn't find next scene in script.xml, file is probably damaged",
          "script.xml:10:5: warning: scene \"z\" of chapter \"1\" is never reached from the start",
          "script.xml:17:5: warning: scene \"w\" of chapter \"2\" is never reached from the start"}},
        {"did you mean: scenes, states and films",
         words_story("      <TYPE>video</TYPE>\n      <SOURCE>films\\b.mp4</SOURCE>\n      <SUBTITLES/>\n"
                     "      <NEXT><CASE><TEST op=\"==\" val=\"1\">Gold</TEST><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></CASE>"
                     "<DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>Z</NEXTSCENE></DEFAULT></NEXT>\n"),
         {"script.xml:6:7: error: cannot open the film \"films\\b.mp4\" (No such file or directory) (did you mean \"films\\a.mp4\"?)",
          "script.xml:6:7: " + engine + "\"films\\b.mp4File loading\" failed",
          "script.xml:8:19: error: TEST names the state \"Gold\", which newgame.xml does not define (did you mean \"gold\"?)",
          "script.xml:8:148: error: <NEXTSCENE>Z</NEXTSCENE> names no scene of chapter \"1\" (did you mean \"z\"?)",
          "script.xml:8:148: " + engine + "Application couldn't find next scene in script.xml, file is probably damaged"}},
        // A save from before an edit: Continue would stop at once.
        {"a save naming a removed scene",
         words_story(video_head + "      <SUBTITLES/>\n" + to_z),
         {"savegame.xml:1:53: error: <SCENE>A</SCENE> names no scene of chapter \"1\" (did you mean \"a\"?), so Continue stops "
          "the story (start a new game, or delete savegame.xml)",
          "savegame.xml:1:53: " + engine + "Application couldn't find next scene in script.xml, file is probably damaged"},
         default_newgame,
         "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>A</SCENE><STATE><NAME>gold</NAME><VALUE>1</VALUE></STATE></SAVE>"},
        {"a save naming a removed chapter",
         words_story(video_head + "      <SUBTITLES/>\n" + to_z),
         {"savegame.xml:1:33: error: <CHAPTER>2</CHAPTER> names no chapter of script.xml, so Continue stops the story (start a "
          "new game, or delete savegame.xml)",
          "savegame.xml:1:33: " + engine + "Application couldn't find next chapter in script.xml, file is probably damaged"},
         default_newgame,
         "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>2</CHAPTER><SCENE>a</SCENE><STATE><NAME>gold</NAME><VALUE>1</VALUE></STATE></SAVE>"},
        // State names keep 8 bits a letter: 勇気 becomes "\xc7" and a control character, źima becomes zima.
        {"state names the engine keeps only in part",
         words_story(video_head + "      <SUBTITLES/>\n      <NEXT><CASE><TEST op=\"==\" val=\"1\">\xc5\xbaima</TEST>"
                     "<NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></CASE>\n"
                     "      <DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></DEFAULT></NEXT>\n"),
         {"newgame.xml:3:8: warning: the state name \"\xe5\x8b\x87\xe6\xb0\x97\" has letters beyond U+00FF; the engine keeps "
          "only the low 8 bits of each, as \"\xc3\x87\\x17\"",
          "script.xml:8:19: warning: the state name \"\xc5\xbaima\" has letters beyond U+00FF; the engine keeps only the low 8 "
          "bits of each, as \"zima\"",
          "script.xml:8:19: error: the state names \"\xc5\xbaima\" and \"zima\" (newgame.xml:2) are written differently, but the "
          "engine keeps both as \"zima\": they are one state"},
         "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>\n<STATE><NAME>zima</NAME><VALUE>0</VALUE></STATE>\n"
         "<STATE><NAME>\xe5\x8b\x87\xe6\xb0\x97</NAME><VALUE>1</VALUE></STATE></SAVE>"},
        // Messages that name the cause.
        {"a TEST after the VERTEX elements",
         words_story(interactive_head + "      <OBJECTS>\n        <OBJECT name=\"Lamp\" v_count=\"3\" finish_scene=\"1\">\n"
                     "          <VERTEX x=\"10\" y=\"10\"/><VERTEX x=\"100\" y=\"10\"/><VERTEX x=\"50\" y=\"90\"/>\n"
                     "          <TEST op=\">=\" val=\"0\">gold</TEST>\n        </OBJECT>\n      </OBJECTS>\n" + to_z),
         {"script.xml:8:29: error: object \"Lamp\" has its 3 VERTEX elements, but 3 of them stand before its last TEST: the "
          "engine reads an object's TESTs first and looks for VERTEX only after the last, so it finds 0 of its v_count 3 and "
          "leaves the object out; write the TESTs before the VERTEX elements",
          "script.xml:8:29: " + engine + "There is not responding count of verticles in one object in script."}},
        {"a number beyond 32 bits",
         words_story(dialogue_head +
                     "      <OPTIONS><OPTION text=\"Go\"><STATECHANGE value=\"99999999999\">gold</STATECHANGE></OPTION></OPTIONS>\n" + to_z),
         {"script.xml:7:34: warning: the state \"gold\" is changed but never tested",
          "script.xml:7:47: warning: value=\"99999999999\" is a whole number beyond those the engine keeps (-2147483648 to "
          "2147483647); it reads it as 2147483647"}},
        {"white space around a scene's name in a branch",
         words_story(video_head + "      <SUBTITLES/>\n" +
                     "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z </NEXTSCENE></DEFAULT></NEXT>\n"),
         {"script.xml:8:50: error: <NEXTSCENE>z\xe2\x90\xa0</NEXTSCENE> names no scene of chapter \"1\": the name written here "
          "has white space around it (\"z\xe2\x90\xa0\"), which the scene \"z\" does not have; remove it",
          "script.xml:8:50: " + engine + "Application couldn't find next scene in script.xml, file is probably damaged",
          "script.xml:10:5: warning: scene \"z\" of chapter \"1\" is never reached from the start"}},
        {"white space around a scene's own name",
         replaced(words_story(video_head + "      <SUBTITLES/>\n" + to_z), "<SCENE name=\"z\">", "<SCENE name=\"z \">"),
         {"script.xml:8:50: error: <NEXTSCENE>z</NEXTSCENE> names no scene of chapter \"1\": the scene at line 10 is named "
          "\"z\xe2\x90\xa0\", with white space around it; remove it there",
          "script.xml:8:50: " + engine + "Application couldn't find next scene in script.xml, file is probably damaged",
          "script.xml:10:5: warning: the scene's name \"z\xe2\x90\xa0\" has white space around it, which the engine keeps: a "
          "branch must write it the same; remove it",
          "script.xml:10:5: warning: scene \"z \" of chapter \"1\" is never reached from the start"}},
        {"a chapter written twice",
         words_story(video_head + "      <SUBTITLES/>\n" +
                         "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>w</NEXTSCENE></DEFAULT></NEXT>\n",
                     "  <CHAPTER no=\"1\">\n    <SCENE name=\"w\">\n      <TYPE>video</TYPE>\n"
                     "      <SOURCE>films\\a.mp4</SOURCE>\n      <SUBTITLES/>\n" + to_z + "    </SCENE>\n  </CHAPTER>\n"),
         {"script.xml:3:3: warning: chapter \"1\" is written twice (again at line 16); the engine finds the first from the "
          "current chapter onward, so which one a branch reaches depends on where the branch stands; give one another name"}},
        // Geometry: a polygon whose corners are out of order, an object the pointer never reaches.
        {"a polygon crossing itself and an object outside the frame",
         words_story(interactive_head + "      <OBJECTS>\n        <OBJECT name=\"Bow\" v_count=\"4\" finish_scene=\"1\">\n"
                     "          <VERTEX x=\"10\" y=\"10\"/><VERTEX x=\"100\" y=\"100\"/><VERTEX x=\"100\" y=\"10\"/>"
                     "<VERTEX x=\"10\" y=\"100\"/>\n        </OBJECT>\n"
                     "        <OBJECT name=\"Moon\" v_count=\"3\" finish_scene=\"1\">\n"
                     "          <VERTEX x=\"1000\" y=\"10\"/><VERTEX x=\"1100\" y=\"10\"/><VERTEX x=\"1050\" y=\"90\"/>\n"
                     "        </OBJECT>\n      </OBJECTS>\n" + to_z),
         {"script.xml:8:9: warning: the outline of object \"Bow\" crosses itself (the edge between corners 1 and 2 crosses the "
          "one between corners 3 and 4), so only parts of the shape answer the pointer; write the corners in order around it",
          "script.xml:11:9: warning: object \"Moon\" lies wholly outside the film's frame of 960 x 720 (its corners span x 1000 "
          "to 1100, y 10 to 90), so it can never be clicked"}},
        // Video scenes that lead only to each other.
        {"a loop of video scenes",
         words_story(video_head + "      <SUBTITLES/>\n" +
                         "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>b</NEXTSCENE></DEFAULT></NEXT>\n"
                         "    </SCENE>\n    <SCENE name=\"b\">\n" + video_head + "      <SUBTITLES/>\n"
                         "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>a</NEXTSCENE></DEFAULT></NEXT>\n"),
         {"script.xml:14:13: error: this branch closes a loop of video scenes with no choice in them (1:a \xe2\x86\x92 1:b "
          "\xe2\x86\x92 1:a): once there, the story plays them forever and never ends",
          "script.xml:16:5: warning: scene \"z\" of chapter \"1\" is never reached from the start"}},
        // Paths that leave the folder, and a '<' other XML readers refuse.
        {"a folder that cannot travel",
         replaced(words_story("      <TYPE>dialogue</TYPE>\n      <SOURCE>..\\story\\films\\a.mp4</SOURCE>\n"
                              "      <OPTIONS><OPTION text=\"a < b\"/></OPTIONS>\n" + to_z),
                  "      <SOURCE>films\\a.mp4</SOURCE>\n      <SUBTITLES/>", "      <SOURCE>" + sound_film() + "</SOURCE>\n      <SUBTITLES/>"),
         {"script.xml:6:7: warning: \"..\\story\\films\\a.mp4\" reaches outside the story folder through \"..\": it plays "
          "here but breaks when the story is shipped; copy the file into the story folder and name it from there",
          "script.xml:7:32: warning: '<' in an attribute's value is not XML, though the engine reads it as written; other tools "
          "refuse the file: write &lt;",
          "script.xml:12:7: warning: \"" + sound_film() + "\" is an absolute path: it plays here but breaks when the story is "
          "shipped; copy the file into the story folder and name it from there"}},
        // A film larger than the 1280 x 720 it is shown at.
        {"a film bigger than the picture",
         words_story(video_head + "      <SUBTITLES/>\n" + to_z),
         {"script.xml:6:7: warning: the film \"films\\a.mp4\" is 1920 x 1080 but is shown at 1280 x 720: each frame has 2.25 "
          "times the pixels shown, which costs decoding time for nothing seen; a copy of the shown size: ffmpeg -i "
          "'films/a.mp4' -vf scale=1280:720 -c:v libx264 -crf 18 -preset slow -pix_fmt yuv420p -c:a copy 'films/a-1280x720.mp4'",
          "script.xml:12:7: warning: the film \"films\\a.mp4\" is 1920 x 1080 but is shown at 1280 x 720: each frame has 2.25 "
          "times the pixels shown, which costs decoding time for nothing seen; a copy of the shown size: ffmpeg -i "
          "'films/a.mp4' -vf scale=1280:720 -c:v libx264 -crf 18 -preset slow -pix_fmt yuv420p -c:a copy 'films/a-1280x720.mp4'"},
         default_newgame, "", film(1920, 1080, 0.2)},
        // Texts measured as the scenes lay them out over the 960 x 720 film.
        {"answers above the picture and off its edge",
         words_story(dialogue_head + "      <OPTIONS>\n        <OPTION text=\"" + std::string(173, 'w') + "\"/>\n" + many_answers(25) +
                     "      </OPTIONS>\n" + to_z),
         {"script.xml:8:9: warning: answer \"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...\" is 3002 pixels wide and starts 22 pixels "
          "in: it runs off the right edge of the film as shown (960 x 720)",
          "script.xml:30:9: warning: with all 26 answers offered, this one (\"Answer 22\") and the 3 after it stand above the "
          "picture: they cannot be seen or chosen (32 pixels an answer, 21 fit in the film's 720)"}},
        {"a subtitle wider than the film",
         words_story(video_head + "      <SUBTITLES><SUBTITLE start=\"0\" end=\"3000000\">" + std::string(301, 'x') +
                     "</SUBTITLE></SUBTITLES>\n" + to_z),
         {"script.xml:7:18: warning: subtitle \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is 3616 pixels wide, wider than the "
          "film as shown (960 x 720); it runs off both edges"}},
        {"an object's label and caption wider than the film",
         words_story(interactive_head + "      <OBJECTS>\n        <OBJECT name=\"" + std::string(90, 'm') + "\" caption=\"" +
                     std::string(120, 'c') + "\" v_count=\"3\" finish_scene=\"1\">\n"
                     "          <VERTEX x=\"10\" y=\"10\"/><VERTEX x=\"100\" y=\"10\"/><VERTEX x=\"50\" y=\"90\"/>\n"
                     "        </OBJECT>\n      </OBJECTS>\n" + to_z),
         {"script.xml:8:9: warning: the object's label \"mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm...\" is 1683 pixels wide, wider "
          "than the film as shown (960 x 720); it runs off its edges",
          "script.xml:8:9: warning: the object's caption \"cccccccccccccccccccccccccccccccccccccccc...\" is 1281 pixels wide, "
          "wider than the film as shown (960 x 720); it runs off its edges"}},
    };
}

// Another parameter type needs another suite. Unlike CheckBrokenStory, which searches for one
// problem among others, this one compares the whole report, so it also catches a surplus line or a
// wrong order.
class CheckWords : public ::testing::TestWithParam<WordsCase> {};

// The report names positions and words together, so a deliberate change of a message has to be
// made in the table as well. The engine is not run here; its words appear only as the check's
// notes repeat them.
TEST_P(CheckWords, ReportsEachProblemAtItsPlaceInPlainWords)
{
    const WordsCase& c = GetParam();
    StoryFolder folder(c.script, c.newgame);
    // With an empty field the folder keeps the save it was made with, whose GAMESAVED is "no".
    // Such a save is not used by Continue, so it puts no line into the report.
    if (!c.savegame.empty()) {
        folder.Write("savegame.xml", c.savegame);
    }
    // The film is copied under a fixed name because the media file's own path depends on the
    // machine and would make texts and columns of the report unpredictable.
    std::filesystem::create_directories(folder.story() / "films");
    // Most rows accept any playable film and get the 0.6 s one, on which the texts about a "600 ms
    // film" depend. The copy must be in place before the check, or each SOURCE would be reported
    // as a film that cannot be opened.
    std::filesystem::copy_file(c.film.empty() ? sound_film() : c.film, folder.story() / "films" / "a.mp4");
    // The words only: what the states' values allow has its own table (choice_reach_test.cpp).
    authoring::CheckOptions options;
    options.follow_values = false;
    const auto result = authoring::CheckStory(folder.story(), options);
    std::string report = authoring::FormatReport(result, "");
    // Cuts off the last line. The search for a line feed starts at size - 2 to pass over the one
    // that ends the report: in "a\nb\n" it finds position 1, and erasing from 2 leaves "a\n". For
    // a report that is nothing but the summary, rfind returns npos, npos + 1 wraps to 0 and the
    // whole text goes, which fits a row without expected lines.
    report.erase(report.rfind('\n', report.size() - 2) + 1); // the summary
    std::string expected;
    for (const std::string& line : c.lines) {
        expected += line + "\n";
    }
    // Equality of the whole text makes the order part of the test: the lines must come by file,
    // line and column, with the notes behind their problems.
    EXPECT_EQ(report, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckWords, ::testing::ValuesIn(words_cases()),
                         [](const ::testing::TestParamInfo<WordsCase>& case_info) { return authoring_test::case_name(case_info.param.name); });

// Films probed side by side: each scene's report is its own film's, in the story's order,
// whatever the number of workers; a film named by two scenes is reported at both.
TEST(Check, ReportsOfManyFilmsFollowTheStoryWhateverTheWorkers)
{
    // The path is kept in a variable because the same film is named by several scenes, and the
    // text in the script must be identical for them to share it.
    const std::string good = sound_film();
    const std::string silent = silent_film();
    // Ten scenes over five different films: three scenes play the good one, the silent, the
    // missing "none" and the unreadable "bad" film are named twice, and "gone" once. Slow and
    // quick probes are mixed, and repeated films are set apart, so results put in order of
    // completion, or reported at one scene only, would show.
    const std::vector<std::string> films = {"films\\none.mp4", good,   "films\\bad.mp4", silent,           good,
                                            "films\\gone.mp4", silent, "films\\bad.mp4", good,             "films\\none.mp4"};
    // Appended piece by piece: g++ 12 at -O3 warns falsely on "literal" + string.
    const auto scene_name = [](std::size_t n) {
        std::string name = "s";
        name += std::to_string(n);
        return name;
    };
    std::string scenes;
    // The scenes form a chain: "a", where the new game starts, then "s1" to "s9", each leading to
    // the next and the last to "z". A break in the chain would add problems of its own about
    // scenes that are missing or never reached.
    for (std::size_t i = 0; i < films.size(); ++i) {
        const std::string next = i + 1 < films.size() ? scene_name(i + 1) : "z";
        scenes += video(i == 0 ? "a" : scene_name(i), to("1", next), "<SUBTITLES/>", films[i]);
    }
    StoryFolder folder(game(scenes + finish("z")));
    std::filesystem::create_directories(folder.story() / "films");
    // This file exists but is no film, in contrast to none.mp4 and gone.mp4, which are not there
    // at all. Both kinds are expected with the same opening words, "cannot open the film".
    std::ofstream(folder.story() / "films" / "bad.mp4") << "not a film\n";

    // Seven of the ten scenes have an error; the three with the good film have none. The order is
    // that of the scenes, and a film named twice is listed twice.
    const std::vector<std::string> expected = {
        "error: cannot open the film \"films\\none.mp4\"", "error: cannot open the film \"films\\bad.mp4\"",
        "error: the film \"" + silent + "\" has no sound track", "error: cannot open the film \"films\\gone.mp4\"",
        "error: the film \"" + silent + "\" has no sound track", "error: cannot open the film \"films\\bad.mp4\"",
        "error: cannot open the film \"films\\none.mp4\""};
    std::string first;
    // One worker gives the reference in which nothing can overtake anything. Three are fewer than
    // the five different films, and sixteen are more than there are scenes, so both a queue and
    // idle workers occur. Zero is tried too and must give the same report.
    for (const unsigned workers : {1u, 3u, 16u, 0u}) {
        authoring::CheckOptions options;
        options.threads = workers;
        options.follow_values = false;
        const authoring::CheckResult result = authoring::CheckStory(folder.story(), options);
        const std::string report = authoring::FormatReport(result, "");
        // The count closes a gap that the search below leaves open: that search finds the seven
        // expected texts but would not notice an eighth.
        EXPECT_EQ(result.errors, static_cast<int>(expected.size())) << report;
        // Only the first round is compared with the expected words; the later rounds need just be
        // equal to it. An empty `first` marks that round, which works because a report holds at
        // least its summary line.
        if (first.empty()) {
            first = report;
            std::size_t at = 0;
            for (const std::string& words : expected) {
                // The search goes on from the last hit, so the texts must appear in this order.
                // Stepping one character further matters for the repeated films: without it a
                // second equal text could be satisfied by the first occurrence.
                at = report.find(words, at);
                ASSERT_NE(at, std::string::npos) << words << "\n" << report;
                ++at;
            }
        } else {
            // Byte for byte, so a difference in the notes, the warnings or the summary also
            // counts, not just one in the order of the errors.
            EXPECT_EQ(report, first) << workers << " workers";
        }
    }
}

// The constant-time look-up finds what the model's own finds: the first of a name, and
// nothing where the chapter and the name only run together into the same letters.
TEST(Check, SceneLookupFindsWhatTheModelFinds)
{
    // The names are chosen so that joining chapter and scene is ambiguous: "1" with "2a" and "12"
    // with "a" both give "12a". A look-up that used the joined letters as its key would confuse
    // them. The scene "b" is there twice to see that the first one wins, and one chapter is empty.
    authoring::StoryModel story;
    const std::pair<std::wstring, std::wstring> written[] = {{L"1", L"2a"}, {L"12", L"a"}, {L"1", L"b"}, {L"1", L"b"}, {L"", L"c"}};
    for (const auto& [chapter, name] : written) {
        authoring::SceneInfo scene;
        scene.chapter = chapter;
        scene.name = name;
        // The list must be complete before the look-up is made: the results are compared as
        // addresses of elements of story.scenes, and a later push_back could move those elements.
        story.scenes.push_back(scene);
    }
    const authoring::SceneLookup lookup(story);
    // The first four pairs exist. The others must not be found: "1" with "a" and "12" with "2a"
    // mix the parts of two scenes, "B" differs from "b" in case, and "c" with an empty name joins
    // to the same letters as the scene "c" of the empty chapter.
    const std::pair<std::wstring, std::wstring> asked[] = {{L"1", L"2a"}, {L"12", L"a"}, {L"1", L"b"}, {L"", L"c"},
                                                           {L"1", L"a"},  {L"12", L"2a"}, {L"", L""},  {L"1", L"B"}, {L"c", L""}};
    for (std::size_t i = 0; i < std::size(asked); ++i) {
        // Both sides return pointers into the same list, so equality means the very same scene,
        // not merely one with the same names; null on both sides means that neither found it.
        EXPECT_EQ(lookup.Find(asked[i].first, asked[i].second), story.Find(asked[i].first, asked[i].second)) << "look-up " << i;
    }
    // The comparison with the model would still pass if both were wrong in the same way. These
    // three fixed answers rule that out: index 2 is the first of the two scenes "b", and the mixed
    // pair gives null.
    EXPECT_EQ(lookup.Find(L"1", L"b"), &story.scenes[2]);
    EXPECT_EQ(lookup.Find(L"12", L"a"), &story.scenes[1]);
    EXPECT_EQ(lookup.Find(L"1", L"a"), nullptr);
}

TEST(Check, JsonReportHasOneObjectPerProblem)
{
    // A name with a quote, a backslash, a tab and a letter beyond ASCII.
    const std::string script =
        words_story(video_head + "      <SUBTITLES/>\n" +
                    "      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>\"\\\t\xc3\xa9</NEXTSCENE></DEFAULT></NEXT>\n");
    // The script's only branch leads to a scene that does not exist, which gives the error with
    // its note; as a consequence "z" is never reached, which gives the warning. Together they show
    // one object with a note and one without.
    StoryFolder folder(script);
    std::filesystem::create_directories(folder.story() / "films");
    std::filesystem::copy_file(sound_film(), folder.story() / "films" / "a.mp4");
    const auto result = authoring::CheckStory(folder.story());
    // The prefix "story/" goes straight before the file name, so the caller supplies the slash.
    // Quote, backslash and tab become JSON escapes while the two bytes of the accented letter stay
    // as UTF-8. The object of the warning has no "note" key at all, and no comma follows the last
    // object.
    EXPECT_EQ(authoring::FormatJsonReport(result, "story/"),
              "[\n"
              "{\"file\":\"story/script.xml\",\"line\":8,\"column\":50,\"severity\":\"error\",\"message\":"
              "\"<NEXTSCENE>\\\"\\\\\\t\xc3\xa9</NEXTSCENE> names no scene of chapter \\\"1\\\"\",\"note\":\"the engine logs: "
              "Application couldn't find next scene in script.xml, file is probably damaged\"},\n"
              "{\"file\":\"story/script.xml\",\"line\":10,\"column\":5,\"severity\":\"warning\",\"message\":"
              "\"scene \\\"z\\\" of chapter \\\"1\\\" is never reached from the start\"}\n"
              "]\n");
    // A result without problems must still be a valid JSON document, so an empty array is
    // expected, not an empty text.
    authoring::CheckResult clean;
    EXPECT_EQ(authoring::FormatJsonReport(clean, ""), "[\n]\n");
}

TEST(Check, SoundStoryHasNoProblem)
{
    // The final scene is written out here instead of using finish(), because that one names the
    // film by its absolute path and would earn a warning. The subtitle ends at 3000000 units of
    // 100 ns, 0.3 s, well within the film of 0.6 s.
    const std::string script = game(video("a", to("1", "z"), "<SUBTITLES><SUBTITLE start=\"0\" end=\"3000000\">x</SUBTITLE></SUBTITLES>",
                                          "films\\a.mp4") +
                                    "    <SCENE name=\"z\">\n      <TYPE>finish</TYPE>\n      <SOURCE>films\\a.mp4"
                                    "</SOURCE>\n      <SUBTITLES/>\n    </SCENE>\n");
    StoryFolder folder(script, "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                               "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE></SAVE>");
    std::filesystem::create_directories(folder.story() / "films");
    std::filesystem::copy_file(sound_film(), folder.story() / "films" / "a.mp4");
    const auto result = authoring::CheckStory(folder.story());
    EXPECT_TRUE(result.readable);
    EXPECT_EQ(result.errors, 0) << authoring::FormatReport(result, "");
    EXPECT_EQ(result.warnings, 0) << authoring::FormatReport(result, "");
    // With no problem the report is the summary alone. The state "gold" is defined but neither
    // changed nor tested, and the save the folder starts with is unused; neither may be reported.
    EXPECT_EQ(authoring::FormatReport(result, ""), "0 errors, 0 warnings in 2 scenes\n");
}

TEST(Check, PathsFoundOnlyByIgnoringCaseAreWarnedBackslashesAreNot)
{
    // The finish scene is given the relative path as well, so that the single SOURCE whose letter
    // case is wrong is the only thing left to report.
    const std::string relative_end = replaced(finish("z"), sound_film(), "films\\a.mp4");
    // The script says "Films\A.mp4" while the file is films/a.mp4. Two differences meet here: the
    // backslash, which the check has to accept silently, and the letter case, which it has to find
    // but warn about.
    const std::string cased = game(video("a", to("1", "z"), "<SUBTITLES/>", "Films\\A.mp4") + relative_end);
    StoryFolder folder(cased);
    std::filesystem::create_directories(folder.story() / "films");
    std::filesystem::copy_file(sound_film(), folder.story() / "films" / "a.mp4");
    auto result = authoring::CheckStory(folder.story());
    ASSERT_EQ(result.errors, 0) << authoring::FormatReport(result, "");
    // An assertion that stops the test, because the lines after it read diagnostics[0], which does
    // not exist when nothing was reported.
    ASSERT_EQ(result.warnings, 1) << authoring::FormatReport(result, "");
    EXPECT_NE(result.diagnostics[0].message.find("only by ignoring letter case"), std::string::npos);
    EXPECT_EQ(result.diagnostics[0].line, line_of(cased, "<SOURCE>"));

    // The same folder with the name now in the right case but still with a backslash. Errors and
    // warnings are added up, so the backslash alone must not cause either.
    folder.Write("script.xml", game(video("a", to("1", "z"), "<SUBTITLES/>", "films\\a.mp4") + relative_end));
    result = authoring::CheckStory(folder.story());
    EXPECT_EQ(result.errors + result.warnings, 0) << authoring::FormatReport(result, "");
}

TEST(Check, MenuPicturesAndMusic)
{
    const std::string script =
        game(video("a", to("1", "z"), "<SUBTITLES/>", "films\\a.mp4") + replaced(finish("z"), sound_film(), "films\\a.mp4"));
    {
        // The films are not copied into this folder, and their problems may be in the report too.
        // The test therefore looks for the lines about pictures and does not count anything.
        StoryFolder folder(script);
        std::filesystem::remove(folder.story() / "pictures/menu/exit_a.bmp");
        // One pixel wider than the 40 x 20 picture of the same button that it is compared with,
        // which is enough for the warning about sizes.
        folder.Write("pictures/menu/new_h.bmp", menu_test::solid_bmp(41, 20, 1, 2, 3));
        // Claims beyond the limits that cost little even if decoded: the enormous ones are the
        // pictures suite's, under its memory cap.
        std::string wide = menu_test::solid_bmp(1, 1, 1, 2, 3);
        // A BMP file keeps its width at byte 18 as four bytes, lowest first: 01 40 00 00 is
        // 0x4001, or 16385. The length 4 has to be given because the text contains NULs. The
        // file's pixel data stays that of a 1 x 1 picture, so only the claim is large.
        wide.replace(18, 4, std::string("\x01\x40\0\0", 4));  // 16385 wide
        folder.Write("pictures/menu/continue_a.bmp", wide);
        std::string tall = menu_test::solid_bmp(1, 1, 1, 2, 3);
        // The height follows the width at byte 22 and is signed; a negative one means that the
        // rows are stored from the top down. FF BF FF FF, lowest byte first, is 0xFFFFBFFF, or
        // -16385, and the message has to show it without its sign. A limit compared with the raw
        // signed number would let this picture pass.
        tall.replace(22, 4, std::string("\xff\xbf\xff\xff", 4));  // 16385 high, top down
        folder.Write("pictures/menu/volume_s.bmp", tall);
        const auto result = authoring::CheckStory(folder.story());
        const std::string report = authoring::FormatReport(result, "");
        EXPECT_NE(report.find("pictures/menu/exit_a.bmp: error: the menu picture is missing"), std::string::npos) << report;
        EXPECT_NE(report.find("pictures/menu/continue_a.bmp: error: the menu picture is refused: it claims 16385 x 1 pixels"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("pictures/menu/volume_s.bmp: error: the menu picture is refused: it claims 1 x 16385 pixels"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("pictures/menu/new_h.bmp: warning: is 41 x 20, but \"pictures/menu/new_b.bmp\" is 40 x 20"),
                  std::string::npos)
            << report;
        // The slider's knob is smaller than its bar by design.
        EXPECT_EQ(report.find("volume_s.bmp: warning"), std::string::npos) << report;
    }
    {
        // The false at the end makes a folder whose one expected warning is about the background
        // music. The films are copied this time, since here the errors and warnings are counted.
        StoryFolder folder(script, default_newgame, true, false);
        std::filesystem::create_directories(folder.story() / "films");
        std::filesystem::copy_file(sound_film(), folder.story() / "films" / "a.mp4");
        const auto result = authoring::CheckStory(folder.story());
        EXPECT_EQ(result.errors, 0);
        ASSERT_EQ(result.warnings, 1) << authoring::FormatReport(result, "");
        // The music lies beside the story folder, not in it, so its name in the report begins with
        // "../".
        EXPECT_EQ(result.diagnostics[0].file, "../Audio/background.mp3");
    }
}

TEST(Check, AFolderWithoutAStoryCannotBeRead)
{
    ScratchFolder empty;
    // Two ways to have no story: the folder itself is missing, and the folder is there without a
    // script.xml. Both must come back as not readable instead of as a story without problems.
    const auto nowhere = authoring::CheckStory(empty.path() / "missing");
    EXPECT_FALSE(nowhere.readable);
    const auto no_script = authoring::CheckStory(empty.path());
    EXPECT_FALSE(no_script.readable);
    // A problem of a whole file is printed without line and column. The summary counts "1 error"
    // in the singular but "0 warnings" and "0 scenes" in the plural.
    EXPECT_EQ(authoring::FormatReport(no_script, "s/"),
              "s/script.xml: error: Loading script.xml failed. File is probably missing.\n1 error, 0 warnings in 0 scenes\n");
}

TEST(Check, ReportsAreSortedByFileAndLine)
{
    // Both branches lead to scenes that do not exist, at two different lines, and as a consequence
    // "b" and "z" are never reached. That gives errors and warnings on interleaved lines, which
    // would be out of order if they were listed by kind.
    const std::string script = game(video("a", to("1", "q")) + video("b", to("1", "r")) + finish("z"));
    StoryFolder folder(script);
    const auto result = authoring::CheckStory(folder.story());
    // Guards against an empty success: with fewer than two diagnostics the loop below would
    // compare nothing.
    ASSERT_GE(result.diagnostics.size(), 3u) << authoring::FormatReport(result, "");
    for (std::size_t i = 1; i < result.diagnostics.size(); ++i) {
        const auto& a = result.diagnostics[i - 1];
        const auto& b = result.diagnostics[i];
        // Equal lines are allowed, as one element can have several problems. Each neighbouring
        // pair being in order is enough for the whole list to be.
        EXPECT_TRUE(a.file < b.file || (a.file == b.file && a.line <= b.line));
    }
}

// Films as the check opens them: whether each is found playable and, when not, why. Films whose
// headers say everything are decoded without reading the streams first, and films whose
// decoders hold pictures back are asked for their first one at once: both must still find a
// film that cannot be played.
struct ProbeCase {
    const char* name;
    // A function instead of a path, because some films have to be written into a scratch folder
    // that exists only while their case runs.
    std::function<std::string(const testing_support::ScratchFolder&)> made; // the film's path
    bool opened;
    bool video;
    bool audio;
    // False also for a file that cannot be opened. A stream that the film does not have does not
    // count against it, so a film without sound can still be true here.
    bool decodes;        // the first picture and the first sound
    const char* problem; // in the probe's words; empty: none
};

// A film whose header promises pictures and sound that its data, cut short, never holds.
std::string cut_film(const testing_support::ScratchFolder& folder)
{
    // The faststart option puts the index, the "moov" box, before the pictures and sound in
    // "mdat". This is what lets a cut file keep a full description of streams whose data is gone.
    const std::string whole = read_file(make_media("film-faststart.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "
                                                                         "-f lavfi -i sine=duration=1 -c:v libx264 -preset ultrafast "
                                                                         "-pix_fmt yuv420p -c:a aac -shortest -movflags +faststart"));
    const auto data = whole.find("mdat");
    EXPECT_NE(data, std::string::npos);
    // If the data came first, cutting after it would remove the index, and the file would fail to
    // open at all, which is a different case from the one meant here.
    EXPECT_LT(whole.find("moov"), data) << "the header must come first";
    // Keeps everything up to the box's four-letter name and 16 bytes of its content, too little
    // for a frame. The lengths promised by the index stay as they were, so the film opens and
    // shows both tracks, and only decoding reveals the loss.
    return folder.write("cut.mp4", whole.substr(0, data + 4 + 16)).string();
}

// A film whose container says 320 x 240 and whose every frame header claims 30000 x 30000: refused by the decoder (which
// allows no more than about 2^28 pixels) before it holds a frame of that size.
std::string enormous_frames_film(const testing_support::ScratchFolder& folder)
{
    // With MJPEG each frame is a JPEG image with a header of its own, so the size in the frames
    // can be changed without touching the size in the AVI container.
    std::string whole = read_file(make_media("frames-320x240.avi", "-f lavfi -i color=c=red:s=320x240:r=25:d=1 -c:v mjpeg -pix_fmt yuvj420p"));
    int patched = 0;
    // FF C0 is the JPEG marker that starts a baseline frame header. The search goes on two bytes
    // after each hit, so the frames are patched one after the other through the whole file.
    for (auto at = whole.find("\xff\xc0"); at != std::string::npos; at = whole.find("\xff\xc0", at + 2)) {
        // Behind the marker come two bytes of length, one of precision, two of height and two of
        // width, at offsets 2, 4, 5 and 7. The header thus needs 9 bytes from the marker on, and
        // the precision of 8 tells it from a chance FF C0 elsewhere.
        if (at + 9 <= whole.size() && whole[at + 4] == 8) {  // SOF0: length, precision 8, height, width
            // JPEG stores numbers with the high byte first: 75 30 is 30000, once for the height
            // and once for the width. That claims 900,000,000 pixels against a limit of about
            // 268,000,000. The replacement is as long as the original, so no offset in the
            // container changes.
            whole.replace(at + 5, 4, std::string("\x75\x30\x75\x30", 4));
            ++patched;
        }
    }
    // Without one patched header the film would be a normal one, and its case would fail for a
    // reason that is hard to see.
    EXPECT_GT(patched, 0);
    return folder.write("enormous.avi", whole).string();
}

std::filesystem::path transport_stream()
{
    return make_media("film.ts", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 "
                                 "-c:v mpeg2video -c:a mp2 -shortest");
}

TEST(Check, FilmsAreProbedAsThePlayersOpenThem)
{
    // Wraps a ready file as a function that ignores the scratch folder. The path is captured by
    // value because the parameter is gone by the time the function is called.
    const auto kept = [](std::filesystem::path path) { return [path](const testing_support::ScratchFolder&) { return path.string(); }; };
    const ProbeCase cases[] = {
        {"whole film", kept(sound_film()), true, true, true, true, ""},
        {"pictures held back for reordering",
         kept(make_media("film-bframes.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 "
                                             "-c:v libx264 -preset medium -bf 3 -pix_fmt yuv420p -c:a aac -shortest")),
         true, true, true, true, ""},
        {"header that says too little (transport stream)", kept(transport_stream()), true, true, true, true, ""},
        {"no sound track", kept(silent_film()), true, true, false, true, ""},
        {"no picture", kept(sound_only_film()), true, false, true, true, ""},
        {"data cut short", cut_film, true, true, true, false, "no frame could be decoded"},
        {"frames claiming 30000 x 30000", enormous_frames_film, true, true, false, false, "no frame could be decoded"},
        // Films that open with an mp4 box are opened by the mp4 demuxer at once, whatever their
        // name; the rest, whatever their name, are left to FFmpeg's probing as the players do.
        {"mp4 film under another name",
         [](const testing_support::ScratchFolder& f) { return f.write("film.ts", read_file(sound_film())).string(); }, true, true, true,
         true, ""},
        {"transport stream under an mp4 name",
         [](const testing_support::ScratchFolder& f) { return f.write("stream.mp4", read_file(transport_stream())).string(); }, true, true,
         true, true, ""},
        {"mp4 box and nothing after it",
         [](const testing_support::ScratchFolder& f) {
             // A complete "ftyp" box of 20 bytes: its size 0x14, the type, the brand, a version
             // and one compatible brand, four bytes each. The literal is split after \x14 because
             // the following f is a hexadecimal digit and would be read as part of the escape. The
             // length is given since the text contains NULs.
             return f.write("box.mp4", std::string("\0\0\0\x14" "ftypisom\0\0\x02\0" "isom", 20) + "no header follows\n").string();
         },
         false, false, false, false, "Invalid data"},
        {"missing", [](const testing_support::ScratchFolder& f) { return (f.path() / "none.mp4").string(); }, false, false, false, false,
         "No such file or directory"},
        {"not a film", [](const testing_support::ScratchFolder& f) { return f.write("text.mp4", "just words\n").string(); }, false, false,
         false, false, "Invalid data"},
        {"a pipe nobody writes",
         [](const testing_support::ScratchFolder& f) {
             // Opening a pipe for reading normally waits until somebody opens it for writing.
             // Nobody does here, so a probe that simply opened the file would hang the test; the
             // expected answer is a problem that mentions the pipe.
             const auto pipe = f.path() / "pipe.mp4";
             // The checks inside these functions are EXPECT and not ASSERT, because a fatal
             // assertion returns without a value and so cannot stand in a function that returns a
             // string.
             EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
             return pipe.string();
         },
         false, false, false, false, "pipe"},
        {"a folder", [](const testing_support::ScratchFolder& f) { return f.path().string(); }, false, false, false, false, "folder"},
    };
    for (const ProbeCase& c : cases) {
        // A new folder for each case, so files of the same name cannot meet and a pipe left by one
        // case is gone before the next.
        const testing_support::ScratchFolder folder;
        const media::ProbeReport probe = media::ProbeMediaFile(c.made(folder));
        EXPECT_EQ(probe.opened, c.opened) << c.name << ": " << probe.problem;
        EXPECT_EQ(probe.has_video, c.video) << c.name;
        EXPECT_EQ(probe.has_audio, c.audio) << c.name;
        // A track counts as decodable when it is absent, so that films with only pictures or only
        // sound are judged by the track they have.
        const bool decodes = (!probe.has_video || probe.video_decodes) && (!probe.has_audio || probe.audio_decodes);
        // A file that was not opened has neither track, and the line above would call it
        // decodable. Combining it with `opened` makes the answer false, as the table expects for
        // those files.
        EXPECT_EQ(c.opened && decodes, c.decodes) << c.name << ": " << probe.problem;
        // Here a good film must leave the problem empty, while for the others a part of the text
        // is enough, since the rest may hold the path or FFmpeg's own words.
        if (*c.problem == '\0') {
            EXPECT_EQ(probe.problem, "") << c.name;
        } else {
            EXPECT_NE(probe.problem.find(c.problem), std::string::npos) << c.name << ": " << probe.problem;
        }
        // Also holds for the film whose frames claim 30000 x 30000: the size comes from the
        // container, which still says 320 x 240, and not from the frame headers.
        if (c.opened && c.video) {
            EXPECT_EQ(probe.width, 320) << c.name;
            EXPECT_EQ(probe.height, 240) << c.name;
        }
        if (c.opened) {
            // The films last 0.6 s or a second, that is 6,000,000 units or more, so half a second
            // leaves room for rounding. The film cut short is included: its length comes from the
            // header that survived.
            EXPECT_GT(probe.duration, 5'000'000) << c.name; // at least half a second, in 100 ns units
        }
    }
}

} // namespace

namespace {

// A story's names as authors' tools print them: no raw control character, one line a problem.
const std::string control_film = "films\\a\x1b]0;x\x07\x1b[2J\n\r\t\x7f\xc2\x85\xc3\xa9\xe5\x8b\x87.mp4";

// Looks for control characters in UTF-8 text: those below a blank, DEL, and U+0080 to U+009F. Line
// feeds can be allowed because the reports end their own lines with them.
bool holds_control(const std::string& text, bool line_feeds_allowed)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are written as C2 followed by 80 to 9F, and the mask E0 keeps the top
        // three bits that pick out this range. C2 A0, the no-break space, gives A0 and passes, as
        // does C3 A9, an accented letter, because its first byte is not C2. A lone byte 80 to 9F
        // is not reported, since it also occurs inside ordinary letters.
        if ((c < 0x20 && !(line_feeds_allowed && c == '\n')) || c == 0x7F ||
            (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(Check, ControlCharactersOfNamesAreShownEscapedInTheReports)
{
    StoryFolder folder(words_story(replaced(video_head, "films\\a.mp4", control_film) + "      <SUBTITLES/>\n" + to_z));
    std::filesystem::create_directories(folder.story() / "films");
    std::filesystem::copy_file(sound_film(), folder.story() / "films" / "a.mp4");
    const auto result = authoring::CheckStory(folder.story());
    ASSERT_GE(result.errors, 1);
    // As the text report shows the name: short escapes for line feed, return and tab, \x and two
    // digits for the other controls, U+0085 included. The two letters beyond ASCII stay readable,
    // and the backslash that separates the folder is not doubled.
    const std::string shown = "films\\a\\x1b]0;x\\x07\\x1b[2J\\n\\r\\t\\x7f\\x85\xc3\xa9\xe5\x8b\x87.mp4";

    const std::string text = authoring::FormatReport(result, "");
    EXPECT_FALSE(holds_control(text, true)) << text;
    // One line a problem and a note, and the count.
    std::size_t lines = 0;
    // Counts the lines that the report should have: one for each diagnostic, another where it has
    // a note, and the summary added in the comparison. A line feed of the name that got through
    // unescaped would make the real number larger, which the search for control characters cannot
    // see because it allows line feeds.
    for (const auto& d : result.diagnostics) {
        lines += d.note.empty() ? 1 : 2;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines + 1) << text;
    EXPECT_NE(text.find("script.xml:6:7: error: cannot open the film \"" + shown + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("script.xml:6:7: note: the engine logs: \"" + shown + "File loading\" failed\n"), std::string::npos)
        << text;

    // JSON keeps the name itself, with every control character as a JSON escape.
    const std::string json = authoring::FormatJsonReport(result, "");
    // Line feeds are allowed here too, as the JSON report puts its brackets and objects on
    // separate lines.
    EXPECT_FALSE(holds_control(json, true)) << json;
    EXPECT_NE(json.find("\"message\":\"cannot open the film \\\"films\\\\a\\u001b]0;x\\u0007\\u001b[2J\\n\\r\\t\\u007f\\u0085"
                        "\xc3\xa9\xe5\x8b\x87.mp4\\\""),
              std::string::npos)
        << json;
}

namespace {

// Strict UTF-8: no stray continuation bytes, overlong forms, surrogates or values past U+10FFFF.
bool decodes_as_utf8(const std::string& text)
{
    // Takes one whole character in each round: the first byte tells the length, the others add six
    // bits each, and the result is compared with the range its length may carry. An empty text
    // passes.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the length: 110 means two bytes, 1110 three and
        // 11110 four. Any other byte from 80 on, such as a continuation byte without a start, gets
        // 0 and is refused in the next step, together with a character cut off by the end of the
        // text.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        // Removes the length bits: 7F shifted right by the length leaves 1F, 0F or 07. For C3 A9
        // that gives 3, and then 3 * 64 + 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code that needs the given number of bytes, indexed by the length. C0 80
        // would decode to 0, which is below the 0x80 required for two bytes, and is refused as an
        // overlong form.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string utf8_of(std::uint32_t code)
{
    // U+1F300 and its neighbours need a wchar_t of 32 bits, as Linux has; with 16 bits the cast
    // would cut them. The view refers to this local variable, so the conversion has to finish
    // before the function returns, as it does here.
    const auto wide = static_cast<wchar_t>(code);
    return files::to_utf8(std::wstring_view(&wide, 1));
}

} // namespace

// State and scene names of letters from every range (Latin-1, beyond it, astral, ones whose low
// bytes are themselves a UTF-8 sequence) in the documents and in the engine's own words: both
// reports decode as UTF-8 and print the names as written.
TEST(Check, ReportsAreUtf8WhateverTheNames)
{
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same names in each run,
    // so a failure can be repeated. Changing the seed or the order of the calls below changes all
    // names that follow.
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    // Both ends of a range belong to it, so a range may consist of a single letter. The engine
    // keeps only the low byte of each letter in a state's name, which turns most of these names
    // into bytes that are not UTF-8 on their own.
    const std::uint32_t ranges[][2] = {{0xA0, 0xFF}, {0x100, 0x17F}, {0x3040, 0x30FF}, {0x4E00, 0x9FFF}, {0x1F300, 0x1F5FF}, {0xC3C3, 0xC3C3}};
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> names;
        for (int n = 0; n < 4; ++n) {
            std::string name = "s";
            for (int k = 0; k < 3; ++k) {
                const auto& range = ranges[next() % std::size(ranges)];
                // The + 1 makes the upper end reachable: A0 to FF are 96 letters. For the range of
                // one letter the remainder by 1 is 0, and that letter is taken.
                name += utf8_of(range[0] + next() % (range[1] - range[0] + 1));
            }
            names.push_back(name);
        }
        // The four names play different parts: the first two are states that newgame.xml defines,
        // the third is a state it does not define, and the fourth is an answer's text and also the
        // name of a scene that is missing.
        std::string newgame = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>";
        newgame += "<STATE><NAME>" + names[0] + "</NAME><VALUE>1</VALUE></STATE>";
        newgame += "<STATE><NAME>" + names[1] + "</NAME><VALUE>2</VALUE></STATE></SAVE>";
        // A test of a defined state, a change of an undefined one, an unknown operator (the
        // engine's words name the state) and a scene that is not there.
        const std::string script = words_story(
            dialogue_head + "      <OPTIONS><OPTION text=\"" + names[3] + "\"><TEST op=\"==\" val=\"1\">" + names[0] +
            "</TEST><STATECHANGE value=\"1\">" + names[2] + "</STATECHANGE></OPTION></OPTIONS>\n"
            "      <NEXT><CASE><TEST op=\"=>\" val=\"1\">" + names[1] + "</TEST><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>" + names[3] +
            "</NEXTSCENE></CASE><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></DEFAULT></NEXT>\n");
        StoryFolder folder(script, newgame);
        std::filesystem::create_directories(folder.story() / "films");
        std::filesystem::copy_file(sound_film(), folder.story() / "films" / "a.mp4");
        const auto result = authoring::CheckStory(folder.story());
        const std::string text = authoring::FormatReport(result, "");
        const std::string json = authoring::FormatJsonReport(result, "");
        EXPECT_TRUE(decodes_as_utf8(text)) << text;
        EXPECT_TRUE(decodes_as_utf8(json)) << json;
        // The name is expected as the script writes it, not as the engine's narrowed bytes, so an
        // author can find it in the document.
        EXPECT_NE(text.find("STATECHANGE names the state \"" + names[2] + "\""), std::string::npos) << text;
        // Only the words before the name are compared, because the engine's log holds the state's
        // name narrowed to bytes, which is not the text written in the script.
        EXPECT_NE(text.find("engine logs: Unknown operator associated with state "), std::string::npos) << text;
        EXPECT_NE(text.find("<NEXTSCENE>" + names[3] + "</NEXTSCENE>"), std::string::npos) << text;
    }
}

// The save that no longer fits the script: the check's error at savegame.xml is what Continue
// meets in the engine.
TEST(Check, ASaveTheScriptNoLongerHasStopsContinue)
{
    StoryFolder folder(game(video("a", to("1", "z")) + finish("z")));
    // GAMESAVED is "yes" and the chapter exists, so reading the save succeeds and Continue gets as
    // far as looking for the scene "gone".
    folder.Write("savegame.xml", "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>gone</SCENE>"
                                 "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE></SAVE>");
    authoring::CheckOptions options;
    options.follow_values = false;
    const auto result = authoring::CheckStory(folder.story(), options);
    // The films are named by absolute paths, which brings warnings, so only errors are counted.
    // Stopping here also protects the access to the first diagnostic below.
    ASSERT_EQ(result.errors, 1) << authoring::FormatReport(result, "");
    // The reports are sorted by file name, and "savegame.xml" comes before "script.xml", so the
    // error about the save is first even though the script has warnings of its own.
    EXPECT_EQ(result.diagnostics.front().file, "savegame.xml");

    ensure_engine_window();
    drain_messages();
    std::string logged;
    {
        InFolder inside(folder.story());
        LogCapture log;
        GameControl control(testing_support::story_screen());
        // The result is not looked at; what matters is that the log names the missing scene. The
        // order of the objects in this block matters as in the engine's run above: the game ends
        // while its log and folder are still in place.
        control.ContinueGame();
        logged = log.text();
    }
    drain_messages();
    EXPECT_NE(logged.find("Application couldn't find next scene in script.xml"), std::string::npos) << logged;
}
