// What a load for checking finds wrong with a document's text: the parser's refusals in plain
// words at their place, and what loads but reads otherwise than written.
#include "platform/xml/markup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// Taking the array by reference keeps its length N, so NUL bytes inside the literal survive; a
// std::string built from a bare pointer would stop at the first one. N counts the terminator the
// compiler appends, hence N - 1: the little-endian UTF-16 literal for "<A/>" has N = 9 and gives 8
// bytes.
template <std::size_t N>
std::string raw(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

struct ProblemCase {
    const char* name;
    std::string bytes;
    bool loads;
    int line; // of the first problem
    int column;
    bool fatal;
    // Compared for equality, so rewording a message in the parser means changing the text here
    // too.
    std::string reason; // the first problem's reason, whole
};

// GoogleTest prints the parameter with this operator when it reports a case. Without it, it would
// fall back to dumping the bytes of the struct. It has to stay in the namespace of ProblemCase to
// be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const ProblemCase& c) { return out << c.name; }

class Problems : public ::testing::TestWithParam<ProblemCase> {};

// Runs one table row twice: once with places, checking the first problem in full, and once with
// the default detail, where the verdict has to match but no problems are kept. Further problems in
// the list are checked only for being fatal or not.
TEST_P(Problems, AreFoundAtTheirPlace)
{
    const ProblemCase& c = GetParam();
    CMarkup doc;
    EXPECT_EQ(doc.SetDoc(c.bytes, CMarkup::Detail::places), c.loads);
    // Has to be an ASSERT: with an empty list, front() below would be undefined behaviour.
    ASSERT_FALSE(doc.Problems().empty());
    // Refers into the document's own list, so doc must not be loaded again while first is in use.
    const CMarkup::Problem& first = doc.Problems().front();
    EXPECT_EQ(first.line, c.line);
    EXPECT_EQ(first.column, c.column);
    EXPECT_EQ(first.fatal, c.fatal);
    EXPECT_EQ(first.reason, c.reason);
    // A failed load is explained once; what loads has nothing fatal.
    int fatal = 0;
    for (const auto& problem : doc.Problems()) {
        fatal += problem.fatal ? 1 : 0;
    }
    EXPECT_EQ(fatal, c.loads ? 0 : 1);

    // Play asks for nothing of this, and the load's verdict is the same.
    CMarkup played;
    EXPECT_EQ(played.SetDoc(c.bytes), c.loads);
    EXPECT_TRUE(played.Problems().empty());
}

const std::string declared_utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Which place is expected depends on the kind of problem. A mismatched closing tag is reported
// where it stands, 3:14 after four spaces, <SOURCE> and x, while the message names the opening tag
// at 3:5. An element left open is reported at the end of the text, so a final line break moves it
// to column 1 of the next line. An unclosed comment is reported where it begins. A byte-order mark
// takes no column: the unpaired surrogate after <A> is at 1:4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Problems,
    ::testing::Values(
        ProblemCase{"mismatched closing tag", "<A>\n  <B>\n    <SOURCE>x</SORCE>\n  </B>\n</A>\n", false, 3, 14, true,
                    "closing tag </SORCE> does not match <SOURCE> opened at 3:5"},
        ProblemCase{"closing tag one letter short", "<A><SCENE></SCEN></A>", false, 1, 11, true,
                    "closing tag </SCEN> does not match <SCENE> opened at 1:4"},
        ProblemCase{"closing tag with nothing open", "<A/>\n</B>", false, 2, 1, true,
                    "closing tag </B> has no open element to close"},
        ProblemCase{"unclosed element", "<GAME>\n  <CHAPTER no=\"1\">\n  </CHAPTER>\n", false, 4, 1, true,
                    "the file ends before <GAME> opened at 1:1 is closed"},
        ProblemCase{"unclosed inner element", "<A>\n <B>\n  <C>text", false, 3, 10, true,
                    "the file ends before <C> opened at 3:3 is closed"},
        ProblemCase{"unclosed, ending in a closing tag", "<A><B>x</B>", false, 1, 12, true,
                    "the file ends before <A> opened at 1:1 is closed"},
        ProblemCase{"cut in a start tag", "<A>\n<SCENE na", false, 2, 10, true, "the file ends inside the start tag <SCENE"},
        ProblemCase{"cut in a value", "<A>\n<SCENE name=\"s", false, 2, 15, true, "the file ends inside the start tag <SCENE"},
        ProblemCase{"value without quotes", "<A>\n  <B x=1/></A>", false, 2, 8, true, "an attribute's value in <B> is not in quotes"},
        ProblemCase{"attributes run together", "<A b='x'c='y'/>", false, 1, 9, true,
                    "malformed attribute in <A>; write name=\"value\", with white space between attributes"},
        ProblemCase{"less-than in text", "<A>1 < 2</A>", false, 1, 6, true, "'<' begins no tag here; write &lt; for a '<' in text"},
        ProblemCase{"comment not closed", "<A>\n<!-- x </A>", false, 2, 1, true, "a comment is not closed with \"-->\""},
        ProblemCase{"second element at the top", "<A/>\n<B/>", false, 2, 1, true,
                    "a second element <B> at the top, after <A> opened at 1:1; a document has exactly one"},
        ProblemCase{"text after the top element", "<A/>\n  hello", false, 2, 3, true, "text after the element <A>, outside it"},
        ProblemCase{"no element", "<!-- nothing -->", false, 0, 0, true, "the file holds no element"},
        ProblemCase{"NUL character", raw("<A>\nx\0y</A>"), false, 2, 2, true,
                    "a NUL character (byte 0x00), which XML does not allow; the engine cannot read the file"},
        ProblemCase{"UTF-16 without byte-order mark", raw("<\0A\0/\0>\0"), false, 0, 0, true,
                    "the file is UTF-16 (little-endian) without a byte-order mark, so the engine cannot read it; save it "
                    "as UTF-8, or as UTF-16 with a byte-order mark"},
        ProblemCase{"big-endian UTF-16 without byte-order mark", raw("\0<\0A\0/\0>"), false, 0, 0, true,
                    "the file is UTF-16 (big-endian) without a byte-order mark, so the engine cannot read it; save it as "
                    "UTF-8, or as UTF-16 with a byte-order mark"},
        // Loads, but not as written.
        ProblemCase{"Latin-1 under a UTF-8 declaration", declared_utf8 + "<A>\n  caf\xE9</A>", true, 3, 6, false,
                    "byte 0xE9 is not valid UTF-8, the encoding the file declares; the engine shows the replacement "
                    "character U+FFFD in its place. If the file is Latin-1 or windows-1252, declare it: <?xml version=\"1.0\" "
                    "encoding=\"windows-1252\"?>"},
        ProblemCase{"Latin-1 without a declaration", "<A>\xE9t\xE9</A>", true, 1, 4, false,
                    "byte 0xE9 is not valid UTF-8, the encoding the file is read in; the engine shows the replacement "
                    "character U+FFFD in its place. If the file is Latin-1 or windows-1252, declare it: <?xml version=\"1.0\" "
                    "encoding=\"windows-1252\"?>"},
        ProblemCase{"unpaired UTF-16 surrogate", raw("\xFF\xFE<\0A\0>\0\x00\xD8<\0/\0A\0>\0"), true, 1, 4, false,
                    "bytes 0x00 0xD8 are not valid UTF-16LE, the encoding the file is read in; the engine shows the "
                    "replacement character U+FFFD in its place"},
        ProblemCase{"unknown entity", "<A>\n caf&eacute;</A>", true, 2, 5, false,
                    "&eacute; is not an entity XML knows (only &amp; &lt; &gt; &quot; &apos;), so it is shown as written"},
        ProblemCase{"bare ampersand in a value", "<A b=\"Tom & Jerry\"/>", true, 1, 11, false,
                    "'&' begins no entity reference, so it is shown as written; write &amp; for an ampersand"},
        ProblemCase{"entity without semicolon", "<A>&amp</A>", true, 1, 4, false,
                    "'&' begins no entity reference, so it is shown as written; write &amp; for an ampersand"},
        ProblemCase{"character reference to NUL", "<A>ab&#0;cd</A>", true, 1, 6, false,
                    "&#0; is not a character XML allows; the text is cut off there"},
        ProblemCase{"character reference to a surrogate", "<A>&#xD800;</A>", true, 1, 4, false,
                    "&#xD800; is not a character XML allows; the engine reads replacement characters (U+FFFD) in its place"},
        ProblemCase{"character reference without digits", "<A>&#x;</A>", true, 1, 4, false,
                    "'&#' begins no character reference (&#NNN; or &#xHHHH;); it is shown as written"}),
    [](const ::testing::TestParamInfo<ProblemCase>& case_info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so "Latin-1
        // without a declaration" becomes Latin_1_without_a_declaration. Names must still differ
        // after this; two that differ only in punctuation would clash.
        std::string name = case_info.param.name;
        for (char& ch : name) {
            // The cast matters where char is signed: isalnum is undefined for negative values
            // other than EOF.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// Guards against false alarms. An ampersand in a comment, a CDATA section, a processing
// instruction or a DOCTYPE begins no reference in the text, and byte 0xE9 is valid both as
// windows-1252 and as the low half of a UTF-16LE unit.
TEST(ProblemsEdges, WellWrittenDocumentsHaveNone)
{
    // The elements of the braced list must share one type for the loop to deduce it, which is why
    // plain literals are wrapped in std::string.
    for (const std::string& bytes :
         {declared_utf8 + "<A b=\"&amp;&lt;&#233;&#x1F600;\">&quot;&apos;<!-- & &bogus; --><![CDATA[ & <]]><?pi & ?></A>",
          std::string("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<A>caf\xE9</A>"),
          raw("\xFF\xFE<\0A\0>\0\xE9\0<\0/\0A\0>\0"), std::string("<!DOCTYPE A [ <!ENTITY x \"&\"> ]><A/>")}) {
        CMarkup doc;
        EXPECT_TRUE(doc.SetDoc(bytes, CMarkup::Detail::places)) << bytes;
        for (const auto& problem : doc.Problems()) {
            // Reports every unexpected problem with its place and goes on to the next document,
            // where a check for an empty list would only say that something was found.
            ADD_FAILURE() << bytes << "\n" << problem.line << ":" << problem.column << ": " << problem.reason;
        }
    }
}

// Many bad bytes give a bounded list, the last saying how many more there are.
TEST(ProblemsEdges, ManyOfAKindAreCounted)
{
    CMarkup doc;
    // The 40 bad bytes follow <A>, one column each from column 4. With 16 entries kept, the last
    // is at 3 + 16 = 19 and 40 - 16 = 24 are left to count.
    ASSERT_TRUE(doc.SetDoc("<A>" + std::string(40, '\xE9') + "</A>", CMarkup::Detail::places));
    // ASSERT, because the checks after it index entry 15.
    ASSERT_EQ(doc.Problems().size(), 16u);
    EXPECT_EQ(doc.Problems()[15].column, 19);
    EXPECT_NE(doc.Problems()[15].reason.find("(and 24 more such bytes in the file)"), std::string::npos)
        << doc.Problems()[15].reason;

    std::string text = "<A>";
    for (int i = 0; i < 20; ++i) {
        text += "&nbsp;";
    }
    // The same object is loaded again, so a size of 16 also shows that the new load replaced the
    // earlier list instead of adding to it. Here 20 references leave 20 - 16 = 4 uncounted by
    // entries of their own.
    ASSERT_TRUE(doc.SetDoc(text + "</A>", CMarkup::Detail::places));
    ASSERT_EQ(doc.Problems().size(), 16u);
    EXPECT_NE(doc.Problems()[15].reason.find("(and 4 more references like these in the file)"), std::string::npos)
        << doc.Problems()[15].reason;
}

// Places are found in one pass: a long single line of many elements has every one right.
TEST(ProblemsEdges, PlacesOfManyElementsOnOneLine)
{
    std::string text = "<A>";
    for (int i = 0; i < 2000; ++i) {
        // The two forms differ in length, and the first holds a two-byte character: 8 columns but
        // 9 bytes. Counting bytes would drift by one for each such element before the one asked
        // about, 1000 columns by the last.
        text += i % 2 == 0 ? "<B>\xC3\xA9</B>" : "<B/>";
    }
    text += "</A>";
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(text, CMarkup::Detail::places));
    ASSERT_TRUE(doc.FindElem(L"A"));
    ASSERT_TRUE(doc.EnterElem());
    // The first <B> comes right after the three characters of <A>. The next ones are at 12, 16, 24
    // and so on, alternately 8 and 4 further.
    int expected = 4;
    for (int i = 0; i < 2000; ++i) {
        // Each call moves on to the next sibling, so it must run exactly once per round to keep
        // step with expected.
        ASSERT_TRUE(doc.FindElem(L"B"));
        int line = 0;
        int column = 0;
        ASSERT_TRUE(doc.ElemPosition(line, column));
        ASSERT_EQ(line, 1);
        ASSERT_EQ(column, expected) << i;
        expected += i % 2 == 0 ? 8 : 4;
    }
}

} // namespace
