// Loading: what counts as a document, files found by Windows-style names, and what happens to
// the document and its cursor when loading fails.
#include "platform/xml/markup.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::ScratchFolder;

namespace {

// Bytes of a literal that may hold NUL characters.
template <std::size_t N>
std::string raw(const char (&literal)[N])
{
    // N counts the NUL the compiler adds, so N - 1 drops that one and keeps those inside. For
    // "<R>x\0y</R>" this gives 10 bytes, where a constructor without a length would stop after 4.
    return std::string(literal, N - 1);
}

// After a failed load the document is empty and the cursor at the top.
void expect_empty(CMarkup& doc)
{
    // An empty name matches whatever element there is, so a failed search means that no element is
    // left at all.
    EXPECT_FALSE(doc.FindElem(L""));
    EXPECT_FALSE(doc.EnterElem());
    EXPECT_FALSE(doc.LeaveElem());
    EXPECT_EQ(doc.ElemText(), L"");
}

// Bytes that must not load. They are held in a std::string so that a case can contain NUL
// characters.
struct BadDocument {
    const char* title;
    std::string bytes;
};

// Shows the title on failure instead of bytes that may be binary.
std::ostream& operator<<(std::ostream& out, const BadDocument& c)
{
    return out << c.title;
}

class NotADocument : public testing::TestWithParam<BadDocument> {};

TEST_P(NotADocument, FailsAndLeavesAnEmptyDocument)
{
    CMarkup doc;
    // Starts from a loaded document with the cursor one level down. If the failed load kept any of
    // it, the search or the step out in expect_empty would succeed.
    ASSERT_TRUE(doc.SetDoc("<OLD><CHILD/></OLD>"));
    ASSERT_TRUE(doc.FindElem(L"OLD"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"CHILD"));

    EXPECT_FALSE(doc.SetDoc(GetParam().bytes));
    expect_empty(doc);
}

// The mismatched end tag differs from its start tag in letter case alone. UTF-16 without a mark
// starts with '<', so it is read as UTF-8 and fails on its zero bytes. A byte-order mark after the
// root counts as text there, and text outside the root is not allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, NotADocument,
    testing::Values(BadDocument{"empty", ""}, BadDocument{"white space only", " \r\n\t"},
                    BadDocument{"plain text", "hello world"}, BadDocument{"a comment only", "<!-- <R/> -->"},
                    BadDocument{"a declaration only", "<?xml version=\"1.0\"?>\n"},
                    BadDocument{"two root elements", "<A/><B/>"},
                    BadDocument{"two root elements with white space", "<A></A>\n<A></A>\n"},
                    BadDocument{"text before the root", "x<R/>"}, BadDocument{"text after the root", "<R/>x"},
                    BadDocument{"a single character after the root", "<R/>\n."},
                    BadDocument{"CDATA outside the root", "<R/><![CDATA[x]]>"},
                    BadDocument{"a byte-order mark after the root", "<R/>\xEF\xBB\xBF"},
                    BadDocument{"an unclosed element", "<R><A></A>"},
                    BadDocument{"mismatched end tag", "<R></r>"}, BadDocument{"an extra end tag", "<R/></R>"},
                    BadDocument{"an end tag only", "</R>"}, BadDocument{"an unclosed attribute", "<R a='1/>"},
                    BadDocument{"an attribute without a value", "<R a/>"},
                    BadDocument{"a stray '<' after the root", "<R/><"},
                    BadDocument{"an unclosed comment", "<R><!-- x</R>"},
                    BadDocument{"an unclosed CDATA section", "<R><![CDATA[x</R>"},
                    BadDocument{"a NUL character inside", raw("<R>x\0y</R>")},
                    BadDocument{"a NUL character after the root", raw("<R/>\0<S>")},
                    BadDocument{"UTF-16 without a byte-order mark", raw("<\0R\0/\0>\0")},
                    BadDocument{"binary junk", raw("\x7F" "ELF\x02\x01\x01\0\0\0<\xFF\xFE>\x89PNG")}));

TEST(Documents, WhiteSpaceCommentsAndInstructionsMayStandAroundTheRoot)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc("<?xml version=\"1.0\"?>\r\n<!-- first -->\r\n<!DOCTYPE R>\r\n<?style x?>\r\n"
                           "<R>body</R>\r\n<!-- last -->\r\n\t "));
    ASSERT_TRUE(doc.FindElem(L""));
    EXPECT_EQ(doc.ElemText(), L"body");
    // The comment and white space after the root are not elements, so the root is the single match
    // at the top level.
    EXPECT_FALSE(doc.FindElem(L""));
}

TEST(Documents, EveryTruncationOfADocumentFails)
{
    // Ends exactly at the '>' that closes the root, so cutting off even one byte leaves the root
    // open. A trailing line break would spoil the test, because the document without it would
    // still load.
    const std::string whole = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
                              "<SAVE a=\"&amp;\"><GAMESAVED>yes</GAMESAVED><!-- c --><CHAPTER><![CDATA[1]]></CHAPTER>"
                              "<STATE><NAME>x</NAME><VALUE>-3</VALUE></STATE></SAVE>";
    CMarkup doc;
    // Runs from the empty string up to one byte short of the whole, cutting inside the
    // declaration, the entity, the comment, the CDATA section and the tags along the way.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(doc.SetDoc(whole.substr(0, length))) << whole.substr(0, length);
    }
    // The same object has just failed once per length, so this also shows that failures do not
    // stop a later load.
    EXPECT_TRUE(doc.SetDoc(whole));
}

TEST(Documents, LoadingAgainStartsAtTheTopOfTheNewDocument)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc("<A><B><C/></B></A>"));
    ASSERT_TRUE(doc.FindElem(L"A"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"B"));
    ASSERT_TRUE(doc.EnterElem());
    // The cursor is two levels deep in the old document. The failing step out below shows that no
    // parent from there has survived.
    ASSERT_TRUE(doc.SetDoc("<X>new</X>"));
    EXPECT_FALSE(doc.LeaveElem());
    ASSERT_TRUE(doc.FindElem(L""));
    EXPECT_EQ(doc.ElemText(), L"new");
}

TEST(Documents, DoNotExpandCustomEntities)
{
    // The "billion laughs" document and an external entity: neither is expanded nor read.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE R [\n <!ENTITY lol \"lol\">\n";
    // Nests the entities: lol1 is ten times lol, lol2 ten times lol1, and so on, so lol9 would
    // expand to a thousand million copies, about 3 GB of text.
    for (int i = 1; i <= 9; ++i) {
        // The first level refers to the base entity lol, which has no number; later levels refer
        // to the one before, such as lol2 to lol1.
        std::string previous = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        laughs += " <!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            laughs += "&" + previous + ";";
        }
        laughs += "\">\n";
    }
    laughs += " <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n]>\n<R a=\"&lol9;\">&lol9;&secret;</R>";
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(laughs));
    ASSERT_TRUE(doc.FindElem(L"R"));
    // The references come back as written, so neither the nested text nor the content of the
    // external file gets into the document. The attribute is checked as well, since its value is
    // decoded separately from the text.
    EXPECT_EQ(doc.ElemText(), L"&lol9;&secret;");
    EXPECT_EQ(doc.ElemAttrib(L"a"), L"&lol9;");
}

TEST(LoadFile, ReadsTheFileAndStandsAtTheTop)
{
    ScratchFolder folder;
    const auto path = folder.write("script.xml", "<GAME><CHAPTER no=\"1\"/></GAME>");
    CMarkup doc;
    ASSERT_TRUE(doc.LoadFile(path.wstring()));
    // A step out fails right after loading, because the cursor stands at the top and has no
    // parent.
    EXPECT_FALSE(doc.LeaveElem());
    ASSERT_TRUE(doc.FindElem(L"GAME"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"CHAPTER"));
    EXPECT_EQ(doc.ElemAttrib(L"no"), L"1");
}

TEST(LoadFile, FindsWindowsNamesWithBackslashesAndOtherLetterCase)
{
    ScratchFolder folder(true);
    folder.write("Story/Pictures/Save.XML", "<SAVE/>");
    CMarkup doc;
    // The name differs from the file on disk in its separators and in the letter case of both
    // folders and the file name, so the parts have to be matched one by one.
    ASSERT_TRUE(doc.LoadFile(L"story\\PICTURES\\save.xml"));
    EXPECT_TRUE(doc.FindElem(L"SAVE"));
}

TEST(LoadFile, OpensNonAsciiNames)
{
    ScratchFolder folder(true);
    // The file name is given as UTF-8 bytes, while LoadFile gets the same name as wide characters.
    // The literal is split before b, which would otherwise be read as a hex digit.
    folder.write("p\xC5\x99\xC3\xAD" "b\xC4\x9Bh.xml", "<R>ok</R>");
    CMarkup doc;
    ASSERT_TRUE(doc.LoadFile(L"p\u0159\u00EDb\u011Bh.xml"));
    ASSERT_TRUE(doc.FindElem(L"R"));
    EXPECT_EQ(doc.ElemText(), L"ok");
}

TEST(LoadFile, UsesTheSameEncodingRulesAsBytesInMemory)
{
    ScratchFolder folder;
    // Byte BE is U+017E in ISO-8859-2 but U+00BE in windows-1252, so the expected text shows that
    // the declaration was followed.
    const auto path = folder.write("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><R>\xBE</R>");
    CMarkup doc;
    ASSERT_TRUE(doc.LoadFile(path.wstring()));
    ASSERT_TRUE(doc.FindElem(L"R"));
    EXPECT_EQ(doc.ElemText(), L"\u017E");
}

TEST(LoadFile, FailsOnWhatIsNotAReadableDocumentAndEmptiesTheDocument)
{
    ScratchFolder folder;
    folder.write("empty.xml", "");
    folder.write("broken.xml", "<R><A></R>");
    // Writing a file below folder.xml makes that name a folder, so one of the names in the list
    // exists but cannot be read as a document.
    folder.write("folder.xml/inside.xml", "<R/>");
    // Covers different ways to fail: a missing file, one without content, one that is not well
    // formed, a folder, an empty name, and a device that opens but yields no bytes.
    const std::wstring names[] = {
        (folder.path() / "missing.xml").wstring(),
        (folder.path() / "empty.xml").wstring(),
        (folder.path() / "broken.xml").wstring(),
        (folder.path() / "folder.xml").wstring(),
        L"",
        L"/dev/null",
    };
    for (const std::wstring& name : names) {
        // A new document for each name, loaded and with its cursor on the root, so that old
        // content left behind by a failed load is noticed.
        CMarkup doc;
        ASSERT_TRUE(doc.SetDoc("<OLD/>"));
        ASSERT_TRUE(doc.FindElem(L"OLD"));
        // The wide name goes through a path because the message stream takes narrow characters and
        // a path can print itself to it.
        EXPECT_FALSE(doc.LoadFile(name)) << std::filesystem::path(name);
        expect_empty(doc);
    }
}

} // namespace
