// `quillmarden map`: the SVG of a small story has a node per scene in its chapter's box, an
// edge per branch labelled with its tests, the start marked, unreachable scenes grey, scenes
// with errors outlined red with the error in the label and as tooltip, and a legend; a large
// story is cut into parts placed in rows, and pictures stay within the raster limit.
#include "authoring/story_map.h"
#include "story_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;
using namespace authoring_test;

namespace {

// Builds small and large stories as XML text, lets CheckStory read them and WriteStoryMap draw the
// result, and then examines the picture as text. The helpers group, cluster_box and text_at cut
// single elements and coordinates out of the SVG, so the tests can ask what a node says and also
// which box it stands in. A story must be checked before it can be drawn, because the map shows
// the check's errors and reachability. Tests about layout order and raster size skip the story and
// hand a hand-made graph to diagram::Render.
std::string scene(const std::string& name, const std::string& type, const std::string& body)
{
    // All arguments are pasted in as they are, so callers write XML: a comparison in the body is
    // &gt;= and not >=. The film is the same existing one for each scene, which keeps missing
    // films from adding errors of their own.
    return "<SCENE name=\"" + name + "\"><TYPE>" + type + "</TYPE><SOURCE>" + film(320, 240) + "</SOURCE>" + body + "</SCENE>\n";
}

std::string go(const std::string& chapter, const std::string& name)
{
    // The chapter is always named too, since scene names need only be unique within their chapter.
    return "<NEXTCHAPTER>" + chapter + "</NEXTCHAPTER><NEXTSCENE>" + name + "</NEXTSCENE>";
}

// The expected ids follow from the order here: a and b are scene0 and scene1 in chapter 1, then c,
// lonely and z are scene2 to scene4 in chapter 2. The branch of c to "nowhere" is the story's one
// intended error, and no branch leads to lonely. This text is built before main starts, so film()
// must already work by then.
const std::string story_script =
    "<GAME>\n<CHAPTER no=\"1\">\n" +
    scene("a", "video",
          "<SUBTITLES/><NEXT><CASE><TEST op=\"&gt;=\" val=\"2\">gold</TEST><TEST op=\"&gt;\" val=\"0\">called</TEST>" +
              go("1", "b") + "</CASE><DEFAULT>" + go("2", "c") + "</DEFAULT></NEXT>") +
    scene("b", "dialogue",
          "<OPTIONS><OPTION text=\"Pay\"><STATECHANGE value=\"-1\">gold</STATECHANGE></OPTION>"
          "<OPTION text=\"Leave\"/><OPTION text=\"Beg\"><TEST op=\"==\" val=\"0\">gold</TEST></OPTION></OPTIONS><NEXT><DEFAULT>" +
              go("2", "z") + "</DEFAULT></NEXT>") +
    "</CHAPTER>\n<CHAPTER no=\"2\">\n" +
    scene("c", "interactive",
          "<OBJECTS><OBJECT name=\"Door\" v_count=\"3\" finish_scene=\"1\"><VERTEX x=\"1\" y=\"1\"/><VERTEX x=\"9\" y=\"1\"/>"
          "<VERTEX x=\"5\" y=\"9\"/><STATECHANGE value=\"1\" replace=\"1\">called</STATECHANGE></OBJECT>"
          "<OBJECT v_count=\"3\"><TEST op=\"&gt;\" val=\"0\">gold</TEST><VERTEX x=\"1\" y=\"1\"/><VERTEX x=\"9\" y=\"1\"/>"
          "<VERTEX x=\"5\" y=\"9\"/><STATECHANGE value=\"1\">called</STATECHANGE></OBJECT></OBJECTS>"
          "<NEXT><DEFAULT>" +
              go("2", "nowhere") + "</DEFAULT></NEXT>") +
    scene("lonely", "video", "<SUBTITLES/><NEXT><DEFAULT>" + go("2", "z") + "</DEFAULT></NEXT>") +
    scene("z", "finish", "<SUBTITLES/>") + "</CHAPTER>\n</GAME>\n";

// With gold 3 and called 0, the first test of a's CASE holds (3 >= 2) and the second does not (0 >
// 0). The start therefore leads on through the DEFAULT to c, and this is what makes b and z
// unreachable in the map.
const std::string story_newgame = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a</SCENE>"
                                  "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE>"
                                  "<STATE><NAME>called</NAME><VALUE>0</VALUE></STATE></SAVE>";

// The <g> element of the node or edge whose <title> is `title`, as text.
std::string group(const std::string& svg, const std::string& kind, const std::string& title)
{
    // The closing tag is part of the search, so scene1 is not found in the title of scene10.
    const auto at = svg.find("<title>" + title + "</title>");
    if (at == std::string::npos) {
        return {};
    }
    // The title stands inside its group, so the group's opening tag is the nearest one before it.
    const auto start = svg.rfind("<g id=", at);
    // Graphviz writes a comment before each node and edge, and clusters come first.
    auto end = svg.find("<!-- ", at);
    // Searched from the title on, which is behind the element's own class attribute, so a cluster
    // does not find itself.
    const auto next_cluster = svg.find("class=\"cluster\"", at);
    // npos is the largest value of its type, so the minimum picks whichever mark exists; with
    // neither, the element is the last one and the cut below runs to the end of the text.
    end = std::min(end, next_cluster);
    const std::string found = svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An element of another kind with the same title gives the same empty text as a missing one,
    // so callers need only test for empty.
    return found.find("class=\"" + kind + "\"") != std::string::npos ? found : std::string();
}

class StoryMap : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so each one has a story folder and a picture of its
    // own. When an ASSERT fails here, GoogleTest skips the test's body and svg is not read half
    // made.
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
    // Starts inside out, so the first point sets all four sides. A box that never gets a point
    // stays that way and holds nothing, as no x is both above 1e9 and below -1e9.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    // A point on the outline counts as outside.
    bool Holds(double x, double y) const { return x > left && x < right && y > top && y < bottom; }
};

// The bounding box of a cluster's outline.
Box cluster_box(const std::string& cluster)
{
    Box box;
    // The first points attribute in a cluster's text is the polygon of its outline. Without one
    // the inside-out box is returned, and Holds then answers false for each point.
    const auto points = cluster.find("points=\"");
    if (points == std::string::npos) {
        return box;
    }
    // 8 is the length of points=" itself, so the cut holds just what stands between the quotes.
    std::istringstream in(cluster.substr(points + 8, cluster.find('"', points + 8) - points - 8));
    double x = 0;
    double y = 0;
    char comma = 0;
    // The corners are written as x,y pairs with spaces between. For "8,-120 8,-8" the first round
    // reads 8, the comma and -120, the second 8 and -8, and the third fails at the end of the text
    // and ends the loop. In SVG y grows downwards, so the smaller value is the top.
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
    // The space before x matters: an ellipse has cx and rx attributes, which would match without
    // it. The 4 skips the space, the letter, the equals sign and the quote, and stod stops at the
    // closing quote. The node must contain text; for an empty one npos + 4 wraps round to 3 and
    // substr throws.
    const auto x = node.find(" x=\"");
    const auto y = node.find(" y=\"");
    return {std::stod(node.substr(x + 4)), std::stod(node.substr(y + 4))};
}

TEST_F(StoryMap, ChaptersAreBoxesHoldingTheirScenes)
{
    // Chapters are numbered by their place in the story from 0, so cluster_chapter0 is the one
    // labelled Chapter 1.
    const std::string one = group(svg, "cluster", "cluster_chapter0");
    const std::string two = group(svg, "cluster", "cluster_chapter1");
    EXPECT_NE(one.find(">Chapter 1<"), std::string::npos) << svg;
    EXPECT_NE(two.find(">Chapter 2<"), std::string::npos) << svg;
    const Box boxes[] = {cluster_box(one), cluster_box(two)};
    // The index is the scene's number, which runs on through the whole story and does not start
    // again in each chapter.
    const int chapter_of[] = {0, 0, 1, 1, 1};
    for (int i = 0; i < 5; ++i) {
        const auto [x, y] = text_at(group(svg, "node", "scene" + std::to_string(i)));
        EXPECT_TRUE(boxes[chapter_of[i]].Holds(x, y)) << "scene" << i;
        // With two chapters, 1 minus the index is the other one. Checking both ways rules out
        // boxes that overlap or lie inside each other.
        EXPECT_FALSE(boxes[1 - chapter_of[i]].Holds(x, y)) << "scene" << i;
    }
    // The start marker belongs to no chapter.
    const auto [x, y] = text_at(group(svg, "node", "start"));
    EXPECT_FALSE(boxes[0].Holds(x, y));
    EXPECT_FALSE(boxes[1].Holds(x, y));
}

// Shared by several tables: the node's id, a text it shows and a second mark to find in it. In the
// table of listed choices the last field is empty because that test does not read it.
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
        // Grey, as no run of choices reaches it: its double outline shows its kind.
        {"scene4", "(finish)", "<polygon fill=\"none\""},
    };
    for (const NodeCase& n : nodes) {
        const std::string node = group(svg, "node", n.title);
        // Stops at a missing node, so the message shows the whole picture instead of two failed
        // searches in an empty text.
        ASSERT_FALSE(node.empty()) << n.title << "\n" << svg;
        EXPECT_NE(node.find(n.label), std::string::npos) << node;
        EXPECT_NE(node.find(n.must_hold), std::string::npos) << node;
    }
}

TEST_F(StoryMap, ChoicesThatAreTestedOrChangeStatesAreListedOnTheirScene)
{
    // A change without replace is drawn as a sum, so value -1 of gold becomes "gold - 1", while
    // replace="1" turns a value of 1 into "called = 1". The ending comes from finish_scene.
    // Quotes, hyphens and the greater sign are given as the SVG writes them.
    const NodeCase lines[] = {
        {"scene1", "&quot;Pay&quot;: gold &#45; 1", ""},
        {"scene1", "&quot;Beg&quot; if gold == 0", ""},
        {"scene2", "[Door]: called = 1, ends the scene", ""},
        {"scene2", "(unnamed object) if gold &gt; 0: called + 1", ""},
    };
    for (const NodeCase& line : lines) {
        const std::string node = group(svg, "node", line.title);
        // The angle brackets on both sides make the label a whole line of drawn text and not a
        // piece of a longer one.
        EXPECT_NE(node.find(std::string(">") + line.label + "<"), std::string::npos) << line.label << "\n" << node;
    }
    // An option that neither is tested nor changes anything is not listed.
    EXPECT_EQ(group(svg, "node", "scene1").find("Leave"), std::string::npos);
}

struct EdgeCase {
    // Node ids joined as Graphviz writes an edge's title, with character references for the arrow.
    const char* title;
    const char* label; // "" for none
};

TEST_F(StoryMap, BranchesAreEdgesLabelledWithTheirTests)
{
    // Expects "otherwise" only where a CASE stands beside the DEFAULT: a has both, while b and
    // lonely have a DEFAULT alone and so get an edge without text.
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
            // An edge with no label has no text element at all, not an empty one.
            EXPECT_EQ(edge.find("<text"), std::string::npos) << edge;
        }
    }
    // The branch to a scene that does not exist has no edge, and nothing else has one.
    std::size_t count = 0;
    // Counts over the whole picture, legend included. The five are a to b, a to c, b to z, lonely
    // to z and the start marker to a.
    for (auto at = svg.find("class=\"edge\""); at != std::string::npos; at = svg.find("class=\"edge\"", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 5u);
}

TEST_F(StoryMap, UnreachableScenesAreGreyAndErrorsRedWithTheirText)
{
    const std::string lonely = group(svg, "node", "scene3");
    EXPECT_NE(lonely.find("fill=\"#e6e6e6\""), std::string::npos) << lonely;
    // The dashes in the outline tell an unreachable scene apart without relying on the grey alone.
    EXPECT_NE(lonely.find("stroke-dasharray"), std::string::npos) << lonely;
    const std::string broken = group(svg, "node", "scene2");
    // The error sits on c, the scene that has the wrong branch, since the scene it names does not
    // exist and has no node to mark.
    EXPECT_NE(broken.find("stroke=\"#c00000\""), std::string::npos) << broken;
    EXPECT_NE(broken.find("xlink:title=\"&lt;NEXTSCENE&gt;nowhere&lt;/NEXTSCENE&gt; names no scene of chapter &quot;2&quot;"), std::string::npos) << broken;
    // The error is also drawn, in red, not only in the tooltip.
    EXPECT_NE(broken.find("fill=\"#c00000\">error: &lt;NEXTSCENE&gt;nowhere&lt;/NEXTSCENE&gt; names no scene"), std::string::npos) << broken;
    // A sound scene is neither.
    const std::string sound = group(svg, "node", "scene0");
    // A scene that is reachable and without errors must carry neither colour, or the marks would
    // say nothing.
    EXPECT_EQ(sound.find("#c00000"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("#e6e6e6"), std::string::npos) << sound;
    // Branches lead to b and from it to z, but the states never let a run of choices take them:
    // called is still 0 when a ends, so a's CASE never holds. Both are grey, their edges drawn.
    for (const char* id : {"scene1", "scene4"}) {
        const std::string never = group(svg, "node", id);
        EXPECT_NE(never.find("fill=\"#e6e6e6\""), std::string::npos) << id << ": " << never;
    }
    // The grey is about the states and not about missing branches, so the edge that is never taken
    // still has to be there.
    EXPECT_FALSE(group(svg, "edge", "scene0&#45;&gt;scene1").empty());
}

// Each case is one scene body with a single mistake, and the text of it that the map has to show.
struct WordErrorCase {
    const char* name;
    std::string scene_body; // of scene "a", the first of two
    // Compared with the SVG's text, so quotes in it are written as &quot;.
    const char* message;    // part of the error the word check finds there
};

// What the word check finds wrong in a scene marks it as the scene's other errors do.
TEST(StoryMapWords, WordErrorsMarkTheirScene)
{
    // Leads to a scene that exists, so the mistake under test is the only error the story has.
    const std::string next = "<NEXT><DEFAULT>" + go("1", "z") + "</DEFAULT></NEXT>";
    // Three corners, the fewest a polygon may have. The Wall objects use it to be right
    // themselves, and the Door that promises 5 corners uses it to fall short by 2.
    const std::string triangle = "<VERTEX x=\"1\" y=\"1\"/><VERTEX x=\"9\" y=\"1\"/><VERTEX x=\"5\" y=\"9\"/>";
    const WordErrorCase cases[] = {
        {"subtitle time", "<SUBTITLES><SUBTITLE start=\"0.5\" end=\"9000000\">x</SUBTITLE></SUBTITLES>" + next,
         "start=&quot;0.5&quot; is not a whole number"},
        {"polygon of two corners",
         "<OBJECTS><OBJECT name=\"Door\" v_count=\"2\" finish_scene=\"1\"><VERTEX x=\"1\" y=\"1\"/><VERTEX x=\"9\" y=\"1\"/>"
         "</OBJECT><OBJECT name=\"Wall\" v_count=\"3\" finish_scene=\"1\">" + triangle + "</OBJECT></OBJECTS>" + next,
         "has v_count 2, but a polygon needs at least 3 corners"},
        {"more vertices promised than written",
         "<OBJECTS><OBJECT name=\"Door\" v_count=\"5\" finish_scene=\"1\">" + triangle +
             "</OBJECT><OBJECT name=\"Wall\" v_count=\"3\" finish_scene=\"1\">" + triangle + "</OBJECT></OBJECTS>" + next,
         "has v_count 5 but only 3 VERTEX elements"},
    };
    for (const WordErrorCase& c : cases) {
        // The type has to suit the body: objects belong to an interactive scene, and what is left
        // here is subtitles for a video. A wrong type could bring in an error other than the one
        // expected.
        const std::string type = c.scene_body.find("<OBJECTS>") != std::string::npos ? "interactive" : "video";
        const std::string script = "<GAME>\n<CHAPTER no=\"1\">\n" + scene("a", type, c.scene_body) +
                                   scene("z", "finish", "<SUBTITLES/>") + "</CHAPTER>\n</GAME>\n";
        StoryFolder folder(script, story_newgame);
        const authoring::CheckResult checked = authoring::CheckStory(folder.story());
        std::string error;
        const auto file = folder.root() / "story.svg";
        ASSERT_TRUE(authoring::WriteStoryMap(checked, "Words", file.string(), error)) << error;
        const std::string svg = read_file(file);
        const std::string broken = group(svg, "node", "scene0");
        EXPECT_NE(broken.find("stroke=\"#c00000\""), std::string::npos) << c.name << "\n" << broken;
        const auto tooltip = broken.find("xlink:title=");
        ASSERT_NE(tooltip, std::string::npos) << c.name << "\n" << broken;
        // Searched from the tooltip on, so what stands before it in the node cannot satisfy the
        // check.
        EXPECT_NE(broken.find(c.message, tooltip), std::string::npos) << c.name << "\n" << broken;
        // The finishing scene after it has none.
        EXPECT_EQ(group(svg, "node", "scene1").find("#c00000"), std::string::npos) << c.name;
    }
}

TEST_F(StoryMap, TheLegendNamesEveryMark)
{
    // The legend is a cluster like the chapters, with one node for each mark, and can be read with
    // the same helpers.
    const std::string legend = group(svg, "cluster", "cluster_legend");
    EXPECT_NE(legend.find(">Legend<"), std::string::npos) << svg;
    // The second and third texts must both occur in the node. For most rows they are the
    // explanation and the drawn mark itself, which ties the words to the look they explain;
    // legend_lines has two pieces of text.
    const NodeCase entries[] = {
        {"legend_video", ">video scene<", "fill=\"#cfe2f3\""},
        {"legend_dialogue", ">dialogue scene<", "<ellipse"},
        {"legend_interactive", ">interactive scene<", "fill=\"#d9ead3\""},
        {"legend_finish", ">finishing scene<", "fill=\"#ead1dc\""},
        {"legend_unreachable", ">no run of choices from<", "stroke-dasharray"},
        {"legend_error", ">error: the first one<", "stroke=\"#c00000\""},
        {"legend_lines", "(unnamed object)", ">dashed edge: otherwise (the DEFAULT)<"},
    };
    const Box box = cluster_box(legend);
    for (const NodeCase& entry : entries) {
        const std::string node = group(svg, "node", entry.title);
        ASSERT_FALSE(node.empty()) << entry.title << "\n" << svg;
        EXPECT_NE(node.find(entry.label), std::string::npos) << node;
        EXPECT_NE(node.find(entry.must_hold), std::string::npos) << node;
        const auto [x, y] = text_at(node);
        // Being in the picture is not enough, as an entry drawn outside the legend's outline would
        // look like part of the story.
        EXPECT_TRUE(box.Holds(x, y)) << entry.title;
    }
}

// The start of a script, which need not be a complete story, and the title read from it.
struct TitleCase {
    const char* head; // what script.xml starts with
    const char* title;
};

TEST(StoryMapTitle, TheOpeningCommentNamesTheStoryElseItsFolder)
{
    // The title ends at the first colon, full stop or line end, and spaces around it are dropped:
    // the second row starts on the comment's second line and gives "Far Hills". A byte order mark
    // or an XML declaration may stand before the comment. A comment inside <GAME>, an empty
    // comment or an empty file falls back on the folder's name.
    const TitleCase cases[] = {
        {"<!-- The Owl and the Lantern: the demo story. -->\n<GAME>", "The Owl and the Lantern"},
        {"<?xml version=\"1.0\"?>\n<!--\n  Far Hills. A story in two chapters -->\n<GAME>", "Far Hills"},
        {"\xEF\xBB\xBF<!-- Snow\nand more -->\n<GAME>", "Snow"},
        {"<!-- Night Ferry -->\n<GAME>", "Night Ferry"},
        {"<GAME><!-- not a title: it stands inside -->", "my-tale"},
        {"<!---->\n<GAME>", "my-tale"},
        {"", "my-tale"},
    };
    for (const TitleCase& c : cases) {
        testing_support::ScratchFolder root;
        // Written below a folder with a known name, since that name is the expected answer in the
        // last three rows.
        root.write("my-tale/script.xml", c.head);
        EXPECT_EQ(authoring::StoryTitle(root.path() / "my-tale"), c.title) << c.head;
    }
}

TEST_F(StoryMap, TheTitleIsDrawnAtTheTop)
{
    const auto at = svg.find(">Tiny<");
    // The text is the title that SetUp passed to WriteStoryMap, and the brackets make sure that it
    // is drawn and not only mentioned.
    ASSERT_NE(at, std::string::npos) << svg;
    // The graph's label comes before any cluster or node.
    EXPECT_LT(at, svg.find("class=\"cluster\""));
}

TEST(StoryMapText, BackslashesAndGraphvizEscapesAreDrawnAsWritten)
{
    // The film does not exist: its error names it, backslash and all.
    StoryFolder folder("<GAME><CHAPTER no=\"1\"><SCENE name=\"a\\N\"><TYPE>finish</TYPE><SOURCE>films\\keeper.mp4</SOURCE>"
                       "<SUBTITLES/></SCENE></CHAPTER></GAME>",
                       "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>a\\N</SCENE>"
                       "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE></SAVE>");
    // In this story "\\N" in the source is one backslash and an N. Graphviz replaces \N in a label
    // by the node's id, so unescaped the name would be drawn as "ascene0"; \l in the title below
    // would end the line instead of being shown.
    const authoring::CheckResult checked = authoring::CheckStory(folder.story());
    ASSERT_EQ(checked.story.scenes.size(), 1u);
    // The missing film has to be reported, or there would be no error text with a backslash to
    // look for.
    ASSERT_FALSE(checked.story.scenes[0].errors.empty());
    std::string error;
    const auto file = folder.root() / "story.svg";
    ASSERT_TRUE(authoring::WriteStoryMap(checked, "Back\\slash \\l", file.string(), error)) << error;
    const std::string svg = read_file(file);
    const std::string node = group(svg, "node", "scene0");
    EXPECT_NE(node.find(">a\\N<"), std::string::npos) << node;
    // The same path is checked twice, in the tooltip and in the drawn label.
    EXPECT_NE(node.find("xlink:title=\"cannot open the film &quot;films\\keeper.mp4&quot;"), std::string::npos) << node;
    EXPECT_NE(node.find(">error: cannot open the film &quot;films\\keeper.mp4&quot;"), std::string::npos) << node;
    EXPECT_NE(svg.find(">Back\\slash \\l<"), std::string::npos) << svg;
}

// A story of `count` scenes in one chapter, each going on to the next; every tenth also skips
// one when a state is high.
std::string long_script(int count)
{
    auto name = [](int i) {
        char text[16];
        // Four digits with leading zeros, so that each name below 1000 starts with s0, which the
        // counts of notes rely on.
        std::snprintf(text, sizeof text, "s%04d", i);
        return std::string(text);
    };
    std::string script = "<GAME><CHAPTER no=\"1\">\n";
    const std::string source = "<SOURCE>" + film(320, 240) + "</SOURCE>";
    for (int i = 0; i < count; ++i) {
        // The last scene has nowhere to go on to, so it is the finishing one and ends the loop
        // before any branch is written.
        if (i + 1 == count) {
            script += "<SCENE name=\"" + name(i) + "\"><TYPE>finish</TYPE>" + source + "<SUBTITLES/></SCENE>\n";
            break;
        }
        std::string next = "<NEXT>";
        // Scenes 5, 15, 25 and so on, but only when the scene two further on exists. With 40
        // scenes the last of them is 35, which goes to 37 when gold is over 2.
        if (i % 10 == 5 && i + 2 < count) {
            next += "<CASE><TEST op=\"&gt;\" val=\"2\">gold</TEST>" + go("1", name(i + 2)) + "</CASE>";
        }
        next += "<DEFAULT>" + go("1", name(i + 1)) + "</DEFAULT></NEXT>";
        script += "<SCENE name=\"" + name(i) + "\"><TYPE>video</TYPE>" + source + "<SUBTITLES/>" + next + "</SCENE>\n";
    }
    return script + "</CHAPTER></GAME>\n";
}

// A picture's width and height: the SVG's attributes in points, the PNG's header in pixels.
std::pair<double, double> svg_size(const std::string& svg)
{
    // Starts at the <svg tag, whose size is that of the whole picture. The 8 and 9 below are the
    // lengths of the two searched texts, and stod stops at the unit behind the number.
    const auto width = svg.find(" width=\"", svg.find("<svg"));
    const auto height = svg.find(" height=\"", svg.find("<svg"));
    return {std::stod(svg.substr(width + 8)), std::stod(svg.substr(height + 9))};
}

std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png)
{
    // Reads four bytes, the most significant first, as PNG stores its numbers: 00 00 01 90 gives
    // 400. A file that is too short makes at() throw instead of reading past the end.
    auto big_endian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The cast keeps a byte of 80 hex or more from being widened as a negative number,
            // which would fill the upper bits with ones.
            value = value << 8 | static_cast<unsigned char>(png.at(at + i));
        }
        return value;
    };
    // A PNG starts with 8 bytes of signature, then 4 of length and 4 of type for its first chunk;
    // the width follows at 16 and the height at 20.
    return {big_endian(16), big_endian(20)};
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    // Moves on by one character and not by the length of the match, so overlapping matches would
    // be counted too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The parts hold 25 scenes, as the label "s0000 to s0024" shows: 200 scenes make 8 parts, and 251
// make 11 with one scene in the last.
struct LongCase {
    int scenes;
    std::size_t parts;      // the chapter's boxes
    // One for each border between parts. Only the DEFAULT crosses it, as from s0024 to s0025; the
    // CASE branches start at numbers ending in 5 and go two on, which never reaches over a
    // multiple of 25.
    std::size_t notes;      // "to" notes: branches that leave their part
    const char* first_part; // the first box's label
};

// Tries a story at the limit for an uncut map and two above it, and checks that cutting loses
// neither scenes nor labels nor the trace of a branch that crosses a border.
TEST(StoryMapLarge, LongChaptersAreCutIntoPartsSideBySide)
{
    const LongCase cases[] = {
        {authoring::map_whole_story_limit, 1, 0, ">Chapter 1<"},
        {200, 8, 7, ">Chapter 1 (part 1 of 8: s0000 to s0024)<"},
        {251, 11, 10, ">Chapter 1 (part 1 of 11: s0000 to s0024)<"},
    };
    authoring::CheckOptions quick;
    // These stories are about structure, so the check leaves out examining the film that hundreds
    // of scenes share.
    quick.probe_media = false;
    for (const LongCase& c : cases) {
        StoryFolder folder(long_script(c.scenes), default_newgame, false, false);
        const authoring::CheckResult checked = authoring::CheckStory(folder.story(), quick);
        ASSERT_EQ(checked.story.scenes.size(), static_cast<std::size_t>(c.scenes));
        std::string error;
        const auto file = folder.root() / "story.svg";
        ASSERT_TRUE(authoring::WriteStoryMap(checked, "Long", file.string(), error)) << error;
        const std::string svg = read_file(file);
        // Without the closing tag the title is a beginning only, so it counts the uncut
        // cluster_chapter0 as well as each cluster_chapter0_part1, part2 and so on.
        EXPECT_EQ(count_of(svg, "<title>cluster_chapter0"), c.parts) << c.scenes;
        EXPECT_NE(svg.find(c.first_part), std::string::npos) << c.scenes;
        // Each branch that is cut has two ends to explain, a "to" note in the part it leaves and a
        // "from" note in the part it enters, so both counts are the same.
        EXPECT_EQ(count_of(svg, ">to s0"), c.notes) << c.scenes;
        EXPECT_EQ(count_of(svg, ">from s0"), c.notes) << c.scenes;
        // Every CASE's label is drawn, in a part as in a whole story.
        std::size_t labels = 0;
        // Repeats the condition of long_script, and the two have to change together. For 200
        // scenes it counts 5, 15 up to 195, which is 20 labels; for 251 it is 25.
        for (int i = 0; i + 2 < c.scenes; ++i) {
            labels += i % 10 == 5 ? 1 : 0;
        }
        EXPECT_EQ(count_of(svg, ">gold &gt; 2<"), labels) << c.scenes;
        for (int i = 0; i < c.scenes; ++i) {
            EXPECT_FALSE(group(svg, "node", "scene" + std::to_string(i)).empty()) << c.scenes << ": scene" << i;
        }
        const auto [width, height] = svg_size(svg);
        if (c.parts > 1) {
            // Side by side: a row about as tall as one part, where one column was over 16,000
            // points tall.
            EXPECT_GT(width * 2, height) << c.scenes;
            EXPECT_LT(height, 4000) << c.scenes;
            const Box first = cluster_box(group(svg, "cluster", "cluster_chapter0_part1"));
            // The note of the branch that leaves the first part stands in it.
            const std::string note = group(svg, "node", "to24_0");
            EXPECT_NE(note.find(">to s0025<"), std::string::npos) << note;
            const auto [x, y] = text_at(note);
            EXPECT_TRUE(first.Holds(x, y)) << c.scenes;
        }
    }
    // The part boundary's branch: the note in the next part names where it comes from.
    StoryFolder folder(long_script(200), default_newgame, false, false);
    const authoring::CheckResult checked = authoring::CheckStory(folder.story(), quick);
    // Looks at the graph before it is drawn, where label and cluster are plain fields and need not
    // be cut out of the SVG.
    const diagram::Graph graph = authoring::StoryGraph(checked, "Long");
    const auto from = std::find_if(graph.nodes.begin(), graph.nodes.end(), [](const diagram::Node& n) { return n.id == "from25"; });
    // Has to stop the test here, as the lines below read through the iterator.
    ASSERT_NE(from, graph.nodes.end());
    // Scene 25 is the first of the second part, and its note names the scene before the border.
    EXPECT_EQ(from->label, "from s0024");
    EXPECT_EQ(from->cluster, "chapter0_part2");
}

// A story of `count` scenes whose scenes at `jumps` also go `distance` scenes on when gold is
// high: into another part of a cut map, or within the same one.
std::string jumping_script(int count, const std::vector<int>& jumps, int distance)
{
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "s%04d", i);
        return std::string(text);
    };
    std::string script = "<GAME><CHAPTER no=\"1\">\n";
    const std::string source = "<SOURCE>" + film(320, 240) + "</SOURCE>";
    // Stops one short of the end, because the finishing scene is written after the loop and has no
    // branches.
    for (int i = 0; i + 1 < count; ++i) {
        std::string next = "<NEXT>";
        if (std::find(jumps.begin(), jumps.end(), i) != jumps.end()) {
            // A jump past the end is held to the last scene, so the branch always has a target:
            // with 40 scenes, 35 + 30 would give 39.
            next += "<CASE><TEST op=\"&gt;\" val=\"2\">gold</TEST>" + go("1", name(std::min(i + distance, count - 1))) + "</CASE>";
        }
        next += "<DEFAULT>" + go("1", name(i + 1)) + "</DEFAULT></NEXT>";
        script += "<SCENE name=\"" + name(i) + "\"><TYPE>video</TYPE>" + source + "<SUBTITLES/>" + next + "</SCENE>\n";
    }
    script += "<SCENE name=\"" + name(count - 1) + "\"><TYPE>finish</TYPE>" + source + "<SUBTITLES/></SCENE>\n";
    return script + "</CHAPTER></GAME>\n";
}

// The distance decides whether the jumps stay in their part.
struct JumpCase {
    int scenes;
    int distance;
};

// Every CASE's tests and every "otherwise" are drawn, whole or cut, whether the branch stays in
// its part or leaves it (a cut map once lost the labels of branches that leave their part).
TEST(StoryMapLarge, EveryBranchKeepsItsLabelInACutMap)
{
    const std::vector<int> jumps = {10, 35, 60, 85};
    // With parts of 25 scenes, 10 + 3, 35 + 3, 60 + 3 and 85 + 3 all stay in their own part, while
    // a distance of 30 or 100 takes each of them out of it.
    const JumpCase cases[] = {{40, 3}, {300, 3}, {300, 100}, {300, 30}};
    authoring::CheckOptions quick;
    quick.probe_media = false;
    for (const JumpCase& c : cases) {
        std::vector<int> used;
        for (int j : jumps) {
            // Leaves out jumps that jumping_script would not write, since scenes from the last one
            // on have no branches. For 40 scenes that keeps 10 and 35, so two labels are expected
            // and not four.
            if (j + 1 < c.scenes) {
                used.push_back(j);
            }
        }
        const std::string newgame = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>s0000</SCENE>"
                                    "<STATE><NAME>gold</NAME><VALUE>3</VALUE></STATE></SAVE>";
        StoryFolder folder(jumping_script(c.scenes, used, c.distance), newgame, false, false);
        const authoring::CheckResult checked = authoring::CheckStory(folder.story(), quick);
        std::string error;
        const auto file = folder.root() / "story.svg";
        ASSERT_TRUE(authoring::WriteStoryMap(checked, "Jumps", file.string(), error)) << error;
        const std::string svg = read_file(file);
        EXPECT_EQ(count_of(svg, ">gold &gt; 2<"), used.size()) << c.scenes << " scenes, " << c.distance << " on";
        // Only a scene with a CASE has its DEFAULT labelled, so there are as many of these as
        // there are jumps. The legend's line contains the word too, but with other text around it,
        // and is not counted.
        EXPECT_EQ(count_of(svg, ">otherwise<"), used.size()) << c.scenes << " scenes, " << c.distance << " on";
    }
}

// "s" and a number, appended piece by piece: g++ 12 at -O3 warns falsely on "literal" + string.
std::string numbered_scene(int n)
{
    std::string name = "s";
    name += std::to_string(n);
    return name;
}

// Chapters of `per_chapter` scenes each, in this order, each chapter's last scene going on to the
// next chapter's first.
std::string chapters_script(const std::vector<std::string>& chapters, int per_chapter)
{
    const std::string source = "<SOURCE>" + film(320, 240) + "</SOURCE>";
    std::string script = "<GAME>\n";
    for (std::size_t c = 0; c < chapters.size(); ++c) {
        script += "<CHAPTER no=\"" + chapters[c] + "\">\n";
        for (int i = 0; i < per_chapter; ++i) {
            const std::string name = numbered_scene(i);
            // Only the last scene of the last chapter finishes the story. The break leaves the
            // inner loop alone, so the chapter is still closed below it.
            if (i + 1 == per_chapter && c + 1 == chapters.size()) {
                script += "<SCENE name=\"" + name + "\"><TYPE>finish</TYPE>" + source + "<SUBTITLES/></SCENE>\n";
                break;
            }
            // Scenes are called s0, s1 and so on in each chapter again, and the chapter's name is
            // what tells them apart. Reading chapters[c + 1] needs a following chapter, which the
            // case above has made sure of.
            const std::string next = i + 1 < per_chapter ? go(chapters[c], numbered_scene(i + 1)) : go(chapters[c + 1], "s0");
            script += "<SCENE name=\"" + name + "\"><TYPE>video</TYPE>" + source + "<SUBTITLES/><NEXT><DEFAULT>" + next +
                      "</DEFAULT></NEXT></SCENE>\n";
        }
        script += "</CHAPTER>\n";
    }
    return script + "</GAME>\n";
}

struct OrderCase {
    std::vector<std::string> chapters; // in the story's order, which their names' order is not
    // Has to be large enough to fill more than one row of boxes, which the end of the test
    // verifies.
    int per_chapter;
};

TEST(StoryMapLarge, PartsReadInTheStorysChapterOrder)
{
    // None of the lists is in sorted order, neither as text nor, for the second one, as numbers,
    // so a map that sorted its chapters would fail.
    const OrderCase cases[] = {
        {{"Zebra", "Apple", "Mango", "Kiwi"}, 60},
        {{"9", "10", "2", "1", "30", "4"}, 40},
        {{"c", "b", "a"}, 60},
    };
    authoring::CheckOptions quick;
    quick.probe_media = false;
    for (const OrderCase& c : cases) {
        // The story starts in the first scene of the first chapter listed, whatever its name is.
        const std::string newgame = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>" + c.chapters.front() +
                                    "</CHAPTER><SCENE>s0</SCENE><STATE><NAME>gold</NAME><VALUE>0</VALUE></STATE></SAVE>";
        StoryFolder folder(chapters_script(c.chapters, c.per_chapter), newgame, false, false);
        const authoring::CheckResult checked = authoring::CheckStory(folder.story(), quick);
        ASSERT_EQ(checked.story.scenes.size(), c.chapters.size() * static_cast<std::size_t>(c.per_chapter));
        std::string error;
        const auto file = folder.root() / "story.svg";
        ASSERT_TRUE(authoring::WriteStoryMap(checked, "Chapters", file.string(), error)) << error;
        const std::string svg = read_file(file);
        // The legend, then each chapter's parts in turn, as the map's boxes are read: along a
        // row, then the next row down.
        std::vector<std::pair<std::string, Box>> boxes{{"legend", cluster_box(group(svg, "cluster", "cluster_legend"))}};
        // Rounded up: with parts of 25, 60 scenes give (60 + 24) / 25 = 3 parts and 40 scenes give
        // 2.
        const std::size_t parts = (static_cast<std::size_t>(c.per_chapter) + authoring::map_part_size - 1) / authoring::map_part_size;
        for (std::size_t chapter = 0; chapter < c.chapters.size(); ++chapter) {
            for (std::size_t part = 1; part <= parts; ++part) {
                // The part number belongs to the id only when the chapter is cut.
                const std::string id = "cluster_chapter" + std::to_string(chapter) + (parts > 1 ? "_part" + std::to_string(part) : "");
                const std::string box = group(svg, "cluster", id);
                // A missing box would otherwise enter the list as the inside-out Box and confuse
                // the comparison of its neighbours.
                ASSERT_FALSE(box.empty()) << id;
                EXPECT_NE(box.find(">Chapter " + c.chapters[chapter]), std::string::npos) << id;
                boxes.emplace_back(id, cluster_box(box));
            }
        }
        int rows = 1;
        for (std::size_t i = 1; i < boxes.size(); ++i) {
            const Box& before = boxes[i - 1].second;
            const Box& box = boxes[i].second;
            // To the right of the box before and sharing some height with it, which is what
            // standing in the same row means when boxes differ in height.
            const bool along = box.left >= before.right && box.top < before.bottom && box.bottom > before.top;
            const bool below = box.top >= before.bottom;
            rows += below ? 1 : 0;
            // A box below must also start further left than the one before it, so that only the
            // beginning of a new row is accepted and not a box stacked under its neighbour.
            EXPECT_TRUE(along || (below && box.left < before.left)) << boxes[i - 1].first << " then " << boxes[i].first;
        }
        // With a single row the rule for going down would not have been tried.
        EXPECT_GT(rows, 1) << "the test needs more than one row";
    }
}

// Many parts: Graphviz's own ids (the addresses of names) put them out of order once memory
// freed earlier is handed out again, as in a large story's map.
TEST(StoryMapLarge, ManyPartsKeepTheOrderGiven)
{
    // The smaller number fills one row and a half, the larger one fifteen rows.
    for (const int parts : {30, 300}) {
        diagram::Graph graph;
        graph.columns = 20;
        std::vector<std::string> kept; // freed and made again between the parts' names
        for (int i = 0; i < parts; ++i) {
            const std::string id = std::string("p").append(std::to_string(i));
            graph.clusters.push_back({id, id, ""});
            diagram::Node node;
            node.id = std::string("n").append(std::to_string(i));
            // Labels of 1 to 7 letters give the boxes different widths, so the rows are not a
            // plain grid.
            node.label = std::string(static_cast<std::size_t>(i % 7 + 1), 'x');
            node.cluster = id;
            graph.nodes.push_back(node);
            // Up to 12 strings of 16 to 20 characters. With libstdc++ these are too long to be
            // kept inside the string object, so each round frees and takes heap memory between the
            // names of the parts.
            kept.assign(static_cast<std::size_t>(i % 13), std::string(static_cast<std::size_t>(16 + i % 5), 'y'));
        }
        std::string svg;
        std::string error;
        ASSERT_TRUE(diagram::Render(graph, "svg", svg, error)) << error;
        std::vector<Box> boxes;
        for (int i = 0; i < parts; ++i) {
            boxes.push_back(cluster_box(group(svg, "cluster", std::string("cluster_p").append(std::to_string(i)))));
        }
        int out_of_order = 0;
        for (std::size_t i = 1; i < boxes.size(); ++i) {
            const bool along = boxes[i].left >= boxes[i - 1].right;
            // A new row may begin only at each 20th box, so the 20 here has to agree with
            // graph.columns above.
            const bool next_row = boxes[i].top >= boxes[i - 1].bottom && i % 20 == 0;
            // The condition takes in both names: a box counts as out of order when it stands
            // neither to the right of the one before nor at the start of a new row.
            out_of_order += along || next_row ? 0 : 1;
        }
        EXPECT_EQ(out_of_order, 0) << parts;
    }
}

// Two limits that work together, one for the longer side and one for the area, and whether this
// chain stays below both without scaling.
struct RasterCase {
    int limit;     // pixels a side
    double pixels; // in all; 0: no limit
    int nodes;
    bool fits_anyway; // drawn at full size
};

TEST(StoryMapFormats, PicturesStayWithinTheRasterLimit)
{
    const RasterCase cases[] = {
        {400, 0, 40, false},
        {1000, 0, 40, false},
        {16384, 0, 40, true},
        {16384, 100'000, 40, false},
        {16384, 50'000, 40, false},
        {16384, 1e6, 40, true},
    };
    for (const RasterCase& c : cases) {
        diagram::Graph graph;
        graph.title = "Chain";
        graph.raster_limit = c.limit;
        graph.raster_pixels = c.pixels;
        for (int i = 0; i < c.nodes; ++i) {
            diagram::Node node;
            // Appended, not "literal" + string: g++ 12 at -O3 warns falsely on that.
            const auto named = [](const char* prefix, int number) { return std::string(prefix).append(std::to_string(number)); };
            node.id = named("n", i);
            node.label = named("node ", i);
            graph.nodes.push_back(node);
            // Joining each node to the one before makes a single tall column, so the height is the
            // side that meets the limit.
            if (i > 0) {
                graph.edges.push_back({named("n", i - 1), named("n", i), "", false, false});
            }
        }
        std::string png;
        std::string error;
        ASSERT_TRUE(diagram::Render(graph, "png", png, error)) << error;
        // The eight bytes that each PNG file starts with, checked before the header is read as
        // numbers.
        ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        const auto [width, height] = png_size(png);
        EXPECT_LE(std::max(width, height), static_cast<std::uint32_t>(c.limit)) << c.limit;
        // Where the area has no limit there is nothing to compare it with.
        if (c.pixels > 0) {
            EXPECT_LE(static_cast<double>(width) * height, c.pixels) << c.pixels;
            // Scaled down only as far as needed.
            EXPECT_GT(static_cast<double>(width) * height, c.pixels * (c.fits_anyway ? 0.1 : 0.9)) << c.pixels;
        }
        // A chain of 40 is about 3,000 pixels tall at full size.
        EXPECT_EQ(height > 2000, c.fits_anyway) << c.limit << ": " << height;
    }
}

// The format follows from the output's extension. Another one is refused with a message that names
// the two that work.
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

TEST(StoryMapFormats, AnOutputThatIsALinkIsRefusedAndItsTargetKept)
{
    StoryFolder folder(story_script, story_newgame);
    const authoring::CheckResult checked = authoring::CheckStory(folder.story());
    const auto target = folder.root() / "thesis.txt";
    std::ofstream(target, std::ios::binary) << "my thesis";
    // A link to an existing file could destroy that file, and a dangling one could create a new
    // file elsewhere, so both are tried.
    const std::pair<const char*, std::filesystem::path> cases[] = {
        {"is a symbolic link", target},
        {"is a symbolic link", folder.root() / "nowhere.txt"},
    };
    for (const auto& [reason, points_at] : cases) {
        const auto link = folder.root() / "map.svg";
        // Removes the link of the round before and not what it points at. In the first round there
        // is none, which remove does not treat as an error.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(points_at, link);
        std::string error;
        EXPECT_FALSE(authoring::WriteStoryMap(checked, "Tiny", link.string(), error));
        EXPECT_EQ(error, "\"" + link.string() + "\" " + reason + "; the map is not written");
    }
    // Both files are looked at after the refusals, as a correct message alone would not show that
    // nothing was written through the link.
    EXPECT_EQ(read_file(target), "my thesis");
    EXPECT_FALSE(std::filesystem::exists(folder.root() / "nowhere.txt"));
    std::string error;
    // The extension is one the map accepts, so the refusal has to come from what stands at the
    // path, here a folder.
    const auto folder_output = folder.root() / "maps.svg";
    std::filesystem::create_directory(folder_output);
    EXPECT_FALSE(authoring::WriteStoryMap(checked, "Tiny", folder_output.string(), error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}

} // namespace

// Control characters are not allowed in XML: a story's names with them are drawn escaped, and
// the map stays an SVG any XML reader takes.
TEST(StoryMapText, ControlCharactersAreDrawnEscapedAndTheSvgStaysWellFormed)
{
    StoryFolder folder("<GAME><CHAPTER no=\"1\x1b[2J\"><SCENE name=\"a\x1b]0;x\x07&#10;b\x7f\"><TYPE>finish</TYPE>"
                       "<SOURCE>films\\k\x1b[2J\x0b\xc2\x9b.mp4</SOURCE><SUBTITLES/></SCENE></CHAPTER></GAME>",
                       "<SAVE><GAMESAVED>no</GAMESAVED><CHAPTER>1\x1b[2J</CHAPTER><SCENE>a\x1b]0;x\x07&#10;b\x7f</SCENE></SAVE>");
    // The script and the save spell the chapter and the scene with the same control characters,
    // and &#10; puts a line break into the name. The bytes C2 9B in the film's path are the UTF-8
    // form of the single control character U+009B.
    const authoring::CheckResult checked = authoring::CheckStory(folder.story());
    ASSERT_EQ(checked.story.scenes.size(), 1u);
    ASSERT_FALSE(checked.story.scenes[0].errors.empty());
    std::string error;
    const auto file = folder.root() / "story.svg";
    ASSERT_TRUE(authoring::WriteStoryMap(checked, "Title\x1b[2J", file.string(), error)) << error;
    const std::string svg = read_file(file);
    const std::string node = group(svg, "node", "scene0");
    // The escape character is drawn as the four characters \x1b, the line break as \n and the
    // delete character as \x7f, so the name stays on one line.
    EXPECT_NE(node.find(">a\\x1b]0;x\\x07\\nb\\x7f<"), std::string::npos) << node;
    // U+009B comes out as \x9b, which shows that the two bytes were read as one character and not
    // escaped one by one.
    EXPECT_NE(node.find("xlink:title=\"cannot open the film &quot;films\\k\\x1b[2J\\x0b\\x9b.mp4&quot;"), std::string::npos) << node;
    EXPECT_NE(svg.find(">Chapter 1\\x1b[2J<"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">Title\\x1b[2J<"), std::string::npos) << svg;
    // A separate XML reader gives the verdict. It needs xmllint to be installed, since the shell's
    // status for an unknown command is not 0 either and fails the test.
    const std::string command = "xmllint --noout '" + file.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << svg;
}
