// The program's command line: what each form of it asks for, and the real program's answers
// and exit statuses.
#include "authoring/command_line.h"
#include "platform/media/ffmpeg_library.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;
using namespace authoring_test;
using authoring::CommandLine;
namespace fs = std::filesystem;

namespace {

// Checks the command line at two levels. Tables of argument lists go straight to ParseCommandLine,
// and the fields of its result are compared; one test also carries the result on to RunSettings
// with a settings file in place. The later tests start the built program through a shell with
// run_program, inside a scratch folder holding a story, and compare the exit status and both
// output streams. The story's script names a film, so place_film has to run before the program
// does. Rows of the tables are the place to add cases, as the test bodies only loop over them or
// take one each.
struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    // With usage_error here only the action and a non-empty error text are checked, and the fields
    // after it in the row are not compared.
    CommandLine::Action action;
    // An empty text means that the arguments name no folder; the parser is expected to leave it
    // empty, not to fill in a default.
    const char* folder;
    const char* output;
    bool warp;
    // Wide text, while the arguments are bytes: the row with the bytes C5 BE expects the single
    // character U+017E, so the parser has to decode UTF-8 and not widen byte by byte.
    const wchar_t* chapter;
    const wchar_t* scene;
    // Compared as a whole list, so the pairs must stand in the order in which the --state options
    // were given.
    std::vector<std::pair<std::string, std::int32_t>> states;
};

// The parameterised tests run under the suite name "Cases/Parse", while the plain TEST(Parse, ...)
// tests below run under "Parse". A filter of "Parse.*" therefore leaves the table out, and the
// test names of both kinds must differ because they make classes in the same namespace.
class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsTheArguments)
{
    const ParseCase& c = GetParam();
    const CommandLine line = authoring::ParseCommandLine(c.arguments);
    // The parser's own error text is printed on a mismatch, which tells why a line expected to be
    // accepted was refused.
    EXPECT_EQ(line.action, c.action) << line.error;
    // A refused line promises nothing here about its other fields, so the comparison ends once it
    // is known that a reason was given.
    if (c.action == CommandLine::Action::usage_error) {
        EXPECT_FALSE(line.error.empty());
        return;
    }
    EXPECT_EQ(line.story_folder, c.folder);
    EXPECT_EQ(line.output, c.output);
    // The row has no field for this: the expected value is whether the word "json" is among the
    // arguments. {"check", "--format", "json", "owl"} expects true and {"check", "owl"} false. A
    // row that used "json" as a folder or output name would be given the wrong expectation.
    EXPECT_EQ(line.json, std::find(c.arguments.begin(), c.arguments.end(), "json") != c.arguments.end());
    EXPECT_EQ(line.warp, c.warp);
    EXPECT_EQ(line.chapter, c.chapter);
    EXPECT_EQ(line.scene, c.scene);
    EXPECT_EQ(line.states, c.states);
}

using A = CommandLine::Action;

// GoogleTest accepts only letters, digits and underscores in a parameterised test's name and wants
// each one unique, so case_name converts the rows' free text; two names must not become equal by
// that. Of the values, "1:a:b" splits at its first colon into chapter 1 and scene a:b, and
// 4294967296 is 2 to the 32nd, too large for a 32-bit state. The film name's literal is split
// before "aba" because those letters would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    ::testing::Values(
        ParseCase{"nothing", {}, A::play, "", "", false, L"", L"", {}},
        ParseCase{"folder", {"stories/owl"}, A::play, "stories/owl", "", false, L"", L"", {}},
        ParseCase{"help", {"--help"}, A::help, "", "", false, L"", L"", {}},
        ParseCase{"short help after a folder", {"story", "-h"}, A::help, "story", "", false, L"", L"", {}},
        ParseCase{"version", {"--version"}, A::version, "", "", false, L"", L"", {}},
        ParseCase{"check here", {"check"}, A::check, "", "", false, L"", L"", {}},
        ParseCase{"check a folder", {"check", "owl"}, A::check, "owl", "", false, L"", L"", {}},
        ParseCase{"map", {"map", "owl", "-o", "owl.svg"}, A::map, "owl", "owl.svg", false, L"", L"", {}},
        ParseCase{"map, output first", {"map", "--output", "owl.png", "owl"}, A::map, "owl", "owl.png", false, L"", L"", {}},
        ParseCase{"warp", {"--warp", "2:clearing", "--state", "courage=3", "--state", "lantern=-1", "owl"}, A::play, "owl", "",
                  true, L"2", L"clearing", {{"courage", 3}, {"lantern", -1}}},
        ParseCase{"warp keeps colons after the first", {"--warp", "1:a:b"}, A::play, "", "", true, L"1", L"a:b", {}},
        ParseCase{"warp with non-ASCII names", {"--warp", "kapitola:\xC5\xBE" "aba"}, A::play, "", "", true, L"kapitola",
                  L"\u017Eaba", {}},
        ParseCase{"unknown option", {"--fast"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"unknown option of check", {"check", "-x"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"two folders", {"a", "b"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"map without output", {"map", "owl"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"output needs a name", {"map", "-o"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"warp without a colon", {"--warp", "clearing"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"warp without a point", {"--warp"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"state without warp", {"--state", "a=1"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"state not a number", {"--warp", "1:a", "--state", "a=x"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"state without a name", {"--warp", "1:a", "--state", "=1"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"state beyond 32 bits", {"--warp", "1:a", "--state", "a=4294967296"}, A::usage_error, "", "", false, L"",
                  L"", {}},
        ParseCase{"check with a format", {"check", "--format", "json", "owl"}, A::check, "owl", "", false, L"", L"", {}},
        ParseCase{"check with an unknown format", {"check", "--format", "yaml"}, A::usage_error, "", "", false, L"", L"", {}},
        ParseCase{"format is not a map option", {"map", "owl", "-o", "a.svg", "--format", "json"}, A::usage_error, "", "", false,
                  L"", L"", {}},
        ParseCase{"warp is not a check option", {"check", "--warp", "1:a"}, A::usage_error, "", "", false, L"", L"", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& case_info) { return authoring_test::case_name(case_info.param.name); });

// Shows that --state is accepted beside --watch as well as beside --warp. The table above holds
// the other half of the rule: with neither of the two, --state is a usage error.
TEST(Parse, WatchGoesWithWarpAndStatesOrAlone)
{
    struct WatchCase {
        std::vector<std::string> arguments;
        CommandLine::Action action;
        bool watch;
        bool warp;
        // Only the number of states is compared here; their names and values are covered by the
        // table of ParseCase.
        std::size_t states;
    };
    const WatchCase cases[] = {
        {{"--watch"}, A::play, true, false, 0},
        {{"owl", "--watch", "--state", "courage=2"}, A::play, true, false, 1},
        {{"--watch", "--warp", "1:a", "--state", "courage=2", "--state", "lantern=1"}, A::play, true, true, 2},
        {{"--warp", "1:a"}, A::play, false, true, 0},
        {{"check", "--watch"}, A::usage_error, false, false, 0},
        {{"map", "--watch", "-o", "a.svg"}, A::usage_error, false, false, 0},
    };
    for (const WatchCase& c : cases) {
        const CommandLine line = authoring::ParseCommandLine(c.arguments);
        // Reads the first argument for the message, so each row needs at least one argument.
        EXPECT_EQ(line.action, c.action) << c.arguments[0] << " " << line.error;
        // The rows for check and map say false and 0 after usage_error, but these values are not
        // compared.
        if (c.action != A::usage_error) {
            EXPECT_EQ(line.watch, c.watch) << c.arguments[0];
            EXPECT_EQ(line.warp, c.warp) << c.arguments[0];
            EXPECT_EQ(line.states.size(), c.states) << c.arguments[0];
        }
    }
}

// Has two halves: the parser keeps "not given" apart from any value, and RunSettings then uses
// that difference to decide whether the file's value stands. The second half changes the
// environment of the whole test process and has to put it back.
TEST(Parse, SettingsOptionsHoldForThePlayOverSettingsConf)
{
    struct SettingsCase {
        std::vector<std::string> arguments;
        CommandLine::Action action;
        // Empty when the option was not given, which is what lets the settings file's value
        // through in RunSettings.
        std::optional<int> text_size;
        std::optional<settings::SubtitleBox> box;
    };
    // Unlike the tables above, these rows are compared in full even when the line is refused:
    // {"check", "--text-size", "150"} must leave the size empty although 150 is a size that
    // playing accepts. The value 175 is refused while 150 and 200 are accepted, so the sizes are a
    // fixed choice and not a range.
    const SettingsCase cases[] = {
        {{}, A::play, std::nullopt, std::nullopt},
        {{"--text-size", "150", "owl"}, A::play, 150, std::nullopt},
        {{"--subtitle-box", "opaque", "--text-size", "200"}, A::play, 200, settings::SubtitleBox::opaque},
        {{"--warp", "1:a", "--subtitle-box", "none"}, A::play, std::nullopt, settings::SubtitleBox::none},
        {{"--text-size", "175"}, A::usage_error, std::nullopt, std::nullopt},
        {{"--text-size"}, A::usage_error, std::nullopt, std::nullopt},
        {{"--subtitle-box", "translucent"}, A::play, std::nullopt, settings::SubtitleBox::translucent},
        {{"--subtitle-box", "grey"}, A::usage_error, std::nullopt, std::nullopt},
        {{"--subtitle-box"}, A::usage_error, std::nullopt, std::nullopt},
        {{"check", "--text-size", "150"}, A::usage_error, std::nullopt, std::nullopt},
        {{"--full-screen", "window"}, A::usage_error, std::nullopt, std::nullopt},
        {{"--full-screen"}, A::usage_error, std::nullopt, std::nullopt},
    };
    for (const SettingsCase& c : cases) {
        const CommandLine line = authoring::ParseCommandLine(c.arguments);
        // The first row has no arguments, so its element 0 must not be read.
        const std::string shown = c.arguments.empty() ? "" : c.arguments[0];
        EXPECT_EQ(line.action, c.action) << shown << " " << line.error;
        EXPECT_EQ(line.text_size, c.text_size) << shown;
        EXPECT_EQ(line.subtitle_box, c.box) << shown;
    }

    // The command line's over the file's, the file's where it gives none.
    const fs::path config = fs::temp_directory_path() / ("qm-run-settings-" + std::to_string(::getpid()));
    // The folder has to exist before the stream below can create a file in it. The process id in
    // its name keeps test processes running at the same time out of each other's settings.
    fs::create_directories(config / "quillmarden");
    // The stream is a temporary that ends with this statement, so the text is flushed and the file
    // closed before RunSettings reads it.
    std::ofstream(config / "quillmarden" / "settings.conf") << "text_size = 150\nsubtitle_box = opaque\n";
    // Kept to tell an unset variable from an empty one when it is put back; both would leave the
    // same empty text in the copy below.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may change or release the memory that getenv's pointer leads to.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const settings::Settings file_only = authoring::RunSettings(authoring::ParseCommandLine({}));
    // Gives a text size and a full screen mode but no subtitle box, so the result has to mix both
    // sources.
    const settings::Settings overridden =
        authoring::RunSettings(authoring::ParseCommandLine({"--text-size", "200", "--full-screen", "desktop"}));
    // Restored before the results are compared, so later tests in this process see the environment
    // as it was. From here on the old pointer is only tested for null and its text is not read.
    if (old != nullptr) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(config);
    // The extra parentheses are needed: without them the preprocessor would take the commas inside
    // the braces as separators between the macro's arguments.
    EXPECT_EQ(file_only, (settings::Settings{150, settings::SubtitleBox::opaque, false}));
    // 200 and desktop come from the command line, opaque from the file.
    EXPECT_EQ(overridden, (settings::Settings{200, settings::SubtitleBox::opaque, false, settings::FullScreenMode::desktop}));
    EXPECT_EQ(authoring::ParseCommandLine({"--full-screen", "desktop"}).full_screen_mode, settings::FullScreenMode::desktop);
}

// An option that is not given stays empty rather than false, and of repeated options the last one
// counts: "on" followed by "off" gives false. The words taken are on and off; "yes" is refused.
TEST(Parse, SelfVoicingIsOffUnlessTurnedOnForPlaying)
{
    struct VoicingCase {
        std::vector<std::string> arguments;
        CommandLine::Action action;
        std::optional<bool> self_voicing;
    };
    const VoicingCase cases[] = {
        {{}, A::play, std::nullopt},
        {{"--self-voicing", "on"}, A::play, true},
        {{"owl", "--self-voicing", "on", "--warp", "1:a"}, A::play, true},
        {{"--self-voicing", "on", "--self-voicing", "off"}, A::play, false},
        {{"--self-voicing"}, A::usage_error, std::nullopt},
        {{"--self-voicing", "yes"}, A::usage_error, std::nullopt},
        {{"check", "--self-voicing", "on"}, A::usage_error, std::nullopt},
    };
    for (const VoicingCase& c : cases) {
        const CommandLine line = authoring::ParseCommandLine(c.arguments);
        // Prints the whole argument list, which also works for the row without arguments.
        EXPECT_EQ(line.action, c.action) << ::testing::PrintToString(c.arguments) << " " << line.error;
        EXPECT_EQ(line.self_voicing, c.self_voicing) << ::testing::PrintToString(c.arguments);
    }
}

struct Outcome {
    // Stays -1 when the program did not end by a normal exit; no case expects that value, so it
    // cannot pass for an answer.
    int status = -1;
    std::string out;
    std::string err;
};

// The real program, in `folder`, with its output kept; `environment` goes before it.
Outcome run_program(const std::filesystem::path& folder, const std::string& arguments,
                    const std::string& environment = "")
{
    // A folder of its own for the captured output, so that nothing but the program's own files can
    // turn up in the folder under test. It has to live until both files have been read.
    ScratchFolder capture;
    const auto out = capture.path() / "out";
    const auto err = capture.path() / "err";
    // The cd makes the relative paths in the arguments and in the messages start at the given
    // folder, and && keeps the program from running elsewhere if that fails. The arguments are
    // left unquoted so that the shell splits them: "map story -o map.svg" becomes four words.
    // SDL's dummy drivers need no display or sound device, and the LSAN option stops a
    // leak-checking build from listing its suppressions on stderr, where several cases demand
    // silence.
    const std::string command = "cd '" + folder.string() + "' && " + environment + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LSAN_OPTIONS=print_suppressions=0 '" QM_PROGRAM "' " +
                                arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    Outcome run;
    // std::system returns a wait status and not the exit status itself; on Linux an exit with 2
    // arrives as 512, so it has to be unpacked.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_file(out);
    run.err = read_file(err);
    return run;
}

struct ProgramCase {
    const char* name;
    // The words after the program's name. The folders they name (story, broken, empty) are made by
    // the test, relative to where the program is started.
    std::string arguments;
    // In the table 0 means done without errors, 1 that the check found errors in the story, and 2
    // that the request could not be carried out, be it for a wrong option, an unreadable script or
    // an unknown scene.
    int status;
    const char* in_out; // "" : stdout must be empty
    const char* in_err; // "" : stderr must be empty
};

// The test that takes these parameters runs the program once for each row, with story folders made
// anew.
class Program : public ::testing::TestWithParam<ProgramCase> {};

// The film inside the story folder, as a story is shipped.
const std::string sound_script =
    "<GAME><CHAPTER no=\"1\"><SCENE name=\"a\"><TYPE>finish</TYPE><SOURCE>films\\a.mp4</SOURCE><SUBTITLES/></SCENE></CHAPTER></GAME>";

// The script says films\a.mp4 with a backslash while the copy lies at films/a.mp4, so a check
// without errors also shows that the program resolves such paths. Without the copy the "sound"
// story would have a missing film.
void place_film(const StoryFolder& folder)
{
    std::filesystem::create_directories(folder.story() / "films");
    std::filesystem::copy_file(film(320, 240), folder.story() / "films" / "a.mp4", std::filesystem::copy_options::overwrite_existing);
}

TEST_P(Program, AnswersWithItsExitStatus)
{
    const ProgramCase& c = GetParam();
    StoryFolder folder(sound_script);
    place_film(folder);
    // A second story with a mistake, and a folder without any.
    StoryFolder broken("<GAME><CHAPTER no=\"1\"><SCENE name=\"a\"><TYPE>video</TYPE></SCENE></CHAPTER></GAME>");
    std::filesystem::create_directories(folder.root() / "empty");
    // The link makes the second story reachable as "broken" from the folder the program starts in,
    // which gives messages the short path broken/script.xml that the table expects.
    std::filesystem::create_directory_symlink(broken.story(), folder.root() / "broken");

    const Outcome run = run_program(folder.root(), c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // Silence is compared exactly, while other text only has to occur somewhere in the stream. An
    // unexpected warning on stderr therefore fails a case that says "".
    if (*c.in_out == '\0') {
        EXPECT_EQ(run.out, "");
    } else {
        EXPECT_NE(run.out.find(c.in_out), std::string::npos) << run.out;
    }
    if (*c.in_err == '\0') {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
    }
    // None of these plays, so none writes a run log or a save anywhere.
    for (const auto& where : {folder.root(), folder.story(), broken.story()}) {
        EXPECT_FALSE(std::filesystem::exists(where / "log.txt")) << where;
    }
    // The whole text is compared, so a save written again with the same meaning but another layout
    // would show as well.
    EXPECT_EQ(read_file(folder.story() / "savegame.xml"),
              "<SAVE><GAMESAVED>no</GAMESAVED><CHAPTER>x</CHAPTER><SCENE>x</SCENE></SAVE>");
}

// In the JSON row, column 23 is where the scene starts: <GAME> takes 6 characters and <CHAPTER
// no="1"> takes 16, so <SCENE begins at the 23rd. A change to the broken story in the test above
// moves this number. The map row expects both streams to be empty, since the picture goes to the
// file named with -o.
INSTANTIATE_TEST_SUITE_P(
    Cases, Program,
    ::testing::Values(
        ProgramCase{"help", "--help", 0, "Usage:", ""}, ProgramCase{"version", "--version", 0, "quillmarden 1.", ""},
        ProgramCase{"unknown option", "--bogus", 2, "", "Usage:"},
        ProgramCase{"check a sound story", "check story", 0, "0 errors, 0 warnings in 1 scene", ""},
        ProgramCase{"check a broken story", "check broken", 1, "broken/script.xml:1:", ""},
        ProgramCase{"check a broken story as JSON", "check --format json broken", 1,
                    "[\n{\"file\":\"broken/script.xml\",\"line\":1,\"column\":23,\"severity\":\"error\",\"message\":\"the scene has no <SOURCE>",
                    ""},
        ProgramCase{"check in an unknown format", "check --format yaml story", 2, "", "--format needs text or json"},
        ProgramCase{"paths of a sound story", "check --paths story", 0,
                    "1:a: 0 choices\n  1:a\n  states: gold=3\n  quillmarden --warp 1:a --state gold=3 story\n", ""},
        ProgramCase{"paths outside check", "--paths story", 2, "", "unknown option --paths"},
        ProgramCase{"check without a story", "check empty", 2, "empty/script.xml: error: Loading script.xml failed", ""},
        ProgramCase{"map", "map story -o story.svg", 0, "", ""},
        ProgramCase{"warp to an unknown chapter", "--warp 9:a story", 2, "", "no chapter \"9\""},
        ProgramCase{"warp to an unknown scene", "--warp 1:b story", 2, "", "no scene \"b\" in chapter \"1\""},
        ProgramCase{"warp with an unknown state", "--warp 1:a --state silver=1 story", 2, "", "no state \"silver\""},
        ProgramCase{"play a folder that is not there", "nowhere", 2, "", "cannot enter the story folder"}),
    [](const ::testing::TestParamInfo<ProgramCase>& case_info) { return authoring_test::case_name(case_info.param.name); });

TEST(ProgramMap, WritesTheMapFile)
{
    StoryFolder folder(sound_script);
    place_film(folder);
    // The output name is relative, so the map lands in the folder the program was started in,
    // beside the story and not inside it.
    const Outcome run = run_program(folder.root(), "map story -o map.svg");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = read_file(folder.root() / "map.svg");
    // Scenes are known in the SVG by their index in the story, counted from 0, and not by their
    // names.
    EXPECT_NE(svg.find("<title>scene0</title>"), std::string::npos) << svg;
}

// The map follows the states: b's branch is drawn, but gold never reaches 5, so b is grey.
TEST(ProgramMap, ScenesNoRunOfChoicesReachesAreGrey)
{
    // The scenes name the fixture's film directly, so this story needs no copy of it and
    // place_film is not called.
    const std::string source = "<SOURCE>" + film(320, 240) + "</SOURCE>";
    auto go = [](const char* name) { return std::string("<NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>") + name + "</NEXTSCENE>"; };
    // The save starts gold at 0 and no scene changes it, so the test gold > 5 fails and a goes on
    // to c through its DEFAULT. That leaves b, which is scene1, without a run that reaches it,
    // while c, scene2, is reached.
    StoryFolder folder("<GAME><CHAPTER no=\"1\"><SCENE name=\"a\"><TYPE>video</TYPE>" + source +
                           "<SUBTITLES/><NEXT><CASE><TEST op=\"&gt;\" val=\"5\">gold</TEST>" + go("b") + "</CASE><DEFAULT>" +
                           go("c") + "</DEFAULT></NEXT></SCENE><SCENE name=\"b\"><TYPE>video</TYPE>" + source +
                           "<SUBTITLES/><NEXT><DEFAULT>" + go("c") + "</DEFAULT></NEXT></SCENE><SCENE name=\"c\"><TYPE>finish</TYPE>" +
                           source + "<SUBTITLES/></SCENE></CHAPTER></GAME>",
                       "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                       "<STATE><NAME>gold</NAME><VALUE>0</VALUE></STATE></SAVE>");
    const Outcome run = run_program(folder.root(), "map story -o map.svg");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = read_file(folder.root() / "map.svg");
    // Cuts from a node's title to the end of its group, so that a colour found belongs to this
    // node and not to a later one. A title that is not there gives an empty text.
    auto node = [&](const std::string& id) {
        const auto at = svg.find("<title>" + id + "</title>");
        return at == std::string::npos ? std::string() : svg.substr(at, svg.find("</g>", at) - at);
    };
    EXPECT_NE(node("scene1").find("fill=\"#e6e6e6\""), std::string::npos) << svg;
    EXPECT_EQ(node("scene2").find("fill=\"#e6e6e6\""), std::string::npos) << svg;
    // Graphviz writes the arrow of an edge's title with character references, so -> has to be
    // looked for as &#45;&gt;.
    EXPECT_NE(svg.find("<title>scene0&#45;&gt;scene1</title>"), std::string::npos) << svg;
}

// FFmpeg is opened when a film or sound is first needed, not by the program's link.
TEST(ProgramFfmpeg, IsNotLoadedByTheProgramsLink)
{
    StoryFolder folder(sound_script);
    place_film(folder);
    // With LD_DEBUG=files the dynamic loader of glibc reports on stderr each library it loads,
    // before main as well as later, and --help ends the program before any film is needed.
    const Outcome run = run_program(folder.root(), "--help", "LD_DEBUG=files");
    ASSERT_EQ(run.status, 0) << run.err;
    // Makes sure that the listing works at all. If the loader had written nothing, the absence of
    // FFmpeg's libraries below would prove nothing.
    ASSERT_NE(run.err.find("libSDL2"), std::string::npos) << "LD_DEBUG lists no libraries:\n" << run.err;
    for (const auto library : {media::detail::FfmpegLibrary::avutil, media::detail::FfmpegLibrary::avcodec,
                               media::detail::FfmpegLibrary::avformat}) {
        EXPECT_EQ(run.err.find(media::detail::ffmpeg_soname(library)), std::string::npos) << run.err;
    }
}

// Without a usable FFmpeg the program still runs: the films are reported unplayable, and the
// reason is said once.
TEST(ProgramFfmpeg, WithoutItTheFilmsAreReportedNotACrash)
{
    StoryFolder folder(sound_script);
    place_film(folder);
    // An empty file where the loader looks first: it cannot be opened as a library.
    ScratchFolder libraries;
    // Named exactly as the loader will ask for it, since a file with another name would be passed
    // over. LD_LIBRARY_PATH is searched before the system's usual folders.
    libraries.write(media::detail::ffmpeg_soname(media::detail::FfmpegLibrary::avutil), "");
    const auto broken_libraries = libraries.path();
    const Outcome run = run_program(folder.root(), "check story", "LD_LIBRARY_PATH='" + broken_libraries.string() + "'");
    // Status 1 and not 2: the check ran to its end and counts the film as an error of the story.
    // The film itself was put in place, so only the library can be the reason.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("1 error"), std::string::npos) << run.out;
    // The report on stdout names the cause beside the film, and the line below expects it on
    // stderr as well.
    EXPECT_NE(run.out.find("(FFmpeg cannot be opened)"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("FFmpeg cannot be opened"), std::string::npos) << run.err;
}

} // namespace
