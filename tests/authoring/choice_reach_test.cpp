// What the choices can reach: stories whose reachable endings, shortest runs and dead branches
// are known by hand, checked against the analysis, the check's report and the real program.
#include "authoring/choice_reach.h"
#include "authoring/story_check.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;
using namespace authoring_test;
using authoring::EndingPath;

namespace {

// Only angle brackets are replaced, so ">=" becomes "&gt;=" while an ampersand or a quote would
// pass through as it is. The operators used here need no more than that, and a raw "<" inside an
// attribute value would make the script ill-formed XML.
std::string escaped(std::string op)
{
    std::string out;
    for (char c : op) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// Keeps val as the last attribute, directly before the state name: a warning marker such as
// val="1">key depends on that exact text to find its line.
std::string test(const std::string& state, const std::string& op, int value)
{
    return "<TEST op=\"" + escaped(op) + "\" val=\"" + std::to_string(value) + "\">" + state + "</TEST>";
}
// Without the replace attribute the value is added to the state: gold 3 with add("gold", -1) ends
// at 2, which is what the "Spend" answer expects.
std::string add(const std::string& state, int value)
{
    return "<STATECHANGE value=\"" + std::to_string(value) + "\">" + state + "</STATECHANGE>";
}
// The replace attribute makes the value overwrite the state, so the "Give" answer leaves gold at 0
// whatever it was before.
std::string set(const std::string& state, int value)
{
    return "<STATECHANGE value=\"" + std::to_string(value) + "\" replace=\"1\">" + state + "</STATECHANGE>";
}

// The chapter is fixed at 1 because game() puts all scenes into a single chapter with that number.
std::string go(const std::string& scene) { return "<NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>" + scene + "</NEXTSCENE>"; }
// The leading newline puts each CASE on a line of its own. Warnings are matched by line number, so
// branches sharing a line could not be told apart. Several tests may be joined in one string, as
// the "dawn" case does.
std::string when(const std::string& tests, const std::string& scene) { return "\n<CASE>" + tests + go(scene) + "</CASE>"; }
std::string otherwise(const std::string& scene) { return "\n<DEFAULT>" + go(scene) + "</DEFAULT>"; }

// An empty next leaves out the NEXT element altogether, which is how ending() builds a scene that
// leads nowhere. The scenes share one film path, so a test has to provide just one file.
std::string scene(const std::string& name, const std::string& type, const std::string& body, const std::string& next)
{
    return "\n<SCENE name=\"" + name + "\"><TYPE>" + type + "</TYPE><SOURCE>films\\f.mp4</SOURCE>" + body +
           (next.empty() ? "" : "<NEXT>" + next + "\n</NEXT>") + "</SCENE>";
}
std::string video(const std::string& name, const std::string& next) { return scene(name, "video", "<SUBTITLES/>", next); }
std::string ending(const std::string& name) { return scene(name, "finish", "<SUBTITLES/>", ""); }
std::string dialogue(const std::string& name, const std::string& options, const std::string& next)
{
    return scene(name, "dialogue", "<OPTIONS>" + options + "\n</OPTIONS>", next);
}
// The inside text holds the answer's tests, its state changes or nothing. An empty one gives an
// answer that shows unconditionally and changes no state.
std::string option(const std::string& text, const std::string& inside) { return "\n<OPTION text=\"" + text + "\">" + inside + "</OPTION>"; }
std::string interactive(const std::string& name, const std::string& objects, const std::string& next)
{
    return scene(name, "interactive", "<OBJECTS>" + objects + "\n</OBJECTS>", next);
}
// Tests go before the vertices and state changes after them. The v_count of 3 has to agree with
// the three VERTEX elements written below. With finish false the object can be clicked without
// leaving the scene, which is what makes the coin loops possible.
std::string object(const std::string& name, bool finish, const std::string& tests, const std::string& changes)
{
    return "\n<OBJECT name=\"" + name + "\" caption=\"c\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" v_count=\"3\" finish_scene=\"" +
           (finish ? "1" : "0") + "\">" + tests + "<VERTEX x=\"1\" y=\"1\"/><VERTEX x=\"90\" y=\"1\"/><VERTEX x=\"40\" y=\"80\"/>" + changes +
           "</OBJECT>";
}

std::string game(const std::string& scenes) { return "<?xml version=\"1.0\"?>\n<GAME><CHAPTER no=\"1\">" + scenes + "\n</CHAPTER></GAME>\n"; }

// Writes the starting scene and the starting value of each state. The analysis begins from these
// numbers, so the expected paths and final states in cases() follow from them.
std::string newgame(const std::string& first, const std::vector<std::pair<std::string, int>>& states)
{
    std::string out = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>" + first + "</SCENE>";
    for (const auto& [name, value] : states) {
        out += "<STATE><NAME>" + name + "</NAME><VALUE>" + std::to_string(value) + "</VALUE></STATE>";
    }
    return out + "</SAVE>";
}

// One finishing scene and what the analysis should say of it. A choices value of zero or more
// means reached, with zero for an ending that videos lead to by themselves; path and states are
// compared only then, so the other entries leave them empty.
struct Expected {
    const char* ending;
    int choices; // -1: unreachable; -2: not found, may be reachable
    std::vector<std::string> path; // the lines of the run, "1:a: answer \"x\"" ...
    std::map<std::string, std::int32_t> states;
};

// The line is that of the marker's first occurrence in the script, so the marker must not appear
// earlier. That is why name="lose" is used and not the bare word, which already stands in a
// NEXTSCENE above the scene.
struct Warning {
    std::string marker; // the reported line holds this text
    std::string message; // part of the message
};

// A story, its starting states and the full expected result. The limit comes last with a default
// so that only stories needing a smaller one name it; the value 100000 also decides whether the
// results are compared with those of the check itself.
struct ReachCase {
    const char* name;
    std::string script;
    std::string newgame;
    bool exact;
    std::vector<Expected> endings; // every finishing scene, in document order
    std::vector<Warning> warnings; // all that the analysis reports
    std::size_t limit = 100000;
};

// Each result can be worked out by hand. In the coin loop gold starts at 3 and "rich" needs 5, so
// two coins and the door make 3 choices, while "far" needs 1000000 and stays unknown under a limit
// of 1000. In the last story one coin gives gold 5, too little for the exit that needs 6; two give
// 7, so the run is coin, coin, door, exit: 4 choices. New cases belong at the end, since the
// program test below picks one by its index.
std::vector<ReachCase> cases()
{
    return {
        {"a DEFAULT never taken",
         game(video("a", when(test("gold", ">=", 3), "win") + otherwise("lose")) + ending("win") + ending("lose")),
         newgame("a", {{"gold", 3}}), true,
         {{"win", 0, {"1:a", "1:win"}, {{"gold", 3}}}, {"lose", -1, {}, {}}},
         {{"<DEFAULT>", "this DEFAULT is never taken"}, {"name=\"lose\"", "the ending \"lose\" of chapter \"1\" can never be reached"}}},
        {"a CASE that can never hold",
         game(dialogue("a", option("Spend", add("gold", -1)) + option("Save", ""),
                       when(test("gold", ">", 10), "rich") + when(test("gold", "==", 2), "spent") + otherwise("kept")) +
              ending("rich") + ending("spent") + ending("kept")),
         newgame("a", {{"gold", 3}}), true,
         {{"rich", -1, {}, {}}, {"spent", 1, {"1:a: answer \"Spend\"", "1:spent"}, {{"gold", 2}}}, {"kept", 1, {"1:a: answer \"Save\"", "1:kept"}, {{"gold", 3}}}},
         {{"val=\"10\"", "this CASE never holds: no run of choices ends the scene with gold > 10"},
          {"name=\"rich\"", "the ending \"rich\""}}},
        {"a CASE behind one that always holds first",
         game(video("a", when(test("gold", ">=", 1), "x") + when(test("gold", ">=", 2), "y") + otherwise("z")) + ending("x") + ending("y") +
              ending("z")),
         newgame("a", {{"gold", 3}}), true,
         {{"x", 0, {"1:a", "1:x"}, {{"gold", 3}}}, {"y", -1, {}, {}}, {"z", -1, {}, {}}},
         {{"val=\"2\"", "this CASE is never taken: whenever gold >= 2 holds, a CASE above holds too"},
          {"<DEFAULT>", "this DEFAULT is never taken"},
          {"name=\"y\"", "can never be reached"},
          {"name=\"z\"", "can never be reached"}}},
        {"objects: one present, one never, the fewest clicks",
         game(interactive("a",
                          object("lantern", false, "", set("lantern", 1)) + object("ghost", true, test("gold", "<", 0), "") +
                              object("path", true, "", ""),
                          when(test("lantern", "==", 1) + test("gold", ">=", 2), "dawn") + otherwise("lost")) +
              ending("dawn") + ending("lost")),
         newgame("a", {{"gold", 3}, {"lantern", 0}}), true,
         {{"dawn", 2, {"1:a: object [lantern], object [path]", "1:dawn"}, {{"gold", 3}, {"lantern", 1}}},
          {"lost", 1, {"1:a: object [path]", "1:lost"}, {{"gold", 3}, {"lantern", 0}}}},
         {{"name=\"ghost\"", "the object \"ghost\" is never present: its tests (gold < 0) never hold when the scene starts"}}},
        {"an interactive scene that nothing finishes",
         game(interactive("a", object("rock", false, "", set("gold", 4)) + object("door", true, test("gold", ">", 5), ""),
                          otherwise("end")) +
              ending("end")),
         newgame("a", {{"gold", 3}}), true, {{"end", -1, {}, {}}},
         {{"name=\"door\"", "the object \"door\" is never present: its tests (gold > 5) never hold when the scene starts"},
          {"name=\"a\"", "no object can finish this interactive scene, so the player cannot leave it, when it starts with gold=3"},
          {"name=\"end\"", "can never be reached"}}},
        {"a dialogue with no answer that can show",
         game(dialogue("a", option("Buy", test("gold", ">=", 10)), otherwise("end")) + ending("end")), newgame("a", {{"gold", 3}}), true,
         {{"end", -1, {}, {}}},
         {{"text=\"Buy\"", "the answer \"Buy\" never shows: its tests (gold >= 10) never hold when the scene starts"},
          {"name=\"a\"", "no answer of this dialogue shows, so it never ends, when it starts with gold=3"},
          {"name=\"end\"", "can never be reached"}}},
        {"a dialogue that shows nothing after one answer",
         game(dialogue("a", option("Rob", add("gold", 10)) + option("Give", set("gold", 0)), otherwise("b")) +
              dialogue("b", option("Spend", test("gold", ">=", 1)), otherwise("end")) + ending("end")),
         newgame("a", {{"gold", 3}}), true,
         {{"end", 2, {"1:a: answer \"Rob\"", "1:b: answer \"Spend\"", "1:end"}, {{"gold", 13}}}},
         {{"name=\"b\"", "no answer of this dialogue shows, so it never ends, when it starts with gold=0"}}},
        {"a loop that adds without end: approximate",
         game(interactive("a", object("coin", false, "", add("gold", 1)) + object("door", true, "", ""),
                          when(test("key", "==", 1), "treasure") + when(test("gold", ">=", 1000000), "far") +
                              when(test("gold", ">=", 5), "rich") + otherwise("poor")) +
              ending("treasure") + ending("far") + ending("rich") + ending("poor")),
         newgame("a", {{"gold", 3}, {"key", 0}}), false,
         {{"treasure", -1, {}, {}},
          {"far", -2, {}, {}},
          {"rich", 3, {"1:a: object [coin], object [coin], object [door]", "1:rich"}, {{"gold", 5}, {"key", 0}}},
          {"poor", 1, {"1:a: object [door]", "1:poor"}, {{"gold", 3}, {"key", 0}}}},
         {{"val=\"1\">key", "this CASE never holds: no run of choices ends the scene with key == 1 (as far as the analysis can tell"},
          {"name=\"treasure\"", "can never be reached"}},
         1000},
        {"a loop with a test the ranges cannot rule out",
         // gold grows from 3 by 2 and never equals 4, but as a range it may.
         game(interactive("a", object("coin", false, "", add("gold", 2)) + object("door", true, "", ""),
                          when(test("gold", "==", 4), "four") + otherwise("b")) +
              interactive("b", object("exit", true, test("gold", ">=", 6), ""), otherwise("end")) + ending("four") + ending("end")),
         newgame("a", {{"gold", 3}}), false,
         {{"four", -2, {}, {}}, {"end", 4, {"1:a: object [coin], object [coin], object [door]", "1:b: object [exit]", "1:end"}, {{"gold", 7}}}},
         {{"name=\"b\"", "no object can finish this interactive scene, so the player cannot leave it, when it starts with gold=3 (as far"}},
         500},
    };
}

// Counts the newlines before the first occurrence and adds one, so text on the first line gives 1.
// A missing marker gives -1, which the caller's check for a line above 0 turns into a failure.
int line_of(const std::string& text, const std::string& marker)
{
    const auto at = text.find(marker);
    if (at == std::string::npos) return -1;
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// Writes a run in the same form as Expected::path, one line for each step. A step without choices
// is just "1:a"; one with two clicks reads "1:a: object [lantern], object [path]". The step holds
// an index into story.scenes, so the ending must come from an analysis of this same story.
std::string path_lines(const EndingPath& ending, const authoring::StoryModel& story)
{
    std::string out;
    for (const auto& step : ending.steps) {
        const auto& scene = story.scenes[step.scene];
        out += std::string(scene.chapter.begin(), scene.chapter.end()) + ":" + std::string(scene.name.begin(), scene.name.end());
        for (std::size_t i = 0; i < step.chosen.size(); ++i) out += (i == 0 ? ": " : ", ") + step.chosen[i];
        out += "\n";
    }
    return out;
}

class Reach : public ::testing::TestWithParam<ReachCase> {};

// Runs the check once and the analysis once more on the story model the check returned, then
// compares both with the expectations worked out by hand. Endings are compared by position and
// warnings by line and text.
TEST_P(Reach, FindsTheEndingsAndTheDeadBranches)
{
    const ReachCase& c = GetParam();
    StoryFolder folder(c.script, c.newgame, false, false);
    // Films are not opened here, only found: a scene whose film is missing would be in error,
    // and the analysis rightly says nothing of the branches of a scene in error.
    std::filesystem::create_directories(folder.story() / "films");
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the check looks for it.
    std::ofstream(folder.story() / "films" / "f.mp4") << "not opened";
    authoring::CheckOptions options;
    options.probe_media = false;
    const authoring::CheckResult checked = authoring::CheckStory(folder.story(), options);
    ASSERT_TRUE(checked.readable);
    // Called directly so that the case's own limit applies; CheckStory is given none in its
    // options here.
    const auto analysis = authoring::AnalyseChoices(checked.story, c.limit);
    EXPECT_EQ(analysis.exact, c.exact);
    // The check keeps what it found, for `check --paths` to list without following it again.
    ASSERT_NE(checked.reach, nullptr);
    // The two results can agree, down to the number explored, only when both ran under the same
    // limit. This number repeats the default of ReachCase::limit: if one changes without the
    // other, the comparison is skipped without any failure.
    if (c.limit == 100000) {
        EXPECT_EQ(checked.reach->explored, analysis.explored);
        EXPECT_EQ(checked.reach->exact, analysis.exact);
        EXPECT_EQ(checked.reach->endings.size(), analysis.endings.size());
        EXPECT_EQ(checked.reach->warnings.size(), analysis.warnings.size());
    }

    // This must stop the test on a mismatch, because the loop below indexes both lists with the
    // same counter.
    ASSERT_EQ(analysis.endings.size(), c.endings.size());
    for (std::size_t i = 0; i < c.endings.size(); ++i) {
        const Expected& want = c.endings[i];
        const EndingPath& got = analysis.endings[i];
        const auto& scene = checked.story.scenes[got.scene];
        SCOPED_TRACE(want.ending);
        EXPECT_EQ(std::string(scene.name.begin(), scene.name.end()), want.ending);
        // Turns the special numbers into the analysis's own values: -1 is unreachable, -2 is
        // unknown, and any other number means reached.
        const auto reach = want.choices == -1 ? EndingPath::Reach::unreachable : want.choices == -2 ? EndingPath::Reach::unknown : EndingPath::Reach::reached;
        EXPECT_EQ(got.reach, reach);
        if (reach == EndingPath::Reach::reached) {
            EXPECT_EQ(got.choices, want.choices);
            // Each expected line gets a closing newline, as path_lines() writes it, so that the
            // whole run compares as one string and a failure shows both runs in full.
            std::string lines;
            for (const auto& line : want.path) lines += line + "\n";
            EXPECT_EQ(path_lines(got, checked.story), lines);
            EXPECT_EQ(got.states, want.states);
        }
    }

    // The analysis reports exactly the expected warnings, and the check carries them.
    std::string all;
    for (const auto& w : analysis.warnings) all += std::to_string(w.line) + ": " + w.message + "\n";
    // Together with the search below this rules out extra warnings: equal counts, and a match for
    // each expected one, leave no room for another as long as no two expectations match the same
    // warning. It does not stop the test, so the loop can still name the one that is missing.
    EXPECT_EQ(analysis.warnings.size(), c.warnings.size()) << all;
    for (const Warning& want : c.warnings) {
        const int line = line_of(c.script, want.marker);
        ASSERT_GT(line, 0) << want.marker;
        // The message is matched as a part, so a case may give just the words that matter, but
        // line and severity must agree exactly.
        const bool found = std::any_of(analysis.warnings.begin(), analysis.warnings.end(), [&](const authoring::Diagnostic& d) {
            return d.line == line && d.severity == authoring::Severity::warning && d.message.find(want.message) != std::string::npos;
        });
        EXPECT_TRUE(found) << "line " << line << ": " << want.message << "\nreported:\n" << all;
        if (c.limit == 100000) {
            // The check's list may hold other diagnostics too, so here only presence is tested and
            // not the count.
            const bool in_check = std::any_of(checked.diagnostics.begin(), checked.diagnostics.end(), [&](const authoring::Diagnostic& d) {
                return d.line == line && d.message.find(want.message) != std::string::npos;
            });
            EXPECT_TRUE(in_check) << want.message;
        }
    }
    // Never "never" for what can happen: with approximate values the exact wording is absent
    // only where the analysis said so.
    for (const auto& w : analysis.warnings) {
        // Works in both directions: in an exact story no warning may carry the phrase, and in an
        // approximate one each warning must.
        EXPECT_EQ(w.message.find("as far as the analysis can tell") != std::string::npos, !c.exact) << w.message;
    }
}

// GoogleTest wants unique parameter names without spaces or punctuation, while the cases are named
// in free text such as "a DEFAULT never taken", so the names pass through case_name().
INSTANTIATE_TEST_SUITE_P(Stories, Reach, ::testing::ValuesIn(cases()), [](const auto& param) { return authoring_test::case_name(param.param.name); });

// The real program: `check --paths` on a story with two reachable endings and one that is not.
TEST(ReachProgram, CheckPathsListsEachEnding)
{
    // Index 1 is the story with the "Spend" and "Save" answers, and the texts expected below
    // belong to it alone. The case is copied because the vector is gone after this statement.
    const ReachCase c = cases()[1];
    StoryFolder folder(c.script, c.newgame, true, true);
    ScratchFolder capture;
    const auto out = capture.path() / "out";
    // Running from the parent folder with the relative name "story" is what makes the report lines
    // begin with "story/script.xml:" and the suggested commands end in "story". Error output is
    // captured along with the rest, so the leak checker is told not to print its suppressions into
    // it. The single quotes keep paths with spaces whole.
    const std::string command = "cd '" + folder.root().string() + "' && LSAN_OPTIONS=print_suppressions=0 '" QM_PROGRAM
                                "' check --paths story >'" + out.string() + "' 2>&1";
    // The result is a wait status and not yet an exit code, so it has to be unpacked with the
    // macros below.
    const int raw = std::system(command.c_str());
    const std::string text = read_file(out);
    // The film is missing, so the check has an error to report besides the paths.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << text;
    // Each ending's block is one string, so its lines must follow one another without a gap,
    // though the order of the blocks is not tested. The states follow from the start value:
    // "Spend" takes 3 to 2 and "Save" leaves 3, and the same numbers must return in the --state
    // argument of the suggested command.
    for (const char* part : {"story/script.xml:", "warning: this CASE never holds", "1:rich: unreachable\n",
                             "1:spent: 1 choice\n  1:a: answer \"Spend\"\n  1:spent\n  states: gold=2\n"
                             "  quillmarden --warp 1:spent --state gold=2 story\n",
                             "1:kept: 1 choice\n  1:a: answer \"Save\"\n  1:kept\n  states: gold=3\n"
                             "  quillmarden --warp 1:kept --state gold=3 story\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
    }
}

} // namespace
