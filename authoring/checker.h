// Inside `quillmarden check`: the one Checker a run makes, shared by the files that do its parts.
// story_check.cpp runs the parts in order; check_reading.cpp builds the story's model from the
// documents; check_branches.cpp, check_states.cpp, check_media.cpp, check_films.cpp,
// check_text.cpp and check_folder.cpp look at what their names say.
#pragma once

#include "authoring/story_check.h"
#include "authoring/story_words.h"

#include "platform/files/paths.h"
#include "platform/gfx/text.h"
#include "platform/media/media_probe.h"
#include "platform/xml/markup.h"
#include "scenes/scene_readers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace authoring::checking {

inline constexpr const char* script_file = "script.xml";
inline constexpr const char* newgame_file = "newgame.xml";
inline constexpr const char* music_file = "..\\Audio\\background.mp3";
inline constexpr std::int64_t media_second = 10000000;

inline std::string narrow(const std::wstring& text) { return files::to_utf8(text); }

// The name without the white space at its ends.
std::wstring trimmed(const std::wstring& text);
// A name with the spaces at its ends made visible: "dock␠".
std::string with_spaces_shown(const std::wstring& name);

// A CASE's or a choice's tests in words ("gold > 2 and key == 1"), and a choice's changes.
std::string describe_tests(const StoryModel& story, const std::vector<TEST_RECORD>& tests);
std::string describe_changes(const StoryModel& story, const std::vector<STATE_CHANGE>& changes);

struct Place {
    int line = 0;
    int column = 0;
};

inline Place place_of(const CMarkup& document)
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

// A STATECHANGE as written, where it stands.
struct WrittenChange {
    Place place;
    std::wstring name; // as written
};
using WrittenChanges = std::vector<WrittenChange>;

class Collector;

class Checker {
public:
    explicit Checker(const CheckOptions& options) : options_(options) {}

    CheckResult Run();

private:
    // story_check.cpp: the findings, and the documents as loaded.
    void Report(const std::string& file, Place place, Severity severity, std::string message, long scene = -1,
                const std::string& engine_words = {});
    bool Load(CMarkup& document, const wchar_t* name, const char* failure);
    void CheckDocumentWords(const CMarkup& document, const std::string& file, StoryDocument kind);
    void PlaceWordErrors();

    // check_engine_reports.cpp: what the engine's readers logged, in the author's words.
    void ReportCollected(Collector& collector, Place fallback, long scene, Severity non_terminal = Severity::error);

    // check_reading.cpp: newgame.xml and script.xml read into the model.
    bool ReadNewGame();
    void IndexScript(CMarkup& script);
    void ReadScene(const CMarkup& at_scene, std::size_t index);
    void ReadSceneBody(CMarkup& own, std::size_t index);
    void ReadSubtitles(CMarkup& own, std::size_t index);
    void ReadAnswers(CMarkup& own, std::size_t index);
    void ReadObjects(CMarkup& own, std::size_t index);
    void ReadNext(CMarkup& script, std::size_t index, Collector& collector);
    void ReadBranch(CMarkup& script, Branch& branch, std::size_t index, Collector& collector);
    TestGroupDecider RecordTests(std::size_t scene, std::vector<std::string>* conditions = nullptr);
    void AddChoice(std::size_t scene, Choice choice);
    void NoteChanges(const std::vector<STATE_CHANGE>& changes, const WrittenChanges& places, Place element, std::size_t scene);

    // check_states.cpp: the states' names and uses.
    void NoteStateUse(const std::string& name, bool tested, Place place, std::size_t scene, const std::wstring& written);
    void NoteSpelling(const std::string& kept, const std::wstring& written, const std::string& file, Place place);
    std::string Shown(const std::string& kept) const { return StateText(result_.story, kept); }
    void CheckStates();

    // check_branches.cpp: where the branches, the start and the save lead.
    void Walk();
    std::string TargetProblem(const std::wstring& chapter, const std::wstring& scene, const char* chapter_tag,
                              const char* scene_tag) const;
    void CheckLoops();
    void CheckSave();

    // check_media.cpp: the films and sounds probed, and the paths that name them.
    // The files are probed while the rest of the story is analysed: each distinct file once, by
    // workers that take the next one in turn; the reports keep the story's order.
    void StartProbes();
    void FinishProbes();
    void ProbeNext();
    void CheckMedia();
    void CheckSound(const MediaUse& use, const media::ProbeReport& probe);
    std::string FileMeant(const std::string& windows_path) const;
    void CheckPaths(const std::string& windows_path, const std::string& file, Place place);

    // check_films.cpp: each film against what its scene puts on it.
    void CheckFilm(const MediaUse& use, const media::ProbeReport& probe);
    bool CheckFilmPlays(const MediaUse& use, const media::ProbeReport& probe);
    void CheckSubtitleUnits(std::size_t scene, const media::ProbeReport& probe);
    void CheckSubtitleTimes(std::size_t scene, const media::ProbeReport& probe);
    void CheckFilmSize(const MediaUse& use, const media::ProbeReport& probe, int width, int height);
    void CheckObjectsInFrame(std::size_t scene, int width, int height);
    void CheckOutline(const OBJECT_RECORD& object, std::size_t scene);

    // check_text.cpp: the overlay's texts against the fonts and the film as shown.
    void CheckShown(Place place, const std::wstring& text, int style, long scene);
    void CheckTextFits(std::size_t scene, int width, int height);
    void CheckSubtitlesFit(std::size_t scene, int width, const std::string& film);
    void CheckAnswersFit(std::size_t scene, int width, int height, const std::string& film);
    void CheckObjectTextsFit(std::size_t scene, int width, const std::string& film);

    // check_folder.cpp: the menu's pictures and the folder's symbolic links.
    void CheckMenu();
    void CheckLinks();

    CheckOptions options_;
    CheckResult result_;
    struct Spelling {
        std::wstring written;
        std::string file;
        Place place;
    };
    std::map<std::string, std::vector<Spelling>> spellings_; // by the name kept, each way written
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
    struct StateUse {
        bool tested = false;
        bool changed = false;
        Place first_change;
    };
    std::map<std::string, StateUse> state_uses_;
    // The TEST group of each option and object, by scene and the element's place.
    std::map<std::tuple<std::size_t, int, int>, std::vector<TEST_RECORD>> choice_tests_;
    Place newgame_chapter_, newgame_scene_;

    std::vector<std::size_t> probe_of_; // for each use of media_, its file among distinct_
    std::vector<std::string> distinct_;
    std::vector<media::ProbeReport> probes_;
    std::atomic<std::size_t> next_probe_{0};
    // Last, so that they are joined before what they work on goes away.
    std::vector<std::jthread> probe_workers_;
};

} // namespace authoring::checking
