// What the player's choices can reach once the values of the game states are followed: which
// branches, answers and objects can ever be taken, which endings can be reached, and the
// shortest run of choices to each ending.
#pragma once

#include "authoring/story_check.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace authoring {

// One scene on the way to an ending, and what the player chose in it (empty for a film).
struct PathStep {
    std::size_t scene = 0;
    std::vector<std::string> chosen; // "answer \"...\"" or "object [...]", in order
};

struct EndingPath {
    std::size_t scene = 0; // the finishing scene
    enum class Reach { reached, unreachable, unknown } reach = Reach::unreachable;
    std::vector<PathStep> steps; // from the start scene to the ending
    int choices = 0;
    std::map<std::string, std::int32_t> states; // at the ending
};

struct ReachAnalysis {
    // True when every reachable (scene, states) pair was visited; false when there were too
    // many and the conclusions rest on values approximated as sets and ranges.
    bool exact = true;
    std::size_t explored = 0;
    std::vector<EndingPath> endings; // the finishing scenes reached from the start, in document order
    std::vector<bool> scene_reached; // per scene: some run of choices may lead to it
    std::vector<Diagnostic> warnings;
};

// Follows the story from newgame.xml's scene and states. Up to `state_limit` pairs of scene and
// states are visited one by one; beyond that, each state's values are approximated.
ReachAnalysis AnalyseChoices(const StoryModel& story, std::size_t state_limit = 100000);

// The `check --paths` text: per ending its choices, its states and a `--warp` command line.
// `folder` is the story folder as given on the command line (empty: the working folder).
std::string FormatPaths(const ReachAnalysis& analysis, const StoryModel& story, const std::string& folder);

} // namespace authoring
