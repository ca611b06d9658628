// Hostile and oversized input: nothing may crash, hang or take memory without bound.
#include "platform/xml/markup.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

using testing_support::ScratchFolder;

namespace {

// Visits every element depth-first with the cursor alone and comes back to the top; returns
// how many elements it saw.
std::size_t walk(CMarkup& doc)
{
    // Makes the count independent of where the caller left the cursor. The walk keeps its own
    // depth and does not recurse, so very deep documents cost no call stack here. After a failed
    // load nothing is found and the result is 0.
    doc.RewindDocument();
    std::size_t elements = 0;
    std::size_t depth = 0;
    for (;;) {
        if (doc.FindElem(L"")) {
            ++elements;
            doc.ElemText();
            // Leaves are entered as well. For <a><b/></a> the walk finds a, enters, finds b,
            // enters, finds nothing, leaves twice and stops with 2.
            EXPECT_TRUE(doc.EnterElem());
            ++depth;
        } else if (depth > 0) {
            // Leaving puts the cursor back on the parent, so the next search continues with the
            // parent's following sibling instead of starting the level again.
            EXPECT_TRUE(doc.LeaveElem());
            --depth;
        } else {
            break;
        }
    }
    // At the top there is nothing left to leave; success here would mean that enters and leaves
    // did not balance.
    EXPECT_FALSE(doc.LeaveElem());
    return elements;
}

TEST(Robustness, AHundredMegabyteDocumentLoadsAndWalks)
{
    ScratchFolder folder;
    const auto path = folder.path() / "big.xml";
    constexpr int lines = 100000;
    const std::string line = "<L>" + std::string(992, 'x') + "</L>\n"; // 1000 bytes
    {
        // The inner block closes the stream, and so flushes it, before the file is loaded.
        std::ofstream out(path, std::ios::binary);
        out << "<R>\n";
        for (int i = 0; i < lines; ++i) {
            out << line;
        }
        out << "</R>\n";
    }
    CMarkup doc;
    ASSERT_TRUE(doc.LoadFile(path.wstring()));
    ASSERT_TRUE(doc.FindElem(L"R"));
    ASSERT_TRUE(doc.EnterElem());
    int found = 0;
    while (doc.FindElem(L"L")) {
        ++found;
    }
    EXPECT_EQ(found, lines);
    // The search that ended the loop failed, yet the cursor is expected to stay on the last
    // element found.
    EXPECT_EQ(doc.ElemText(), std::wstring(992, L'x'));
}

TEST(Robustness, AHundredMegabytesOfPlainTextFail)
{
    ScratchFolder folder;
    const auto path = folder.path() / "words.txt";
    const std::string chunk = [] {
        std::string text;
        while (text.size() < (1 << 20)) {
            text += "no markup here, only words & symbols > and ]]> \xC5\xBE\n";
        }
        // The loop overshoots, so the text is cut to exactly 1 MiB, and a hundred copies make the
        // file. The cut may fall within a line.
        return text.substr(0, 1 << 20);
    }();
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 100; ++i) {
            out << chunk;
        }
    }
    CMarkup doc;
    EXPECT_FALSE(doc.LoadFile(path.wstring()));
    EXPECT_FALSE(doc.FindElem(L""));
}

// Builds depth start tags, an x and, if closed, as many end tags: depth 2 gives <a><a>x</a></a>. A
// level takes 7 bytes, so the reserved 8 suffice without regrowth.
std::string nested(int depth, bool closed)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(depth) * 8 + 1);
    for (int i = 0; i < depth; ++i) {
        text += "<a>";
    }
    text += "x";
    if (closed) {
        for (int i = 0; i < depth; ++i) {
            text += "</a>";
        }
    }
    return text;
}

TEST(Robustness, AHundredThousandNestedElementsLoadWalkAndCopy)
{
    constexpr int depth = 100000;
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(nested(depth, true)));
    for (int i = 0; i < depth; ++i) {
        ASSERT_TRUE(doc.FindElem(L"a")) << "level " << i;
        ASSERT_TRUE(doc.EnterElem());
    }
    EXPECT_FALSE(doc.FindElem(L""));
    // The loop entered the innermost element, which has no children. One step back puts the cursor
    // on that element, where its text can be read.
    ASSERT_TRUE(doc.LeaveElem());
    EXPECT_EQ(doc.ElemText(), L"x");

    // The copy takes over the cursor as well. It starts on the innermost element with depth - 1
    // levels entered, which is the number of leaves counted below, and moving it must not move
    // doc.
    CMarkup copy(doc);
    EXPECT_EQ(copy.ElemText(), L"x");
    int levels = 0;
    while (copy.LeaveElem()) {
        ++levels;
    }
    EXPECT_EQ(levels, depth - 1);
    EXPECT_FALSE(copy.FindElem(L""));

    EXPECT_EQ(doc.ElemText(), L"x");
    EXPECT_EQ(walk(doc), static_cast<std::size_t>(depth));
}

TEST(Robustness, DeepUnclosedNestingFails)
{
    CMarkup doc;
    EXPECT_FALSE(doc.SetDoc(nested(100000, false)));
    EXPECT_FALSE(doc.FindElem(L""));
}

TEST(Robustness, RandomBytesNeverLoad)
{
    std::mt19937 random(20240229);
    // Zero is left out, so no NUL byte occurs. The distribution is over int because the standard
    // does not allow char types there; the value is narrowed afterwards.
    std::uniform_int_distribution<int> byte(1, 255);
    for (int round = 0; round < 40; ++round) {
        std::string junk(2000 + 100 * static_cast<std::size_t>(round), ' ');
        for (char& c : junk) {
            c = static_cast<char>(byte(random));
        }
        // Half of them take the path of files that look like XML.
        if (round % 2 == 0) {
            junk[0] = '<';
        }
        CMarkup doc;
        EXPECT_FALSE(doc.SetDoc(junk)) << "round " << round;
        EXPECT_EQ(walk(doc), 0u);
    }
}

// Documents stitched together from pieces of markup: most are broken, some are not. Whatever
// loads must be walkable to the end and back, and a copy must hold the same elements.
TEST(Robustness, MarkupShuffledAtRandomLoadsOrFailsCleanly)
{
    const char* const pieces[] = {"<a>", "</a>", "<b x='1'>", "</b>", "<c/>", "text", " ", "\n", "&amp;", "&bad;",
                                  "&#x110000;", "&#0;", "<![CDATA[", "]]>", "<!--", "-->", "<?p", "?>", "<!DOCTYPE a [",
                                  "]>", "\"", "'", "=", "\xC3\xA9", "\xFF", "\xEF\xBB\xBF", "<?xml version='1.0' encoding='"};
    std::mt19937 random(7);
    // Both bounds are inclusive, hence the - 1.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> count(1, 40);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        // Every third round is wrapped in <a> and </a>, which gives the shuffled pieces a better
        // chance of forming a document that loads.
        std::string text = round % 3 == 0 ? "<a>" : "";
        for (int i = count(random); i > 0; --i) {
            text += pieces[pick(random)];
        }
        if (round % 3 == 0) {
            text += "</a>";
        }
        CMarkup doc;
        if (!doc.SetDoc(text)) {
            EXPECT_EQ(walk(doc), 0u) << text;
            continue;
        }
        ++loaded;
        CMarkup copy(doc);
        const std::size_t elements = walk(doc);
        // A document without any element is refused, so one that loaded must yield at least one.
        EXPECT_GE(elements, 1u) << text;
        EXPECT_EQ(walk(copy), elements) << text;
    }
    // Both outcomes were exercised.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 3000);
}

} // namespace
