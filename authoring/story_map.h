// `quillmarden map`: the story as a graph of chapters, scenes and branches.
#pragma once

#include "authoring/story_check.h"
#include "platform/diagram/diagram.h"

#include <filesystem>
#include <string>

namespace authoring {

// Stories of up to this many scenes are drawn whole, every branch an edge. Larger ones are cut
// into parts of at most `map_part_size` scenes of one chapter, each laid out on its own and
// placed in rows; a branch from one part to another ends in a note naming the scene it leads
// to, and that scene's part names where it is entered from.
inline constexpr std::size_t map_whole_story_limit = 60;
inline constexpr std::size_t map_part_size = 25;
// A map drawn as a picture (.png) holds at most this many pixels, and 16,384 a side; beyond,
// it is drawn smaller, so that drawing a large story stays quick.
inline constexpr double map_raster_pixels = 24e6;

// The story's title: the first words of the comment that opens script.xml, up to its first
// colon, full stop or line end (the format has no title element, and authors name their story
// there); without one, the name of the story's folder.
std::string StoryTitle(const std::filesystem::path& folder);

// Chapters as boxes, scenes as nodes shaped and coloured by kind, the start marked, an edge for
// each DEFAULT and CASE labelled with its tests, the tested or state-changing answers and
// objects listed on their scene with their tests, scenes that no branch or no run of choices
// (when `checked` followed the states) reaches grey, scenes with errors
// outlined and written red with their first error in the label and all of them as tooltip,
// and a legend.
diagram::Graph StoryGraph(const CheckResult& checked, const std::string& title);

// Draws the map into `output` in the format its extension names (.svg or .png).
bool WriteStoryMap(const CheckResult& checked, const std::string& title, const std::string& output, std::string& error);

} // namespace authoring
