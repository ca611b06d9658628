// The main element's name, its attributes' names and where each attribute begins, which the
// author tools use to point at the attribute at fault.
#include "platform/xml/markup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct AttributeCase {
    const char* name;
    std::string document;
    const wchar_t* attribute;
    // When false, line and column are not compared.
    bool found;
    int line;
    int column;
};

class AttribPosition : public ::testing::TestWithParam<AttributeCase> {};

// The attribute exists, but the document was set without Detail::places, so no position can be
// given.
TEST(AttribPositionInPlay, IsNotFound)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc("<A b=\"1\"/>"));
    ASSERT_TRUE(doc.FindElem(L"A"));
    int line = 0;
    int column = 0;
    EXPECT_FALSE(doc.AttribPosition(L"b", line, column));
}

TEST_P(AttribPosition, PointsAtTheAttributesName)
{
    const AttributeCase& c = GetParam();
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(c.document, CMarkup::Detail::places));
    ASSERT_TRUE(doc.FindElem(L"A"));
    int line = 0;
    int column = 0;
    EXPECT_EQ(doc.AttribPosition(c.attribute, line, column), c.found);
    if (c.found) {
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
    }
}

// Lines and columns count from 1. In the first document "<" is column 1 and x column 4; x="1"
// fills columns 4 to 8, a blank follows, and y is at 10. With the two accented letters, u is at
// column 11, where counting bytes would give 13.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttribPosition,
    ::testing::Values(AttributeCase{"first", "<A x=\"1\" y=\"2\"/>", L"x", true, 1, 4},
                      AttributeCase{"second", "<A x=\"1\" y=\"2\"/>", L"y", true, 1, 10},
                      AttributeCase{"on a later line", "<A x=\"1\"\n   y=\"2\"/>", L"y", true, 2, 4},
                      AttributeCase{"after the declaration", "<?xml version=\"1.0\"?>\n  <A b=\"\"/>", L"b", true, 2, 6},
                      // Columns count characters: "é" is two bytes in UTF-8.
                      AttributeCase{"characters, not bytes", "<A t=\"\xC3\xA9\xC3\xA9\" u=\"1\"/>", L"u", true, 1, 11},
                      AttributeCase{"names match exactly", "<A X=\"1\"/>", L"x", false, 0, 0},
                      AttributeCase{"missing", "<A/>", L"x", false, 0, 0}),
    [](const ::testing::TestParamInfo<AttributeCase>& case_info) {
        // Test names may hold only letters, digits and underscores, so "on a later line" becomes
        // "on_a_later_line".
        std::string name = case_info.param.name;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(ElemNames, TagAndAttributesInDocumentOrder)
{
    CMarkup doc;
    // With no document set, the name and the attribute list are empty and nothing fails.
    EXPECT_EQ(doc.ElemName(), L"");
    EXPECT_TRUE(doc.ElemAttribNames().empty());
    ASSERT_TRUE(doc.SetDoc("<GAME><CHAPTER name=\"1\" no=\"2\" \xC3\xA9=\"3\"/></GAME>"));
    // Setting a document selects no element; the cursor stands before GAME until FindElem moves
    // it.
    EXPECT_EQ(doc.ElemName(), L"");
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.ElemName(), L"GAME");
    EXPECT_TRUE(doc.ElemAttribNames().empty());
    ASSERT_TRUE(doc.EnterElem());
    // Entering GAME only goes down a level, so a second FindElem is needed to reach CHAPTER.
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.ElemName(), L"CHAPTER");
    EXPECT_EQ(doc.ElemAttribNames(), (std::vector<std::wstring>{L"name", L"no", L"\u00E9"}));
}

} // namespace
