#include "platform/diagram/diagram.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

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
    set(g, "label", graph.title);
    set(g, "labelloc", "t");
    set(g, "nodesep", "0.4");

    std::map<std::string, Agraph_t*> clusters;
    for (const Cluster& cluster : graph.clusters) {
        // Subgraphs whose names start with "cluster" are drawn as boxes.
        std::string id = "cluster_" + cluster.id;
        Agraph_t* sub = agsubg(g, text(id), 1);
        set(sub, "label", cluster.label);
        set(sub, "color", "gray40");
        set(sub, "fontname", "Liberation Sans");
        clusters[cluster.id] = sub;
    }
    std::map<std::string, Agnode_t*> nodes;
    for (const Node& node : graph.nodes) {
        auto where = clusters.find(node.cluster);
        Agraph_t* owner = where != clusters.end() ? where->second : g;
        std::string id = node.id;
        Agnode_t* made = agnode(owner, text(id), 1);
        set(made, "label", node.label);
        set(made, "shape", node.shape);
        set(made, "style", node.dashed ? "filled,dashed" : "filled");
        set(made, "fillcolor", node.fill);
        set(made, "color", node.outline);
        set(made, "fontcolor", node.font_colour);
        set(made, "penwidth", std::to_string(node.pen_width));
        set(made, "fontname", "Liberation Sans");
        if (!node.tooltip.empty()) {
            set(made, "tooltip", node.tooltip);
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
            set(made, "label", edge.label);
        }
        set(made, "fontname", "Liberation Sans");
        set(made, "fontsize", "10");
        if (edge.dashed) {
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
