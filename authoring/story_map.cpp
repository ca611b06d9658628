/*
 * Turns a checked story into a graph and writes the drawing as .svg or .png. WriteStoryMap settles
 * the format from the output's name, has StoryGraph build the graph and diagram::Render draw it,
 * and opens the output only once the drawing exists. StoryGraph works in a fixed order: the
 * legend, the chapters' boxes, the scenes, the start marker, then the branches, which need to know
 * the box of both their ends. A scene is known throughout by its index in StoryModel::scenes, in
 * node names and in the table of parts alike. StoryTitle stands apart and reads a title straight
 * from the script's opening bytes.
 */
#include "authoring/story_map.h"

#include "authoring/choice_reach.h"
#include "diagnostics/shown_text.h"
#include "platform/files/paths.h"
#include "platform/files/written_files.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>

namespace authoring {
namespace {

struct KindStyle {
    const char* shape;
    const char* fill;
};

// The legend takes its shapes and colours from here too, so a change shows in the scenes and their
// explanation together. A scene of no known kind falls out of the switch and becomes a white box,
// which the legend does not list.
KindStyle style_of(navigation::SceneKind kind)
{
    switch (kind) {
    case navigation::SceneKind::video: return {"box", "#cfe2f3"};
    case navigation::SceneKind::dialogue: return {"ellipse", "#fff2cc"};
    case navigation::SceneKind::interactive: return {"hexagon", "#d9ead3"};
    case navigation::SceneKind::finish: return {"doubleoctagon", "#ead1dc"};
    case navigation::SceneKind::none: break;
    }
    return {"box", "#ffffff"};
}

// Used by the legend and by the scenes, so that both show the same grey and the same red.
const char* const unreachable_fill = "#e6e6e6";
const char* const error_colour = "#c00000";

// A story's text in a label: its control characters shown escaped, since a label's line feeds
// are the map's own and most controls are not allowed in the SVG's XML at all.
std::string shown(const std::wstring& text) { return shown_utf8(files::to_utf8(text)); }

// Made from the index and not from the name, so two scenes with one name, or names with odd
// characters, still get distinct ids. Notes begin with "to" or "from" and legend entries with
// "legend_", which keeps them apart from these.
std::string node_id(std::size_t index) { return "scene" + std::to_string(index); }

// Long texts are cut so that one line does not widen its node across the map.
std::string shortened(const std::string& text, std::size_t limit = 60)
{
    if (text.size() <= limit) {
        return text;
    }
    // The limit counts bytes, not letters. When the byte at the cut continues a character, the cut
    // moves back to that character's first byte: with a three-byte character at 58 to 60, a limit
    // of 60 cuts at 58. The dots come on top of the limit.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a UTF-8 sequence
    }
    return text.substr(0, cut) + "...";
}

void add_legend(diagram::Graph& graph, bool parted)
{
    graph.clusters.push_back({"legend", "Legend", "#f7f7f7"});
    struct Entry {
        const char* id;
        const char* label;
        navigation::SceneKind kind;
    };
    const Entry kinds[] = {
        {"legend_video", "video scene", navigation::SceneKind::video},
        {"legend_dialogue", "dialogue scene", navigation::SceneKind::dialogue},
        {"legend_interactive", "interactive scene", navigation::SceneKind::interactive},
        {"legend_finish", "finishing scene", navigation::SceneKind::finish},
    };
    std::vector<diagram::Node> nodes;
    for (const Entry& entry : kinds) {
        diagram::Node node;
        node.id = entry.id;
        node.label = entry.label;
        node.shape = style_of(entry.kind).shape;
        node.fill = style_of(entry.kind).fill;
        nodes.push_back(node);
    }
    // The look of this entry and the next repeats by hand what StoryGraph gives unreachable scenes
    // and scenes with errors; a change there has to be made here as well.
    diagram::Node unreachable;
    unreachable.id = "legend_unreachable";
    unreachable.label = "no run of choices from\nthe start leads here";
    unreachable.fill = unreachable_fill;
    unreachable.font_colour = "#808080";
    unreachable.outline = "#a0a0a0";
    unreachable.dashed = true;
    nodes.push_back(unreachable);
    diagram::Node broken;
    broken.id = "legend_error";
    broken.label = "scene with errors:\nerror: the first one\n(all in its tooltip)";
    broken.outline = error_colour;
    broken.font_colour = error_colour;
    broken.pen_width = 3.0;
    nodes.push_back(broken);
    diagram::Node lines;
    lines.id = "legend_lines";
    lines.shape = "plaintext";
    lines.fill = "#f7f7f7";
    lines.font_size = 11.0;
    lines.left_aligned = true;
    lines.label = "thick outline: where a new game starts\n"
                  "\"Answer\" if tests: changes   a dialogue answer\n"
                  "[Object] if tests: changes   an object\n"
                  "(unnamed object)   an object without a name\n"
                  "edge label: the CASE's tests\n"
                  "dashed edge: otherwise (the DEFAULT)";
    // The "to" and "from" notes are drawn only in a map cut into parts, so only then are they
    // explained.
    if (parted) {
        lines.label += "\nto / from ...: the branch goes on in\n   the part of the map that holds that scene\n"
                       "   (chapter: scene when in another chapter)";
    }
    nodes.push_back(lines);
    // Two to a row: each entry stands under the one two before it.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].cluster = "legend";
        // The invisible edges serve the layout alone. The seven entries get the edges 0 to 2, 1 to
        // 3, 2 to 4, 3 to 5 and 4 to 6, which makes two columns; the first two have nothing above
        // them.
        if (i > 1) {
            diagram::Edge order;
            order.from = nodes[i - 2].id;
            order.to = nodes[i].id;
            order.invisible = true;
            graph.edges.push_back(order);
        }
    }
    graph.nodes.insert(graph.nodes.end(), nodes.begin(), nodes.end());
}

// The scene's name as seen from elsewhere in the map: with its chapter when that differs.
std::string scene_reference(const SceneInfo& scene, const std::wstring& from_chapter)
{
    const std::string name = shown(scene.name);
    return scene.chapter == from_chapter ? name : shown(scene.chapter) + ": " + name;
}

} // namespace

std::string StoryTitle(const std::filesystem::path& folder)
{
    std::ifstream file(folder / "script.xml", std::ios::binary);
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was really read. A missing or empty script leaves no text at all, every
    // comparison below fails, and the folder's name is used.
    head.resize(static_cast<std::size_t>(file.gcount()));
    // A UTF-8 byte order mark takes three bytes and would otherwise hide the declaration or
    // comment behind it.
    std::size_t at = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    auto skip_space = [&] {
        while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) {
            ++at;
        }
    };
    skip_space();
    if (head.compare(at, 5, "<?xml") == 0) {
        const auto end = head.find("?>", at);
        // A declaration that does not close within the bytes read puts `at` at the end of the
        // text, where the comparison with "<!--" finds nothing.
        at = end == std::string::npos ? head.size() : end + 2;
        skip_space();
    }
    if (head.compare(at, 4, "<!--") == 0) {
        at += 4;
        skip_space();
        const auto end = head.find_first_of(":.\r\n", at);
        const auto close = head.find("-->", at);
        // Both searches give npos, the largest value, when they find nothing, so the smaller one
        // is whichever end comes first. "<!-- The Mill. A tale -->" gives "The Mill", and a
        // comment with no colon, full stop or line end gives its whole text up to "-->".
        std::string title = head.substr(at, std::min(end, close) - at);
        while (!title.empty() && (title.back() == ' ' || title.back() == '\t')) {
            title.pop_back();
        }
        // A comment whose end is not within the first 4096 bytes gives no title, nor does an empty
        // one.
        if (!title.empty() && close != std::string::npos) {
            return shortened(title, 80);
        }
    }
    std::error_code ignored;
    // Resolved first, so that a folder given as "." still yields a real name. An error leaves an
    // empty path, and the title becomes "story".
    const std::string name = std::filesystem::weakly_canonical(folder, ignored).filename().string();
    return name.empty() ? "story" : name;
}

diagram::Graph StoryGraph(const CheckResult& checked, const std::string& title)
{
    const StoryModel& story = checked.story;
    // Decides between the two drawings. In a whole map each branch is an edge to its scene; in a
    // parted one, branches that leave their part end in notes.
    const bool parted = story.scenes.size() > map_whole_story_limit;
    diagram::Graph graph;
    graph.title = shown_utf8(title);
    graph.raster_pixels = map_raster_pixels;
    add_legend(graph, parted);

    // Each scene's part: its chapter's box, or one of the boxes its chapter is cut into.
    std::vector<std::size_t> part_of(story.scenes.size(), 0);
    std::vector<std::string> part_ids;
    for (std::size_t c = 0; c < story.chapters.size(); ++c) {
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < story.scenes.size(); ++i) {
            if (story.scenes[i].chapter == story.chapters[c]) {
                members.push_back(i);
            }
        }
        const std::string chapter = "Chapter " + shown(story.chapters[c]);
        // At least 1, because an empty chapter would otherwise divide by zero below. Such a
        // chapter still gets one empty box.
        const std::size_t size = parted ? map_part_size : std::max<std::size_t>(members.size(), 1);
        // Rounded up. In a parted map a chapter of 60 scenes gives (60 + 24) / 25 = 3 parts, of
        // 25, 25 and 10 scenes; in a whole map the size is the chapter's own and the result is 1.
        const std::size_t parts = std::max<std::size_t>((members.size() + size - 1) / size, 1);
        for (std::size_t p = 0; p < parts; ++p) {
            std::string id = "chapter" + std::to_string(c) + (parts > 1 ? "_part" + std::to_string(p + 1) : "");
            std::string label = chapter;
            if (parts > 1) {
                const std::size_t first = members[p * size];
                // The last part may be short, so its end is held to the members: for the third
                // part of 60 scenes, min(60, 75) - 1 = 59.
                const std::size_t last = members[std::min(members.size(), (p + 1) * size) - 1];
                label += " (part " + std::to_string(p + 1) + " of " + std::to_string(parts) + ": " +
                         shown(story.scenes[first].name) + " to " + shown(story.scenes[last].name) + ")";
            }
            for (std::size_t k = p * size; k < members.size() && k < (p + 1) * size; ++k) {
                // The number of ids so far is the index this part gets when its id is pushed
                // below, so the scenes must be assigned before that push.
                part_of[members[k]] = part_ids.size();
            }
            graph.clusters.push_back({id, label, ""});
            part_ids.push_back(std::move(id));
        }
    }

    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        const SceneInfo& scene = story.scenes[i];
        const KindStyle style = style_of(scene.kind);
        diagram::Node node;
        node.id = node_id(i);
        node.cluster = part_ids.empty() ? std::string() : part_ids[part_of[i]];
        node.shape = style.shape;
        node.fill = style.fill;
        node.label = shown(scene.name) + "\n(" + navigation::KindName(scene.kind) + ")";
        for (const std::string& choice : scene.choices) {
            node.label += "\n" + shortened(shown_utf8(choice));
        }
        // Grey when no branch leads here, or when the states never let a run of choices take one.
        const bool by_values = checked.reach && i < checked.reach->scene_reached.size() && !checked.reach->scene_reached[i];
        if (!scene.reachable || by_values) {
            node.fill = unreachable_fill;
            node.font_colour = "#808080";
            node.outline = "#a0a0a0";
            node.dashed = true;
        }
        if (scene.start) {
            node.pen_width = 3.0;
        }
        // Comes after the grey on purpose: red replaces the grey outline and writing, while the
        // grey fill and the dashes stay. A scene that is both unreachable and faulty shows both.
        if (!scene.errors.empty()) {
            node.outline = error_colour;
            node.font_colour = error_colour;
            node.pen_width = 3.0;
            node.label += "\nerror: " + shortened(shown_utf8(scene.errors.front()));
            if (scene.errors.size() > 1) {
                node.label += "\n(and " + std::to_string(scene.errors.size() - 1) + " more)";
            }
            for (const std::string& error : scene.errors) {
                node.tooltip += (node.tooltip.empty() ? "" : "\n") + shown_utf8(error);
            }
        }
        graph.nodes.push_back(std::move(node));
    }

    // Find returns a pointer into `story.scenes`, so subtracting the vector's start gives the
    // scene's index. When the start scene does not exist, the map has no marker.
    if (const SceneInfo* start = story.Find(story.start_chapter, story.start_scene)) {
        diagram::Node marker;
        marker.id = "start";
        marker.label = "start";
        marker.shape = "circle";
        marker.fill = "black";
        marker.font_colour = "white";
        graph.nodes.push_back(marker);
        graph.edges.push_back({"start", node_id(static_cast<std::size_t>(start - story.scenes.data())), "", false, false});
    }

    // Where each scene is entered from other parts, gathered into one note per scene.
    std::map<std::size_t, std::vector<std::size_t>> entered_from;
    const SceneLookup scenes(story);
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        const SceneInfo& scene = story.scenes[i];
        // A DEFAULT is "otherwise", and dashed, only beside at least one CASE. Standing alone it
        // is simply the way on, drawn as a plain edge without a label.
        bool has_cases = false;
        for (const Branch& branch : scene.branches) {
            has_cases = has_cases || !branch.is_default;
        }
        for (std::size_t b = 0; b < scene.branches.size(); ++b) {
            const Branch& branch = scene.branches[b];
            const SceneInfo* target = scenes.Find(branch.chapter, branch.scene);
            // A branch to a scene that does not exist has no node to end in and is left out of the
            // drawing.
            if (target == nullptr) {
                continue;
            }
            const auto to = static_cast<std::size_t>(target - story.scenes.data());
            diagram::Edge edge;
            edge.from = node_id(i);
            edge.to = node_id(to);
            if (branch.is_default) {
                edge.label = has_cases ? "otherwise" : "";
            } else {
                edge.label = branch.condition.empty() ? "always" : shown_utf8(branch.condition);
            }
            edge.dashed = branch.is_default && has_cases;
            if (parted && part_of[to] != part_of[i]) {
                diagram::Node note;
                // Scene and branch index together keep the id unique: the second branch of scene 4
                // gets "to4_1", even when its first branch leads to the same place.
                note.id = "to" + std::to_string(i) + "_" + std::to_string(b);
                note.cluster = part_ids[part_of[i]];
                note.shape = "plaintext";
                note.fill = "white";
                note.font_size = 11.0;
                note.label = "to " + scene_reference(*target, scene.chapter);
                graph.nodes.push_back(std::move(note));
                // The note has been moved into the graph by now, so its id must be read from
                // there.
                edge.to = graph.nodes.back().id;
                std::vector<std::size_t>& sources = entered_from[to];
                // Scenes are visited in ascending order, so a repeat can only be the last source
                // added. A scene with several CASEs leading to one target is thus named once in
                // the target's note.
                if (sources.empty() || sources.back() != i) {
                    sources.push_back(i);
                }
            }
            graph.edges.push_back(std::move(edge));
        }
    }
    for (const auto& [to, sources] : entered_from) {
        const SceneInfo& target = story.scenes[to];
        diagram::Node note;
        note.id = "from" + std::to_string(to);
        note.cluster = part_ids[part_of[to]];
        note.shape = "plaintext";
        note.fill = "white";
        note.font_size = 11.0;
        note.label = "from ";
        // Up to four sources are all named; from five on, three are named and the rest counted, so
        // the note never says "1 more". Four give "from A, B, C and D", five give "from A, B, C
        // and 2 more".
        const std::size_t named = sources.size() > 4 ? 3 : sources.size();
        for (std::size_t k = 0; k < named; ++k) {
            note.label += (k == 0 ? "" : k + 1 == sources.size() ? " and " : ", ") + scene_reference(story.scenes[sources[k]], target.chapter);
        }
        if (named < sources.size()) {
            note.label += " and " + std::to_string(sources.size() - named) + " more";
        }
        graph.nodes.push_back(std::move(note));
        graph.edges.push_back({graph.nodes.back().id, node_id(to), "", false, false});
    }

    if (parted) {
        // Parts are about five times as tall as wide; rows of this many make the map about as
        // wide as a screen is to its height.
        const double parts = static_cast<double>(part_ids.size() + 1);
        // One more than the parts, for the legend's box. With 32 boxes the root of 256 gives 16
        // columns and so two rows; with 4 it gives 6, which is held to the 4 there are.
        graph.columns = static_cast<int>(std::min(parts, std::ceil(std::sqrt(8.0 * parts))));
    }
    return graph;
}

bool WriteStoryMap(const CheckResult& checked, const std::string& title, const std::string& output, std::string& error)
{
    const auto dot = output.rfind('.');
    // Taken from the last dot and compared as written, so "map.SVG" is refused, and so is a name
    // whose only dot stands in a folder's name.
    const std::string format = dot == std::string::npos ? "" : output.substr(dot + 1);
    if (format != "svg" && format != "png") {
        error = "the map is written as .svg or .png, not \"" + output + "\"";
        return false;
    }
    std::string drawn;
    // Drawn in memory before the output is opened, so a drawing that fails leaves an existing map
    // as it was.
    if (!diagram::Render(StoryGraph(checked, title), format, drawn, error)) {
        return false;
    }
    // A link at the output's name is refused, not followed: it may point anywhere.
    files::WriteOutcome outcome;
    files::WrittenFile file = files::open_for_writing(output, outcome);
    // Closing is checked as well as writing, since buffered text may fail to reach the disk only
    // then. `errno` is read at once, before another call can change it.
    if (outcome.ok() && (!file.write(drawn) || !file.close())) {
        outcome = files::WriteOutcome{files::WriteRefusal::cannot_write, errno};
    }
    if (!outcome.ok()) {
        error = "\"" + output + "\" " + files::refusal_text(outcome) + "; the map is not written";
        return false;
    }
    return true;
}

} // namespace authoring
