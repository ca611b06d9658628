// Graphs laid out and drawn by Graphviz (dot), described in our own terms so that nothing above
// the platform layer sees Graphviz.
#pragma once

#include <string>
#include <vector>

namespace diagram {

struct Cluster {
    std::string id;
    std::string label;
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
    std::string tooltip;
    bool dashed = false;
};

struct Edge {
    std::string from;
    std::string to;
    std::string label;
    bool dashed = false;
};

struct Graph {
    std::string title;
    std::vector<Cluster> clusters;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
};

// Lays the graph out from top to bottom and draws it in `format` ("svg", "png", any format
// Graphviz knows). False with the reason in `error` when it cannot.
bool Render(const Graph& graph, const std::string& format, std::string& output, std::string& error);

} // namespace diagram
