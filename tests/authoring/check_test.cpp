// `quillmarden check` on broken stories: each problem reported at its line, and every failure
// the engine itself logs reported with the engine's own words, which the engine is run to show.
#include "authoring/story_check.h"
#include "story/game_control.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace testing_support;
using namespace authoring_test;
using authoring::Severity;

namespace {

std::string sound_film() { return film(320, 240); }
std::string silent_film() { return film(320, 240, 0.6, false); }

std::string video(const std::string& name, const std::string& next, const std::string& subtitles = "<SUBTITLES/>",
                  const std::string& source = "")
{
    return "    <SCENE name=\"" + name + "\">\n      <TYPE>video</TYPE>\n      <SOURCE>" +
           (source.empty() ? sound_film() : source) + "</SOURCE>\n      " + subtitles + "\n      " + next +
           "\n    </SCENE>\n";
}

std::string to(const std::string& chapter, const std::string& scene)
{
    return "<NEXT>\n        <DEFAULT><NEXTCHAPTER>" + chapter + "</NEXTCHAPTER><NEXTSCENE>" + scene +
           "</NEXTSCENE></DEFAULT>\n      </NEXT>";
}

std::string finish(const std::string& name) { return video(name, "").replace(video(name, "").find("video"), 5, "finish"); }

std::string game(const std::string& scenes)
{
    return "<?xml version=\"1.0\"?>\n<GAME>\n  <CHAPTER no=\"1\">\n" + scenes + "  </CHAPTER>\n</GAME>\n";
}

std::string scene_of(const std::string& name, const std::string& body)
{
    return "    <SCENE name=\"" + name + "\">\n" + body + "\n    </SCENE>\n";
}

std::string source_line() { return "      <SOURCE>" + sound_film() + "</SOURCE>\n"; }

std::string object(const std::string& attributes, const std::string& inside)
{
    return "        <OBJECT name=\"thing\" caption=\"c\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" " +
           attributes + ">\n" + inside + "\n        </OBJECT>\n";
}

std::string with_sound(std::string text)
{
    const std::string none = "!sound_path!";
    return text.replace(text.find(none), none.size(), "sounds\\ring.wav");
}

const std::string triangle = "<VERTEX x=\"10\" y=\"10\"/><VERTEX x=\"100\" y=\"10\"/><VERTEX x=\"50\" y=\"90\"/>";

struct CheckCase {
    const char* name;
    std::string script;
    const char* marker;      // the line the report points at holds this text ("" for no line)
    Severity severity;
    const char* message;     // part of the report's message
    const char* engine_text; // the engine, run on the same story, logs this; the report holds it too
    const char* file = "script.xml";
};

std::vector<CheckCase> cases()
{
    const std::string end = finish("z");
    return {
        // What the scenes and the navigation log.
        {"type missing", game(scene_of("a", source_line() + "      <SUBTITLES/>" ) + end), "<SCENE name=\"a\"", Severity::error,
         "Scene type couldn't be resolved, <TYPE> tag is missing.", "Scene type couldn't be resolved, <TYPE> tag is missing."},
        {"type unknown", game(scene_of("a", "      <TYPE>Video</TYPE>\n" + source_line()) + end), "<SCENE name=\"a\"", Severity::error,
         "Application couldn't create next scene, file script.xml is probably damaged", "Application couldn't create next scene, file script.xml is probably damaged"},
        {"source missing", game(scene_of("a", "      <TYPE>video</TYPE>\n      <SUBTITLES/>") + end), "<SCENE name=\"a\"",
         Severity::error, "CMarkup.FindElem(L\"SOURCE\")", "CMarkup.FindElem(L\"SOURCE\")"},
        {"subtitles missing", game(video("a", to("1", "z"), "") + end), "<SCENE name=\"a\"", Severity::error,
         "SUBTITLES tag not found in the VIDEO scene, script.xml file is probably damaged.", "SUBTITLES tag not found in the VIDEO scene, script.xml file is probably damaged."},
        {"subtitle time not a number",
         game(video("a", to("1", "z"), "<SUBTITLES><SUBTITLE start=\"soon\" end=\"5\">x</SUBTITLE></SUBTITLES>") + end),
         "<SCENE name=\"a\"", Severity::error, "Subtitle time is not a number: soon", "Subtitle time is not a number: soon"},
        {"options missing", game(scene_of("a", "      <TYPE>dialogue</TYPE>\n" + source_line() + "      " + to("1", "z")) + end),
         "<SCENE name=\"a\"", Severity::error, "Options tag not found in the Dialogue scene, script.xml file is probably damaged.",
         "Options tag not found in the Dialogue scene, script.xml file is probably damaged."},
        {"no option", game(scene_of("a", "      <TYPE>dialogue</TYPE>\n" + source_line() + "      <OPTIONS/>\n      " + to("1", "z")) + end),
         "<SCENE name=\"a\"", Severity::error, "No option to choose found in the dialogue scene.", "No option to choose found in the dialogue scene."},
        {"objects missing", game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      " + to("1", "z")) + end),
         "<SCENE name=\"a\"", Severity::error, "OBJECTS tag not found in the script.xml, file is probably damaged.", "OBJECTS tag not found in the script.xml, file is probably damaged."},
        {"no object", game(scene_of("a", "      <TYPE>interactive</TYPE>\n" + source_line() + "      <OBJECTS/>\n      " + to("1", "z")) + end),
         "<SCENE name=\"a\"", Severity::error,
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
         "<VERTEX", Severity::error, "There is not responding count of verticles in one object in script.", "There is not responding count of verticles in one object in script."},
        {"next missing", game(video("a", "") + end), "<SCENE name=\"a\"", Severity::error,
         "script->FindElem(L\"NEXT\") failed: Script file is damaged", "Script file is damaged"},
        {"no case and no default", game(video("a", "<NEXT/>") + end), "<SCENE name=\"a\"", Severity::error,
         "Application couldn't find default continuing scene in script.xml, file is probably damaged", "Application couldn't find default continuing scene in script.xml, file is probably damaged"},
        {"case without next chapter", game(video("a", "<NEXT><CASE><NEXTSCENE>z</NEXTSCENE></CASE></NEXT>") + end),
         "<SCENE name=\"a\"", Severity::error,
         "Application couldn't find next chapter in script.xml, file is probably damaged", "Application couldn't find next chapter in script.xml, file is probably damaged"},
        {"case without next scene", game(video("a", "<NEXT><CASE><NEXTCHAPTER>1</NEXTCHAPTER></CASE></NEXT>") + end),
         "<SCENE name=\"a\"", Severity::error, "Application couldn't find next scene in script.xml, file is probably damaged",
         "Application couldn't find next scene in script.xml, file is probably damaged"},
        {"unknown chapter", game(video("a", to("9", "z")) + end), "<DEFAULT>", Severity::error,
         "Application couldn't find next chapter in script.xml, file is probably damaged", "Application couldn't find next chapter in script.xml, file is probably damaged"},
        {"unknown scene", game(video("a", to("1", "zz")) + end), "<DEFAULT>", Severity::error,
         "Application couldn't find next scene in script.xml, file is probably damaged", "Application couldn't find next scene in script.xml, file is probably damaged"},
        {"unknown operator",
         game(video("a", "<NEXT><CASE><TEST op=\"=>\" val=\"1\">gold</TEST><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></CASE>"
                         "<DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>z</NEXTSCENE></DEFAULT></NEXT>") +
              end),
         "<SCENE name=\"a\"", Severity::error, "Unknown operator associated with state gold", "Unknown operator associated with state gold"},
        {"film without sound", game(video("a", to("1", "z"), "<SUBTITLES/>", silent_film()) + end), "<SOURCE>", Severity::error,
         "has no sound track", "ICaptureGraphBuilder2.RenderStream - audio"},
        // Beyond what the engine finds while playing.
        {"film missing", game(video("a", to("1", "z"), "<SUBTITLES/>", "films\\none.mp4") + end), "<SOURCE>", Severity::error,
         "cannot open the film \"films\\none.mp4\"", ""},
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
        {"start scene unknown", game(video("b", to("1", "z")) + end), "<SCENE>", Severity::error,
         "Application couldn't find next scene in script.xml, file is probably damaged: SCENE \"a\"", "", "newgame.xml"},
    };
}

class CheckBrokenStory : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckBrokenStory, ReportsTheProblemAtItsLine)
{
    const CheckCase& c = GetParam();
    StoryFolder folder(c.script);
    const std::string& document = std::string(c.file) == "newgame.xml" ? std::string(default_newgame) : c.script;
    const int line = line_of(document, c.marker);
    ASSERT_GT(line, 0) << "marker not in the document: " << c.marker;

    const authoring::CheckResult result = authoring::CheckStory(folder.story());
    ASSERT_TRUE(result.readable);
    bool found = false;
    for (const auto& d : result.diagnostics) {
        found = found || (d.file == c.file && d.line == line && d.severity == c.severity &&
                          d.message.find(c.message) != std::string::npos);
    }
    EXPECT_TRUE(found) << "expected at " << c.file << ":" << line << ": " << c.message << "\ngot:\n"
                       << authoring::FormatReport(result, "");
    if (c.severity == Severity::warning) {
        EXPECT_EQ(result.errors, 0) << authoring::FormatReport(result, "");
    }
    // Nothing written into the story: no run log, the save as it was.
    EXPECT_FALSE(std::filesystem::exists(folder.story() / "log.txt"));
    EXPECT_EQ(read_file(folder.story() / "savegame.xml"),
              "<SAVE><GAMESAVED>no</GAMESAVED><CHAPTER>x</CHAPTER><SCENE>x</SCENE></SAVE>");

    if (*c.engine_text != '\0') {
        bool holds = false;
        for (const auto& d : result.diagnostics) {
            holds = holds || (d.line == line && d.message.find(c.engine_text) != std::string::npos);
        }
        EXPECT_TRUE(holds) << c.engine_text;
        // The engine on the same story, from New game through the first scene's end.
        ensure_engine_window();
        drain_messages();
        std::string logged;
        {
            InFolder inside(folder.story());
            LogCapture log;
            GameControl control;
            if (control.NewGame()) {
                control.NextScene();
            }
            logged = log.text();
        }
        drain_messages();
        EXPECT_NE(logged.find(c.engine_text), std::string::npos) << logged;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckBrokenStory, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& case_info) {
                             std::string name = case_info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(Check, SoundStoryHasNoProblem)
{
    const std::string script = game(video("a", to("1", "z"), "<SUBTITLES><SUBTITLE start=\"0\" end=\"3000000\">x</SUBTITLE></SUBTITLES>") +
                                    "    <SCENE name=\"z\">\n      <TYPE>finish</TYPE>\n      <SOURCE>" + sound_film() +
                                    "</SOURCE>\n      <SUBTITLES/>\n    </SCENE>\n");
    StoryFolder folder(script, "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                               "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE></SAVE>");
    const auto result = authoring::CheckStory(folder.story());
    EXPECT_TRUE(result.readable);
    EXPECT_EQ(result.errors, 0) << authoring::FormatReport(result, "");
    EXPECT_EQ(result.warnings, 0) << authoring::FormatReport(result, "");
    EXPECT_EQ(authoring::FormatReport(result, ""), "0 errors, 0 warnings in 2 scenes\n");
}

TEST(Check, PathsFoundOnlyByIgnoringCaseAreWarnedBackslashesAreNot)
{
    const std::string cased = game(video("a", to("1", "z"), "<SUBTITLES/>", "Films\\A.mp4") + finish("z"));
    StoryFolder folder(cased);
    std::filesystem::create_directories(folder.story() / "films");
    std::filesystem::copy_file(sound_film(), folder.story() / "films" / "a.mp4");
    auto result = authoring::CheckStory(folder.story());
    ASSERT_EQ(result.errors, 0) << authoring::FormatReport(result, "");
    ASSERT_EQ(result.warnings, 1) << authoring::FormatReport(result, "");
    EXPECT_NE(result.diagnostics[0].message.find("only by ignoring letter case"), std::string::npos);
    EXPECT_EQ(result.diagnostics[0].line, line_of(cased, "<SOURCE>"));

    folder.Write("script.xml", game(video("a", to("1", "z"), "<SUBTITLES/>", "films\\a.mp4") + finish("z")));
    result = authoring::CheckStory(folder.story());
    EXPECT_EQ(result.errors + result.warnings, 0) << authoring::FormatReport(result, "");
}

TEST(Check, MenuPicturesAndMusic)
{
    const std::string script = game(video("a", to("1", "z")) + finish("z"));
    {
        StoryFolder folder(script);
        std::filesystem::remove(folder.story() / "pictures/menu/exit_a.bmp");
        folder.Write("pictures/menu/new_h.bmp", menu_test::solid_bmp(41, 20, 1, 2, 3));
        const auto result = authoring::CheckStory(folder.story());
        const std::string report = authoring::FormatReport(result, "");
        EXPECT_NE(report.find("pictures/menu/exit_a.bmp: error: the menu picture is missing"), std::string::npos) << report;
        EXPECT_NE(report.find("pictures/menu/new_h.bmp: warning: is 41 x 20, but \"pictures/menu/new_b.bmp\" is 40 x 20"),
                  std::string::npos)
            << report;
        // The slider's knob is smaller than its bar by design.
        EXPECT_EQ(report.find("volume_s"), std::string::npos) << report;
    }
    {
        StoryFolder folder(script, default_newgame, true, false);
        const auto result = authoring::CheckStory(folder.story());
        EXPECT_EQ(result.errors, 0);
        ASSERT_EQ(result.warnings, 1) << authoring::FormatReport(result, "");
        EXPECT_EQ(result.diagnostics[0].file, "../Audio/background.mp3");
    }
}

TEST(Check, AFolderWithoutAStoryCannotBeRead)
{
    ScratchFolder empty;
    const auto nowhere = authoring::CheckStory(empty.path() / "missing");
    EXPECT_FALSE(nowhere.readable);
    const auto no_script = authoring::CheckStory(empty.path());
    EXPECT_FALSE(no_script.readable);
    EXPECT_EQ(authoring::FormatReport(no_script, "s/"),
              "s/script.xml: error: Loading script.xml failed. File is probably missing.\n1 error, 0 warnings in 0 scenes\n");
}

TEST(Check, ReportsAreSortedByFileAndLine)
{
    const std::string script = game(video("a", to("1", "q")) + video("b", to("1", "r")) + finish("z"));
    StoryFolder folder(script);
    const auto result = authoring::CheckStory(folder.story());
    ASSERT_GE(result.diagnostics.size(), 3u) << authoring::FormatReport(result, "");
    for (std::size_t i = 1; i < result.diagnostics.size(); ++i) {
        const auto& a = result.diagnostics[i - 1];
        const auto& b = result.diagnostics[i];
        EXPECT_TRUE(a.file < b.file || (a.file == b.file && a.line <= b.line));
    }
}

} // namespace
