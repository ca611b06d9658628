// Subtitles to and from the files video editors write (SubRip .srt and WebVTT .vtt): a scene's
// SUBTITLES element written from one, and written out as one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace authoring {

// One subtitle: times in the engine's unit, 100 ns, counted from the film's start.
struct Cue {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string text; // UTF-8; the lines of a cue joined with a line feed
    int line = 0;     // of its timing line in the file it was read from
};

struct CueFile {
    std::vector<Cue> cues;
    std::vector<std::string> warnings; // "LINE: what was not kept", one each
    std::vector<std::string> errors;   // "LINE: what could not be read"
};

enum class CueFormat { srt, vtt };

CueFile ParseSrt(std::string_view text);
// Cue settings, NOTE, STYLE and REGION blocks and the formatting tags are named in warnings:
// the engine draws plain text with no placement of its own.
CueFile ParseVtt(std::string_view text);

// The file an editor reads. A time that is not a whole millisecond is rounded to the nearest
// one and named in `warnings`.
std::string FormatCues(const std::vector<Cue>& cues, CueFormat format, std::vector<std::string>& warnings);

// What the subtitles command reports; `status` is the exit status (0 done, 1 a problem in the
// input or in writing, 2 wrong use or no such scene).
struct ToolOutcome {
    int status = 0;
    std::string out; // for stdout
    std::string err; // for stderr, one message a line
};

// The SUBTITLE elements the engine reads in the scene, from the script's text (any encoding the
// engine reads). False with `problem` when there is no such video scene.
bool ReadSceneSubtitles(const std::string& script_bytes, const std::string& chapter, const std::string& scene,
                        std::vector<Cue>& cues, std::string& problem);

// The script's bytes with the scene's SUBTITLES element replaced by one holding `cues` (or a new
// one put right after its SOURCE), every other byte kept, in the file's own encoding. False
// with `problem` (and `no_scene` set when the scene is not there or is no video scene).
bool ReplaceSceneSubtitles(const std::string& script_bytes, const std::string& chapter, const std::string& scene,
                           const std::vector<Cue>& cues, std::string& result, std::string& problem, bool& no_scene);

// `quillmarden subtitles ...`: the arguments after "subtitles".
ToolOutcome RunSubtitles(const std::vector<std::string>& arguments);

} // namespace authoring
