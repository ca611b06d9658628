#include "platform/diagram/diagram.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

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

// A row of a parted map is laid out in pieces of this many parts, side by side: the packing's
// cost grows with the square of the parts packed together.
constexpr std::size_t chunk_parts = 16;

// Where each node and edge of a graph stands, found once.
struct Index {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> cluster;   // per node: its cluster's index, or none
    std::vector<std::size_t> from, to;  // per edge: its nodes' indices, or none

    explicit Index(const Graph& graph)
    {
        std::map<std::string, std::size_t> clusters;
        for (std::size_t c = 0; c < graph.clusters.size(); ++c) {
            clusters.emplace(graph.clusters[c].id, c);
        }
        std::map<std::string, std::size_t> nodes;
        cluster.assign(graph.nodes.size(), none);
        for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
            nodes.emplace(graph.nodes[i].id, i);
            const auto found = clusters.find(graph.nodes[i].cluster);
            cluster[i] = found == clusters.end() ? none : found->second;
        }
        from.assign(graph.edges.size(), none);
        to.assign(graph.edges.size(), none);
        for (std::size_t k = 0; k < graph.edges.size(); ++k) {
            const auto tail = nodes.find(graph.edges[k].from);
            const auto head = nodes.find(graph.edges[k].to);
            if (tail != nodes.end() && head != nodes.end()) {
                from[k] = tail->second;
                to[k] = head->second;
            }
        }
    }
};

// A Graphviz graph made from `graph`, or from the nodes and edges a piece of a parted map holds.
struct Built {
    std::unique_ptr<Agraph_t, GraphCloser> root;
    std::map<std::string, Agraph_t*> clusters;
    std::vector<std::pair<std::size_t, Agnode_t*>> nodes;                // by the graph's node index
    std::vector<std::pair<std::size_t, std::vector<Agedge_t*>>> edges;   // by edge: what stands for it
    std::vector<std::pair<std::size_t, Agnode_t*>> label_nodes;          // by edge: its label's node
};

struct Piece {
    std::vector<std::size_t> nodes;
    std::vector<std::size_t> edges;
};

// `piece` null: the whole graph. A piece is packed alone, so it carries no title; the whole of
// a parted map holds each `nested` parts in a plain subgraph of their own.
bool build(const Graph& graph, const Index& index, const Piece* piece, std::size_t nested, Built& built,
           std::string& error)
{
    std::string name = "story";
    built.root.reset(agopen(text(name), Agdirected, &made_order));
    if (!built.root) {
        error = "Graphviz could not make a graph";
        return false;
    }
    Agraph_t* g = built.root.get();
    set(g, "rankdir", "TB");
    set(g, "fontname", "Liberation Sans");
    // Also the parts' labels' size, so a piece lays them out as the whole map draws them.
    set(g, "fontsize", "20");
    if (piece == nullptr) {
        set(g, "label", literal(graph.title));
        set(g, "labelloc", "t");
    }
    set(g, "nodesep", "0.3");
    // Labels of a parted map stand as nodes of their own (below), each a rank: closer ranks
    // keep the parts as tall as they were with labels on the edges.
    set(g, "ranksep", graph.columns > 0 ? "0.25" : "0.4");
    if (piece != nullptr) {
        set(g, "pack", "16");
        // "i": not sorted by size (the order is that of Graphviz's subgraph ids).
        set(g, "packmode", "array_i" + std::to_string(chunk_parts));
    }
    std::vector<std::size_t> all_nodes;
    std::vector<std::size_t> all_edges;
    if (piece == nullptr) {
        all_nodes.resize(graph.nodes.size());
        std::iota(all_nodes.begin(), all_nodes.end(), std::size_t{0});
        all_edges.resize(graph.edges.size());
        std::iota(all_edges.begin(), all_edges.end(), std::size_t{0});
    }
    const std::vector<std::size_t>& node_list = piece != nullptr ? piece->nodes : all_nodes;
    const std::vector<std::size_t>& edge_list = piece != nullptr ? piece->edges : all_edges;
    std::vector<bool> cluster_used(graph.clusters.size(), false);
    for (std::size_t i : node_list) {
        if (index.cluster[i] != Index::none) {
            cluster_used[index.cluster[i]] = true;
        }
    }
    std::vector<Agraph_t*> subgraphs(graph.clusters.size(), nullptr);
    for (std::size_t c = 0; c < graph.clusters.size(); ++c) {
        if (!cluster_used[c]) {
            continue;
        }
        const Cluster& cluster = graph.clusters[c];
        // Graphviz's cleanup looks for each node in every subgraph of the one that holds it: in
        // the whole of a parted map, parts are held a few at a time by plain subgraphs, so that
        // it looks in those and then in a few parts, not in every part.
        Agraph_t* parent = g;
        if (nested > 0) {
            std::string group = "group";
            group.append(std::to_string(c / nested));
            parent = agsubg(g, text(group), 1);
        }
        // Subgraphs whose names start with "cluster" are drawn as boxes.
        std::string id = "cluster_" + cluster.id;
        Agraph_t* sub = agsubg(parent, text(id), 1);
        set(sub, "label", literal(cluster.label));
        set(sub, "color", "gray40");
        set(sub, "fontname", "Liberation Sans");
        // At the left, clear of the edges that come in from above.
        set(sub, "labeljust", "l");
        if (!cluster.fill.empty()) {
            set(sub, "style", "filled");
            set(sub, "fillcolor", cluster.fill);
        }
        built.clusters[cluster.id] = sub;
        subgraphs[c] = sub;
    }
    // Per node of the graph: what was made for it here and the (sub)graph that holds it.
    std::vector<std::pair<Agnode_t*, Agraph_t*>> made_for(graph.nodes.size(), {nullptr, g});
    for (std::size_t i : node_list) {
        const Node& node = graph.nodes[i];
        Agraph_t* owner = index.cluster[i] != Index::none ? subgraphs[index.cluster[i]] : g;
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
        made_for[i] = {made, owner};
        built.nodes.emplace_back(i, made);
    }
    for (std::size_t k : edge_list) {
        const Edge& edge = graph.edges[k];
        if (index.from[k] == Index::none || made_for[index.from[k]].first == nullptr ||
            made_for[index.to[k]].first == nullptr) {
            continue;
        }
        Agnode_t* tail = made_for[index.from[k]].first;
        Agnode_t* head = made_for[index.to[k]].first;
        std::vector<Agedge_t*> made_edges;
        std::string empty;
        auto style = [&](Agedge_t* made) {
            set(made, "fontname", "Liberation Sans");
            set(made, "fontsize", "10");
            if (edge.invisible) {
                set(made, "style", "invis");
            } else if (edge.dashed) {
                set(made, "style", "dashed");
            }
            made_edges.push_back(made);
        };
        if (graph.columns > 0 && !edge.label.empty() && !edge.invisible) {
            // dot loses the labels of edges when it packs parts laid out alone: the label is a
            // node of its own on the way, in the part the edge leaves.
            std::string id = "label";
            id.append(std::to_string(k));
            Agnode_t* label = agnode(made_for[index.from[k]].second, text(id), 1);
            set(label, "label", literal(edge.label));
            set(label, "shape", "plaintext");
            set(label, "fontname", "Liberation Sans");
            set(label, "fontsize", "10");
            set(label, "height", "0.2");
            built.label_nodes.emplace_back(k, label);
            Agedge_t* first = agedge(g, tail, label, text(empty), 1);
            set(first, "arrowhead", "none");
            style(first);
            style(agedge(g, label, head, text(empty), 1));
        } else {
            Agedge_t* made = agedge(g, tail, head, text(empty), 1);
            if (!edge.label.empty()) {
                set(made, "label", literal(edge.label));
            }
            style(made);
        }
        built.edges.emplace_back(k, std::move(made_edges));
    }
    return true;
}

// The whole graph's objects by the graph's indices, for copying a piece's layout into it.
struct Lookup {
    std::vector<Agnode_t*> nodes;
    std::vector<const std::vector<Agedge_t*>*> edges;
    std::vector<Agnode_t*> label_nodes;

    Lookup(const Graph& graph, const Built& whole)
        : nodes(graph.nodes.size(), nullptr), edges(graph.edges.size(), nullptr), label_nodes(graph.edges.size(), nullptr)
    {
        for (const auto& [i, node] : whole.nodes) {
            nodes[i] = node;
        }
        for (const auto& [k, made] : whole.edges) {
            edges[k] = &made;
        }
        for (const auto& [k, node] : whole.label_nodes) {
            label_nodes[k] = node;
        }
    }
};

std::string point(pointf p, pointf shift)
{
    std::string text = number(p.x + shift.x);
    text += ',';
    text.append(number(p.y + shift.y));
    return text;
}

// Copies a piece's layout into the whole map's graph, moved by `shift`, as the positions
// Graphviz's "nop2" layout draws without laying anything out again.
void copy_layout(const Built& piece, const Built& whole, const Lookup& lookup, pointf shift)
{
    for (const auto& [id, sub] : piece.clusters) {
        Agraph_t* target = whole.clusters.at(id);
        const boxf box = GD_bb(sub);
        std::string bb = point(box.LL, shift);
        bb += ',';
        bb.append(point(box.UR, shift));
        set(target, "bb", bb);
        if (GD_label(sub) != nullptr) {
            set(target, "lp", point(GD_label(sub)->pos, shift));
        }
    }
    auto place = [&](Agnode_t* from, Agnode_t* to) {
        if (from != nullptr && to != nullptr) {
            set(to, "pos", point(ND_coord(from), shift));
        }
    };
    for (const auto& [i, node] : piece.nodes) {
        place(node, lookup.nodes[i]);
    }
    for (const auto& [k, node] : piece.label_nodes) {
        place(node, lookup.label_nodes[k]);
    }
    for (const auto& [k, made] : piece.edges) {
        const std::vector<Agedge_t*>* targets = lookup.edges[k];
        for (std::size_t part = 0; targets != nullptr && part < made.size() && part < targets->size(); ++part) {
            const splines* spline = ED_spl(made[part]);
            if (spline == nullptr) {
                continue;
            }
            // Appended piece by piece: g++ 12 at -O3 warns falsely on "literal" + string.
            std::string pos;
            for (int b = 0; b < spline->size; ++b) {
                const bezier& curve = spline->list[b];
                if (b > 0) {
                    pos += ';';
                }
                if (curve.sflag) {
                    pos.append("s,").append(point(curve.sp, shift)).append(" ");
                }
                if (curve.eflag) {
                    pos.append("e,").append(point(curve.ep, shift)).append(" ");
                }
                for (int p = 0; p < curve.size; ++p) {
                    if (p > 0) {
                        pos += ' ';
                    }
                    pos.append(point(curve.list[p], shift));
                }
            }
            set((*targets)[part], "pos", pos);
        }
    }
}

std::size_t chunks_per_row(const Graph& graph)
{
    return (static_cast<std::size_t>(graph.columns) + chunk_parts - 1) / chunk_parts;
}

// The pieces of a parted map (row * chunks_per_row + piece in its row): each node in its part's,
// `columns` parts a row in the order given; a node outside every part (the start's mark) goes
// with what it is joined to. False when an edge would join two pieces.
bool pieces_of(const Graph& graph, const Index& index, std::vector<Piece>& pieces)
{
    const auto columns = static_cast<std::size_t>(graph.columns);
    const std::size_t per_row = chunks_per_row(graph);
    auto piece_of_cluster = [&](std::size_t c) { return c / columns * per_row + c % columns / chunk_parts; };
    const std::size_t count = graph.clusters.empty() ? 0 : piece_of_cluster(graph.clusters.size() - 1) + 1;
    std::vector<std::size_t> piece_of(graph.nodes.size(), Index::none);
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        if (index.cluster[i] != Index::none) {
            piece_of[i] = piece_of_cluster(index.cluster[i]);
        }
    }
    for (std::size_t k = 0; k < graph.edges.size(); ++k) {
        if (index.from[k] == Index::none) {
            continue;
        }
        std::size_t& tail = piece_of[index.from[k]];
        std::size_t& head = piece_of[index.to[k]];
        tail = tail == Index::none ? head : tail;
        head = head == Index::none ? tail : head;
    }
    pieces.assign(count, {});
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        if (count == 0) {
            return false;
        }
        pieces[piece_of[i] == Index::none ? 0 : piece_of[i]].nodes.push_back(i);
        piece_of[i] = piece_of[i] == Index::none ? 0 : piece_of[i];
    }
    for (std::size_t k = 0; k < graph.edges.size(); ++k) {
        if (index.from[k] == Index::none) {
            continue;
        }
        if (piece_of[index.from[k]] != piece_of[index.to[k]]) {
            return false;
        }
        pieces[piece_of[index.from[k]]].edges.push_back(k);
    }
    return count > 0;
}

// A parted map, laid out a piece at a time: Graphviz's packing of many parts in one graph costs
// the square of their number (its cleanup looks for every node in every part), so each piece
// of at most `chunk_parts` parts is packed alone, and the pieces are placed in rows in `whole`.
bool layout_by_rows(GVC_t* context, const Graph& graph, const Index& index, const std::vector<Piece>& pieces,
                    Built& whole, std::string& error)
{
    const std::size_t rows = pieces.size();
    const Lookup lookup(graph, whole);
    std::vector<Built> laid(rows);
    std::vector<boxf> boxes(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        if (pieces[r].nodes.empty()) {
            continue;
        }
        if (!build(graph, index, &pieces[r], 0, laid[r], error)) {
            return false;
        }
        if (gvLayout(context, laid[r].root.get(), "dot") != 0) {
            error = "Graphviz could not lay the graph out";
            return false;
        }
        boxes[r] = GD_bb(laid[r].root.get());
        // A part's label may reach past the packed parts' boxes: the piece is as wide as both.
        for (const auto& [id, sub] : laid[r].clusters) {
            if (const textlabel_t* label = GD_label(sub)) {
                boxes[r].LL.x = std::min(boxes[r].LL.x, label->pos.x - label->dimen.x / 2);
                boxes[r].UR.x = std::max(boxes[r].UR.x, label->pos.x + label->dimen.x / 2);
            }
        }
    }
    // Rows top to bottom, as the parts are read (Graphviz's y grows upwards), each row's pieces
    // left to right with their tops in line.
    constexpr double gap = 16;
    const std::size_t per_row = chunks_per_row(graph);
    std::vector<double> heights((rows + per_row - 1) / per_row, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        if (laid[r].root) {
            heights[r / per_row] = std::max(heights[r / per_row], boxes[r].UR.y - boxes[r].LL.y);
        }
    }
    double top = 0;
    for (std::size_t row = 0; row < heights.size(); ++row) {
        top += heights[row] + (row > 0 ? gap : 0);
    }
    double left = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        if (r % per_row == 0) {
            left = 0;
            top -= r > 0 ? heights[r / per_row - 1] + gap : 0;
        }
        if (!laid[r].root) {
            continue;
        }
        const pointf shift{left - boxes[r].LL.x, top - boxes[r].UR.y};
        copy_layout(laid[r], whole, lookup, shift);
        left += boxes[r].UR.x - boxes[r].LL.x + gap;
        gvFreeLayout(context, laid[r].root.get());
        laid[r].root.reset();
    }
    return true;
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
    const Index index(graph);
    std::vector<Piece> pieces;
    const bool by_rows = graph.columns > 0 && pieces_of(graph, index, pieces);
    Built whole;
    if (!build(graph, index, nullptr, by_rows ? chunk_parts : 0, whole, error) ||
        (by_rows && !layout_by_rows(context, graph, index, pieces, whole, error))) {
        return false;
    }
    Agraph_t* g = whole.root.get();
    if (graph.columns > 0 && !by_rows) {
        set(g, "pack", "16");
        set(g, "packmode", "array_i" + std::to_string(graph.columns));
    }
    if (gvLayout(context, g, by_rows ? "nop2" : "dot") != 0) {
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
