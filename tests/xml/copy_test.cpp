// Copies are independent documents that start with the same cursor; scenes rely on this when
// they take their own copy of the script.
#include "platform/xml/markup.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// Scene a lists TYPE, SOURCE and NEXT in that order, so a cursor on TYPE still has siblings ahead
// of it. The childless CHAPTER 2 gives a search that continues after CHAPTER 1 something to land
// on.
const char* const script = "<GAME>"
                           "<CHAPTER no=\"1\">"
                           "<SCENE name=\"a\"><TYPE>video</TYPE><SOURCE>a.mp4</SOURCE><NEXT/></SCENE>"
                           "<SCENE name=\"b\"><TYPE>dialogue</TYPE></SCENE>"
                           "</CHAPTER>"
                           "<CHAPTER no=\"2\"/>"
                           "</GAME>";

// Stands on TYPE of scene a, as the story leaves the cursor before a scene reads its copy.
void stand_on_type(CMarkup& doc)
{
    // The ASSERT macros return from the function on failure, so they compile only in a void one;
    // the document therefore comes in by reference and no result goes back.
    ASSERT_TRUE(doc.FindElem(L"GAME"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"CHAPTER"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"SCENE"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"TYPE"));
}

// Reads and moves the copy first, then repeats reads on the original, so a cursor shared between
// the two would show up as a wrong value or a failed search.
TEST(Copy, StartsWithTheSameCursorAndMovesOnItsOwn)
{
    CMarkup original;
    ASSERT_TRUE(original.SetDoc(script));
    stand_on_type(original);

    CMarkup copy(original);
    EXPECT_EQ(copy.ElemText(), L"video");
    ASSERT_TRUE(copy.FindElem(L"SOURCE"));
    EXPECT_EQ(copy.ElemText(), L"a.mp4");
    // Going out from SOURCE makes scene a the main element, and going out again makes it CHAPTER
    // 1, whose no attribute is checked next.
    ASSERT_TRUE(copy.LeaveElem());
    ASSERT_TRUE(copy.LeaveElem());
    EXPECT_EQ(copy.ElemAttrib(L"no"), L"1");

    // The original has not moved: its next search still starts after TYPE.
    EXPECT_EQ(original.ElemText(), L"video");
    // NEXT is a sibling of TYPE. If the copy's two steps out had moved the original as well, this
    // search would run among the chapters and fail.
    ASSERT_TRUE(original.FindElem(L"NEXT"));
    ASSERT_TRUE(original.LeaveElem());
    EXPECT_EQ(original.ElemAttrib(L"name"), L"a");
}

// Copies a cursor that has been inside an element and come out, so besides the main element there
// is a remembered child that the copy has to take over.
TEST(Copy, KeepsTheParentAndTheChildPosition)
{
    CMarkup original;
    ASSERT_TRUE(original.SetDoc(script));
    ASSERT_TRUE(original.FindElem(L"GAME"));
    ASSERT_TRUE(original.EnterElem());
    ASSERT_TRUE(original.FindElem(L"CHAPTER"));
    ASSERT_TRUE(original.EnterElem());
    ASSERT_TRUE(original.FindElem(L"SCENE"));
    // Searches run onward, so the second identical call moves from scene a to scene b.
    ASSERT_TRUE(original.FindElem(L"SCENE"));
    ASSERT_TRUE(original.LeaveElem()); // main: CHAPTER 1, child: SCENE b

    CMarkup copy(original);
    // Going in lands on the remembered child, so b is the main element without a search. A copy
    // that lost the child position would have no main element here and would read an empty name.
    ASSERT_TRUE(copy.EnterElem());
    EXPECT_EQ(copy.ElemAttrib(L"name"), L"b");
    ASSERT_TRUE(copy.LeaveElem());
    // The search continues after CHAPTER 1 and reaches CHAPTER 2. Going out from there gives GAME,
    // and one more step fails because nothing is above the root.
    ASSERT_TRUE(copy.FindElem(L"CHAPTER"));
    EXPECT_EQ(copy.ElemAttrib(L"no"), L"2");
    ASSERT_TRUE(copy.LeaveElem());
    EXPECT_FALSE(copy.LeaveElem());
}

// Covers a cursor that has a parent but no main element, a state that must not be confused with
// standing at the top of the document.
TEST(Copy, KeepsAMissingMainPosition)
{
    CMarkup original;
    ASSERT_TRUE(original.SetDoc(script));
    ASSERT_TRUE(original.FindElem(L"GAME"));
    ASSERT_TRUE(original.EnterElem());
    ASSERT_TRUE(original.FindElem(L"CHAPTER"));
    ASSERT_TRUE(original.FindElem(L"CHAPTER"));
    // The cursor had reached CHAPTER 2. Rewinding the level drops that position but stays inside
    // GAME.
    original.RewindLevel();

    CMarkup copy(original);
    EXPECT_FALSE(copy.EnterElem());
    // An empty name matches whatever element comes first. Finding CHAPTER 1 shows that the copy is
    // inside GAME and has forgotten CHAPTER 2; from the top it would find GAME, which has no such
    // attribute.
    ASSERT_TRUE(copy.FindElem(L""));
    EXPECT_EQ(copy.ElemAttrib(L"no"), L"1");
}

// Puts text, comments, CDATA and instructions between the elements, so a copy that located its
// cursor by miscounting such neighbours would land on another element. The n values 1 to 4 tell
// the elements apart.
TEST(Copy, KeepsTheCursorAmongTextCommentsAndInstructions)
{
    CMarkup original;
    ASSERT_TRUE(original.SetDoc("<?xml version=\"1.0\"?>\n<!-- a -->\n<R>\n text <!-- b --> <?p?>\n"
                                "<A n=\"1\">x</A> more <![CDATA[c]]> <A n=\"2\"><B n=\"3\"/> <B n=\"4\"/></A>\n</R>\n"));
    ASSERT_TRUE(original.FindElem(L"R"));
    ASSERT_TRUE(original.EnterElem());
    ASSERT_TRUE(original.FindElem(L"A"));
    ASSERT_TRUE(original.FindElem(L"A"));
    ASSERT_TRUE(original.EnterElem());
    ASSERT_TRUE(original.FindElem(L"B"));
    ASSERT_TRUE(original.FindElem(L"B"));
    ASSERT_TRUE(original.LeaveElem()); // main: A 2, child: B 4

    CMarkup copy(original);
    EXPECT_EQ(copy.ElemAttrib(L"n"), L"2");
    ASSERT_TRUE(copy.EnterElem());
    EXPECT_EQ(copy.ElemAttrib(L"n"), L"4");
    ASSERT_TRUE(copy.LeaveElem());
    // This second step out reaches R. Nothing but white space follows the root, so the search
    // fails, and so does another step out.
    ASSERT_TRUE(copy.LeaveElem());
    EXPECT_FALSE(copy.FindElem(L""));
    EXPECT_FALSE(copy.LeaveElem());
}

TEST(Copy, OutlivesTheOriginal)
{
    auto original = std::make_unique<CMarkup>();
    ASSERT_TRUE(original->SetDoc(script));
    stand_on_type(*original);
    CMarkup copy(*original);
    // The original is destroyed before the copy is read for the first time, so nothing the copy
    // needs may live in the original's storage.
    original.reset();
    EXPECT_EQ(copy.ElemText(), L"video");
    ASSERT_TRUE(copy.LeaveElem());
    EXPECT_EQ(copy.ElemAttrib(L"name"), L"a");
}

TEST(Copy, OfAnEmptyDocumentIsEmpty)
{
    CMarkup empty;
    CMarkup copy(empty);
    EXPECT_FALSE(copy.FindElem(L""));
    EXPECT_FALSE(copy.LeaveElem());
}

// The target already has a document and a cursor of its own, and assignment has to replace both.
TEST(Assignment, ReplacesDocumentAndCursorAndStaysIndependent)
{
    CMarkup source;
    ASSERT_TRUE(source.SetDoc(script));
    stand_on_type(source);
    CMarkup target;
    ASSERT_TRUE(target.SetDoc("<OTHER><X/></OTHER>"));
    ASSERT_TRUE(target.FindElem(L"OTHER"));

    target = source;
    EXPECT_EQ(target.ElemText(), L"video");

    // Reloading the source replaces its document. The target still reads its old text, so the two
    // do not share content.
    ASSERT_TRUE(source.SetDoc("<CHANGED/>"));
    EXPECT_EQ(target.ElemText(), L"video");
    ASSERT_TRUE(target.FindElem(L"SOURCE"));
    target.RewindDocument();
    EXPECT_TRUE(target.FindElem(L"GAME"));
    // The source now has CHANGED as its root, so GAME can be found in the target but not here.
    EXPECT_FALSE(source.FindElem(L"GAME"));
}

TEST(Assignment, ToItselfKeepsDocumentAndCursor)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(script));
    stand_on_type(doc);
    // The alias makes this a self-assignment without writing doc = doc, which compilers may warn
    // about. An assignment that cleared its target before reading the source would lose the
    // document here.
    CMarkup& same = doc;
    doc = same;
    EXPECT_EQ(doc.ElemText(), L"video");
    EXPECT_TRUE(doc.FindElem(L"SOURCE"));
}

// Covers move construction, then the state of the object moved from, and last move assignment.
TEST(Move, TakesTheCursorAndLeavesAnEmptyUsableDocument)
{
    CMarkup original;
    ASSERT_TRUE(original.SetDoc(script));
    stand_on_type(original);

    CMarkup moved(std::move(original));
    EXPECT_EQ(moved.ElemText(), L"video");

    // A moved-from document behaves as an empty one and can be loaded again.
    EXPECT_FALSE(original.FindElem(L""));
    EXPECT_FALSE(original.EnterElem());
    EXPECT_FALSE(original.LeaveElem());
    original.RewindLevel();
    original.RewindDocument();
    EXPECT_EQ(original.ElemText(), L"");
    EXPECT_EQ(original.ElemAttrib(L"no"), L"");
    // Copying a moved-from document has to work too, and gives another empty one.
    CMarkup copy_of_moved_from(original);
    EXPECT_FALSE(copy_of_moved_from.FindElem(L""));
    ASSERT_TRUE(original.SetDoc("<AGAIN/>"));
    EXPECT_TRUE(original.FindElem(L"AGAIN"));

    CMarkup assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.ElemText(), L"video");
}

} // namespace
