#include "authoring/story_check.h"

#include "diagnostics/log.h"
#include "menu/menu_pictures.h"
#include "platform/files/paths.h"
#include "platform/gfx/image.h"
#include "platform/media/media_probe.h"
#include "platform/xml/markup.h"
#include "scenes/interactive.h"
#include "scenes/scene_readers.h"
#include "story/state_holder.h"
#include "story/state_tests.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <set>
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

// What the engine's reporters would have written while a reader ran.
class Collector : public ReportCapture {
public:
    struct Report {
        std::string message;
        bool terminal = false;
        int line = 0;
        int column = 0;
    };

    Collector() : previous_(set_report_capture(this)) {}
    ~Collector() override { set_report_capture(previous_); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // The document whose cursor places the reports that are not terminal.
    void Follow(const CMarkup* document) { document_ = document; }

    void StepFailed(const char* text, const char* note, bool terminal) override
    {
        Add(std::string(text) + " failed" + (note != nullptr ? std::string(": ") + note : std::string()), terminal);
    }
    void TerminalFailure(const char* text) override { Add(text, true); }
    void Event(const char* text) override { Add(text, false); }

    std::vector<Report> Take() { return std::exchange(reports_, {}); }

private:
    void Add(std::string message, bool terminal)
    {
        Report report{std::move(message), terminal, 0, 0};
        if (document_ != nullptr) {
            document_->ElemPosition(report.line, report.column);
        }
        reports_.push_back(std::move(report));
    }

    ReportCapture* previous_;
    const CMarkup* document_ = nullptr;
    std::vector<Report> reports_;
};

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
    void Report(const std::string& file, Place place, Severity severity, std::string message, long scene = -1)
    {
        result_.diagnostics.push_back(Diagnostic{file, place.line, place.column, severity, message, scene});
        if (scene >= 0 && severity == Severity::error) {
            result_.story.scenes[static_cast<std::size_t>(scene)].errors.push_back(std::move(message));
        }
    }
    void ReportCollected(Collector& collector, Place scene_place, long scene, Severity non_terminal = Severity::error)
    {
        for (const auto& report : collector.Take()) {
            Place place = scene_place;
            if (!report.terminal && report.line > 0) {
                place = Place{report.line, report.column};
            }
            Report(script_file, place, report.terminal ? Severity::error : non_terminal, report.message, scene);
        }
    }

    bool ReadNewGame();
    void IndexScript(CMarkup& script);
    void ReadScene(const CMarkup& at_scene, std::size_t index);
    void ReadNext(CMarkup& script, std::size_t index);
    TestGroupDecider RecordTests(std::size_t scene);
    void NoteStateUse(const std::string& name, bool tested, Place place, std::size_t scene);
    void Walk();
    void CheckStates();
    void CheckMedia();
    void CheckFilm(const MediaUse& use, const media::ProbeReport& probe);
    void CheckPaths(const std::string& windows_path, const std::string& file, Place place);
    void CheckMenu();

    CheckOptions options_;
    CheckResult result_;
    std::vector<MediaUse> media_;
    // Per scene what is needed once its film's size and length are known.
    std::vector<std::vector<SUBTITLE_RECORD>> subtitles_;
    std::vector<std::vector<OBJECT_RECORD>> objects_;
    struct StateUse {
        bool tested = false;
        bool changed = false;
        Place first_change;
    };
    std::map<std::string, StateUse> state_uses_;
    Place newgame_chapter_, newgame_scene_;
};

bool Checker::ReadNewGame()
{
    CMarkup newgame;
    if (!newgame.LoadFile(L"newgame.xml")) {
        Report(newgame_file, {}, Severity::error, "Loading newgame.xml failed. File is probably missing.");
        return false;
    }
    // The reading steps of New game: SAVE, CHAPTER, SCENE, then the states.
    auto missing = [&](const char* message) {
        Report(newgame_file, place_of(newgame), Severity::error, message);
        return false;
    };
    if (!newgame.FindElem(L"SAVE")) {
        return missing("! <SAVE> tag missing.");
    }
    newgame.EnterElem();
    if (!newgame.FindElem(L"CHAPTER")) {
        return missing("! <CHAPTER> tag missing.");
    }
    result_.story.start_chapter = newgame.ElemText();
    newgame_chapter_ = place_of(newgame);
    if (!newgame.FindElem(L"SCENE")) {
        return missing("! <SCENE> tag missing.");
    }
    result_.story.start_scene = newgame.ElemText();
    newgame_scene_ = place_of(newgame);
    while (newgame.FindElem(L"STATE")) {
        newgame.EnterElem();
        if (!newgame.FindElem(L"NAME")) {
            return missing("! <NAME> tag missing.");
        }
        std::wstring name = newgame.ElemText();
        if (!newgame.FindElem(L"VALUE")) {
            return missing("! <VALUE> tag missing.");
        }
        result_.story.states.emplace(to_narrow(name), number_from_text(newgame.ElemText()));
        newgame.LeaveElem();
    }
    if (result_.story.states.empty()) {
        return missing("! No states loaded.");
    }
    return true;
}

void Checker::IndexScript(CMarkup& script)
{
    std::set<std::wstring> chapters_seen;
    while (script.FindElem(L"CHAPTER")) {
        const std::wstring chapter = script.ElemAttrib(L"no");
        if (!chapters_seen.insert(chapter).second) {
            Report(script_file, place_of(script), Severity::warning,
                   "chapter \"" + narrow(chapter) + "\" is written twice; the first from the current chapter onward wins");
        } else {
            result_.story.chapters.push_back(chapter);
        }
        script.EnterElem();
        std::set<std::wstring> names_seen;
        while (script.FindElem(L"SCENE")) {
            SceneInfo scene;
            scene.chapter = chapter;
            scene.name = script.ElemAttrib(L"name");
            const Place place = place_of(script);
            scene.line = place.line;
            scene.column = place.column;
            if (!names_seen.insert(scene.name).second) {
                Report(script_file, place, Severity::warning,
                       "scene \"" + narrow(scene.name) + "\" is written twice in chapter \"" + narrow(chapter) + "\"");
            }
            result_.story.scenes.push_back(std::move(scene));
            const std::size_t index = result_.story.scenes.size() - 1;
            subtitles_.emplace_back();
            objects_.emplace_back();
            CMarkup at_scene(script);
            ReadScene(at_scene, index);
        }
        script.LeaveElem();
    }
}

TestGroupDecider Checker::RecordTests(std::size_t scene)
{
    // Every option and object is read as if its tests held: the checker cannot know the
    // states a player brings, so it reads them all.
    return [this, scene](CMarkup& document) {
        CMarkup walker(document);
        for (const TEST_RECORD& test : ReadTestGroup(document)) {
            walker.FindElem(L"TEST");
            NoteStateUse(test.name, true, place_of(walker), scene);
        }
        return true;
    };
}

void Checker::NoteStateUse(const std::string& name, bool tested, Place place, std::size_t scene)
{
    StateUse& use = state_uses_[name];
    if (tested) {
        use.tested = true;
    } else if (!use.changed) {
        use.changed = true;
        use.first_change = place;
    }
    if (!result_.story.states.empty() && result_.story.states.count(name) == 0) {
        Report(script_file, place, Severity::error,
               std::string(tested ? "TEST" : "STATECHANGE") + " names the state \"" + name +
                   "\", which newgame.xml does not define",
               static_cast<long>(scene));
    }
}

std::string describe_changes(const std::vector<STATE_CHANGE>& changes)
{
    std::string out;
    for (const STATE_CHANGE& change : changes) {
        out += out.empty() ? "" : ", ";
        if (change.replace) {
            out += change.name + " = " + std::to_string(change.value);
        } else {
            out += change.name + (change.value < 0 ? " - " : " + ") + std::to_string(std::abs(static_cast<long>(change.value)));
        }
    }
    return out;
}

// Where the STATECHANGE elements of the element at `line` stand, read in document order.
std::vector<Place> change_places(const CMarkup& list_walker, const wchar_t* tag, int line)
{
    std::vector<Place> places;
    CMarkup walker(list_walker);
    walker.RewindLevel();
    while (walker.FindElem(tag)) {
        if (place_of(walker).line != line) {
            continue;
        }
        walker.EnterElem();
        while (walker.FindElem(L"STATECHANGE")) {
            places.push_back(place_of(walker));
        }
        break;
    }
    return places;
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
    if (typed && scene.kind == navigation::SceneKind::none) {
        terminal_failure(navigation::scene_not_created);
    }
    ReportCollected(collector, scene_place, static_cast<long>(index));
    if (!typed || scene.kind == navigation::SceneKind::none) {
        return;
    }

    // The scene reads its own copy, from TYPE on, as the engine hands it over.
    CMarkup own(script);
    collector.Follow(&own);
    if (ReadSceneSource(own, scene.source)) {
        media_.push_back(MediaUse{narrow(scene.source), true, script_file, place_of(own), index});
        switch (scene.kind) {
        case navigation::SceneKind::video:
        case navigation::SceneKind::finish:
            ReadSubtitleList(own, subtitles_[index]);
            break;
        case navigation::SceneKind::dialogue: {
            std::vector<OPTION_RECORD> options;
            CMarkup list(own);
            if (ReadOptionList(own, RecordTests(index), options)) {
                list.FindElem(L"OPTIONS");
                list.EnterElem();
                for (const OPTION_RECORD& option : options) {
                    const auto places = change_places(list, L"OPTION", option.line);
                    for (std::size_t i = 0; i < option.changes.size(); ++i) {
                        NoteStateUse(option.changes[i].name, false, i < places.size() ? places[i] : Place{option.line, option.column}, index);
                    }
                    if (!option.changes.empty()) {
                        scene.choices.push_back("\"" + narrow(option.text) + "\": " + describe_changes(option.changes));
                    }
                }
            }
            break;
        }
        case navigation::SceneKind::interactive: {
            CMarkup list(own);
            if (ReadObjectList(own, RecordTests(index), objects_[index])) {
                list.FindElem(L"OBJECTS");
                list.EnterElem();
                for (const OBJECT_RECORD& object : objects_[index]) {
                    const auto places = change_places(list, L"OBJECT", object.line);
                    for (std::size_t i = 0; i < object.changes.size(); ++i) {
                        NoteStateUse(object.changes[i].name, false, i < places.size() ? places[i] : Place{object.line, object.column}, index);
                    }
                    for (const std::string& sound : {object.sound_source, object.caption_sound}) {
                        if (!sound.empty() && sound != INTERACTIVE::no_sound && sound != INTERACTIVE::no_caption_sound) {
                            media_.push_back(MediaUse{sound, false, script_file, Place{object.line, object.column}, index});
                        }
                    }
                    if (object.vertex_elements > object.v_count && object.v_count >= 3) {
                        Report(script_file, Place{object.line, object.column}, Severity::warning,
                               "object \"" + narrow(object.name) + "\" has v_count " + std::to_string(object.v_count) + " but " +
                                   std::to_string(object.vertex_elements) + " VERTEX elements; the rest are ignored");
                    }
                    if (!object.changes.empty() || object.finish_scene) {
                        std::string what = "[" + narrow(object.name) + "]";
                        if (!object.changes.empty()) {
                            what += ": " + describe_changes(object.changes);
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
        ReadNext(script, index);
        ReportCollected(collector, scene_place, static_cast<long>(index));
    }
}

std::string describe_tests(const std::vector<TEST_RECORD>& tests)
{
    std::string out;
    for (const TEST_RECORD& test : tests) {
        out += out.empty() ? "" : " and ";
        out += test.name + " " + test.op + " " + std::to_string(test.value);
    }
    return out;
}

void Checker::ReadNext(CMarkup& script, std::size_t index)
{
    // From TYPE onward, as the engine reads NEXT when the scene has ended.
    if (!navigation::FindNext(script)) {
        return;
    }
    script.EnterElem();
    int cases = 0;
    bool always = false; // a CASE without tests always holds
    while (script.FindElem(L"CASE")) {
        ++cases;
        Branch branch;
        const Place place = place_of(script);
        branch.line = place.line;
        branch.column = place.column;
        script.EnterElem();
        CMarkup walker(script);
        const auto tests = ReadTestGroup(script);
        for (const TEST_RECORD& test : tests) {
            walker.FindElem(L"TEST");
            NoteStateUse(test.name, true, place_of(walker), index);
        }
        branch.condition = describe_tests(tests);
        always = always || tests.empty();
        if (navigation::ReadBranch(script, branch.chapter, branch.scene)) {
            result_.story.scenes[index].branches.push_back(branch);
        }
        script.LeaveElem();
    }
    if (script.FindElem(L"DEFAULT")) {
        Branch branch;
        const Place place = place_of(script);
        branch.line = place.line;
        branch.column = place.column;
        branch.is_default = true;
        script.EnterElem();
        if (navigation::ReadBranch(script, branch.chapter, branch.scene)) {
            result_.story.scenes[index].branches.push_back(branch);
        }
        script.LeaveElem();
    } else if (cases == 0) {
        terminal_failure(navigation::default_not_found);
    } else if (!always) {
        // Whether the CASEs cover every reachable state is not guessed.
        Report(script_file, place_of(script), Severity::warning,
               std::string(navigation::default_not_found) + " (when no CASE holds; NEXT has no DEFAULT)");
    }
    script.LeaveElem();
}

void Checker::Walk()
{
    StoryModel& story = result_.story;
    // Branch targets.
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        for (Branch& branch : story.scenes[i].branches) {
            const bool chapter_known =
                std::find(story.chapters.begin(), story.chapters.end(), branch.chapter) != story.chapters.end();
            branch.leads_somewhere = story.Find(branch.chapter, branch.scene) != nullptr;
            if (!chapter_known) {
                Report(script_file, Place{branch.line, branch.column}, Severity::error,
                       std::string(navigation::chapter_not_found) + ": NEXTCHAPTER \"" + narrow(branch.chapter) + "\"",
                       static_cast<long>(i));
            } else if (!branch.leads_somewhere) {
                Report(script_file, Place{branch.line, branch.column}, Severity::error,
                       std::string(navigation::scene_not_found) + ": NEXTSCENE \"" + narrow(branch.scene) +
                           "\" in chapter \"" + narrow(branch.chapter) + "\"",
                       static_cast<long>(i));
            }
        }
    }
    // The start and everything every DEFAULT and CASE leads to.
    auto index_of = [&](const std::wstring& chapter, const std::wstring& scene) -> long {
        const SceneInfo* found = story.Find(chapter, scene);
        return found != nullptr ? static_cast<long>(found - story.scenes.data()) : -1;
    };
    const long start = index_of(story.start_chapter, story.start_scene);
    if (start < 0) {
        const bool chapter_known =
            std::find(story.chapters.begin(), story.chapters.end(), story.start_chapter) != story.chapters.end();
        if (!chapter_known) {
            Report(newgame_file, newgame_chapter_, Severity::error,
                   std::string(navigation::chapter_not_found) + ": CHAPTER \"" + narrow(story.start_chapter) + "\"");
        } else {
            Report(newgame_file, newgame_scene_, Severity::error,
                   std::string(navigation::scene_not_found) + ": SCENE \"" + narrow(story.start_scene) + "\"");
        }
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

void Checker::CheckStates()
{
    for (const auto& [name, use] : state_uses_) {
        if (use.changed && !use.tested && result_.story.states.count(name) != 0) {
            Report(script_file, use.first_change, Severity::warning, "the state \"" + name + "\" is changed but never tested");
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
    std::error_code error;
    if (!exists_as_written(windows_path) && fs::exists(files::resolve_path(windows_path), error)) {
        Report(file, place, Severity::warning,
               "\"" + windows_path + "\" is found only by ignoring letter case (as \"" + files::resolve_path(windows_path) +
                   "\"); it breaks where names are matched exactly");
    }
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
               "cannot open the film \"" + use.path + "\" (" + probe.problem + "): " + use.path +
                   "File loading - function IGraphBuilder.AddSourceFilter",
               scene);
        return;
    }
    if (!probe.has_video) {
        Report(use.file, use.place, Severity::error,
               "\"" + use.path + "\" has no picture: ICaptureGraphBuilder2.RenderStream - video", scene);
        return;
    }
    if (!probe.has_audio) {
        Report(use.file, use.place, Severity::error,
               "the film \"" + use.path + "\" has no sound track: ICaptureGraphBuilder2.RenderStream - audio", scene);
    }
    if (!probe.video_decodes || (probe.has_audio && !probe.audio_decodes)) {
        Report(use.file, use.place, Severity::error, "the film \"" + use.path + "\" cannot be decoded: " + probe.problem, scene);
    }
    // Subtitles against the film's length.
    const auto& subtitles = subtitles_[use.scene];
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
        for (std::size_t j = 0; j < i; ++j) {
            const SUBTITLE_RECORD& earlier = subtitles[j];
            if (earlier.start <= earlier.end && subtitle.start <= subtitle.end && subtitle.start <= earlier.end &&
                earlier.start <= subtitle.end) {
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
        for (const OBJECT_RECORD& object : objects_[use.scene]) {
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

void Checker::CheckMedia()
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
    std::vector<media::ProbeReport> probes(media_.size());
    if (options_.probe_media && !media_.empty()) {
        // One probe per file, spread over the cores.
        std::atomic<std::size_t> next{0};
        unsigned threads = options_.threads != 0 ? options_.threads : std::max(1u, std::thread::hardware_concurrency());
        threads = static_cast<unsigned>(std::min<std::size_t>(threads, media_.size()));
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < media_.size(); i = next++) {
                    probes[i] = media::ProbeMediaFile(media_[i].path);
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    }
    for (std::size_t i = 0; i < media_.size(); ++i) {
        const MediaUse& use = media_[i];
        const media::ProbeReport& probe = probes[i];
        if (use.path != music_file) {
            CheckPaths(use.path, use.file, use.place);
        }
        if (!options_.probe_media) {
            continue;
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
            Report(use.file, use.place, Severity::error, "cannot open the sound \"" + use.path + "\" (" + probe.problem + ")",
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

CheckResult Checker::Run()
{
    CMarkup script;
    if (!script.LoadFile(L"script.xml")) {
        Report(script_file, {}, Severity::error, "Loading script.xml failed. File is probably missing.");
        return std::move(result_);
    }
    result_.readable = true;
    {
        CMarkup savegame;
        if (!savegame.LoadFile(L"savegame.xml")) {
            Report("savegame.xml", {}, Severity::error, "Loading savegame.xml failed. File is probably missing.");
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
    Walk();
    CheckStates();
    CheckMedia();
    CheckMenu();
    return std::move(result_);
}

// The working folder for the check's duration.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder)
    {
        std::error_code error;
        previous_ = fs::current_path(error);
        entered_ = !error && ::chdir(folder.c_str()) == 0;
    }
    ~WorkingFolder()
    {
        if (entered_) {
            std::error_code error;
            fs::current_path(previous_, error);
        }
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    bool Entered() const { return entered_; }

private:
    fs::path previous_;
    bool entered_ = false;
};

} // namespace

const SceneInfo* StoryModel::Find(const std::wstring& chapter, const std::wstring& scene) const
{
    for (const SceneInfo& info : scenes) {
        if (info.chapter == chapter && info.name == scene) {
            return &info;
        }
    }
    return nullptr;
}

CheckResult CheckStory(const fs::path& folder, const CheckOptions& options)
{
    WorkingFolder working(folder);
    CheckResult result;
    if (!working.Entered()) {
        result.diagnostics.push_back(Diagnostic{"", 0, 0, Severity::error, "cannot enter the story folder", -1});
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
        out += d.file.empty() && !prefix.empty() && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1) : prefix + d.file;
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
        out += d.severity == Severity::error ? ": error: " : ": warning: ";
        out += d.message + "\n";
    }
    auto count = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    out += count(result.errors, "error", "errors") + ", " + count(result.warnings, "warning", "warnings") + " in " +
           count(static_cast<int>(result.story.scenes.size()), "scene", "scenes") + "\n";
    return out;
}

} // namespace authoring
