/*
 * Checks how STATECHANGE elements become changes to a STATE_HOLDER, how the holder tells its
 * states apart and orders them, and how number_from_text reads text as a 32-bit integer. The
 * change tests insert a starting value, apply changes parsed from markup or built in place, and
 * look the state up again. Two behaviours at the ends of int are kept apart: adding to a state
 * wraps around, while reading a number stops at the end.
 */
#include "platform/files/paths.h"
#include "platform/xml/markup.h"
#include "story/state_holder.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <climits>

using testing_support::LogCapture;

namespace {

// Leaves the cursor on the element, where ReadStateChange reads. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value, so reading goes on after a failed
// parse.
STATE_CHANGE change_from(const std::wstring& element)
{
    CMarkup document;
    EXPECT_TRUE(document.SetDoc(files::to_utf8(element)));
    EXPECT_TRUE(document.FindElem(L"STATECHANGE"));
    return ReadStateChange(document);
}

struct ChangeCase {
    const wchar_t* element;
    std::int32_t start;
    std::int32_t expected;
};

TEST(StateChanges, ReadAndApplyAsAtoiReadsTheirAttributes)
{
    // A replace attribute counts only when it reads as a nonzero number: "yes" reads as 0, so 4 +
    // 5 gives 9, while " -2x" reads as -2 and 5 takes the place of 4. A missing value reads as 0,
    // so replace alone sets the state to 0.
    const ChangeCase cases[] = {
        {L"<STATECHANGE value=\"3\">s</STATECHANGE>", 4, 7},
        {L"<STATECHANGE value=\"-3\">s</STATECHANGE>", 4, 1},
        {L"<STATECHANGE value=\"0\" replace=\"1\">s</STATECHANGE>", 4, 0},
        {L"<STATECHANGE value=\"5\" replace=\"yes\">s</STATECHANGE>", 4, 9},
        {L"<STATECHANGE value=\"5\" replace=\"true\">s</STATECHANGE>", 4, 9},
        {L"<STATECHANGE value=\"5\" replace=\"0\">s</STATECHANGE>", 4, 9},
        {L"<STATECHANGE value=\"5\" replace=\" -2x\">s</STATECHANGE>", 4, 5},
        {L"<STATECHANGE>s</STATECHANGE>", 4, 4},
        {L"<STATECHANGE replace=\"1\">s</STATECHANGE>", 4, 0},
        {L"<STATECHANGE value=\"  +12abc\">s</STATECHANGE>", 4, 16},
        {L"<STATECHANGE value=\"abc\">s</STATECHANGE>", 4, 4},
        {L"<STATECHANGE value=\"1\">s</STATECHANGE>", INT_MAX, INT_MIN},
        {L"<STATECHANGE value=\"-1\">s</STATECHANGE>", INT_MIN, INT_MAX},
    };
    for (const ChangeCase& c : cases) {
        STATE_HOLDER states;
        states.Insert("s", c.start);
        EXPECT_TRUE(states.ApplyChanges({change_from(c.element)}));
        EXPECT_EQ(*states.Find("s"), c.expected) << files::to_utf8(c.element);
    }
}

TEST(StateChanges, InOneSequenceBuildOnEachOther)
{
    STATE_HOLDER states;
    states.Insert("a", 100);
    // The first change drops the 100 and sets 5; then 5 + 2 = 7 and 7 - 10 = -3.
    states.ApplyChanges({{"a", 5, true}, {"a", 2, false}, {"a", -10, false}});
    EXPECT_EQ(*states.Find("a"), -3);
}

TEST(StateChanges, UnknownNamesAreLoggedAndSkipped)
{
    STATE_HOLDER states;
    states.Insert("Gold", 1);
    // Must exist before the changes are applied, since it reports only what the log gains
    // afterwards.
    LogCapture log;
    // Names match by case and trailing blank, so only the middle change lands: 1 + 2 = 3.
    states.ApplyChanges({{"gold", 5, false}, {"Gold", 2, false}, {"Gold ", 7, true}});
    EXPECT_EQ(*states.Find("Gold"), 3);
    EXPECT_EQ(states.Find("gold"), nullptr);
    EXPECT_EQ(states.All().size(), 1u);
    std::string text = log.text();
    EXPECT_NE(text.find("gold: state was not found in the state holder Time elapsed: "), std::string::npos) << text;
    EXPECT_NE(text.find("Gold : state was not found in the state holder Time elapsed: "), std::string::npos) << text;
}

TEST(StateHolder, KeepsTheFirstValueAndSortsByUnsignedBytes)
{
    STATE_HOLDER states;
    // The second "b" must not overwrite the 1. Byte 0xE9 sorts last only when compared as
    // unsigned; as a signed char it would be negative and come first.
    for (const auto& [name, value] : std::vector<std::pair<std::string, int>>{
             {"b", 1}, {"\xE9t\xE9", 2}, {"B", 3}, {"a", 4}, {"b", 99}}) {
        states.Insert(name, value);
    }
    std::vector<std::pair<std::string, int>> walked(states.All().begin(), states.All().end());
    std::vector<std::pair<std::string, int>> expected = {{"B", 3}, {"a", 4}, {"b", 1}, {"\xE9t\xE9", 2}};
    EXPECT_EQ(walked, expected);
    states.Clear();
    EXPECT_TRUE(states.IsEmpty());
}

TEST(StateHolder, NamesDifferingAboveTheLowByteAreTheSameState)
{
    STATE_HOLDER states;
    states.Insert("A", 1);
    // U+0141 keeps its low byte 0x41, "A".
    states.ApplyChanges({change_from(L"<STATECHANGE value=\"1\">\u0141</STATECHANGE>")});
    EXPECT_EQ(*states.Find("A"), 2);
}

TEST(NumbersInDocuments, ReadAsAtoiWithoutOverflow)
{
    // A sign counts only directly before a digit, so "- 1" gives 0.
    const std::pair<const wchar_t*, std::int32_t> cases[] = {
        {L"42", 42}, {L" \t-7", -7}, {L"+8", 8}, {L"3.9", 3}, {L"", 0}, {L"x1", 0},
        {L"- 1", 0}, {L"2147483647", INT_MAX}, {L"-2147483648", INT_MIN},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(number_from_text(text), expected) << files::to_utf8(text);
    }
}

// 4294967296 is 2 to the power 32, so merely keeping its low 32 bits would give 0 instead of
// INT_MAX. The rows of nines overflow 64 bits as well.
TEST(NumbersInDocuments, BeyondThirtyTwoBitsSaturateAtBothEnds)
{
    // Stories were written for an atoi that stops at the ends of int instead of wrapping.
    const std::pair<const wchar_t*, std::int32_t> cases[] = {
        {L"2147483648", INT_MAX},
        {L"3000000000", INT_MAX},
        {L"4294967296", INT_MAX},
        {L"9223372036854775807", INT_MAX},
        {L"99999999999999999999999999999", INT_MAX},
        {L" +3000000000x", INT_MAX},
        {L"-2147483649", INT_MIN},
        {L"-3000000000", INT_MIN},
        {L"-4294967297", INT_MIN},
        {L"-99999999999999999999999999999", INT_MIN},
        {L"2147483646", INT_MAX - 1},
        {L"-2147483647", INT_MIN + 1},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(number_from_text(text), expected) << files::to_utf8(text);
    }
}

} // namespace
