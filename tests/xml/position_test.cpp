// Positions of elements in the text as read, for messages that point an editor at the line.
#include "platform/xml/markup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct PositionCase {
    const char* name;
    std::string document;
    std::vector<const wchar_t*> path; // FindElem, then EnterElem, for all but the last
    int line;
    int column;
};

class ElemPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ElemPosition, PointsAtTheStartTag)
{
    const PositionCase& c = GetParam();
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(c.document, CMarkup::Detail::places));
    for (std::size_t i = 0; i < c.path.size(); ++i) {
        ASSERT_TRUE(doc.FindElem(c.path[i])) << c.name;
        if (i + 1 < c.path.size()) {
            ASSERT_TRUE(doc.EnterElem());
        }
    }
    int line = 0;
    int column = 0;
    ASSERT_TRUE(doc.ElemPosition(line, column));
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(column, c.column) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElemPosition,
    ::testing::Values(PositionCase{"root on the first line", "<GAME/>", {L"GAME"}, 1, 1},
                      PositionCase{"after the declaration", "<?xml version=\"1.0\"?>\n<GAME/>", {L"GAME"}, 2, 1},
                      PositionCase{"indented child", "<A>\n  <B>\n    <C/>\n  </B>\n</A>", {L"A", L"B", L"C"}, 3, 5},
                      PositionCase{"CR LF line ends", "<A>\r\n\r\n <B/></A>", {L"A", L"B"}, 3, 2},
                      PositionCase{"two on one line", "<A><B/><C/></A>", {L"A", L"C"}, 1, 8},
                      // Columns count characters: "é" is two bytes in UTF-8.
                      PositionCase{"characters, not bytes", "<A>\xC3\xA9\xC3\xA9<B/></A>", {L"A", L"B"}, 1, 6},
                      // A windows-1252 document is converted before parsing; lines stay lines.
                      // Entities shorten the text as parsed; the place is in the text as written.
                      PositionCase{"after entities", "<A>&amp;&lt;\xC3\xA9&#233;<B/></A>", {L"A", L"B"}, 1, 20},
                      PositionCase{"deep in a long line", "<A>" + std::string(5000, ' ') + "<B><C/><C/><D/></B></A>",
                                   {L"A", L"B", L"D"}, 1, 5015},
                      PositionCase{"converted document", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<A>\xE9\n\xE9<B/></A>",
                                   {L"A", L"B"}, 3, 2}),
    [](const ::testing::TestParamInfo<PositionCase>& case_info) {
        std::string name = case_info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(ElemPositionEdges, NoMainElementHasNoPosition)
{
    CMarkup doc;
    int line = 7;
    int column = 7;
    EXPECT_FALSE(doc.ElemPosition(line, column));
    ASSERT_TRUE(doc.SetDoc("<A><B/></A>", CMarkup::Detail::places));
    EXPECT_FALSE(doc.ElemPosition(line, column));
    ASSERT_TRUE(doc.FindElem(L"A"));
    ASSERT_TRUE(doc.EnterElem());
    EXPECT_FALSE(doc.ElemPosition(line, column));
}

TEST(ElemPositionEdges, CopiesKnowThePositionsToo)
{
    CMarkup original;
    ASSERT_TRUE(original.SetDoc("<A>\n<B/>\n<C/>\n</A>", CMarkup::Detail::places));
    ASSERT_TRUE(original.FindElem(L"A"));
    ASSERT_TRUE(original.EnterElem());
    CMarkup copy(original);
    ASSERT_TRUE(copy.FindElem(L"C"));
    int line = 0;
    int column = 0;
    ASSERT_TRUE(copy.ElemPosition(line, column));
    EXPECT_EQ(line, 3);
    // The original's cursor has not moved.
    ASSERT_TRUE(original.FindElem(L""));
    ASSERT_TRUE(original.ElemPosition(line, column));
    EXPECT_EQ(line, 2);
}

// Play loads the tree alone: the readers may ask, and get no place.
TEST(ElemPositionEdges, NoPositionsWithoutPlaces)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc("<A>\n<B/></A>"));
    ASSERT_TRUE(doc.FindElem(L"A"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"B"));
    int line = 7;
    int column = 7;
    EXPECT_FALSE(doc.ElemPosition(line, column));
    EXPECT_TRUE(doc.Problems().empty());
    // A load with places, then one without: the old places are gone.
    ASSERT_TRUE(doc.SetDoc("<A>\n<B/></A>", CMarkup::Detail::places));
    ASSERT_TRUE(doc.FindElem(L"A"));
    ASSERT_TRUE(doc.ElemPosition(line, column));
    ASSERT_TRUE(doc.SetDoc("<A>\n<B/></A>"));
    ASSERT_TRUE(doc.FindElem(L"A"));
    EXPECT_FALSE(doc.ElemPosition(line, column));
}

TEST(ElemPositionEdges, CopyOutlivesAReloadOfTheOriginal)
{
    CMarkup original;
    ASSERT_TRUE(original.SetDoc("<A><B>one</B></A>"));
    ASSERT_TRUE(original.FindElem(L"A"));
    ASSERT_TRUE(original.EnterElem());
    CMarkup copy(original);
    ASSERT_TRUE(original.SetDoc("<X/>"));
    ASSERT_TRUE(copy.FindElem(L"B"));
    EXPECT_EQ(copy.ElemText(), L"one");
}

} // namespace
