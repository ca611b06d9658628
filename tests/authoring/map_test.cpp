// `quillmarden map`: the SVG of a small story has a node per scene in its chapter's box, an
// edge per branch labelled with its tests, the start marked, unreachable scenes grey and
// scenes with errors outlined red with the error as tooltip.
#include "authoring/story_map.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>

using namespace testing_support;
using namespace authoring_test;

namespace {

std::string scene(const std::string& name, const std::string& type, const std::string& body)
{
    return "<SCENE name=\"" + name + "\"><TYPE>" + type + "</TYPE><SOURCE>" + film(320, 240) + "</SOURCE>" + body + "</SCENE>\n";
}

std::string go(const std::string& chapter, const std::string& name)
{
    return "<NEXTCHAPTER>" + chapter + "</NEXTCHAPTER><NEXTSCENE>" + name + "</NEXTSCENE>";
}

const std::string story_script =
    "<GAME>\n<CHAPTER no=\"1\">\n" +
    scene("a", "video",
          "<SUBTITLES/><NEXT><CASE><TEST op=\"&gt;=\" val=\"2\">gold</TEST><TEST op=\"&gt;\" val=\"0\">called</TEST>" +
              go("1", "b") + "</CASE><DEFAULT>" + go("2", "c") + "</DEFAULT></NEXT>") +
    scene("b", "dialogue",
          "<OPTIONS><OPTION text=\"Pay\"><STATECHANGE value=\"-1\">gold</STATECHANGE></OPTION>"
          "<OPTION text=\"Leave\"/></OPTIONS><NEXT><DEFAULT>" +
              go("2", "z") + "</DEFAULT></NEXT>") +
    "</CHAPTER>\n<CHAPTER no=\"2\">\n" +
    scene("c", "interactive",
          "<OBJECTS><OBJECT name=\"Door\" v_count=\"3\" finish_scene=\"1\"><VERTEX x=\"1\" y=\"1\"/><VERTEX x=\"9\" y=\"1\"/>"
          "<VERTEX x=\"5\" y=\"9\"/><STATECHANGE value=\"1\" replace=\"1\">called</STATECHANGE></OBJECT></OBJECTS>"
          "<NEXT><DEFAULT>" +
              go("2", "nowhere") + "</DEFAULT></NEXT>") +
    scene("lonely", "video", "<SUBTITLES/><NEXT><DEFAULT>" + go("2", "z") + "</DEFAULT></NEXT>") +
    scene("z", "finish", "<SUBTITLES/>") + "</CHAPTER>\n</GAME>\n";

const std::string story_newgame = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                                  "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE>"
                                  "<STATE><NAME>called</NAME><VALUE>0</VALUE></STATE></SAVE>";

// The <g> element of the node or edge whose <title> is `title`, as text.
std::string group(const std::string& svg, const std::string& kind, const std::string& title)
{
    const auto at = svg.find("<title>" + title + "</title>");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = svg.rfind("<g id=", at);
    // Graphviz writes a comment before each node and edge, and clusters come first.
    auto end = svg.find("<!-- ", at);
    const auto next_cluster = svg.find("class=\"cluster\"", at);
    end = std::min(end, next_cluster);
    const std::string found = svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return found.find("class=\"" + kind + "\"") != std::string::npos ? found : std::string();
}

class StoryMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        const authoring::CheckResult checked = authoring::CheckStory(folder.story());
        ASSERT_TRUE(checked.readable);
        std::string error;
        const auto file = folder.root() / "story.svg";
        ASSERT_TRUE(authoring::WriteStoryMap(checked, "Tiny", file.string(), error)) << error;
        svg = read_file(file);
        ASSERT_NE(svg.find("<svg"), std::string::npos);
    }

    StoryFolder folder{story_script, story_newgame};
    std::string svg;
};

struct Box {
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    bool Holds(double x, double y) const { return x > left && x < right && y > top && y < bottom; }
};

// The bounding box of a cluster's outline.
Box cluster_box(const std::string& cluster)
{
    Box box;
    const auto points = cluster.find("points=\"");
    if (points == std::string::npos) {
        return box;
    }
    std::istringstream in(cluster.substr(points + 8, cluster.find('"', points + 8) - points - 8));
    double x = 0;
    double y = 0;
    char comma = 0;
    while (in >> x >> comma >> y) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}

// Where a node's first line of text stands.
std::pair<double, double> text_at(const std::string& node)
{
    const auto x = node.find(" x=\"");
    const auto y = node.find(" y=\"");
    return {std::stod(node.substr(x + 4)), std::stod(node.substr(y + 4))};
}

TEST_F(StoryMap, ChaptersAreBoxesHoldingTheirScenes)
{
    const std::string one = group(svg, "cluster", "cluster_chapter0");
    const std::string two = group(svg, "cluster", "cluster_chapter1");
    EXPECT_NE(one.find(">Chapter 1<"), std::string::npos) << svg;
    EXPECT_NE(two.find(">Chapter 2<"), std::string::npos) << svg;
    const Box boxes[] = {cluster_box(one), cluster_box(two)};
    const int chapter_of[] = {0, 0, 1, 1, 1};
    for (int i = 0; i < 5; ++i) {
        const auto [x, y] = text_at(group(svg, "node", "scene" + std::to_string(i)));
        EXPECT_TRUE(boxes[chapter_of[i]].Holds(x, y)) << "scene" << i;
        EXPECT_FALSE(boxes[1 - chapter_of[i]].Holds(x, y)) << "scene" << i;
    }
    // The start marker belongs to no chapter.
    const auto [x, y] = text_at(group(svg, "node", "start"));
    EXPECT_FALSE(boxes[0].Holds(x, y));
    EXPECT_FALSE(boxes[1].Holds(x, y));
}

struct NodeCase {
    const char* title;
    const char* label;
    const char* must_hold;
};

TEST_F(StoryMap, ScenesAreShapedAndColouredByKind)
{
    const NodeCase nodes[] = {
        {"scene0", "(video)", "fill=\"#cfe2f3\""},
        {"scene1", "(dialogue)", "<ellipse"},
        {"scene2", "(interactive)", "fill=\"#d9ead3\""},
        {"scene4", "(finish)", "fill=\"#ead1dc\""},
    };
    for (const NodeCase& n : nodes) {
        const std::string node = group(svg, "node", n.title);
        ASSERT_FALSE(node.empty()) << n.title << "\n" << svg;
        EXPECT_NE(node.find(n.label), std::string::npos) << node;
        EXPECT_NE(node.find(n.must_hold), std::string::npos) << node;
    }
}

TEST_F(StoryMap, ChoicesThatChangeStatesAreListedOnTheirScene)
{
    EXPECT_NE(group(svg, "node", "scene1").find("&quot;Pay&quot;: gold &#45; 1"), std::string::npos) << group(svg, "node", "scene1");
    // An option that changes nothing is not listed.
    EXPECT_EQ(group(svg, "node", "scene1").find("Leave"), std::string::npos);
    EXPECT_NE(group(svg, "node", "scene2").find("[Door]: called = 1, ends the scene"), std::string::npos)
        << group(svg, "node", "scene2");
}

struct EdgeCase {
    const char* title;
    const char* label; // "" for none
};

TEST_F(StoryMap, BranchesAreEdgesLabelledWithTheirTests)
{
    const EdgeCase edges[] = {
        {"scene0&#45;&gt;scene1", "gold &gt;= 2 and called &gt; 0"},
        {"scene0&#45;&gt;scene2", "otherwise"},
        {"scene1&#45;&gt;scene4", ""},
        {"scene3&#45;&gt;scene4", ""},
        {"start&#45;&gt;scene0", ""},
    };
    for (const EdgeCase& e : edges) {
        const std::string edge = group(svg, "edge", e.title);
        ASSERT_FALSE(edge.empty()) << e.title << "\n" << svg;
        if (*e.label != '\0') {
            EXPECT_NE(edge.find(std::string(">") + e.label + "<"), std::string::npos) << edge;
        } else {
            EXPECT_EQ(edge.find("<text"), std::string::npos) << edge;
        }
    }
    // The branch to a scene that does not exist has no edge, and nothing else has one.
    std::size_t count = 0;
    for (auto at = svg.find("class=\"edge\""); at != std::string::npos; at = svg.find("class=\"edge\"", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 5u);
}

TEST_F(StoryMap, UnreachableScenesAreGreyAndErrorsRedWithTheirText)
{
    const std::string lonely = group(svg, "node", "scene3");
    EXPECT_NE(lonely.find("fill=\"#e6e6e6\""), std::string::npos) << lonely;
    EXPECT_NE(lonely.find("stroke-dasharray"), std::string::npos) << lonely;
    const std::string broken = group(svg, "node", "scene2");
    EXPECT_NE(broken.find("stroke=\"red\""), std::string::npos) << broken;
    EXPECT_NE(broken.find("xlink:title=\"&lt;NEXTSCENE&gt;nowhere&lt;/NEXTSCENE&gt; names no scene of chapter &quot;2&quot;"), std::string::npos) << broken;
    // Sound scenes are neither.
    const std::string sound = group(svg, "node", "scene1");
    EXPECT_EQ(sound.find("stroke=\"red\""), std::string::npos) << sound;
    EXPECT_EQ(sound.find("#e6e6e6"), std::string::npos) << sound;
}

TEST(StoryMapFormats, PngAndUnknownExtensions)
{
    StoryFolder folder(story_script, story_newgame);
    const authoring::CheckResult checked = authoring::CheckStory(folder.story());
    std::string error;
    const auto png = folder.root() / "story.png";
    ASSERT_TRUE(authoring::WriteStoryMap(checked, "Tiny", png.string(), error)) << error;
    EXPECT_EQ(read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(authoring::WriteStoryMap(checked, "Tiny", (folder.root() / "story.gif").string(), error));
    EXPECT_NE(error.find(".svg or .png"), std::string::npos);
}

} // namespace
