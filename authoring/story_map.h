// `quillmarden map`: the story as a graph of chapters, scenes and branches.
#pragma once

#include "authoring/story_check.h"
#include "platform/diagram/diagram.h"

#include <string>

namespace authoring {

// Chapters as boxes, scenes as nodes shaped and coloured by kind, the start marked, an edge for
// each DEFAULT and CASE labelled with its tests, choices that change states listed on their
// scene, unreachable scenes grey, scenes with errors outlined red with the errors as tooltip.
diagram::Graph StoryGraph(const CheckResult& checked, const std::string& title);

// Draws the map into `output` in the format its extension names (.svg or .png).
bool WriteStoryMap(const CheckResult& checked, const std::string& title, const std::string& output, std::string& error);

} // namespace authoring
