#include "platform/diagram/diagram.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <cmath>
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

// Graphviz takes the addresses of names as the ids of named objects and keeps subgraphs in id
// order, which decides the order of packed parts. Ids counted up as objects are made keep the
// order they were given in.
struct MadeOrder {
    IDTYPE next = 1;
    std::map<std::string, IDTYPE> ids[3]; // graphs, nodes, edges
    std::map<IDTYPE, const std::string*> names[3];
};
int kind_of(int objtype) { return objtype == AGINEDGE ? AGEDGE : objtype; }
void* order_open(Agraph_t*, Agdisc_t*) { return new MadeOrder; }
long order_map(void* state, int objtype, char* name, IDTYPE* id, int create)
{
    MadeOrder& order = *static_cast<MadeOrder*>(state);
    const int kind = kind_of(objtype);
    if (name != nullptr) {
        const auto found = order.ids[kind].find(name);
        if (found != order.ids[kind].end()) {
            *id = found->second;
            return 1;
        }
    }
    if (create == 0) {
        return 0;
    }
    *id = order.next;
    order.next += 2; // odd, as Graphviz's own ids of unnamed objects are
    if (name != nullptr) {
        const auto made = order.ids[kind].emplace(name, *id).first;
        order.names[kind][*id] = &made->first;
    }
    return 1;
}
long order_alloc(void*, int, IDTYPE) { return 0; }
void order_free(void*, int, IDTYPE) {}
char* order_print(void* state, int objtype, IDTYPE id)
{
    const MadeOrder& order = *static_cast<MadeOrder*>(state);
    const auto& names = order.names[kind_of(objtype)];
    const auto found = names.find(id);
    return found == names.end() ? nullptr : const_cast<char*>(found->second->c_str());
}
void order_close(void* state) { delete static_cast<MadeOrder*>(state); }
void order_register(void*, int, void*) {}
Agiddisc_t made_order_ids = {order_open, order_map, order_alloc, order_free, order_print, order_close, order_register};
Agdisc_t made_order = {&AgMemDisc, &made_order_ids, &AgIoDisc};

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

// Pictures are drawn at 96 pixels per inch: a drawing larger than `side` pixels either way, or
// than `pixels` in all, is drawn smaller to fit, so that drawing costs at most so much. Chosen
// once the layout's size is known; Graphviz reads the size only when drawing.
void fit_raster(Agraph_t* g, int side, double pixels)
{
    constexpr double pad = 2 * 4.0;            // points: Graphviz's margin around the drawing
    constexpr double pixels_per_point = 96.0 / 72.0;
    const boxf box = GD_bb(g);
    const double width = (box.UR.x - box.LL.x + pad) * pixels_per_point;
    const double height = (box.UR.y - box.LL.y + pad) * pixels_per_point;
    if (width <= 0 || height <= 0) {
        return;
    }
    double scale = 1.0;
    if (side > 0) {
        // A pixel short of the limit: Graphviz rounds the sides.
        scale = std::min({scale, (side - 1) / width, (side - 1) / height});
    }
    if (pixels > 0) {
        scale = std::min(scale, std::sqrt(pixels / (width * height)) * 0.999);
    }
    if (scale < 1.0) {
        // Graphviz scales the drawing down to this size, in points, padding included.
        GD_drawing(g)->size.x = width * scale / pixels_per_point;
        GD_drawing(g)->size.y = height * scale / pixels_per_point;
    }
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
    std::unique_ptr<Agraph_t, GraphCloser> root(agopen(text(name), Agdirected, &made_order));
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
        // Labels stand as nodes of their own there (below), each a rank: closer ranks keep
        // the parts as tall as they were with labels on the edges.
        set(g, "ranksep", "0.25");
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
    std::map<std::string, Agraph_t*> owners;
    for (const Node& node : graph.nodes) {
        auto where = clusters.find(node.cluster);
        Agraph_t* owner = where != clusters.end() ? where->second : g;
        owners[node.id] = owner;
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
    std::size_t labels = 0;
    for (const Edge& edge : graph.edges) {
        auto from = nodes.find(edge.from);
        auto to = nodes.find(edge.to);
        if (from == nodes.end() || to == nodes.end()) {
            continue;
        }
        std::string empty;
        auto style = [&](Agedge_t* made) {
            set(made, "fontname", "Liberation Sans");
            set(made, "fontsize", "10");
            if (edge.invisible) {
                set(made, "style", "invis");
            } else if (edge.dashed) {
                set(made, "style", "dashed");
            }
        };
        if (graph.columns > 0 && !edge.label.empty() && !edge.invisible) {
            // dot loses the labels of edges when it packs parts laid out alone: the label is a
            // node of its own on the way, in the part the edge leaves.
            std::string id = "label" + std::to_string(++labels);
            Agnode_t* label = agnode(owners[edge.from], text(id), 1);
            set(label, "label", literal(edge.label));
            set(label, "shape", "plaintext");
            set(label, "fontname", "Liberation Sans");
            set(label, "fontsize", "10");
            set(label, "height", "0.2");
            Agedge_t* first = agedge(g, from->second, label, text(empty), 1);
            style(first);
            set(first, "arrowhead", "none");
            style(agedge(g, label, to->second, text(empty), 1));
            continue;
        }
        Agedge_t* made = agedge(g, from->second, to->second, text(empty), 1);
        if (!edge.label.empty()) {
            set(made, "label", literal(edge.label));
        }
        style(made);
    }

    if (gvLayout(context, g, "dot") != 0) {
        error = "Graphviz could not lay the graph out";
        return false;
    }
    if (format != "svg") {
        fit_raster(g, graph.raster_limit, graph.raster_pixels);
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
