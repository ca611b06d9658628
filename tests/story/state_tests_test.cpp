/*
 * Checks how the TEST elements of a group decide whether the group holds. Each parameterised case
 * enters a CASE element, evaluates it against the same sample states, and compares three results:
 * the returned decision, the text added to the run log, and whether a quit message was posted. The
 * message queue outlives a single case, so it is emptied before the evaluation and drained after
 * it. Two further tests cover where the cursor ends up and which document a scene moves through.
 */
#include "platform/files/paths.h"
#include "platform/shell/messages.h"
#include "platform/xml/markup.h"
#include "scenes/scene.h"
#include "story/state_holder.h"
#include "story/state_tests.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

using testing_support::LogCapture;

namespace {

// Reads the queue to its end instead of stopping at the first quit, so nothing is left for a later
// case. Because it removes what it reads, a second call in a row would report false.
bool quit_was_posted()
{
    bool posted = false;
    shell::Message message;
    while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
        posted = posted || message.message == shell::WM_QUIT;
    }
    return posted;
}

// Holds a positive, a zero and a negative value, so that comparisons with 0 or with a missing val
// can come out either way. "silver" is left out on purpose of the unknown-state case.
STATE_HOLDER sample_states()
{
    STATE_HOLDER states;
    states.Insert("gold", 3);
    states.Insert("zero", 0);
    states.Insert("minus", -5);
    return states;
}

struct GroupCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const wchar_t* group;      // the children of a CASE
    bool holds;
    const char* logged;        // a piece the log must hold, or ""
    bool terminates;
};

// Serves only the TEST_P cases, which run as Operators/TestGroups; the plain TEST cases of the
// same name derive from ::testing::Test.
class TestGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(TestGroups, DecideAsAConjunctionInDocumentOrder)
{
    const GroupCase& c = GetParam();
    // A quit left over from an earlier test would otherwise be counted as this case's own.
    shell::clear_message_queue();
    CMarkup document;
    ASSERT_TRUE(document.SetDoc("<CASE>" + files::to_utf8(c.group) + "</CASE>"));
    ASSERT_TRUE(document.FindElem(L"CASE"));
    // The evaluation looks at the children of CASE, so the cursor has to be inside it first.
    ASSERT_TRUE(document.EnterElem());
    STATE_HOLDER states = sample_states();

    LogCapture log;
    EXPECT_EQ(EvaluateTests(document, states), c.holds);
    std::string text = log.text();
    if (*c.logged != '\0') {
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    } else {
        // An empty piece is a strict demand: the evaluation must have logged nothing at all.
        EXPECT_EQ(text, "");
    }
    EXPECT_EQ(quit_was_posted(), c.terminates);
}

// The state stands on the left of the operator: gold is 3, so ">= 3" holds and "< 3" does not. An
// unknown operator posts a quit but leaves the decision as it stood: false when it comes first,
// true after a test that held. That is why gold == 3 followed by " <" on zero still expects true.
INSTANTIATE_TEST_SUITE_P(
    Operators, TestGroups,
    ::testing::Values(
        GroupCase{"no_tests_hold", L"<NEXTCHAPTER>c</NEXTCHAPTER>", true, "", false},
        GroupCase{"greater_equal", L"<TEST op=\">=\" val=\"3\">gold</TEST>", true, "", false},
        GroupCase{"greater_equal_fails", L"<TEST op=\"&gt;=\" val=\"4\">gold</TEST>", false, "", false},
        GroupCase{"less_equal", L"<TEST op=\"&lt;=\" val=\"-5\">minus</TEST>", true, "", false},
        GroupCase{"equal", L"<TEST op=\"==\" val=\"3\">gold</TEST>", true, "", false},
        GroupCase{"not_equal_zero_holds_for_nonzero", L"<TEST op=\"!=\" val=\"0\">minus</TEST>", true, "", false},
        GroupCase{"not_equal_zero_fails_for_zero", L"<TEST op=\"!=\" val=\"0\">zero</TEST>", false, "", false},
        GroupCase{"greater_than_minus_one_holds_for_zero", L"<TEST op=\">\" val=\"-1\">zero</TEST>", true, "", false},
        GroupCase{"less_than", L"<TEST op=\"&lt;\" val=\"3\">gold</TEST>", false, "", false},
        GroupCase{"missing_val_is_zero", L"<TEST op=\"==\">zero</TEST>", true, "", false},
        GroupCase{"non_numeric_val_is_zero", L"<TEST op=\"&gt;\" val=\"many\">gold</TEST>", true, "", false},
        GroupCase{"both_must_hold",
                  L"<TEST op=\"==\" val=\"3\">gold</TEST><TEST op=\"&lt;\" val=\"0\">zero</TEST>", false, "", false},
        // The second test is never read when the first fails: its unknown operator goes unreported.
        GroupCase{"stops_at_the_first_failure",
                  L"<TEST op=\"==\" val=\"4\">gold</TEST><TEST op=\"=\" val=\"0\">zero</TEST>", false, "", false},
        GroupCase{"test_after_other_children_still_counts",
                  L"<NEXTCHAPTER>c</NEXTCHAPTER><TEST op=\"==\" val=\"4\">gold</TEST>", false, "", false},
        GroupCase{"unknown_state_fails_and_is_logged", L"<TEST op=\"&gt;=\" val=\"0\">silver</TEST>", false,
                  "silver: state was not found in the state holder Time elapsed: ", false},
        GroupCase{"state_names_are_not_trimmed", L"<TEST op=\"==\" val=\"3\"> gold</TEST>", false,
                  " gold: state was not found in the state holder", false},
        GroupCase{"operator_with_a_blank_is_unknown_and_first_fails", L"<TEST op=\"== \" val=\"3\">gold</TEST>",
                  false, "   Terminal failure: \"Unknown operator associated with state gold\" in time: ", true},
        GroupCase{"unknown_operator_after_a_held_test_keeps_it",
                  L"<TEST op=\"==\" val=\"3\">gold</TEST><TEST op=\" &lt;\" val=\"9\">zero</TEST>", true,
                  "Unknown operator associated with state zero", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TestGroups, LeaveTheCursorOnTheLastTestRead)
{
    CMarkup document;
    ASSERT_TRUE(document.SetDoc("<CASE><TEST op=\"==\" val=\"3\">gold</TEST><TEST op=\"!=\" val=\"1\">zero</TEST>"
                                "<NEXTCHAPTER>two</NEXTCHAPTER><NEXTSCENE>b</NEXTSCENE></CASE>"));
    document.FindElem(L"CASE");
    document.EnterElem();
    STATE_HOLDER states = sample_states();
    // Both tests hold, 3 == 3 and 0 != 1, so the evaluation reads through to the second one.
    ASSERT_TRUE(EvaluateTests(document, states));
    EXPECT_EQ(document.ElemText(), L"zero");
    // Callers can go on to the elements after the tests from here, without resetting the cursor.
    ASSERT_TRUE(document.FindElem(L"NEXTCHAPTER"));
    EXPECT_EQ(document.ElemText(), L"two");
}

// A scene decides the groups of its options and objects on its own copy of the script.
class DecidingScene : public SCENE {
public:
    using SCENE::SCENE;
    bool Decide() { return EvaluateTests(); }
    // Returns a reference, so moving this cursor decides which group the next Decide reads.
    CMarkup& Script() { return script; }
};

TEST(TestGroups, SceneDecidesOnItsOwnCopyOfTheScript)
{
    CMarkup document;
    ASSERT_TRUE(document.SetDoc("<SCENE><TYPE>dialogue</TYPE><OPTION><TEST op=\"&gt;\" val=\"2\">gold</TEST>"
                                "<TEXT>Pay</TEXT></OPTION></SCENE>"));
    document.FindElem(L"SCENE");
    document.EnterElem();
    document.FindElem(L"TYPE");
    // The scene is given the address of these states, so they are declared before it and outlive
    // it.
    STATE_HOLDER states = sample_states();
    DecidingScene scene(document, &states, SceneWindow{});
    // OPTION is found without entering SCENE again, so the scene's script already stands inside
    // that element.
    ASSERT_TRUE(scene.Script().FindElem(L"OPTION"));
    scene.Script().EnterElem();
    // Gold is 3 and the test asks for more than 2.
    EXPECT_TRUE(scene.Decide());
    EXPECT_EQ(document.ElemText(), L"dialogue");  // the handed document did not move
}

} // namespace
