// Graphs laid out and drawn by Graphviz (dot), described in our own terms so that nothing above
// the platform layer sees Graphviz.
#pragma once

#include <string>
#include <vector>

namespace diagram {

struct Cluster {
    std::string id;
    std::string label;
    std::string fill; // empty: none
};

struct Node {
    std::string id;
    std::string label;
    std::string cluster;       // id of its cluster; empty for none
    std::string shape = "box"; // a Graphviz shape name
    std::string fill = "white";
    std::string outline = "black";
    std::string font_colour = "black";
    double pen_width = 1.0;
    double font_size = 14.0;
    std::string tooltip;
    bool dashed = false;
    bool left_aligned = false; // each line of the label at the left
};

struct Edge {
    std::string from;
    std::string to;
    std::string label;
    bool dashed = false;
    bool invisible = false; // holds its ends in order without being drawn
};

struct Graph {
    std::string title;
    // 0: one layout of the whole graph. Otherwise each connected part (a cluster with
    // everything joined to it) is laid out alone and the parts are placed in rows of this
    // many, in the order their clusters are given: far quicker for large graphs.
    int columns = 0;
    // Pictures (not SVG) are drawn smaller when a side would be longer than this many pixels,
    // or when they would hold more pixels than this in all (0: no limit).
    int raster_limit = 16384;
    double raster_pixels = 0;
    std::vector<Cluster> clusters;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
};

// Lays the graph out from top to bottom and draws it in `format` ("svg", "png", any format
// Graphviz knows). Text is drawn as given, backslashes included. False with the reason in
// `error` when it cannot.
bool Render(const Graph& graph, const std::string& format, std::string& output, std::string& error);

} // namespace diagram
