#include "authoring/story_check.h"

#include "authoring/choice_reach.h"
#include "authoring/story_words.h"
#include "authoring/working_folder.h"

#include "diagnostics/log.h"
#include "diagnostics/shown_text.h"
#include "menu/menu_pictures.h"
#include "platform/files/paths.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/image.h"
#include "platform/gfx/path.h"
#include "platform/gfx/text.h"
#include "platform/media/media_probe.h"
#include "platform/xml/markup.h"
#include "scenes/film_steps.h"
#include "scenes/interactive.h"
#include "scenes/scene_readers.h"
#include "story/navigation.h"
#include "story/save_file.h"
#include "story/state_holder.h"
#include "story/state_tests.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <unordered_map>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

namespace authoring {
namespace {

namespace fs = std::filesystem;

constexpr const char* script_file = "script.xml";
constexpr const char* newgame_file = "newgame.xml";
constexpr const char* music_file = "..\\Audio\\background.mp3";
constexpr std::int64_t media_second = 10000000;

std::string narrow(const std::wstring& text) { return files::to_utf8(text); }

std::wstring trimmed(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t\r\n");
    return first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// A name with the spaces at its ends made visible: "dock␠".
std::string with_spaces_shown(const std::wstring& name)
{
    std::string out = files::to_utf8(name);
    const std::string mark = "\xE2\x90\xA0"; // U+2420 SYMBOL FOR SPACE
    std::size_t lead = 0;
    while (lead < out.size() && out[lead] == ' ') {
        ++lead;
    }
    std::size_t tail = 0;
    while (tail < out.size() - lead && out[out.size() - 1 - tail] == ' ') {
        ++tail;
    }
    std::string shown;
    for (std::size_t i = 0; i < lead; ++i) {
        shown += mark;
    }
    shown += out.substr(lead, out.size() - lead - tail);
    for (std::size_t i = 0; i < tail; ++i) {
        shown += mark;
    }
    return shown;
}

// When `name` and one of `known` differ only in white space at their ends, why: which of the two
// has it, to be removed.
std::string space_problem(const std::wstring& name, const std::vector<std::pair<std::wstring, int>>& known, const char* what)
{
    for (const auto& [other, line] : known) {
        if (other != name && !trimmed(name).empty() && trimmed(other) == trimmed(name)) {
            if (trimmed(name) != name && trimmed(other) == other) {
                return std::string(": the name written here has white space around it (\"") + with_spaces_shown(name) +
                       "\"), which " + what + " \"" + files::to_utf8(other) + "\" does not have; remove it";
            }
            return std::string(": ") + what + " at line " + std::to_string(line) + " is named \"" + with_spaces_shown(other) +
                   "\", with white space around it; remove it there";
        }
    }
    return {};
}


// What the engine's reporters would have written while a reader ran.
class Collector : public ReportCapture {
public:
    struct Report {
        std::string text; // the step or message as the engine names it
        std::string note; // a step's explanation, when it has one
        bool terminal = false;
        int line = 0;
        int column = 0;
    };

    Collector() : previous_(set_report_capture(this)) {}
    ~Collector() override { set_report_capture(previous_); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // The document whose cursor places the reports.
    void Follow(const CMarkup* document) { document_ = document; }

    void StepFailed(const char* text, const char* note, bool terminal) override
    {
        Add(text, note != nullptr ? note : "", terminal);
    }
    void TerminalFailure(const char* text) override { Add(text, "", true); }
    void Event(const char* text) override { Add(text, "", false); }

    std::vector<Report> Take() { return std::exchange(reports_, {}); }

private:
    void Add(std::string text, std::string note, bool terminal)
    {
        // The engine's texts are 8-bit; the reports print UTF-8 and escape control characters.
        Report report{Latin1AsUtf8(text), Latin1AsUtf8(note), terminal, 0, 0};
        if (document_ != nullptr) {
            document_->ElemPosition(report.line, report.column);
        }
        reports_.push_back(std::move(report));
    }

    ReportCapture* previous_;
    const CMarkup* document_ = nullptr;
    std::vector<Report> reports_;
};

// An engine report in the author's words: a plain sentence, and the engine's own words for the
// note unless they are only the name of a call.
struct PlainWords {
    std::string message;
    std::string engine; // empty: no note
    bool at_cursor = false; // the reader's cursor stands on the element at fault
};

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

PlainWords plain_words(const Collector::Report& report)
{
    struct Known {
        const char* engine;
        const char* message;
        bool keep_words;
        bool at_cursor;
    };
    static const Known known[] = {
        {"script->FindElem(L\"TYPE\")", "the scene has no <TYPE>, so the engine cannot tell what kind of scene it is", true, false},
        {"CMarkup.FindElem(L\"SOURCE\")", "the scene has no <SOURCE> after its <TYPE>, so it has no film to play", false, false},
        {"script->FindElem(L\"NEXT\")",
         "the scene has no <NEXT> after its <TYPE>, so the story cannot go on when it ends (only a finish scene needs none)", true, false},
        {"SUBTITLES tag not found", "the video scene has no <SUBTITLES> after its <SOURCE> (write <SUBTITLES/> for none)", true, false},
        {"Options tag not found", "the dialogue scene has no <OPTIONS> after its <SOURCE>", true, false},
        {"No option to choose", "<OPTIONS> holds no <OPTION>, so the player has nothing to choose", true, true},
        {"OBJECTS tag not found", "the interactive scene has no <OBJECTS> after its <SOURCE>", true, false},
        {"No OBJECT tag found", "<OBJECTS> holds no <OBJECT>, so the scene has nothing to click", true, true},
        {navigation::chapter_not_found, "the branch has no <NEXTCHAPTER>, so the engine cannot tell where it leads", true, false},
        {navigation::scene_not_found, "the branch has no <NEXTSCENE> after its <NEXTCHAPTER>, so the engine cannot tell where it leads", true, false},
        {"Subtitle time is not a number", "a subtitle time is not a whole number", true, false},
        {"Unknown operator", "a test's op is not a comparison the engine knows", true, false},
        {"Verticle count", "an object's v_count is below 3", true, true},
        {"There is not responding count", "an object has fewer VERTEX elements than its v_count", true, true},
    };
    for (const Known& entry : known) {
        if (starts_with(report.text, entry.engine)) {
            const std::string words = report.note.empty() ? report.text : report.note;
            return PlainWords{entry.message, entry.keep_words ? words : std::string(), entry.at_cursor};
        }
    }
    return PlainWords{report.note.empty() ? report.text : report.text + ": " + report.note, {}, true};
}

struct Place {
    int line = 0;
    int column = 0;
};

Place place_of(const CMarkup& document)
{
    Place place;
    document.ElemPosition(place.line, place.column);
    return place;
}

// A file the story names, and where it is named.
struct MediaUse {
    std::string path; // as written, Windows style
    bool film = false;
    std::string file = script_file;
    Place place;
    std::size_t scene = 0; // index in the model, for films
};

class Checker {
public:
    explicit Checker(const CheckOptions& options) : options_(options) {}

    CheckResult Run();

private:
    void Report(const std::string& file, Place place, Severity severity, std::string message, long scene = -1,
                const std::string& engine_words = {})
    {
        result_.diagnostics.push_back(Diagnostic{file, place.line, place.column, severity, message,
                                                 engine_words.empty() ? std::string() : "the engine logs: " + engine_words,
                                                 scene});
        if (scene >= 0 && severity == Severity::error) {
            result_.story.scenes[static_cast<std::size_t>(scene)].errors.push_back(std::move(message));
        }
    }
    // Warns about the characters of a text the overlay draws that no installed font can show:
    // they would be drawn as boxes.
    void CheckShown(Place place, const std::wstring& text, int style, long scene)
    {
        const std::vector<std::size_t> missing = text_family_.MissingCharacters(text, style);
        if (missing.empty()) {
            return;
        }
        std::vector<wchar_t> distinct;
        for (std::size_t at : missing) {
            if (std::find(distinct.begin(), distinct.end(), text[at]) == distinct.end()) {
                distinct.push_back(text[at]);
            }
        }
        std::string names;
        for (std::size_t i = 0; i < distinct.size() && i < 4; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(distinct[i]));
            names += (i == 0 ? "" : ", ") + std::string(code);
        }
        names += distinct.size() > 4 ? " and " + std::to_string(distinct.size() - 4) + " more" : "";
        Report(script_file, place, Severity::warning,
               "no installed font shows " + names + " in \"" + narrow(text) + "\"; it is drawn as a box", scene);
    }
    // Reports what the engine's readers logged. Terminal failures are placed at `fallback`
    // unless the reader's cursor stands on the element at fault; a failure already reported at
    // its own element (with the engine's words as its note) is not repeated.
    void ReportCollected(Collector& collector, Place fallback, long scene, Severity non_terminal = Severity::error)
    {
        for (const auto& report : collector.Take()) {
            const PlainWords plain = plain_words(report);
            const std::string words = report.note.empty() ? report.text : report.note;
            const std::string claimed = "the engine logs: " + words;
            const auto same = std::find_if(result_.diagnostics.begin(), result_.diagnostics.end(),
                                           [&](const Diagnostic& d) { return d.note == claimed; });
            if (same != result_.diagnostics.end()) {
                if (scene >= 0 && same->severity == Severity::error) {
                    result_.story.scenes[static_cast<std::size_t>(scene)].errors.push_back(same->message);
                }
                continue;
            }
            Place place = fallback;
            if ((!report.terminal || plain.at_cursor) && report.line > 0) {
                place = Place{report.line, report.column};
            }
            Report(script_file, place, report.terminal ? Severity::error : non_terminal, plain.message, scene, plain.engine);
        }
    }

    bool Load(CMarkup& document, const wchar_t* name, const char* failure);
    bool ReadNewGame();
    void IndexScript(CMarkup& script);
    void ReadScene(const CMarkup& at_scene, std::size_t index);
    void ReadNext(CMarkup& script, std::size_t index, Collector& collector);
    void ReadBranch(CMarkup& script, Branch& branch, std::size_t index, Collector& collector);
    TestGroupDecider RecordTests(std::size_t scene, std::vector<std::string>* conditions = nullptr);
    void NoteStateUse(const std::string& name, bool tested, Place place, std::size_t scene, const std::wstring& written);
    void NoteSpelling(const std::string& kept, const std::wstring& written, const std::string& file, Place place);
    std::string Shown(const std::string& kept) const { return StateText(result_.story, kept); }
    struct Spelling {
        std::wstring written;
        std::string file;
        Place place;
    };
    std::map<std::string, std::vector<Spelling>> spellings_; // by the name kept, each way written
    void Walk();
    std::string TargetProblem(const std::wstring& chapter, const std::wstring& scene, const char* chapter_tag,
                              const char* scene_tag) const;
    void CheckStates();
    void CheckLoops();
    void CheckSave();
    void CheckMedia();
    std::string FileMeant(const std::string& windows_path) const;
    void CheckFilm(const MediaUse& use, const media::ProbeReport& probe);
    void CheckPaths(const std::string& windows_path, const std::string& file, Place place);
    void CheckMenu();
    void CheckLinks();
    void CheckDocumentWords(const CMarkup& document, const std::string& file, StoryDocument kind);
    void PlaceWordErrors();

    CheckOptions options_;
    CheckResult result_;
    std::vector<std::size_t> script_word_errors_;    // among the diagnostics
    std::vector<std::pair<int, long>> starts_;       // lines where chapters (-1) and scenes begin
    std::map<std::wstring, int> chapter_lines_;      // where each chapter is first written
    std::map<std::wstring, int> chapter_columns_;
    std::vector<MediaUse> media_;
    // Per scene what is needed once its film's size and length are known.
    std::vector<std::vector<SUBTITLE_RECORD>> subtitles_;
    gfx::FontFamily text_family_{L"Times New Roman"};  // the overlay's
    std::vector<std::vector<OBJECT_RECORD>> objects_;
    std::vector<std::vector<OPTION_RECORD>> answers_;
    void CheckTextFits(std::size_t scene, int width, int height);
    struct StateUse {
        bool tested = false;
        bool changed = false;
        Place first_change;
    };
    std::map<std::string, StateUse> state_uses_;
    // The TEST group of each option and object, by scene and the element's place.
    std::map<std::tuple<std::size_t, int, int>, std::vector<TEST_RECORD>> choice_tests_;
    void AddChoice(std::size_t scene, Choice choice);
    Place newgame_chapter_, newgame_scene_;

    // The files are probed while the rest of the story is analysed: each distinct file once, by
    // workers that take the next one in turn; the reports keep the story's order.
    void StartProbes();
    void FinishProbes();
    void ProbeNext();
    std::vector<std::size_t> probe_of_; // for each use of media_, its file among distinct_
    std::vector<std::string> distinct_;
    std::vector<media::ProbeReport> probes_;
    std::atomic<std::size_t> next_probe_{0};
    // Last, so that they are joined before what they work on goes away.
    std::vector<std::jthread> probe_workers_;
};

// Loads a document as the engine does, and reports what is wrong with its text at its place;
// `failure` when the file could not be read at all.
bool Checker::Load(CMarkup& document, const wchar_t* name, const char* failure)
{
    const bool loaded = document.LoadFile(name, CMarkup::Detail::places);
    bool explained = false;
    for (const CMarkup::Problem& problem : document.Problems()) {
        Report(narrow(name), Place{problem.line, problem.column}, problem.fatal ? Severity::error : Severity::warning,
               problem.reason);
        explained = explained || problem.fatal;
    }
    if (!loaded && !explained) {
        Report(narrow(name), {}, Severity::error, failure);
    }
    return loaded;
}

// What the author is told when newgame.xml stops the engine's reader.
const char* new_game_problem(saves::Problem problem)
{
    switch (problem) {
    case saves::Problem::no_save: return "newgame.xml has no <SAVE> element, so a new game cannot start";
    case saves::Problem::no_chapter: return "<SAVE> has no <CHAPTER>, so a new game does not know where to start";
    case saves::Problem::no_scene:
        return "<SAVE> has no <SCENE> after its <CHAPTER>, so a new game does not know where to start";
    case saves::Problem::no_name: return "<STATE> has no <NAME>, so a new game cannot start";
    case saves::Problem::no_value: return "<STATE> has no <VALUE> after its <NAME>, so a new game cannot start";
    case saves::Problem::no_states: return "newgame.xml defines no <STATE>, so a new game cannot start";
    case saves::Problem::no_gamesaved:
    case saves::Problem::not_used:
    case saves::Problem::none: break;
    }
    return "";
}

bool Checker::ReadNewGame()
{
    CMarkup newgame;
    if (!Load(newgame, L"newgame.xml", "Loading newgame.xml failed. File is probably missing.")) {
        return false;
    }
    // New game's own reader, told where each piece stands.
    saves::SavedPoint start;
    Place name_place;
    std::wstring name_written;
    saves::PointListener listener;
    listener.chapter = [this](const CMarkup& at) { newgame_chapter_ = place_of(at); };
    listener.scene = [this](const CMarkup& at) { newgame_scene_ = place_of(at); };
    listener.name = [&name_place, &name_written](const CMarkup& at) {
        name_place = place_of(at);
        name_written = at.ElemText();
    };
    listener.state = [&](const std::string& name, std::int32_t value) {
        const bool spelt_before = spellings_.count(name) != 0;
        NoteSpelling(name, name_written, newgame_file, name_place);
        const auto [held, fresh] = result_.story.states.emplace(name, value);
        // Written otherwise, the two are reported as one state already.
        if (!fresh && spelt_before && spellings_[name].size() == 1) {
            Report(newgame_file, name_place, Severity::warning,
                   "the state \"" + Shown(held->first) + "\" is defined twice; the engine keeps the first value, " +
                       std::to_string(held->second));
        }
    };
    saves::Problem problem = saves::EnterSave(newgame);
    if (problem == saves::Problem::none) {
        problem = saves::ReadSavedPoint(newgame, false, start, listener);
    }
    result_.story.start_chapter = start.chapter;
    result_.story.start_scene = start.scene;
    if (problem != saves::Problem::none) {
        Report(newgame_file, place_of(newgame), Severity::error, new_game_problem(problem), -1, saves::ProblemText(problem));
        return false;
    }
    return true;
}

void Checker::IndexScript(CMarkup& script)
{
    std::set<std::wstring> chapters_seen;
    while (script.FindElem(L"CHAPTER")) {
        const std::wstring chapter = script.ElemAttrib(L"no");
        const Place chapter_place = place_of(script);
        if (!chapters_seen.insert(chapter).second) {
            // At the first: the cause stands before what it leads to in either copy.
            Report(script_file, Place{chapter_lines_[chapter], chapter_columns_[chapter]}, Severity::warning,
                   "chapter \"" + narrow(chapter) + "\" is written twice (again at line " + std::to_string(chapter_place.line) +
                       "); the engine finds the first from the current chapter onward, so which one a branch reaches "
                       "depends on where the branch stands; give one another name");
        } else {
            result_.story.chapters.push_back(chapter);
            chapter_lines_[chapter] = chapter_place.line;
            chapter_columns_[chapter] = chapter_place.column;
            if (trimmed(chapter) != chapter && !trimmed(chapter).empty()) {
                Report(script_file, chapter_place, Severity::warning,
                       "the chapter's no=\"" + with_spaces_shown(chapter) +
                           "\" has white space around it, which the engine keeps: a branch must write it the same; remove it");
            }
        }
        starts_.emplace_back(place_of(script).line, -1);
        script.EnterElem();
        std::set<std::wstring> names_seen;
        while (script.FindElem(L"SCENE")) {
            SceneInfo scene;
            scene.chapter = chapter;
            scene.name = script.ElemAttrib(L"name");
            const Place place = place_of(script);
            scene.line = place.line;
            scene.column = place.column;
            if (trimmed(scene.name) != scene.name && !trimmed(scene.name).empty()) {
                Report(script_file, place, Severity::warning,
                       "the scene's name \"" + with_spaces_shown(scene.name) +
                           "\" has white space around it, which the engine keeps: a branch must write it the same; remove it");
            }
            if (!names_seen.insert(scene.name).second) {
                Report(script_file, place, Severity::warning,
                       "scene \"" + narrow(scene.name) + "\" is written twice in chapter \"" + narrow(chapter) + "\"");
            }
            result_.story.scenes.push_back(std::move(scene));
            const std::size_t index = result_.story.scenes.size() - 1;
            starts_.emplace_back(place.line, static_cast<long>(index));
            subtitles_.emplace_back();
            objects_.emplace_back();
            answers_.emplace_back();
            CMarkup at_scene(script);
            ReadScene(at_scene, index);
        }
        script.LeaveElem();
    }
}

std::string describe_tests(const StoryModel& story, const std::vector<TEST_RECORD>& tests);

TestGroupDecider Checker::RecordTests(std::size_t scene, std::vector<std::string>* conditions)
{
    // Every option and object is read as if its tests held: the checker cannot know the
    // states a player brings, so it reads them all. `conditions` gets each group in words,
    // one per element asked about.
    return [this, scene, conditions](CMarkup& document) {
        CMarkup walker(document);
        CMarkup element(document);
        element.LeaveElem();
        const Place at = place_of(element);
        auto& tests = choice_tests_[{scene, at.line, at.column}];
        tests = ReadTestGroup(document);
        for (const TEST_RECORD& test : tests) {
            walker.FindElem(L"TEST");
            NoteStateUse(test.name, true, place_of(walker), scene, walker.ElemText());
        }
        if (conditions != nullptr) {
            conditions->push_back(describe_tests(result_.story, tests));
        }
        return true;
    };
}

void Checker::AddChoice(std::size_t scene, Choice choice)
{
    choice.tests = choice_tests_[{scene, choice.line, choice.column}];
    result_.story.scenes[scene].answers.push_back(std::move(choice));
}

void Checker::NoteStateUse(const std::string& name, bool tested, Place place, std::size_t scene, const std::wstring& written)
{
    NoteSpelling(name, written, script_file, place);
    StateUse& use = state_uses_[name];
    if (tested) {
        use.tested = true;
    } else if (!use.changed) {
        use.changed = true;
        use.first_change = place;
    }
    if (!result_.story.states.empty() && result_.story.states.count(name) == 0) {
        std::vector<std::string> names;
        for (const auto& state : result_.story.states) {
            names.push_back(Shown(state.first));
        }
        const std::string meant = NearestName(files::to_utf8(written), names);
        Report(script_file, place, Severity::error,
               std::string(tested ? "TEST" : "STATECHANGE") + " names the state \"" + files::to_utf8(written) +
                   "\", which newgame.xml does not define" + (meant.empty() ? "" : " (did you mean \"" + meant + "\"?)"),
               static_cast<long>(scene));
    }
}

// The engine keeps 8 bits of each letter of a state's name: a letter beyond U+00FF is changed,
// and two names written differently may become one state.
void Checker::NoteSpelling(const std::string& kept, const std::wstring& written, const std::string& file, Place place)
{
    auto& ways = spellings_[kept];
    result_.story.state_spellings.try_emplace(kept, files::to_utf8(written));
    for (const Spelling& way : ways) {
        if (way.written == written) {
            return;
        }
    }
    const bool beyond = std::any_of(written.begin(), written.end(), [](wchar_t letter) { return static_cast<unsigned>(letter) > 0xFF; });
    if (beyond) {
        Report(file, place, Severity::warning,
               "the state name \"" + files::to_utf8(written) + "\" has letters beyond U+00FF; the engine keeps only the low 8 bits "
               "of each, as \"" + Latin1AsUtf8(kept) + "\"");
    }
    if (!ways.empty()) {
        const Spelling& first = ways.front();
        Report(file, place, Severity::error,
               "the state names \"" + files::to_utf8(written) + "\" and \"" + files::to_utf8(first.written) + "\" (" + first.file +
                   ":" + std::to_string(first.place.line) + ") are written differently, but the engine keeps both as \"" +
                   Latin1AsUtf8(kept) + "\": they are one state");
    }
    ways.push_back(Spelling{written, file, place});
}

std::string describe_changes(const StoryModel& story, const std::vector<STATE_CHANGE>& changes)
{
    std::string out;
    for (const STATE_CHANGE& change : changes) {
        out += out.empty() ? "" : ", ";
        if (change.replace) {
            out += StateText(story, change.name) + " = " + std::to_string(change.value);
        } else {
            out += StateText(story, change.name) + (change.value < 0 ? " - " : " + ") + std::to_string(std::abs(static_cast<long>(change.value)));
        }
    }
    return out;
}

struct WrittenChange {
    Place place;
    std::wstring name; // as written
};

// Where the STATECHANGE elements of each element of the list stand, read in document order,
// by the element's own place; one walk over the list.
std::map<std::pair<int, int>, std::vector<WrittenChange>> change_places(const CMarkup& list_walker, const wchar_t* tag)
{
    std::map<std::pair<int, int>, std::vector<WrittenChange>> places;
    CMarkup walker(list_walker);
    walker.RewindLevel();
    while (walker.FindElem(tag)) {
        const Place at = place_of(walker);
        auto [entry, fresh] = places.try_emplace({at.line, at.column});
        if (!fresh) {
            continue;
        }
        walker.EnterElem();
        while (walker.FindElem(L"STATECHANGE")) {
            entry->second.push_back(WrittenChange{place_of(walker), walker.ElemText()});
        }
        walker.LeaveElem();
    }
    return places;
}

// The changes' places of the element at `line`:`column`.
const std::vector<WrittenChange>& places_at(const std::map<std::pair<int, int>, std::vector<WrittenChange>>& places, int line,
                                            int column)
{
    static const std::vector<WrittenChange> none;
    const auto found = places.find({line, column});
    return found != places.end() ? found->second : none;
}

// The first two edges of a polygon that cross each other (corners numbered from 1, edge k from
// corner k to the next), or none. Under the even-odd rule the parts such a crossing encloses
// twice do not answer the pointer.
std::optional<std::pair<std::size_t, std::size_t>> first_crossing(const std::vector<VERTEX_POINT>& corners)
{
    const std::size_t n = corners.size();
    // Beyond this many corners the pairs cost more than the check is worth.
    constexpr std::size_t most_corners = 2000;
    if (n < 4 || n > most_corners) {
        return std::nullopt;
    }
    const auto turn = [](const VERTEX_POINT& a, const VERTEX_POINT& b, const VERTEX_POINT& c) {
        const long double cross = static_cast<long double>(b.x - static_cast<long double>(a.x)) * (c.y - static_cast<long double>(a.y)) -
                                  static_cast<long double>(b.y - static_cast<long double>(a.y)) * (c.x - static_cast<long double>(a.x));
        return cross > 0 ? 1 : cross < 0 ? -1 : 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const VERTEX_POINT& a = corners[i];
        const VERTEX_POINT& b = corners[(i + 1) % n];
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) {
                continue; // the edges meet at the first corner
            }
            const VERTEX_POINT& c = corners[j];
            const VERTEX_POINT& d = corners[(j + 1) % n];
            const int t1 = turn(a, b, c), t2 = turn(a, b, d), t3 = turn(c, d, a), t4 = turn(c, d, b);
            if (t1 * t2 < 0 && t3 * t4 < 0) {
                return std::make_pair(i + 1, j + 1);
            }
        }
    }
    return std::nullopt;
}

void Checker::ReadScene(const CMarkup& at_scene, std::size_t index)
{
    SceneInfo& scene = result_.story.scenes[index];
    const Place scene_place{scene.line, scene.column};
    CMarkup script(at_scene);
    script.EnterElem();

    Collector collector;
    collector.Follow(&script);
    std::wstring type;
    const bool typed = navigation::ReadSceneType(script, type);
    scene.kind = navigation::KindOfType(type);
    ReportCollected(collector, scene_place, static_cast<long>(index));
    if (typed && scene.kind == navigation::SceneKind::none) {
        const std::string written = narrow(type);
        const std::string meant = NearestName(written, {"video", "dialogue", "interactive", "finish"});
        Report(script_file, place_of(script), Severity::error,
               "<TYPE>" + written + "</TYPE> is not a kind of scene the engine knows; the kinds are video, dialogue, "
                                    "interactive and finish" +
                   (meant.empty() ? std::string() : " (did you mean \"" + meant + "\"?)"),
               static_cast<long>(index), navigation::scene_not_created);
    }
    if (!typed || scene.kind == navigation::SceneKind::none) {
        return;
    }

    // The scene reads its own copy, from TYPE on, as the engine hands it over.
    CMarkup own(script);
    collector.Follow(&own);
    if (ReadSceneSource(own, scene.source)) {
        media_.push_back(MediaUse{narrow(scene.source), true, script_file, place_of(own), index});
        scene.source_line = media_.back().place.line;
        scene.source_column = media_.back().place.column;
        switch (scene.kind) {
        case navigation::SceneKind::video:
        case navigation::SceneKind::finish:
            ReadSubtitleList(own, subtitles_[index]);
            for (const SUBTITLE_RECORD& subtitle : subtitles_[index]) {
                CheckShown(Place{subtitle.line, subtitle.column}, subtitle.text, gfx::FontStyleBold, index);
            }
            break;
        case navigation::SceneKind::dialogue: {
            std::vector<OPTION_RECORD> options;
            std::vector<std::string> conditions; // every option is read, so one per option
            CMarkup list(own);
            if (ReadOptionList(own, RecordTests(index, &conditions), options)) {
                list.FindElem(L"OPTIONS");
                list.EnterElem();
                const auto all_places = change_places(list, L"OPTION");
                for (std::size_t k = 0; k < options.size(); ++k) {
                    const OPTION_RECORD& option = options[k];
                    AddChoice(index, Choice{narrow(option.text), {}, option.changes, true, !option.text.empty(), option.line, option.column});
                    CheckShown(Place{option.line, option.column}, option.text, gfx::FontStyleBold, index);
                    const auto& places = places_at(all_places, option.line, option.column);
                    for (std::size_t i = 0; i < option.changes.size(); ++i) {
                        NoteStateUse(option.changes[i].name, false, i < places.size() ? places[i].place : Place{option.line, option.column}, index,
                                     i < places.size() ? places[i].name : to_wide(option.changes[i].name));
                    }
                    const std::string condition = k < conditions.size() ? conditions[k] : std::string();
                    if (!option.changes.empty() || !condition.empty()) {
                        std::string what = "\"" + narrow(option.text) + "\"";
                        what += condition.empty() ? "" : " if " + condition;
                        what += option.changes.empty() ? "" : ": " + describe_changes(result_.story, option.changes);
                        scene.choices.push_back(what);
                    }
                }
                answers_[index] = options;
            }
            break;
        }
        case navigation::SceneKind::interactive: {
            CMarkup list(own);
            std::vector<std::string> conditions; // one per OBJECT element, rejected ones too
            if (ReadObjectList(own, RecordTests(index, &conditions), objects_[index])) {
                list.FindElem(L"OBJECTS");
                list.EnterElem();
                std::map<std::pair<int, int>, std::string> condition_at; // of every OBJECT element
                std::size_t k = 0;
                for (CMarkup walker(list); walker.FindElem(L"OBJECT") && k < conditions.size(); ++k) {
                    const Place at = place_of(walker);
                    condition_at[{at.line, at.column}] = conditions[k];
                }
                const auto all_places = change_places(list, L"OBJECT");
                for (const OBJECT_RECORD& object : objects_[index]) {
                    if (const auto crossing = first_crossing(object.vertices)) {
                        const auto corner = [&object](std::size_t first) {
                            return std::to_string(first) + " and " + std::to_string(first % object.vertices.size() + 1);
                        };
                        Report(script_file, Place{object.line, object.column}, Severity::warning,
                               "the outline of object \"" + narrow(object.name) + "\" crosses itself (the edge between corners " +
                                   corner(crossing->first) + " crosses the one between corners " + corner(crossing->second) +
                                   "), so only parts of the shape answer the pointer; write the corners in order around it",
                               static_cast<long>(index));
                    }
                    AddChoice(index, Choice{narrow(object.name), {}, object.changes, object.finish_scene, true, object.line, object.column});
                    CheckShown(Place{object.line, object.column}, object.name, gfx::FontStyleBold, index);
                    CheckShown(Place{object.line, object.column}, object.caption, gfx::FontStyleBold, index);
                    const auto& places = places_at(all_places, object.line, object.column);
                    for (std::size_t i = 0; i < object.changes.size(); ++i) {
                        NoteStateUse(object.changes[i].name, false, i < places.size() ? places[i].place : Place{object.line, object.column}, index,
                                     i < places.size() ? places[i].name : to_wide(object.changes[i].name));
                    }
                    for (const std::string& sound : {object.sound_source, object.caption_sound}) {
                        if (!sound.empty() && sound != INTERACTIVE::no_sound && sound != INTERACTIVE::no_caption_sound) {
                            media_.push_back(MediaUse{sound, false, script_file, Place{object.line, object.column}, index});
                        }
                    }
                    const auto found = condition_at.find({object.line, object.column});
                    const std::string condition = found != condition_at.end() ? found->second : std::string();
                    if (!object.changes.empty() || object.finish_scene) {
                        std::string what = object.name.empty() ? "(unnamed object)" : "[" + narrow(object.name) + "]";
                        what += condition.empty() ? "" : " if " + condition;
                        if (!object.changes.empty()) {
                            what += ": " + describe_changes(result_.story, object.changes);
                        }
                        if (object.finish_scene) {
                            what += object.changes.empty() ? ": ends the scene" : ", ends the scene";
                        }
                        scene.choices.push_back(what);
                    }
                }
            }
            break;
        }
        case navigation::SceneKind::none:
            break;
        }
    }
    ReportCollected(collector, scene_place, static_cast<long>(index));

    if (scene.kind != navigation::SceneKind::finish) {
        collector.Follow(&script);
        ReadNext(script, index, collector);
        ReportCollected(collector, scene_place, static_cast<long>(index));
    }
}

std::string describe_tests(const StoryModel& story, const std::vector<TEST_RECORD>& tests)
{
    std::string out;
    for (const TEST_RECORD& test : tests) {
        out += out.empty() ? "" : " and ";
        out += StateText(story, test.name) + " " + test.op + " " + std::to_string(test.value);
    }
    return out;
}

void Checker::ReadNext(CMarkup& script, std::size_t index, Collector& collector)
{
    // From TYPE onward, as the engine reads NEXT when the scene has ended; every branch is
    // read, none taken.
    if (!navigation::FindNext(script)) {
        return;
    }
    script.EnterElem();
    int cases = 0;
    bool always = false; // a CASE without tests always holds
    Branch branch;
    const auto start_branch = [&branch](const CMarkup& at) {
        branch = Branch{};
        const Place place = place_of(at);
        branch.line = place.line;
        branch.column = place.column;
    };
    navigation::NextVisitor every_branch;
    every_branch.at_case = start_branch;
    every_branch.in_case = [&](CMarkup& in_case) {
        ++cases;
        CMarkup walker(in_case);
        const auto tests = ReadTestGroup(in_case);
        for (const TEST_RECORD& test : tests) {
            walker.FindElem(L"TEST");
            NoteStateUse(test.name, true, place_of(walker), index, walker.ElemText());
        }
        branch.condition = describe_tests(result_.story, tests);
        branch.tests = tests;
        always = always || tests.empty();
        ReadBranch(in_case, branch, index, collector);
        return false;
    };
    every_branch.at_default = start_branch;
    every_branch.in_default = [&](CMarkup& in_default) {
        branch.is_default = true;
        ReadBranch(in_default, branch, index, collector);
    };
    if (navigation::WalkNext(script, every_branch) == navigation::NextEnd::no_default) {
        script.LeaveElem();
        if (cases == 0) {
            Report(script_file, place_of(script), Severity::error,
                   "<NEXT> has neither <CASE> nor <DEFAULT>, so the story cannot go on when the scene ends",
                   static_cast<long>(index), navigation::default_not_found);
        } else if (!always) {
            // Whether the CASEs cover every reachable state is not guessed.
            Report(script_file, place_of(script), Severity::warning,
                   "<NEXT> has no <DEFAULT>: when no <CASE> holds, the engine stops the story", -1,
                   navigation::default_not_found);
        }
        return;
    }
    script.LeaveElem();
}

void Checker::ReadBranch(CMarkup& script, Branch& branch, std::size_t index, Collector& collector)
{
    CMarkup walker(script);
    if (walker.FindElem(L"NEXTCHAPTER")) {
        const Place place = place_of(walker);
        branch.chapter_line = place.line;
        branch.chapter_column = place.column;
        if (walker.FindElem(L"NEXTSCENE")) {
            const Place scene_place = place_of(walker);
            branch.scene_line = scene_place.line;
            branch.scene_column = scene_place.column;
        }
    }
    if (navigation::ReadBranch(script, branch.chapter, branch.scene)) {
        result_.story.scenes[index].branches.push_back(branch);
    }
    ReportCollected(collector, Place{branch.line, branch.column}, static_cast<long>(index));
}

// Why a chapter and scene named by a branch or by newgame.xml lead nowhere, with the name the
// author probably meant.
std::string Checker::TargetProblem(const std::wstring& chapter, const std::wstring& scene, const char* chapter_tag,
                                   const char* scene_tag) const
{
    const StoryModel& story = result_.story;
    std::vector<std::string> chapters;
    for (const std::wstring& known : story.chapters) {
        chapters.push_back(narrow(known));
    }
    const bool chapter_known = std::find(story.chapters.begin(), story.chapters.end(), chapter) != story.chapters.end();
    if (!chapter_known) {
        std::vector<std::pair<std::wstring, int>> known_chapters;
        for (const SceneInfo& info : story.scenes) {
            known_chapters.emplace_back(info.chapter, chapter_lines_.count(info.chapter) != 0 ? chapter_lines_.at(info.chapter) : info.line);
        }
        const std::string spaces = space_problem(chapter, known_chapters, "the chapter");
        if (!spaces.empty()) {
            return std::string("<") + chapter_tag + ">" + with_spaces_shown(chapter) + "</" + chapter_tag + "> names no chapter of script.xml" +
                   spaces;
        }
        const std::string meant = NearestName(narrow(chapter), chapters);
        return std::string("<") + chapter_tag + ">" + narrow(chapter) + "</" + chapter_tag +
               "> names no chapter of script.xml" + (meant.empty() ? "" : " (did you mean \"" + meant + "\"?)");
    }
    std::string message = std::string("<") + scene_tag + ">" + narrow(scene) + "</" + scene_tag + "> names no scene of chapter \"" +
                          narrow(chapter) + "\"";
    for (const SceneInfo& info : story.scenes) {
        if (info.name == scene) {
            return message + "; that scene is in chapter \"" + narrow(info.chapter) + "\"";
        }
    }
    std::vector<std::string> names;
    std::vector<std::pair<std::wstring, int>> known_scenes;
    for (const SceneInfo& info : story.scenes) {
        if (info.chapter == chapter) {
            names.push_back(narrow(info.name));
            known_scenes.emplace_back(info.name, info.line);
        }
    }
    const std::string spaces = space_problem(scene, known_scenes, "the scene");
    if (!spaces.empty()) {
        return std::string("<") + scene_tag + ">" + with_spaces_shown(scene) + "</" + scene_tag + "> names no scene of chapter \"" +
               narrow(chapter) + "\"" + spaces;
    }
    const std::string meant = NearestName(narrow(scene), names);
    return message + (meant.empty() ? "" : " (did you mean \"" + meant + "\"?)");
}

void Checker::Walk()
{
    StoryModel& story = result_.story;
    // Scenes by chapter and name, the first of a name winning as in StoryModel::Find.
    std::map<std::pair<std::wstring, std::wstring>, long> scene_index;
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        scene_index.try_emplace({story.scenes[i].chapter, story.scenes[i].name}, static_cast<long>(i));
    }
    auto index_of = [&](const std::wstring& chapter, const std::wstring& scene) -> long {
        const auto found = scene_index.find({chapter, scene});
        return found != scene_index.end() ? found->second : -1;
    };
    const std::set<std::wstring> chapters(story.chapters.begin(), story.chapters.end());
    // Branch targets.
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        for (Branch& branch : story.scenes[i].branches) {
            const bool chapter_known = chapters.count(branch.chapter) != 0;
            branch.leads_somewhere = index_of(branch.chapter, branch.scene) >= 0;
            if (branch.leads_somewhere) {
                continue;
            }
            const std::string problem = TargetProblem(branch.chapter, branch.scene, "NEXTCHAPTER", "NEXTSCENE");
            const Place place = chapter_known ? Place{branch.scene_line, branch.scene_column}
                                              : Place{branch.chapter_line, branch.chapter_column};
            Report(script_file, place.line > 0 ? place : Place{branch.line, branch.column}, Severity::error, problem,
                   static_cast<long>(i), chapter_known ? navigation::scene_not_found : navigation::chapter_not_found);
        }
    }
    // The start and everything every DEFAULT and CASE leads to.
    const long start = index_of(story.start_chapter, story.start_scene);
    if (start < 0) {
        const bool chapter_known =
            std::find(story.chapters.begin(), story.chapters.end(), story.start_chapter) != story.chapters.end();
        Report(newgame_file, chapter_known ? newgame_scene_ : newgame_chapter_, Severity::error,
               TargetProblem(story.start_chapter, story.start_scene, "CHAPTER", "SCENE"), -1,
               chapter_known ? navigation::scene_not_found : navigation::chapter_not_found);
        return;
    }
    story.scenes[static_cast<std::size_t>(start)].start = true;
    std::deque<std::size_t> queue{static_cast<std::size_t>(start)};
    story.scenes[static_cast<std::size_t>(start)].reachable = true;
    while (!queue.empty()) {
        const SceneInfo& scene = story.scenes[queue.front()];
        queue.pop_front();
        for (const Branch& branch : scene.branches) {
            const long next = index_of(branch.chapter, branch.scene);
            if (next >= 0 && !story.scenes[static_cast<std::size_t>(next)].reachable) {
                story.scenes[static_cast<std::size_t>(next)].reachable = true;
                queue.push_back(static_cast<std::size_t>(next));
            }
        }
    }
    for (const SceneInfo& scene : story.scenes) {
        if (!scene.reachable) {
            Report(script_file, Place{scene.line, scene.column}, Severity::warning,
                   "scene \"" + narrow(scene.name) + "\" of chapter \"" + narrow(scene.chapter) +
                       "\" is never reached from the start");
        }
    }
}

// Video scenes offer no choice, and no state changes while they play: where each leads to one
// scene only, a ring of them once entered plays forever.
void Checker::CheckLoops()
{
    const StoryModel& story = result_.story;
    const SceneLookup lookup(story);
    const std::size_t none = story.scenes.size();
    std::vector<std::size_t> forced(story.scenes.size(), none); // the one scene a video scene leads to
    std::vector<const Branch*> closing(story.scenes.size(), nullptr);
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        const SceneInfo& scene = story.scenes[i];
        if (scene.kind != navigation::SceneKind::video || scene.branches.empty()) {
            continue;
        }
        std::size_t target = none;
        bool one = true;
        for (const Branch& branch : scene.branches) {
            const SceneInfo* next = lookup.Find(branch.chapter, branch.scene);
            const std::size_t at = next == nullptr ? none : static_cast<std::size_t>(next - story.scenes.data());
            one = one && at != none && (target == none || target == at);
            target = at;
        }
        if (one) {
            forced[i] = target;
            closing[i] = &scene.branches.front();
        }
    }
    // Each ring once, found from its scene that comes first in the story's order of reaching
    // (the start first), so that the branch named is the one that leads back into it.
    std::vector<std::size_t> order;
    std::vector<bool> listed(story.scenes.size(), false);
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        if (story.scenes[i].start) {
            std::deque<std::size_t> queue{i};
            listed[i] = true;
            while (!queue.empty()) {
                const std::size_t at = queue.front();
                queue.pop_front();
                order.push_back(at);
                for (const Branch& branch : story.scenes[at].branches) {
                    const SceneInfo* next = lookup.Find(branch.chapter, branch.scene);
                    const std::size_t to = next == nullptr ? none : static_cast<std::size_t>(next - story.scenes.data());
                    if (to != none && !listed[to]) {
                        listed[to] = true;
                        queue.push_back(to);
                    }
                }
            }
        }
    }
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        if (!listed[i]) {
            order.push_back(i);
        }
    }
    std::vector<int> state(story.scenes.size(), 0); // 0 not seen, 1 on the current path, 2 done
    for (const std::size_t first : order) {
        std::vector<std::size_t> path;
        std::size_t at = first;
        while (at != none && state[at] == 0) {
            state[at] = 1;
            path.push_back(at);
            at = forced[at];
        }
        if (at != none && state[at] == 1) {
            const auto from = std::find(path.begin(), path.end(), at);
            std::string ring;
            for (auto it = from; it != path.end(); ++it) {
                ring += narrow(story.scenes[*it].chapter) + ":" + narrow(story.scenes[*it].name) + " \xE2\x86\x92 ";
            }
            ring += narrow(story.scenes[at].chapter) + ":" + narrow(story.scenes[at].name);
            const Branch& back = *closing[path.back()];
            Report(script_file, Place{back.line, back.column}, Severity::error,
                   "this branch closes a loop of video scenes with no choice in them (" + ring +
                       "): once there, the story plays them forever and never ends",
                   static_cast<long>(path.back()));
        }
        for (const std::size_t done : path) {
            state[done] = 2;
        }
    }
}

// A save written before an edit may name a chapter or scene the script no longer has: Continue
// would stop the story there.
void Checker::CheckSave()
{
    CMarkup save;
    if (!save.LoadFile(L"savegame.xml", CMarkup::Detail::places) || saves::EnterSave(save) != saves::Problem::none ||
        saves::ReadGameSaved(save) != saves::Problem::none) {
        return;
    }
    Place chapter_at, scene_at;
    saves::PointListener listener;
    listener.chapter = [&chapter_at](const CMarkup& at) { chapter_at = place_of(at); };
    listener.scene = [&scene_at](const CMarkup& at) { scene_at = place_of(at); };
    listener.state = [](const std::string&, std::int32_t) {};
    saves::SavedPoint point;
    saves::ReadSavedPoint(save, true, point, listener);
    if (chapter_at.line == 0 || scene_at.line == 0 || result_.story.Find(point.chapter, point.scene) != nullptr) {
        return;
    }
    const bool chapter_known =
        std::find(result_.story.chapters.begin(), result_.story.chapters.end(), point.chapter) != result_.story.chapters.end();
    Report("savegame.xml", chapter_known ? scene_at : chapter_at, Severity::error,
           TargetProblem(point.chapter, point.scene, "CHAPTER", "SCENE") +
               ", so Continue stops the story (start a new game, or delete savegame.xml)",
           -1, chapter_known ? navigation::scene_not_found : navigation::chapter_not_found);
}

void Checker::CheckStates()
{
    for (const auto& [name, use] : state_uses_) {
        if (use.changed && !use.tested && result_.story.states.count(name) != 0) {
            Report(script_file, use.first_change, Severity::warning, "the state \"" + Shown(name) + "\" is changed but never tested");
        }
    }
}

bool exists_as_written(const std::string& windows_path)
{
    std::string path = windows_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code error;
    return fs::exists(path, error);
}

void Checker::CheckPaths(const std::string& windows_path, const std::string& file, Place place)
{
    // A story is shipped as its folder: a path that leaves it plays only where it was written.
    std::string path = windows_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool absolute = path.starts_with('/') || (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
    const bool upward = path == ".." || path.starts_with("../") || path.find("/../") != std::string::npos || path.ends_with("/..");
    if (absolute || upward) {
        Report(file, place, Severity::warning,
               "\"" + windows_path + "\" " + (absolute ? "is an absolute path" : "reaches outside the story folder through \"..\"") +
                   ": it plays here but breaks when the story is shipped; copy the file into the story folder and name it from there");
    }
    std::error_code error;
    if (!exists_as_written(windows_path) && fs::exists(files::resolve_path(windows_path), error)) {
        Report(file, place, Severity::warning,
               "\"" + windows_path + "\" is found only by ignoring letter case (as \"" + files::resolve_path(windows_path) +
                   "\"); it breaks where names are matched exactly");
    }
}

std::string milliseconds_text(std::int64_t time)
{
    std::ostringstream out;
    out << static_cast<double>(time) / (media_second / 1000);
    return out.str();
}

// The film's size on the overlay, as the scene places it in the 1280 x 720 window.
void overlay_size(int width, int height, int& overlay_width, int& overlay_height)
{
    const double ratio = static_cast<double>(height) / width;
    if (ratio < 0.5625) {
        overlay_width = 1280;
        overlay_height = static_cast<int>(height * (1280.0 / width));
    } else {
        overlay_height = 720;
        overlay_width = static_cast<int>(width * (720.0 / height));
    }
}

void Checker::CheckFilm(const MediaUse& use, const media::ProbeReport& probe)
{
    const long scene = static_cast<long>(use.scene);
    if (!probe.opened) {
        Report(use.file, use.place, Severity::error,
               "cannot open the film \"" + use.path + "\" (" + probe.problem + ")" + FileMeant(use.path), scene,
               "\"" + film_steps::LoadingWords(shown_utf8(use.path)) + "\" failed");
        return;
    }
    if (!probe.has_video) {
        Report(use.file, use.place, Severity::error, "the film \"" + use.path + "\" has no picture", scene);
        return;
    }
    if (!probe.has_audio) {
        Report(use.file, use.place, Severity::error,
               "the film \"" + use.path + "\" has no sound track, and the engine plays only films with one", scene);
    }
    if (!probe.video_decodes || (probe.has_audio && !probe.audio_decodes)) {
        Report(use.file, use.place, Severity::error, "the film \"" + use.path + "\" cannot be decoded: " + probe.problem, scene);
    }
    // Subtitles against the film's length.
    const auto& subtitles = subtitles_[use.scene];
    if (probe.duration > 0 && !subtitles.empty()) {
        // Times written in milliseconds or seconds all fall in the film's first moments.
        std::int64_t latest = 0;
        for (const SUBTITLE_RECORD& subtitle : subtitles) {
            latest = std::max(latest, subtitle.end);
        }
        const std::int64_t milliseconds = probe.duration / (media_second / 1000);
        if (latest > 0 && latest <= milliseconds) {
            const bool seconds = latest <= probe.duration / media_second + 1;
            const std::string unit = seconds ? " s" : " ms";
            const std::int64_t example = seconds ? latest * media_second : latest * (media_second / 1000);
            Report(script_file, Place{subtitles.front().line, subtitles.front().column}, Severity::warning,
                   "every subtitle of this " + std::to_string(milliseconds) + " ms film ends within its first " +
                       milliseconds_text(latest) + " ms (" + std::to_string(latest) +
                       "), as if written in" + (seconds ? " seconds" : " milliseconds") +
                       "; positions are in 100 ns units: " + std::to_string(latest) + unit + " is " +
                       std::to_string(example));
        }
    }
    // Written in order of their starts, as they nearly always are, an earlier subtitle overlaps
    // when its end reaches this one's start: the first such is found among the running
    // greatest ends by bisection. Otherwise every earlier one is compared.
    bool in_order = true;
    bool any = false;
    std::int64_t last_start = 0;
    for (const SUBTITLE_RECORD& subtitle : subtitles) {
        if (subtitle.start <= subtitle.end) {
            in_order = in_order && (!any || subtitle.start >= last_start);
            last_start = subtitle.start;
            any = true;
        }
    }
    std::vector<std::int64_t> greatest_end; // over the subtitles that show, so far
    std::vector<std::size_t> shown;         // their indices
    for (std::size_t i = 0; i < subtitles.size(); ++i) {
        const SUBTITLE_RECORD& subtitle = subtitles[i];
        const Place place{subtitle.line, subtitle.column};
        if (subtitle.end < subtitle.start) {
            Report(script_file, place, Severity::error, "subtitle ends before it starts, so it never shows", scene);
        } else if (probe.duration > 0 && subtitle.start > probe.duration) {
            Report(script_file, place, Severity::error,
                   "subtitle starts after the film's end (" + std::to_string(probe.duration / (media_second / 1000)) +
                       " ms), so it never shows",
                   scene);
        } else if (probe.duration > 0 && subtitle.end > probe.duration) {
            Report(script_file, place, Severity::warning, "subtitle ends after the film's end", scene);
        }
        const bool shows = subtitle.start <= subtitle.end;
        if (in_order && shows) {
            const auto first = std::lower_bound(greatest_end.begin(), greatest_end.end(), subtitle.start);
            if (first != greatest_end.end()) {
                const SUBTITLE_RECORD& earlier = subtitles[shown[static_cast<std::size_t>(first - greatest_end.begin())]];
                Report(script_file, place, Severity::warning,
                       "subtitle overlaps the one at line " + std::to_string(earlier.line) + "; only the later shows");
            }
            greatest_end.push_back(greatest_end.empty() ? subtitle.end : std::max(greatest_end.back(), subtitle.end));
            shown.push_back(i);
            continue;
        }
        for (std::size_t j = 0; j < i && shows && !in_order; ++j) {
            const SUBTITLE_RECORD& earlier = subtitles[j];
            if (earlier.start <= earlier.end && subtitle.start <= earlier.end && earlier.start <= subtitle.end) {
                Report(script_file, place, Severity::warning,
                       "subtitle overlaps the one at line " + std::to_string(earlier.line) + "; only the later shows");
                break;
            }
        }
    }
    // Objects against the film's frame.
    if (probe.width > 0 && probe.height > 0) {
        int width = 0;
        int height = 0;
        overlay_size(probe.width, probe.height, width, height);
        CheckTextFits(use.scene, width, height);
        if (probe.width > width || probe.height > height) {
            // Every frame is decoded whole and scaled down: the pixels beyond the shown size cost
            // time on every frame and show nothing.
            std::string path = use.path;
            std::replace(path.begin(), path.end(), '\\', '/');
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            const auto dot = path.rfind('.');
            const std::string copy = dot == std::string::npos || dot < path.rfind('/') + 1 ? path + "-" + size
                                                                                          : path.substr(0, dot) + "-" + size + path.substr(dot);
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%.3g", static_cast<double>(probe.width) * probe.height / (static_cast<double>(width) * height));
            Report(use.file, use.place, Severity::warning,
                   "the film \"" + use.path + "\" is " + std::to_string(probe.width) + " x " + std::to_string(probe.height) +
                       " but is shown at " + std::to_string(width) + " x " + std::to_string(height) + ": each frame has " + ratio +
                       " times the pixels shown, which costs decoding time for nothing seen; a copy of the shown size: "
                       "ffmpeg -i '" + path + "' -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                       " -c:v libx264 -crf 18 -preset slow -pix_fmt yuv420p -c:a copy '" + copy + "'",
                   scene);
        }
        for (const OBJECT_RECORD& object : objects_[use.scene]) {
            if (object.vertices.empty()) {
                continue;
            }
            const auto [left, right] = std::minmax_element(object.vertices.begin(), object.vertices.end(),
                                                           [](const VERTEX_POINT& a, const VERTEX_POINT& b) { return a.x < b.x; });
            const auto [top, bottom] = std::minmax_element(object.vertices.begin(), object.vertices.end(),
                                                           [](const VERTEX_POINT& a, const VERTEX_POINT& b) { return a.y < b.y; });
            if (right->x <= 0 || bottom->y <= 0 || left->x >= width || top->y >= height) {
                Report(script_file, Place{object.line, object.column}, Severity::warning,
                       "object \"" + narrow(object.name) + "\" lies wholly outside the film's frame of " + std::to_string(width) +
                           " x " + std::to_string(height) + " (its corners span x " + std::to_string(left->x) + " to " +
                           std::to_string(right->x) + ", y " + std::to_string(top->y) + " to " + std::to_string(bottom->y) +
                           "), so it can never be clicked");
                continue;
            }
            for (const VERTEX_POINT& vertex : object.vertices) {
                if (vertex.x < 0 || vertex.y < 0 || vertex.x > width || vertex.y > height) {
                    Report(script_file, Place{object.line, object.column}, Severity::warning,
                           "object \"" + narrow(object.name) + "\" has a vertex (" + std::to_string(vertex.x) + ", " +
                               std::to_string(vertex.y) + ") outside the film's frame of " + std::to_string(width) + " x " +
                               std::to_string(height));
                    break;
                }
            }
        }
    }
}

namespace {

constexpr float overlay_em = 24.0f; // the scenes' text size at 100 %

// The first words of a long text, enough to find it.
std::string text_start(const std::wstring& text)
{
    constexpr std::size_t shown = 40;
    return text.size() <= shown ? files::to_utf8(text) : files::to_utf8(text.substr(0, shown)) + "...";
}

// A text's bounds as the overlay lays it out at (0, 0): 24-pixel Times New Roman, widened by
// the 3-pixel outline.
gfx::Rect laid_out(const gfx::FontFamily& family, const std::wstring& text, int style)
{
    gfx::GraphicsPath path(gfx::FillModeAlternate);
    const gfx::StringFormat format;
    const gfx::Pen outline(gfx::Color(255, 32, 32, 32), 3.0f);
    gfx::Rect bounds{0, 0, 0, 0};
    path.AddString(text.c_str(), -1, &family, style, overlay_em, gfx::PointF(0.0f, 0.0f), &format);
    path.GetBounds(&bounds, nullptr, &outline);
    return bounds;
}

} // namespace

// Texts placed as the scenes place them at the 100 % text size, against the film as shown:
// what runs past an edge cannot be read, and an answer above the picture cannot be chosen.
void Checker::CheckTextFits(std::size_t scene, int width, int height)
{
    if (!text_family_.IsAvailable()) {
        return;
    }
    const long at_scene = static_cast<long>(scene);
    const std::string film = std::to_string(width) + " x " + std::to_string(height);
    for (const SUBTITLE_RECORD& subtitle : subtitles_[scene]) {
        // Placed by its regular width, centred; drawn in bold.
        const gfx::Rect placed = laid_out(text_family_, subtitle.text, gfx::FontStyleRegular);
        const gfx::Rect drawn = laid_out(text_family_, subtitle.text, gfx::FontStyleBold);
        const int left = (width - placed.Width) / 2 + drawn.X;
        if (left < 0 || left + drawn.Width > width) {
            Report(script_file, Place{subtitle.line, subtitle.column}, Severity::warning,
                   "subtitle \"" + text_start(subtitle.text) + "\" is " + std::to_string(drawn.Width) +
                       " pixels wide, wider than the film as shown (" + film + "); it runs off " +
                       (left < 0 ? "both edges" : "the right edge"),
                   at_scene);
        }
    }
    const auto& options = answers_[scene];
    if (!options.empty()) {
        constexpr int options_x = 22;
        gfx::Font font(&text_family_, overlay_em, gfx::FontStyleRegular, gfx::UnitPixel);
        const int step = static_cast<int>(font.GetHeight(96.0f)) + 5;
        int y = height - 25;
        bool above_told = false;
        for (std::size_t k = 0; k < options.size(); ++k) {
            const OPTION_RECORD& option = options[k];
            y -= step;
            if (option.text.empty()) {
                continue;
            }
            const gfx::Rect drawn = laid_out(text_family_, option.text, gfx::FontStyleBold);
            const Place place{option.line, option.column};
            if (!above_told && y + drawn.Y + drawn.Height <= 0) {
                above_told = true;
                Report(script_file, place, Severity::warning,
                       "with all " + std::to_string(options.size()) + " answers offered, this one (\"" + text_start(option.text) +
                           "\") and the " + std::to_string(options.size() - k - 1) +
                           " after it stand above the picture: they cannot be seen or chosen (" + std::to_string(step) +
                           " pixels an answer, " + std::to_string((height - 25) / step) + " fit in the film's " +
                           std::to_string(height) + ")",
                       at_scene);
            }
            if (options_x + drawn.X + drawn.Width > width) {
                Report(script_file, place, Severity::warning,
                       "answer \"" + text_start(option.text) + "\" is " + std::to_string(drawn.Width) +
                           " pixels wide and starts 22 pixels in: it runs off the right edge of the film as shown (" + film + ")",
                       at_scene);
            }
        }
    }
    for (const OBJECT_RECORD& object : objects_[scene]) {
        const std::pair<const char*, const std::wstring*> texts[] = {{"label", &object.name}, {"caption", &object.caption}};
        for (const auto& [what, text] : texts) {
            if (text->empty()) {
                continue;
            }
            // Kept inside the film by a twentieth of its width: one that cannot be is cut.
            const gfx::Rect placed = laid_out(text_family_, *text, gfx::FontStyleRegular);
            if (placed.Width * 1.05 > width) {
                Report(script_file, Place{object.line, object.column}, Severity::warning,
                       std::string("the object's ") + what + " \"" + text_start(*text) + "\" is " +
                           std::to_string(placed.Width) + " pixels wide, wider than the film as shown (" + film +
                           "); it runs off its edges",
                       at_scene);
            }
        }
    }
}

// " (did you mean ...?)" with the file of the same folder nearest to a missing one's name.
std::string Checker::FileMeant(const std::string& windows_path) const
{
    std::string path = windows_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::error_code error;
    const std::string resolved = folder.empty() ? "." : files::resolve_path(folder);
    std::vector<std::string> names;
    for (fs::directory_iterator it(resolved, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string meant = NearestName(name, names);
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // The file is there but cannot be played: no other name is meant.
    if (meant.empty() || lower(meant) == lower(name)) {
        return {};
    }
    const auto windows_slash = windows_path.find_last_of("\\/");
    return " (did you mean \"" + (windows_slash == std::string::npos ? std::string() : windows_path.substr(0, windows_slash + 1)) +
           meant + "\"?)";
}

void Checker::StartProbes()
{
    for (const MediaUse& use : media_) {
        result_.story.scenes[use.scene].files.push_back(use.path);
    }
    if (!options_.probe_scene.empty()) {
        const SceneInfo* only = result_.story.Find(options_.probe_chapter, options_.probe_scene);
        media_.erase(std::remove_if(media_.begin(), media_.end(),
                                    [&](const MediaUse& use) {
                                        return only == nullptr || &result_.story.scenes[use.scene] != only;
                                    }),
                     media_.end());
    } else {
        media_.push_back(MediaUse{music_file, false, "../Audio/background.mp3", {}, 0});
    }
    probe_of_.resize(media_.size());
    {
        std::unordered_map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < media_.size(); ++i) {
            const auto [at, added] = seen.emplace(media_[i].path, distinct_.size());
            if (added) {
                distinct_.push_back(media_[i].path);
            }
            probe_of_[i] = at->second;
        }
    }
    probes_.resize(distinct_.size());
    if (!options_.probe_media || distinct_.empty()) {
        return;
    }
    // Decoding is bound by the cores; past a few workers, opening many files at once only
    // crowds the disk. The analysing thread joins in once it is done.
    constexpr unsigned most_workers = 8;
    unsigned threads = options_.threads != 0 ? options_.threads : std::min(most_workers, std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, distinct_.size()));
    for (unsigned t = 0; t < threads; ++t) {
        probe_workers_.emplace_back([this] { ProbeNext(); });
    }
}

void Checker::ProbeNext()
{
    for (std::size_t i = next_probe_++; i < distinct_.size(); i = next_probe_++) {
        probes_[i] = media::ProbeMediaFile(distinct_[i]);
    }
}

void Checker::FinishProbes()
{
    if (!probe_workers_.empty()) {
        ProbeNext();
    }
    for (std::jthread& worker : probe_workers_) {
        worker.join();
    }
    probe_workers_.clear();
}

void Checker::CheckMedia()
{
    FinishProbes();
    for (std::size_t i = 0; i < media_.size(); ++i) {
        const MediaUse& use = media_[i];
        media::ProbeReport& probe = probes_[probe_of_[i]];
        if (use.path != music_file) {
            CheckPaths(use.path, use.file, use.place);
        }
        if (!options_.probe_media) {
            // Without opening the files, a missing one is still reported as the probe would.
            std::error_code ignored;
            if (use.path == music_file || fs::exists(files::resolve_path(use.path), ignored)) {
                continue;
            }
            probe.problem = "No such file or directory";
        }
        if (use.film) {
            CheckFilm(use, probe);
        } else if (use.path == music_file) {
            if (!probe.opened || !probe.has_audio || !probe.audio_decodes) {
                Report(use.file, {}, Severity::warning,
                       "the background music is missing or cannot be played (" +
                           (probe.problem.empty() ? std::string("no sound track") : probe.problem) +
                           "); the story plays without music");
            }
        } else if (!probe.opened) {
            Report(use.file, use.place, Severity::error, "cannot open the sound \"" + use.path + "\" (" + probe.problem + ")" + FileMeant(use.path),
                   static_cast<long>(use.scene));
        } else if (!probe.has_audio || !probe.audio_decodes) {
            Report(use.file, use.place, Severity::error,
                   "the sound \"" + use.path + "\" has no playable sound track" +
                       (probe.problem.empty() ? std::string() : " (" + probe.problem + ")"),
                   static_cast<long>(use.scene));
        }
    }
}

void Checker::CheckMenu()
{
    auto check_picture = [&](const wchar_t* name, unsigned& width, unsigned& height) {
        gfx::Image picture(name);
        width = picture.GetWidth();
        height = picture.GetHeight();
        if (!picture.Refusal().empty()) {
            Report(narrow(name), {}, Severity::error, "the menu picture is refused: " + picture.Refusal());
            return false;
        }
        if (width == 0 || height == 0) {
            Report(narrow(name), {}, Severity::error, "the menu picture is missing or cannot be read");
            return false;
        }
        CheckPaths(narrow(name), narrow(name), {});
        return true;
    };
    unsigned width = 0;
    unsigned height = 0;
    check_picture(menu_pictures::background, width, height);
    for (const auto& item : menu_pictures::items) {
        unsigned basic_width = 0, basic_height = 0, other_width = 0, other_height = 0;
        const bool basic = check_picture(item.basic, basic_width, basic_height);
        const wchar_t* others[] = {item.highlighted, item.third};
        // A slider's knob is a picture of its own size.
        const std::size_t compared = item.slider ? 1 : 2;
        for (std::size_t i = 0; i < 2; ++i) {
            if (check_picture(others[i], other_width, other_height) && basic && i < compared &&
                (other_width != basic_width || other_height != basic_height)) {
                Report(narrow(others[i]), {}, Severity::warning,
                       "is " + std::to_string(other_width) + " x " + std::to_string(other_height) + ", but \"" +
                           narrow(item.basic) + "\" is " + std::to_string(basic_width) + " x " +
                           std::to_string(basic_height));
            }
        }
    }
}

void Checker::CheckDocumentWords(const CMarkup& document, const std::string& file, StoryDocument kind)
{
    for (WordProblem& problem : CheckWords(document, kind)) {
        if (kind == StoryDocument::script && problem.error) {
            script_word_errors_.push_back(result_.diagnostics.size());
        }
        result_.diagnostics.push_back(Diagnostic{file, problem.line, problem.column,
                                                 problem.error ? Severity::error : Severity::warning,
                                                 std::move(problem.message), std::move(problem.note), -1});
    }
}

// The script's word errors belong to the scene they stand in, so that the map marks it as it
// marks the scene's other errors.
void Checker::PlaceWordErrors()
{
    for (const std::size_t at : script_word_errors_) {
        Diagnostic& error = result_.diagnostics[at];
        auto after = std::upper_bound(starts_.begin(), starts_.end(), error.line,
                                      [](int line, const std::pair<int, long>& start) { return line < start.first; });
        if (after == starts_.begin() || std::prev(after)->second < 0) {
            continue; // before the first scene, or between chapters
        }
        error.scene = std::prev(after)->second;
        result_.story.scenes[static_cast<std::size_t>(error.scene)].errors.push_back(error.message);
    }
}

// The program never writes through a symbolic link (one planted in a story folder could point at
// any of the player's files), so a log or a save that is one is never written; a document read
// through one is likely a mistake of the story's packing.
void Checker::CheckLinks()
{
    std::error_code error;
    auto is_link = [](const fs::path& path) {
        std::error_code ignored;
        return fs::is_symlink(fs::symlink_status(path, ignored));
    };
    const std::pair<const char*, const char*> written[] = {{"log.txt", "the run log"}, {"savegame.xml", "the game's save"}};
    for (const auto& [name, what] : written) {
        if (is_link(name)) {
            Report(name, {}, Severity::warning,
                   std::string("is a symbolic link; the program will not write ") + what + " through it");
        }
    }
    for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("savegame.xml.tmp") && is_link(it->path())) {
            Report(name, {}, Severity::warning,
                   "is a symbolic link where the save's temporary is made; the program will not write through it");
        }
    }
    for (const char* name : {script_file, newgame_file}) {
        if (is_link(name)) {
            Report(name, {}, Severity::warning,
                   "is a symbolic link to \"" + fs::read_symlink(name, error).string() + "\"; the story is read through it");
        }
    }
}

CheckResult Checker::Run()
{
    CheckLinks();
    CMarkup script;
    if (!Load(script, L"script.xml", "Loading script.xml failed. File is probably missing.")) {
        return std::move(result_);
    }
    result_.readable = true;
    {
        CMarkup savegame;
        Load(savegame, L"savegame.xml", "Loading savegame.xml failed. File is probably missing.");
    }
    CheckDocumentWords(script, script_file, StoryDocument::script);
    for (const char* save : {newgame_file, "savegame.xml"}) {
        CMarkup document;
        if (document.LoadFile(to_wide(save), CMarkup::Detail::places)) {
            CheckDocumentWords(document, save, StoryDocument::save);
        }
    }
    ReadNewGame();
    if (!script.FindElem(L"GAME")) {
        Report(script_file, {}, Severity::error,
               "Application couldn't find GAME tag in script.xml, file is probably damaged");
        return std::move(result_);
    }
    script.EnterElem();
    IndexScript(script);
    StartProbes();
    Walk();
    CheckLoops();
    CheckSave();
    CheckStates();
    if (options_.follow_values) {
        auto reach = std::make_shared<ReachAnalysis>(AnalyseChoices(result_.story));
        result_.diagnostics.insert(result_.diagnostics.end(), reach->warnings.begin(), reach->warnings.end());
        result_.reach = std::move(reach);
    }
    CheckMedia();
    CheckMenu();
    PlaceWordErrors();
    return std::move(result_);
}


} // namespace

std::string StateText(const StoryModel& story, const std::string& kept)
{
    const auto found = story.state_spellings.find(kept);
    return found != story.state_spellings.end() ? found->second : Latin1AsUtf8(kept);
}

const SceneInfo* StoryModel::Find(const std::wstring& chapter, const std::wstring& scene) const
{
    for (const SceneInfo& info : scenes) {
        if (info.chapter == chapter && info.name == scene) {
            return &info;
        }
    }
    return nullptr;
}

namespace {

std::wstring lookup_key(const std::wstring& chapter, const std::wstring& scene)
{
    std::wstring key = chapter;
    key += L'\0';
    key += scene;
    return key;
}

} // namespace

SceneLookup::SceneLookup(const StoryModel& story) : story_(story)
{
    index_.reserve(story.scenes.size());
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        // The first of a name wins, as in StoryModel::Find.
        index_.emplace(lookup_key(story.scenes[i].chapter, story.scenes[i].name), i);
    }
}

const SceneInfo* SceneLookup::Find(const std::wstring& chapter, const std::wstring& scene) const
{
    const auto found = index_.find(lookup_key(chapter, scene));
    return found == index_.end() ? nullptr : &story_.scenes[found->second];
}

CheckResult CheckStory(const fs::path& folder, const CheckOptions& options)
{
    WorkingFolder working(folder);
    CheckResult result;
    if (!working.Entered()) {
        result.diagnostics.push_back(Diagnostic{"", 0, 0, Severity::error, "cannot enter the story folder", "", -1});
    } else {
        result = Checker(options).Run();
    }
    std::stable_sort(result.diagnostics.begin(), result.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return std::tie(a.file, a.line, a.column) < std::tie(b.file, b.line, b.column);
    });
    for (const Diagnostic& diagnostic : result.diagnostics) {
        (diagnostic.severity == Severity::error ? result.errors : result.warnings) += 1;
    }
    return result;
}

std::string FormatReport(const CheckResult& result, const std::string& prefix)
{
    std::string out;
    for (const Diagnostic& d : result.diagnostics) {
        // A diagnostic of the folder itself has no file name.
        out += shown_utf8(ValidUtf8(d.file.empty() && !prefix.empty() && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1)
                                                                                   : prefix + d.file));
        if (d.file.empty() && prefix.empty()) {
            out += ".";
        }
        if (d.line > 0) {
            // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "…" + string&&.
            out += ':';
            out += std::to_string(d.line);
            out += ':';
            out += std::to_string(std::max(d.column, 1));
        }
        const std::string where = out.substr(out.rfind('\n') + 1);
        out += d.severity == Severity::error ? ": error: " : ": warning: ";
        // One line a problem: control characters in the story's names are shown escaped.
        out += shown_utf8(ValidUtf8(d.message)) + "\n";
        if (!d.note.empty()) {
            out += where + ": note: " + shown_utf8(ValidUtf8(d.note)) + "\n";
        }
    }
    auto count = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    out += count(result.errors, "error", "errors") + ", " + count(result.warnings, "warning", "warnings") + " in " +
           count(static_cast<int>(result.story.scenes.size()), "scene", "scenes") + "\n";
    return out;
}

} // namespace authoring

namespace authoring {
namespace {

std::string json_string(const std::string& raw)
{
    const std::string text = ValidUtf8(raw);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto byte = static_cast<unsigned char>(ch);
        static const char digits[] = "0123456789abcdef";
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // C1 controls (U+0080..U+009F) escaped too, for a reader that prints the strings.
            out += "\\u00";
            out += digits[next >> 4];
            out += digits[next & 15];
            ++i;
            continue;
        }
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                out += digits[byte >> 4];
                out += digits[byte & 15];
            } else {
                // UTF-8 passes through as it is.
                out += ch;
            }
        }
    }
    return out + "\"";
}

} // namespace

std::string FormatJsonReport(const CheckResult& result, const std::string& prefix)
{
    std::string out = "[";
    bool first = true;
    for (const Diagnostic& d : result.diagnostics) {
        std::string file = prefix + d.file;
        if (d.file.empty()) {
            file = prefix.empty() ? "." : prefix.substr(0, prefix.size() - (prefix.back() == '/' ? 1 : 0));
        }
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"file\":" + json_string(file) + ",\"line\":" + std::to_string(d.line) +
               ",\"column\":" + std::to_string(d.line > 0 ? std::max(d.column, 1) : 0) + ",\"severity\":" +
               (d.severity == Severity::error ? "\"error\"" : "\"warning\"") + ",\"message\":" + json_string(d.message);
        if (!d.note.empty()) {
            out += ",\"note\":" + json_string(d.note);
        }
        out += "}";
    }
    return out + "\n]\n";
}

} // namespace authoring
