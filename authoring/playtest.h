// `quillmarden playtest`: plays a story with the engine's own scenes and films, headless and on
// a stepped clock, choosing as a player does, and reports each run's path, its ending and
// every failure the engine met on the way.
#pragma once

#include "authoring/story_check.h"

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

struct PlaytestOptions {
    int runs = 1;
    std::uint32_t seed = 1;
    bool all = false; // one run along the shortest path to each ending instead of random runs
    bool json = false;
    int scene_limit = 200; // a run longer than this is a loop that never ends
};

struct PlaytestRun {
    int number = 0;
    std::uint32_t seed = 0;       // random runs: the seed this run chose by
    std::string aim;              // --all: the ending the run follows the path to
    std::vector<std::string> path; // "Chapter:Scene", then what was pressed there ("answer \"...\"")
    std::string ending;           // "Chapter:Scene" of the finishing scene reached; empty: none
    std::vector<Diagnostic> failures;
    double film_seconds = 0; // the story's time the run took on the stepped clock
};

// Plays the story in `folder`; the working folder is put back afterwards. Writes no run log and
// never touches savegame.xml. Empty with `problem` set when the folder is no story.
std::vector<PlaytestRun> Playtest(const std::string& folder, const PlaytestOptions& options, std::string* problem);

std::string FormatPlaytest(const std::vector<PlaytestRun>& runs, const std::string& prefix);
std::string FormatPlaytestJson(const std::vector<PlaytestRun>& runs, const std::string& prefix);

} // namespace authoring
