// `quillmarden check`: reads a story folder with the engine's own readers, without a window,
// and finds what would stop or spoil a play-through. Also the story's model that the map draws.
#pragma once

#include "story/navigation.h"
#include "story/state_holder.h"
#include "story/state_tests.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace authoring {

enum class Severity { error, warning };

struct Diagnostic {
    std::string file; // as named in the story folder: script.xml, newgame.xml, films/a.mp4 ...
    int line = 0;     // 0: the file as a whole
    int column = 0;
    Severity severity = Severity::error;
    std::string message;
    std::string note; // what the engine itself logs for it ("the engine logs: ..."); may be empty
    long scene = -1; // the index in StoryModel::scenes of the scene it concerns; -1: none
};

struct Branch {
    std::wstring chapter;
    std::wstring scene;
    std::string condition; // the CASE's tests joined with "and"; empty for DEFAULT
    bool is_default = false;
    bool leads_somewhere = false; // names a scene that exists
    std::vector<TEST_RECORD> tests; // the CASE's, in document order
    int line = 0;
    int column = 0;
    int chapter_line = 0; // where NEXTCHAPTER and NEXTSCENE stand
    int chapter_column = 0;
    int scene_line = 0;
    int scene_column = 0;
};

// An answer of a dialogue or an object of an interactive scene, as the player may choose it.
struct Choice {
    std::string label; // the answer's text, or the object's name
    std::vector<TEST_RECORD> tests;
    std::vector<STATE_CHANGE> changes;
    bool ends_scene = false; // every answer; an object with finish_scene
    bool clickable = true;   // an answer without text shows nothing to click
    int line = 0;
    int column = 0;
};

struct SceneInfo {
    std::wstring chapter;
    std::wstring name;
    navigation::SceneKind kind = navigation::SceneKind::none;
    int line = 0;
    int column = 0;
    std::wstring source;
    int source_line = 0; // where SOURCE stands; 0: not read
    int source_column = 0;
    std::vector<std::string> files; // the film and sounds as written, Windows style
    std::vector<Branch> branches;
    std::vector<std::string> choices; // options and objects that are tested, change states or end the scene
    std::vector<Choice> answers;      // every option or accepted object, in document order
    bool reachable = false;
    bool start = false;
    std::vector<std::string> errors;
};

struct StoryModel {
    std::vector<std::wstring> chapters; // in document order
    std::vector<SceneInfo> scenes;      // in document order
    std::wstring start_chapter;
    std::wstring start_scene;
    std::map<std::string, std::int32_t> states; // newgame.xml's
    // Each state name as the engine keeps it (8 bits a letter), as first written (UTF-8).
    std::map<std::string, std::string> state_spellings;
    // The scene of that chapter and name, or null.
    const SceneInfo* Find(const std::wstring& chapter, const std::wstring& scene) const;
};

// A state name the engine keeps, as the author wrote it, in UTF-8.
std::string StateText(const StoryModel& story, const std::string& kept);

// The same look-up in constant time, for the many made over a model that no longer changes.
class SceneLookup {
public:
    explicit SceneLookup(const StoryModel& story);
    const SceneInfo* Find(const std::wstring& chapter, const std::wstring& scene) const;

private:
    const StoryModel& story_;
    std::unordered_map<std::wstring, std::size_t> index_; // chapter, a zero, the scene's name
};

struct ReachAnalysis;

struct CheckResult {
    bool readable = false; // false: the folder or its script could not be read at all
    std::vector<Diagnostic> diagnostics;
    StoryModel story;
    std::shared_ptr<const ReachAnalysis> reach; // what the choices reach; null when not followed
    int errors = 0;
    int warnings = 0;
};

struct CheckOptions {
    bool probe_media = true; // open every film and sound with the decoders
    unsigned threads = 0;    // for probing; 0: one per core
    bool follow_values = true; // warn about branches, answers and endings the states never allow
    // With a scene named: only that scene's films and sounds are probed.
    std::wstring probe_chapter;
    std::wstring probe_scene;
};

// Checks the story in `folder`. The working folder is the story's while it runs and is put back
// afterwards. Writes no run log and touches no save.
CheckResult CheckStory(const std::filesystem::path& folder, const CheckOptions& options = {});

// Compiler-style lines ("script.xml:12:5: error: ..."), file names prefixed with `prefix`,
// then the summary line "N errors, M warnings in K scenes".
// A problem's note follows it as a line of its own ("script.xml:12:5: note: ...").
std::string FormatReport(const CheckResult& result, const std::string& prefix);

// The same as a JSON array with one object per problem, one per line: file, line, column,
// severity ("error" or "warning"), message and, when there is one, note.
std::string FormatJsonReport(const CheckResult& result, const std::string& prefix);
// `raw` as a JSON string, for the reports of check and playtest: quoted, made valid UTF-8, and
// every control character (C1 included) escaped, so a terminal that prints it is not driven.
std::string json_string(const std::string& raw);

} // namespace authoring
