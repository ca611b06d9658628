// The play test: small stories whose endings and paths are known by hand, a film cut short that
// the check's probe passes, and a story that never ends, played in process and by the program.
#include "authoring/playtest.h"
#include "../authoring/story_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;
using namespace authoring_test;

namespace {

std::string go(const std::string& scene) { return "<DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>" + scene + "</NEXTSCENE></DEFAULT>"; }

std::string scene(const std::string& name, const std::string& type, const std::string& film, const std::string& body, const std::string& next)
{
    return "\n<SCENE name=\"" + name + "\"><TYPE>" + type + "</TYPE><SOURCE>films\\" + film + "</SOURCE>" + body +
           (next.empty() ? "" : "<NEXT>" + next + "</NEXT>") + "</SCENE>";
}

std::string game(const std::string& scenes) { return "<?xml version=\"1.0\"?>\n<GAME><CHAPTER no=\"1\">" + scenes + "\n</CHAPTER></GAME>\n"; }

// The opening film, a choice of three answers (one leads back to the choice once, by a state),
// an interactive scene whose one object ends it, and three endings.
const std::string branching = game(
    scene("opening", "video", "f.mp4", "<SUBTITLES/>", go("ask")) +
    scene("ask", "dialogue", "f.mp4",
          "<OPTIONS><OPTION text=\"Left\"><STATECHANGE value=\"1\" replace=\"1\">way</STATECHANGE></OPTION>"
          "<OPTION text=\"Right\"><STATECHANGE value=\"2\" replace=\"1\">way</STATECHANGE></OPTION>"
          "<OPTION text=\"Wait\"><STATECHANGE value=\"3\" replace=\"1\">way</STATECHANGE></OPTION></OPTIONS>",
          "<CASE><TEST op=\"==\" val=\"1\">way</TEST><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>wood</NEXTSCENE></CASE>"
          "<CASE><TEST op=\"==\" val=\"2\">way</TEST><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>river</NEXTSCENE></CASE>" +
              go("home")) +
    scene("wood", "interactive", "f.mp4",
          "<OBJECTS><OBJECT name=\"Gate\" caption=\"c\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" "
          "v_count=\"4\" finish_scene=\"1\"><VERTEX x=\"100\" y=\"100\"/><VERTEX x=\"300\" y=\"100\"/><VERTEX x=\"300\" y=\"300\"/>"
          "<VERTEX x=\"100\" y=\"300\"/></OBJECT></OBJECTS>",
          go("glade")) +
    scene("glade", "finish", "f.mp4", "<SUBTITLES/>", "") + scene("river", "finish", "f.mp4", "<SUBTITLES/>", "") +
    scene("home", "finish", "f.mp4", "<SUBTITLES/>", ""));

const std::string start = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>opening</SCENE>"
                          "<STATE><NAME>way</NAME><VALUE>0</VALUE></STATE></SAVE>";

// A story folder whose films are all one short film.
struct PlayStory {
    explicit PlayStory(const std::string& script, const std::string& newgame = start) : folder(script, newgame)
    {
        folder.Write("films/f.mp4", read_file(film(320, 240, 0.6)));
    }
    StoryFolder folder;
};

std::vector<authoring::PlaytestRun> play(const PlayStory& story, authoring::PlaytestOptions options = {})
{
    std::string problem;
    auto runs = authoring::Playtest(story.folder.story().string(), options, &problem);
    EXPECT_EQ(problem, "");
    return runs;
}

std::string joined(const std::vector<std::string>& path)
{
    std::string out;
    for (const std::string& step : path) {
        out += step + "\n";
    }
    return out;
}

// The path's steps without the points pressed at, which depend on the layout.
std::string choices(const std::vector<std::string>& path)
{
    std::string out;
    for (std::string step : path) {
        for (auto at = step.find(" at ("); at != std::string::npos; at = step.find(" at (")) {
            step.erase(at, step.find(')', at) + 1 - at);
        }
        out += step + "\n";
    }
    return out;
}

TEST(Playtest, AllFollowsThePathToEachEnding)
{
    PlayStory story(branching);
    authoring::PlaytestOptions options;
    options.all = true;
    const auto runs = play(story, options);
    std::map<std::string, std::string> paths;
    for (const auto& run : runs) {
        EXPECT_TRUE(run.failures.empty()) << run.aim << ": " << run.failures.front().message;
        EXPECT_EQ(run.ending, run.aim);
        paths[run.ending] = choices(run.path);
    }
    const std::map<std::string, std::string> known = {
        {"1:glade", "1:opening\n1:ask -> answer \"Left\"\n1:wood -> object [Gate]\n1:glade\n"},
        {"1:river", "1:opening\n1:ask -> answer \"Right\"\n1:river\n"},
        {"1:home", "1:opening\n1:ask -> answer \"Wait\"\n1:home\n"},
    };
    EXPECT_EQ(paths, known);
    // The text names each run's aim, its path and the count.
    const std::string text = authoring::FormatPlaytest(runs, "story/");
    for (const char* part : {"run 1 (to the ending 1:", "  1:ask -> answer \"Right\" at (", "  ending: 1:home\n", "3 runs, 0 failed\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

// Random runs press inside an answer's outline or an object's polygon: each reaches an ending
// and the same seed takes the same path again.
TEST(Playtest, SeededRunsRepeatTheirPaths)
{
    PlayStory story(branching);
    authoring::PlaytestOptions options;
    options.runs = 6;
    options.seed = 11;
    const auto first = play(story, options);
    const auto again = play(story, options);
    ASSERT_EQ(first.size(), 6u);
    ASSERT_EQ(again.size(), 6u);
    std::vector<std::string> endings;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].seed, 11u + i);
        EXPECT_TRUE(first[i].failures.empty()) << first[i].failures.front().message;
        EXPECT_NE(first[i].ending, "");
        EXPECT_EQ(joined(first[i].path), joined(again[i].path)) << "seed " << first[i].seed;
        EXPECT_EQ(first[i].ending, again[i].ending);
        endings.push_back(first[i].ending);
    }
    // Six seeds over three answers: not all the same way (fixed seeds, so this never flickers).
    std::sort(endings.begin(), endings.end());
    EXPECT_GT(std::unique(endings.begin(), endings.end()) - endings.begin(), 1) << joined(endings);
}

// A film whose header comes first, cut to half its bytes: the check's first-frame probe passes
// it, the play test finds it stops part-way and says so at its SOURCE's line and column.
TEST(Playtest, FilmCutShortFailsAtItsSource)
{
    const std::string script = game(scene("opening", "video", "cut.mp4", "<SUBTITLES/>", go("end")) +
                                    scene("end", "finish", "f.mp4", "<SUBTITLES/>", ""));
    PlayStory story(script);
    const std::string whole = read_file(make_media("playtest-4s-faststart.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                                                                                "-f lavfi -i sine=duration=4 -c:v libx264 -preset ultrafast "
                                                                                "-pix_fmt yuv420p -c:a aac -shortest -movflags +faststart"));
    ASSERT_LT(whole.find("moov"), whole.find("mdat"));
    story.folder.Write("films/cut.mp4", whole.substr(0, whole.size() / 2));
    const auto checked = authoring::CheckStory(story.folder.story());
    EXPECT_EQ(checked.errors, 0) << authoring::FormatReport(checked, "");

    const auto runs = play(story);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].failures.size(), 1u) << authoring::FormatPlaytest(runs, "");
    const auto& failure = runs[0].failures[0];
    const auto source = script.find("<SOURCE>films\\cut");
    EXPECT_EQ(failure.line, line_of(script, "<SOURCE>films\\cut"));
    EXPECT_EQ(failure.column, static_cast<int>(source - script.rfind('\n', source)));
    EXPECT_NE(failure.message.find("the film films\\cut.mp4 stops decoding part-way, at about "), std::string::npos) << failure.message;
    // Where it stopped: well inside the film, near the half of its data that is left.
    const double at = std::stod(failure.message.substr(failure.message.rfind("about ") + 6));
    EXPECT_GT(at, 0.5);
    EXPECT_LT(at, 3.5);
    EXPECT_EQ(runs[0].ending, "1:end");
}

// What the engine logs on the way comes at what caused it: a sound that cannot play at the
// object pressed, a scene whose film is no film at that scene's SOURCE; the other runs pass.
TEST(Playtest, EngineFailuresComeAtWhatCausedThem)
{
    std::string script = branching;
    const std::string gate_sound = "name=\"Gate\" caption=\"c\" sound_source=\"!sound_path!\"";
    script.replace(script.find(gate_sound), gate_sound.size(), "name=\"Gate\" caption=\"c\" sound_source=\"sounds\\none.wav\"");
    const std::string river = "<SCENE name=\"river\"><TYPE>finish</TYPE><SOURCE>films\\f.mp4";
    script.replace(script.find(river), river.size(), "<SCENE name=\"river\"><TYPE>finish</TYPE><SOURCE>films\\words.mp4");
    PlayStory story(script);
    story.folder.Write("films/words.mp4", "not a film\n");
    authoring::PlaytestOptions options;
    options.all = true;
    const auto runs = play(story, options);
    std::map<std::string, std::set<std::pair<int, int>>> places;
    for (const auto& run : runs) {
        for (const auto& failure : run.failures) {
            EXPECT_EQ(failure.message.rfind("the engine logs: ", 0), 0u) << failure.message;
            places[run.aim].insert({failure.line, failure.column});
        }
    }
    const auto column = [&](const std::string& marker) {
        const auto at = script.find(marker);
        return static_cast<int>(at - script.rfind('\n', at));
    };
    const std::map<std::string, std::set<std::pair<int, int>>> known = {
        {"1:glade", {{line_of(script, "none.wav"), column("<OBJECT name=\"Gate\"")}}},
        {"1:river", {{line_of(script, "words.mp4"), column("<SOURCE>films\\words")}}},
    };
    EXPECT_EQ(places, known) << authoring::FormatPlaytest(runs, "");
    EXPECT_EQ(runs.size(), 3u);
}

// Video A leads to video B and B back to A: the run stops at the scene bound, at the scene it
// stopped in (the twelfth, b).
TEST(Playtest, StoryThatNeverEndsStopsAtTheBound)
{
    const std::string script = game(scene("a", "video", "f.mp4", "<SUBTITLES/>", go("b")) + scene("b", "video", "f.mp4", "<SUBTITLES/>", go("a")));
    PlayStory story(script, "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                                   "<STATE><NAME>way</NAME><VALUE>0</VALUE></STATE></SAVE>");
    authoring::PlaytestOptions options;
    options.scene_limit = 12;
    const auto runs = play(story, options);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ending, "");
    EXPECT_EQ(runs[0].path.size(), 12u);
    ASSERT_EQ(runs[0].failures.size(), 1u);
    EXPECT_EQ(runs[0].failures[0].message, "a loop that never ends within 12 scenes");
    EXPECT_EQ(runs[0].failures[0].line, line_of(script, "name=\"b\""));
}

// Just enough of JSON to read the play test's output back: values as text, by path.
class Json {
public:
    explicit Json(const std::string& text) : text_(text) {}
    bool Parse(std::map<std::string, std::string>* out)
    {
        at_ = 0;
        return Value("", out) && (Space(), at_ == text_.size());
    }

private:
    void Space()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool String(std::string* out)
    {
        if (text_[at_] != '"') return false;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            if (text_[at_] == '\\') {
                const char c = text_[++at_];
                if (c == 'u') {
                    *out += static_cast<char>(std::stoi(text_.substr(at_ + 1, 4), nullptr, 16));
                    at_ += 4;
                } else {
                    *out += c == 'n' ? '\n' : c;
                }
            } else {
                *out += text_[at_];
            }
        }
        return at_++ < text_.size();
    }
    bool Value(const std::string& path, std::map<std::string, std::string>* out)
    {
        Space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '[' || c == '{') {
            const char close = c == '[' ? ']' : '}';
            ++at_;
            Space();
            for (int i = 0; at_ < text_.size() && text_[at_] != close; ++i) {
                std::string key = std::to_string(i);
                if (c == '{') {
                    key.clear();
                    if (!String(&key)) return false;
                    Space();
                    if (text_[at_++] != ':') return false;
                }
                if (!Value(path + "/" + key, out)) return false;
                Space();
                if (text_[at_] == ',') ++at_, Space();
                else if (text_[at_] != close) return false;
            }
            (*out)[path + "/#"] = "";
            return at_++ < text_.size();
        }
        std::string value;
        if (c == '"') {
            if (!String(&value)) return false;
        } else {
            while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' || text_[at_] == '-')) {
                value += text_[at_++];
            }
            if (value.empty()) return false;
        }
        (*out)[path] = value;
        return true;
    }
    std::string text_;
    std::size_t at_ = 0;
};

// The real program on a story with the cut film and the three endings: the JSON holds what
// the text says, nothing is logged and savegame.xml stays byte for byte.
TEST(PlaytestProgram, JsonAndTextSayTheSameAndNothingIsWritten)
{
    std::string script = branching;
    const std::string opening = "<SOURCE>films\\f.mp4</SOURCE><SUBTITLES/>";
    script.replace(script.find(opening), opening.size(), "<SOURCE>films\\cut.mp4</SOURCE><SUBTITLES/>");
    PlayStory story(script);
    const std::string whole = read_file(make_media("playtest-4s-faststart.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                                                                                "-f lavfi -i sine=duration=4 -c:v libx264 -preset ultrafast "
                                                                                "-pix_fmt yuv420p -c:a aac -shortest -movflags +faststart"));
    story.folder.Write("films/cut.mp4", whole.substr(0, whole.size() / 2));
    const std::string saved = read_file(story.folder.story() / "savegame.xml");
    ScratchFolder capture;
    std::map<std::string, std::string> outputs;
    for (const char* format : {"text", "json"}) {
        const auto out = capture.path() / format;
        const std::string command = "cd '" + story.folder.root().string() + "' && LSAN_OPTIONS=print_suppressions=0 '" QM_PROGRAM
                                    "' playtest --all --format " + format + " story >'" + out.string() + "' 2>&1";
        const int raw = std::system(command.c_str());
        outputs[format] = read_file(out);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << outputs[format];
    }
    EXPECT_EQ(read_file(story.folder.story() / "savegame.xml"), saved);
    for (const auto& place : {story.folder.root(), story.folder.story()}) {
        EXPECT_FALSE(std::filesystem::exists(place / "log.txt")) << place;
    }

    std::map<std::string, std::string> json;
    ASSERT_TRUE(Json(outputs["json"]).Parse(&json)) << outputs["json"];
    const std::string& text = outputs["text"];
    int runs = 0;
    for (; json.count("/" + std::to_string(runs) + "/run") != 0; ++runs) {
        const std::string run = "/" + std::to_string(runs);
        EXPECT_NE(text.find("run " + json[run + "/run"] + " (to the ending " + json[run + "/aim"] + "): FAILED"), std::string::npos)
            << run << "\n" << text;
        EXPECT_EQ(json[run + "/ending"], json[run + "/aim"]);
        EXPECT_NE(text.find("  ending: " + json[run + "/ending"] + "\n"), std::string::npos);
        for (int s = 0; json.count(run + "/path/" + std::to_string(s)) != 0; ++s) {
            EXPECT_NE(text.find("  " + json[run + "/path/" + std::to_string(s)] + "\n"), std::string::npos);
        }
        const std::string failure = run + "/failures/0";
        EXPECT_EQ(json[failure + "/file"], "story/script.xml");
        EXPECT_EQ(json[failure + "/line"], std::to_string(line_of(script, "cut.mp4")));
        EXPECT_NE(text.find("story/script.xml:" + json[failure + "/line"] + ":" + json[failure + "/column"] + ": error: " + json[failure + "/message"] + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(json.count(run + "/failures/1"), 0u);
    }
    EXPECT_EQ(runs, 3);
    EXPECT_NE(text.find("3 runs, 3 failed\n"), std::string::npos) << text;
}

} // namespace
