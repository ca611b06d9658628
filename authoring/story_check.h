// `quillmarden check`: reads a story folder with the engine's own readers, without a window,
// and finds what would stop or spoil a play-through. Also the story's model that the map draws.
#pragma once

#include "story/navigation.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace authoring {

enum class Severity { error, warning };

struct Diagnostic {
    std::string file; // as named in the story folder: script.xml, newgame.xml, films/a.mp4 ...
    int line = 0;     // 0: the file as a whole
    int column = 0;
    Severity severity = Severity::error;
    std::string message;
    long scene = -1; // the index in StoryModel::scenes of the scene it concerns; -1: none
};

struct Branch {
    std::wstring chapter;
    std::wstring scene;
    std::string condition; // the CASE's tests joined with "and"; empty for DEFAULT
    bool is_default = false;
    bool leads_somewhere = false; // names a scene that exists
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
    std::vector<std::string> files; // the film and sounds as written, Windows style
    std::vector<Branch> branches;
    std::vector<std::string> choices; // options and objects that change states or end the scene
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
    // The scene of that chapter and name, or null.
    const SceneInfo* Find(const std::wstring& chapter, const std::wstring& scene) const;
};

struct CheckResult {
    bool readable = false; // false: the folder or its script could not be read at all
    std::vector<Diagnostic> diagnostics;
    StoryModel story;
    int errors = 0;
    int warnings = 0;
};

struct CheckOptions {
    bool probe_media = true; // open every film and sound with the decoders
    unsigned threads = 0;    // for probing; 0: one per core
    // With a scene named: only that scene's films and sounds are probed.
    std::wstring probe_chapter;
    std::wstring probe_scene;
};

// Checks the story in `folder`. The working folder is the story's while it runs and is put back
// afterwards. Writes no run log and touches no save.
CheckResult CheckStory(const std::filesystem::path& folder, const CheckOptions& options = {});

// Compiler-style lines ("script.xml:12:5: error: ..."), file names prefixed with `prefix`,
// then the summary line "N errors, M warnings in K scenes".
std::string FormatReport(const CheckResult& result, const std::string& prefix);

} // namespace authoring
