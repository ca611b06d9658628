#include "platform/diagram/diagram.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace diagram {
namespace {

// Graphviz keeps global state: one graph at a time.
std::mutex graphviz_lock;

// Graphviz's C interface takes writable strings it never writes.
char* text(const std::string& value) { return const_cast<char*>(value.c_str()); }

void set(void* object, const char* name, const std::string& value)
{
    std::string key = name;
    std::string empty;
    agsafeset(object, text(key), text(value), text(empty));
}

// Graphviz reads backslash sequences in labels (\n, \l, \N ...): a backslash is written
// twice to stay one. Tooltips go through that reading twice.
std::string literal(const std::string& value, int readings = 1)
{
    const std::string backslash(readings == 1 ? 2 : 4, '\\');
    std::string out;
    for (char c : value) {
        if (c == '\\') {
            out += backslash;
        } else {
            out += c;
        }
    }
    return out;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

struct GraphCloser {
    void operator()(Agraph_t* graph) const { agclose(graph); }
};
// Graphviz's text plugin keeps pointers into the first context's data, so a second context
// in the same process reads freed memory: one context serves the whole process.
GVC_t* process_context()
{
    static GVC_t* const context = gvContext();
    return context;
}

} // namespace

bool Render(const Graph& graph, const std::string& format, std::string& output, std::string& error)
{
    std::lock_guard<std::mutex> lock(graphviz_lock);
    GVC_t* const context = process_context();
    if (context == nullptr) {
        error = "Graphviz could not start";
        return false;
    }
    std::string name = "story";
    std::unique_ptr<Agraph_t, GraphCloser> root(agopen(text(name), Agdirected, nullptr));
    if (!root) {
        error = "Graphviz could not make a graph";
        return false;
    }
    Agraph_t* g = root.get();
    set(g, "rankdir", "TB");
    set(g, "fontname", "Liberation Sans");
    set(g, "label", literal(graph.title));
    set(g, "labelloc", "t");
    set(g, "fontsize", "20");
    set(g, "nodesep", "0.3");
    set(g, "ranksep", "0.4");
    if (graph.columns > 0) {
        set(g, "pack", "16");
        // "i": not sorted by size (the order is that of Graphviz's subgraph ids).
        set(g, "packmode", "array_i" + std::to_string(graph.columns));
    }
    if (format != "svg" && graph.raster_limit > 0) {
        // In inches at Graphviz's 96 pixels per inch; larger drawings are scaled down to fit.
        const std::string side = number(graph.raster_limit / 96.0);
        set(g, "size", side + "," + side);
    }

    std::map<std::string, Agraph_t*> clusters;
    for (const Cluster& cluster : graph.clusters) {
        // Subgraphs whose names start with "cluster" are drawn as boxes.
        std::string id = "cluster_" + cluster.id;
        Agraph_t* sub = agsubg(g, text(id), 1);
        set(sub, "label", literal(cluster.label));
        set(sub, "color", "gray40");
        set(sub, "fontname", "Liberation Sans");
        // At the left, clear of the edges that come in from above.
        set(sub, "labeljust", "l");
        if (!cluster.fill.empty()) {
            set(sub, "style", "filled");
            set(sub, "fillcolor", cluster.fill);
        }
        clusters[cluster.id] = sub;
    }
    std::map<std::string, Agnode_t*> nodes;
    for (const Node& node : graph.nodes) {
        auto where = clusters.find(node.cluster);
        Agraph_t* owner = where != clusters.end() ? where->second : g;
        std::string id = node.id;
        Agnode_t* made = agnode(owner, text(id), 1);
        std::string label = literal(node.label);
        if (node.left_aligned) {
            std::string lines;
            for (char c : label) {
                lines += c == '\n' ? std::string("\\l") : std::string(1, c);
            }
            label = lines + "\\l";
        }
        set(made, "label", label);
        set(made, "shape", node.shape);
        set(made, "style", node.dashed ? "filled,dashed" : "filled");
        set(made, "fillcolor", node.fill);
        set(made, "color", node.outline);
        set(made, "fontcolor", node.font_colour);
        set(made, "penwidth", std::to_string(node.pen_width));
        set(made, "fontname", "Liberation Sans");
        set(made, "fontsize", number(node.font_size));
        if (!node.tooltip.empty()) {
            set(made, "tooltip", literal(node.tooltip, 2));
        }
        nodes[node.id] = made;
    }
    for (const Edge& edge : graph.edges) {
        auto from = nodes.find(edge.from);
        auto to = nodes.find(edge.to);
        if (from == nodes.end() || to == nodes.end()) {
            continue;
        }
        std::string empty;
        Agedge_t* made = agedge(g, from->second, to->second, text(empty), 1);
        if (!edge.label.empty()) {
            set(made, "label", literal(edge.label));
        }
        set(made, "fontname", "Liberation Sans");
        set(made, "fontsize", "10");
        if (edge.invisible) {
            set(made, "style", "invis");
        } else if (edge.dashed) {
            set(made, "style", "dashed");
        }
    }

    if (gvLayout(context, g, "dot") != 0) {
        error = "Graphviz could not lay the graph out";
        return false;
    }
    char* data = nullptr;
    unsigned int length = 0;
    const int rendered = gvRenderData(context, g, format.c_str(), &data, &length);
    if (rendered == 0 && data != nullptr) {
        output.assign(data, length);
    }
    if (data != nullptr) {
        gvFreeRenderData(data);
    }
    gvFreeLayout(context, g);
    if (rendered != 0) {
        error = "Graphviz cannot draw the format " + format;
        return false;
    }
    return true;
}

} // namespace diagram
