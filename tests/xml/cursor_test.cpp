// The cursor rules: onward-only searches, going in and out, rewinds, and reading text and
// attributes of the element the cursor stands on.
#include "platform/xml/markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every element carries an id, so the main position can be read back after each step.
const char* const story =
    "<GAME id=\"game\">\n"
    "  <CHAPTER id=\"c1\" no=\"1\">\n"
    "    <SCENE id=\"s1a\" name=\"a\"><TYPE id=\"t1a\">video</TYPE><NEXT id=\"n1a\"/></SCENE>\n"
    "    text between scenes\n"
    "    <SCENE id=\"s1b\" name=\"b\"/>\n"
    "  </CHAPTER>\n"
    "  <!-- <CHAPTER id=\"commented\"/> -->\n"
    "  <?note <CHAPTER id=\"instruction\"/> ?>\n"
    "  <OTHER id=\"o1\"/>\n"
    "  <CHAPTER id=\"c2\" no=\"2\"><SCENE id=\"s2a\" name=\"a\"/></CHAPTER>\n"
    "</GAME>\n";

// The cursor calls a table step can make. The switch in the CursorRules test turns them into calls
// on the document, so a new value needs a case there and a helper like those below.
enum class Op { Find, Enter, Leave, RewindLevel, RewindDocument };

// One cursor call with what it should return and where it should leave the cursor. The position is
// checked after failed calls too, which is how the table shows that a failure moves nothing.
struct Step {
    Op op;
    std::wstring name; // for Find
    bool result;       // ignored for the rewinds
    std::wstring main; // id of the main element afterwards, empty for none
};

// A named sequence of steps, run in order on one freshly loaded document, so a step depends on
// those before it.
struct CursorCase {
    const char* title;
    std::vector<Step> steps;
};

// gtest prints a parameter with this operator when a test fails. Without it the report would show
// the raw bytes of the struct instead of the title.
std::ostream& operator<<(std::ostream& out, const CursorCase& c)
{
    return out << c.title;
}

// This helper and the ones after it keep the table readable: find(L"GAME", true, L"game") means
// that the search succeeds and leaves the element with id game as main.
Step find(std::wstring name, bool result, std::wstring main)
{
    return {Op::Find, std::move(name), result, std::move(main)};
}
Step enter(bool result, std::wstring main)
{
    return {Op::Enter, L"", result, std::move(main)};
}
Step leave(bool result, std::wstring main)
{
    return {Op::Leave, L"", result, std::move(main)};
}
// The rewinds return nothing, so the step holds true to match the value the runner starts with.
// The main id is empty because a rewind leaves the cursor before the first element of the level.
Step rewind_level()
{
    return {Op::RewindLevel, L"", true, L""};
}
// Expects the same as rewind_level. The two differ in what later steps can do: after this one,
// going out fails and the next search finds the root.
Step rewind_document()
{
    return {Op::RewindDocument, L"", true, L""};
}

// Into GAME, no main position.
std::vector<Step> inside_game(std::vector<Step> more)
{
    // Two steps go in front of the case's own: finding GAME, then entering it, which leaves no
    // main element. Step numbers in failure messages count these two, so a case's first own step
    // is step 2.
    std::vector<Step> steps{find(L"GAME", true, L"game"), enter(true, L"")};
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Adds nothing to the gtest base; it gives TEST_P and the table below a common suite name.
class CursorRules : public testing::TestWithParam<CursorCase> {};

TEST_P(CursorRules, EachStepGivesItsResultAndMainPosition)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(story));
    const std::vector<Step>& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // Stays true for the rewinds, which have no result to store, and so equals the true in
        // their steps.
        bool result = true;
        switch (step.op) {
        case Op::Find:
            result = doc.FindElem(step.name);
            break;
        case Op::Enter:
            result = doc.EnterElem();
            break;
        case Op::Leave:
            result = doc.LeaveElem();
            break;
        case Op::RewindLevel:
            doc.RewindLevel();
            break;
        case Op::RewindDocument:
            doc.RewindDocument();
            break;
        }
        // EXPECT lets the remaining steps run after a mismatch. The first step reported is the one
        // to look at, since later ones may fail merely because the cursor is already off.
        EXPECT_EQ(result, step.result) << "step " << i;
        // ElemAttrib gives an empty string when there is no main element, so an empty id stands
        // for no position. This works because the elements of the story have ids that are not
        // empty.
        EXPECT_EQ(doc.ElemAttrib(L"id"), step.main) << "step " << i;
    }
}

// In the case where one level is remembered, leaving t1a makes s1a main with t1a as its child.
// Leaving again makes c1 main with s1a as its child, and t1a is forgotten. Entering c1 therefore
// lands on s1a, but entering s1a stands before its first child, and a search is needed to reach
// t1a again.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorRules,
    testing::Values(
        CursorCase{"a new document stands before its root, which is the only top-level element",
                   {find(L"", true, L"game"), find(L"", false, L"game"), find(L"GAME", false, L"game")}},
        CursorCase{"tag names compare case-sensitively",
                   {find(L"game", false, L""), find(L"Game", false, L""), find(L"GAME", true, L"game")}},
        CursorCase{"a search by name skips other elements, comments and instructions",
                   inside_game({find(L"CHAPTER", true, L"c1"), find(L"CHAPTER", true, L"c2"),
                                find(L"CHAPTER", false, L"c2")})},
        CursorCase{"an empty name matches every element in turn, text between them skipped",
                   inside_game({find(L"", true, L"c1"), find(L"", true, L"o1"), find(L"", true, L"c2"),
                                find(L"", false, L"c2")})},
        CursorCase{"searches run onward only: an element before the main position is not found",
                   inside_game({find(L"OTHER", true, L"o1"), find(L"CHAPTER", true, L"c2"),
                                find(L"OTHER", false, L"c2")})},
        CursorCase{"a failed search leaves the cursor where it was",
                   inside_game({find(L"CHAPTER", true, L"c1"), find(L"MISSING", false, L"c1"),
                                find(L"", true, L"o1")})},
        CursorCase{"going in without a main element fails and changes nothing",
                   {enter(false, L""), leave(false, L""), find(L"GAME", true, L"game")}},
        CursorCase{"going in after a search stands before the first child",
                   inside_game({find(L"", true, L"c1"), enter(true, L""), find(L"", true, L"s1a")})},
        CursorCase{"going out and in again returns to the same element",
                   inside_game({find(L"CHAPTER", true, L"c1"), enter(true, L""), find(L"SCENE", true, L"s1a"),
                                enter(true, L""), find(L"TYPE", true, L"t1a"), leave(true, L"s1a"),
                                enter(true, L"t1a"), find(L"", true, L"n1a")})},
        CursorCase{"only one level is remembered: going in a second time starts before the first child",
                   inside_game({find(L"CHAPTER", true, L"c1"), enter(true, L""), find(L"SCENE", true, L"s1a"),
                                enter(true, L""), find(L"TYPE", true, L"t1a"), leave(true, L"s1a"),
                                leave(true, L"c1"), enter(true, L"s1a"), enter(true, L""),
                                find(L"", true, L"t1a")})},
        CursorCase{"going out of the root's level puts the root back as main; above it is the top",
                   inside_game({find(L"CHAPTER", true, L"c1"), leave(true, L"game"), leave(false, L"game"),
                                enter(true, L"c1")})},
        CursorCase{"a search after going out continues after the element left and clears the child",
                   inside_game({find(L"CHAPTER", true, L"c1"), enter(true, L""), find(L"SCENE", true, L"s1a"),
                                leave(true, L"c1"), find(L"CHAPTER", true, L"c2"), enter(true, L""),
                                find(L"", true, L"s2a")})},
        CursorCase{"going out with no main position leaves no child position behind",
                   inside_game({find(L"OTHER", true, L"o1"), enter(true, L""), find(L"", false, L""),
                                leave(true, L"o1"), enter(true, L"")})},
        CursorCase{"rewinding the level restarts the search at the first child (wrap-around)",
                   inside_game({find(L"CHAPTER", true, L"c1"), find(L"CHAPTER", true, L"c2"),
                                find(L"CHAPTER", false, L"c2"), rewind_level(), find(L"CHAPTER", true, L"c1")})},
        CursorCase{"rewinding the level keeps the parent",
                   inside_game({find(L"CHAPTER", true, L"c1"), enter(true, L""), find(L"SCENE", true, L"s1a"),
                                find(L"SCENE", true, L"s1b"), rewind_level(), find(L"", true, L"s1a"),
                                leave(true, L"c1")})},
        CursorCase{"rewinding the document goes back to the top from any depth",
                   inside_game({find(L"CHAPTER", true, L"c1"), enter(true, L""), find(L"SCENE", true, L"s1a"),
                                enter(true, L""), rewind_document(), leave(false, L""), find(L"", true, L"game"),
                                enter(true, L""), find(L"", true, L"c1")})}));

// Reading the text of each child of R in turn.
struct TextCase {
    // The name of a child of R in the document below; it also labels the case in failure messages.
    // It has to be plain ASCII, because the test widens it one char at a time.
    const char* tag;
    std::wstring text;
};

// Labels a failing case with its tag rather than a byte dump.
std::ostream& operator<<(std::ostream& out, const TextCase& c)
{
    return out << c.tag;
}

// One child of R per case, named after what it shows. The unicode element holds UTF-8 sequences of
// two, three and four bytes: U+017E, U+20AC and U+1F600.
const char* const texts =
    "<R>\n"
    " <plain>hello</plain>\n"
    " <spaces>  two  words\t</spaces>\n"
    " <blank>   </blank>\n"
    " <lines>a\r\nb\nc\r</lines>\n"
    " <entities>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x17E;</entities>\n"
    " <unknown>&nbsp;</unknown>\n"
    " <cdata><![CDATA[<raw> & ]]></cdata>\n"
    " <mixed>a <![CDATA[b]]> c</mixed>\n"
    " <commented>a<!-- x -->b</commented>\n"
    " <instruction>a<?p x?>b</instruction>\n"
    " <parent>text<child>inner</child>more</parent>\n"
    " <comment_only><!-- x --></comment_only>\n"
    " <empty/>\n"
    " <unicode>\xC5\xBE\xE2\x82\xAC\xF0\x9F\x98\x80</unicode>\n"
    "</R>\n";

// gtest lists the table's tests under Table/ElementText, so the plain TEST named ElementText
// further down forms a suite of its own and the two kinds do not clash.
class ElementText : public testing::TestWithParam<TextCase> {};

TEST_P(ElementText, IsTheTextAsWrittenWithEntitiesDecoded)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(texts));
    ASSERT_TRUE(doc.FindElem(L"R"));
    ASSERT_TRUE(doc.EnterElem());
    const std::string tag = GetParam().tag;
    // Copying char by char into a wide string is a correct conversion for ASCII, which the tags in
    // the table are.
    ASSERT_TRUE(doc.FindElem(std::wstring(tag.begin(), tag.end())));
    EXPECT_EQ(doc.ElemText(), GetParam().text);
}

// Text pieces around comments, instructions and CDATA are joined: "a ", "b" and " c" give "a b c".
// An element with a child element gives nothing, even when it has text of its own. The character
// references 65, hex 42 and hex 17E become A, B and U+017E, while &nbsp;, which XML does not
// predefine, stays as written. Line ends are not normalised.
INSTANTIATE_TEST_SUITE_P(Table, ElementText,
                         testing::Values(TextCase{"plain", L"hello"}, TextCase{"spaces", L"  two  words\t"},
                                         TextCase{"blank", L"   "}, TextCase{"lines", L"a\r\nb\nc\r"},
                                         TextCase{"entities", L"<>&\"'AB\u017E"},
                                         TextCase{"unknown", L"&nbsp;"}, TextCase{"cdata", L"<raw> & "},
                                         TextCase{"mixed", L"a b c"}, TextCase{"commented", L"ab"},
                                         TextCase{"instruction", L"ab"}, TextCase{"parent", L""},
                                         TextCase{"comment_only", L""}, TextCase{"empty", L""},
                                         TextCase{"unicode", L"\u017E\u20AC\U0001F600"}));

// Checks the states without a main element in turn: no document, a document before its first
// search, and the inside of an element before a search there.
TEST(ElementText, IsEmptyWithoutMainPosition)
{
    CMarkup doc;
    EXPECT_EQ(doc.ElemText(), L"");
    ASSERT_TRUE(doc.SetDoc("<R>root text</R>"));
    EXPECT_EQ(doc.ElemText(), L"");
    ASSERT_TRUE(doc.FindElem(L"R"));
    EXPECT_EQ(doc.ElemText(), L"root text");
    ASSERT_TRUE(doc.EnterElem());
    // The root's text belongs to R, which is now the parent. No child has been found yet, so there
    // is nothing to read.
    EXPECT_EQ(doc.ElemText(), L"");
}

// An attribute name and the value expected for it. An empty value stands for both an empty
// attribute and a missing one, since ElemAttrib returns the same string for the two.
struct AttributeCase {
    const char* name;
    std::wstring value;
};

std::ostream& operator<<(std::ostream& out, const AttributeCase& c)
{
    return out << c.name;
}

// A single element carries the attributes for the whole table. A raw line break and a raw tab are
// expected back unchanged, not turned into spaces, and the value in single quotes may hold double
// quotes.
const char* const attributes = "<E a=\"1\" spaced=\"  x  y \" entity=\"&lt;&amp;&#x263A;&quot;\" "
                               "raw_newline=\"a\nb\" char_newline=\"a&#10;b\" tab=\"a\tb\" empty=\"\" "
                               "Upper=\"U\" quoted='say \"hi\"' \xC5\xBE=\"wide name\"/>";

// Kept apart from the plain TESTs named Attribute by the Table/ prefix gtest puts before the suite
// name.
class Attribute : public testing::TestWithParam<AttributeCase> {};

TEST_P(Attribute, IsTheDecodedValueOrEmptyWhenMissing)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(attributes));
    ASSERT_TRUE(doc.FindElem(L"E"));
    const std::string name = GetParam().name;
    std::wstring wide_name;
    for (char c : name) {
        // The step through unsigned char keeps bytes above 0x7F positive: 0xC5 becomes U+00C5.
        // Where char is signed, a direct cast would give a negative value and a different
        // character.
        wide_name += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(doc.ElemAttrib(wide_name), GetParam().value);
}

// The upper and Upper cases together show that attribute names are case-sensitive: the document
// has just the second, so the first reads as empty. An empty name is accepted and matches nothing.
INSTANTIATE_TEST_SUITE_P(Table, Attribute,
                         testing::Values(AttributeCase{"a", L"1"}, AttributeCase{"spaced", L"  x  y "},
                                         AttributeCase{"entity", L"<&\u263A\""},
                                         AttributeCase{"raw_newline", L"a\nb"},
                                         AttributeCase{"char_newline", L"a\nb"}, AttributeCase{"tab", L"a\tb"},
                                         AttributeCase{"empty", L""}, AttributeCase{"missing", L""},
                                         AttributeCase{"upper", L""}, AttributeCase{"Upper", L"U"},
                                         AttributeCase{"quoted", L"say \"hi\""}, AttributeCase{"", L""},
                                         // \xC5\xBE is read here as two Latin-1 characters, not as one.
                                         AttributeCase{"\xC5\xBE", L""}));

TEST(Attribute, NonAsciiNamesMatchTheirWideForm)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(attributes));
    ASSERT_TRUE(doc.FindElem(L"E"));
    // The name is stored as the two bytes C5 BE and has to be compared as the one character they
    // encode, U+017E.
    EXPECT_EQ(doc.ElemAttrib(L"\u017E"), L"wide name");
}

// Reads the attribute before the first search and again inside E, where E is the parent and no
// longer the main element.
TEST(Attribute, IsEmptyWithoutMainElement)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(attributes));
    EXPECT_EQ(doc.ElemAttrib(L"a"), L"");
    ASSERT_TRUE(doc.FindElem(L"E"));
    ASSERT_TRUE(doc.EnterElem());
    EXPECT_EQ(doc.ElemAttrib(L"a"), L"");
}

TEST(FindElem, MatchesNonAsciiTagNames)
{
    CMarkup doc;
    // The two tags differ only in letter case. The upper-case one comes first, so a comparison
    // that ignored case for accented letters would stop there and read x instead of y.
    ASSERT_TRUE(doc.SetDoc("<KAPITOLA><\xC4\x8C\xC3\x81ST>x</\xC4\x8C\xC3\x81ST><\xC4\x8D\xC3\xA1st>y</\xC4\x8D\xC3\xA1st>"
                           "</KAPITOLA>"));
    ASSERT_TRUE(doc.FindElem(L"KAPITOLA"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"\u010D\u00E1st"));
    EXPECT_EQ(doc.ElemText(), L"y");
    // The upper-case element lies before the cursor, and a search does not go back, so the level
    // has to be rewound first.
    doc.RewindLevel();
    ASSERT_TRUE(doc.FindElem(L"\u010C\u00C1ST"));
    EXPECT_EQ(doc.ElemText(), L"x");
}

// Uses names that are prefixes of one another, so a comparison that stops at the shorter length
// would match the wrong element.
TEST(FindElem, NameIsMatchedWhole)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc("<R><SCENES/><SCEN/><SCENE/></R>"));
    ASSERT_TRUE(doc.FindElem(L"R"));
    ASSERT_TRUE(doc.EnterElem());
    // The length 6 keeps the NUL and the X in the name. If the name were cut at the NUL it would
    // match SCEN, so the search has to fail.
    EXPECT_FALSE(doc.FindElem(std::wstring(L"SCEN\0X", 6)));
    ASSERT_TRUE(doc.FindElem(L"SCENE"));
    // Nothing follows SCENE, the last child. Had the search above stopped at SCENES by its prefix,
    // this one would succeed.
    EXPECT_FALSE(doc.FindElem(L""));
    doc.RewindLevel();
    ASSERT_TRUE(doc.FindElem(L"SCEN"));
    // The element after SCEN is SCENE, so the search for SCENES that follows starts beyond the
    // first child and finds nothing.
    ASSERT_TRUE(doc.FindElem(L""));
    EXPECT_FALSE(doc.FindElem(L"SCENES"));
}

// The walk GameControl makes between two scenes: on TYPE, find NEXT, go out twice to the
// chapter, and come back into the same scene.
TEST(StoryWalk, LeavingTwiceAndComingBackFindsTheScenePlayedLast)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(story));
    ASSERT_TRUE(doc.FindElem(L"GAME"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"CHAPTER"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"SCENE"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"TYPE"));
    EXPECT_EQ(doc.ElemText(), L"video");
    // NEXT is now the main element inside the scene. That position is lost after the second step
    // out, because just one level below the main element is remembered.
    ASSERT_TRUE(doc.FindElem(L"NEXT"));
    ASSERT_TRUE(doc.LeaveElem());
    ASSERT_TRUE(doc.LeaveElem());
    EXPECT_EQ(doc.ElemAttrib(L"no"), L"1");
    // Lands on scene a, the child remembered for the chapter, so the following search for SCENE
    // goes on to b instead of starting again at a.
    ASSERT_TRUE(doc.EnterElem());
    EXPECT_EQ(doc.ElemAttrib(L"name"), L"a");
    ASSERT_TRUE(doc.FindElem(L"SCENE"));
    EXPECT_EQ(doc.ElemAttrib(L"name"), L"b");
}

} // namespace
