#include "authoring/story_map.h"

#include "platform/files/paths.h"

#include <fstream>

namespace authoring {
namespace {

struct KindStyle {
    const char* shape;
    const char* fill;
};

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

std::string node_id(std::size_t index) { return "scene" + std::to_string(index); }

} // namespace

diagram::Graph StoryGraph(const CheckResult& checked, const std::string& title)
{
    const StoryModel& story = checked.story;
    diagram::Graph graph;
    graph.title = title;
    for (std::size_t c = 0; c < story.chapters.size(); ++c) {
        graph.clusters.push_back({"chapter" + std::to_string(c), "Chapter " + files::to_utf8(story.chapters[c])});
    }
    auto cluster_of = [&](const std::wstring& chapter) {
        for (std::size_t c = 0; c < story.chapters.size(); ++c) {
            if (story.chapters[c] == chapter) {
                return "chapter" + std::to_string(c);
            }
        }
        return std::string();
    };

    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        const SceneInfo& scene = story.scenes[i];
        const KindStyle style = style_of(scene.kind);
        diagram::Node node;
        node.id = node_id(i);
        node.cluster = cluster_of(scene.chapter);
        node.shape = style.shape;
        node.fill = style.fill;
        node.label = files::to_utf8(scene.name) + "\n(" + navigation::KindName(scene.kind) + ")";
        for (const std::string& choice : scene.choices) {
            node.label += "\n" + choice;
        }
        if (!scene.reachable) {
            node.fill = "#e6e6e6";
            node.font_colour = "#808080";
            node.outline = "#a0a0a0";
            node.dashed = true;
        }
        if (scene.start) {
            node.pen_width = 3.0;
        }
        if (!scene.errors.empty()) {
            node.outline = "red";
            node.pen_width = 3.0;
            for (const std::string& error : scene.errors) {
                node.tooltip += (node.tooltip.empty() ? "" : "\n") + error;
            }
        }
        graph.nodes.push_back(std::move(node));
    }

    if (const SceneInfo* start = story.Find(story.start_chapter, story.start_scene)) {
        diagram::Node marker;
        marker.id = "start";
        marker.label = "start";
        marker.shape = "circle";
        marker.fill = "black";
        marker.font_colour = "white";
        graph.nodes.push_back(marker);
        graph.edges.push_back({"start", node_id(static_cast<std::size_t>(start - story.scenes.data())), "", false});
    }

    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        const SceneInfo& scene = story.scenes[i];
        bool has_cases = false;
        for (const Branch& branch : scene.branches) {
            has_cases = has_cases || !branch.is_default;
        }
        for (const Branch& branch : scene.branches) {
            const SceneInfo* target = story.Find(branch.chapter, branch.scene);
            if (target == nullptr) {
                continue;
            }
            diagram::Edge edge;
            edge.from = node_id(i);
            edge.to = node_id(static_cast<std::size_t>(target - story.scenes.data()));
            if (branch.is_default) {
                edge.label = has_cases ? "otherwise" : "";
            } else {
                edge.label = branch.condition.empty() ? "always" : branch.condition;
            }
            edge.dashed = branch.is_default && has_cases;
            graph.edges.push_back(std::move(edge));
        }
    }
    return graph;
}

bool WriteStoryMap(const CheckResult& checked, const std::string& title, const std::string& output, std::string& error)
{
    const auto dot = output.rfind('.');
    const std::string format = dot == std::string::npos ? "" : output.substr(dot + 1);
    if (format != "svg" && format != "png") {
        error = "the map is written as .svg or .png, not \"" + output + "\"";
        return false;
    }
    std::string drawn;
    if (!diagram::Render(StoryGraph(checked, title), format, drawn, error)) {
        return false;
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(drawn.data(), static_cast<std::streamsize>(drawn.size()));
    file.close();
    if (!file) {
        error = "cannot write \"" + output + "\"";
        return false;
    }
    return true;
}

} // namespace authoring
