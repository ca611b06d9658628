/*
 * Reads TEST elements through the document's cursor and decides them against the story's states.
 * Both group readers walk the siblings with the same record reader and the same operator table, so
 * a group read for the tools and one decided in play agree on what an unknown operator is. The
 * decision on one test and the fold over a group touch neither document nor log; EvaluateTests
 * joins them with the state look-up and the reporting.
 */
#include "story/state_tests.h"

#include "diagnostics/log.h"
#include "platform/xml/markup.h"
#include "story/state_holder.h"

#include <optional>
#include <string>

namespace {

// The comparison `state op value`, or none for an operator that is not one of the six.
std::optional<bool> compare(std::int32_t state, const std::string& op, std::int32_t value)
{
    if (op == ">=") return state >= value;
    if (op == "<=") return state <= value;
    if (op == "==") return state == value;
    if (op == "!=") return state != value;
    if (op == ">") return state > value;
    if (op == "<") return state < value;
    return std::nullopt;
}

void report_unknown_operator(const std::string& name)
{
    terminal_failure(("Unknown operator associated with state " + name).c_str());
}

TEST_RECORD read_test(const CMarkup& document)
{
    return TEST_RECORD{to_narrow(document.ElemText()), to_narrow(document.ElemAttrib(L"op")),
                       number_from_text(document.ElemAttrib(L"val"))};
}

} // namespace

TestOutcome DecideTest(const TEST_RECORD& test, const std::int32_t* state)
{
    // A missing state is compared as 0 only to learn whether the operator is known; that answer is
    // dropped below.
    const std::optional<bool> result = compare(state != nullptr ? *state : 0, test.op, test.value);
    if (!result) {
        return TestOutcome::unknown_operator;
    }
    if (state == nullptr) {
        return TestOutcome::unknown_state;
    }
    return *result ? TestOutcome::holds : TestOutcome::fails;
}

std::vector<TEST_RECORD> ReadTestGroup(CMarkup& document)
{
    std::vector<TEST_RECORD> group;
    while (document.FindElem(L"TEST")) {
        group.push_back(read_test(document));
        // Comparing 0 with 0 yields true or false for the six operators, so only the empty
        // optional counts here.
        if (!compare(0, group.back().op, 0)) {
            report_unknown_operator(group.back().name);
        }
    }
    return group;
}

bool FoldTestOutcome(bool held_so_far, TestOutcome outcome)
{
    switch (outcome) {
    case TestOutcome::unknown_operator:
        // An unknown operator ends the engine; until then the test leaves the group's outcome
        // as the tests before it made it.
        return held_so_far;
    case TestOutcome::holds:
        return true;
    case TestOutcome::unknown_state:
    case TestOutcome::fails:
        return false;
    }
    return false;
}

bool EvaluateTests(CMarkup& document, const STATE_HOLDER& states)
{
    // The fold starts from false, so an unknown operator in the first test gives false, while a
    // group without tests skips the loop and holds.
    bool held = false;
    while (document.FindElem(L"TEST")) {
        const TEST_RECORD test = read_test(document);
        const TestOutcome outcome = DecideTest(test, states.Find(test.name));
        if (outcome == TestOutcome::unknown_operator) {
            report_unknown_operator(test.name);
        } else if (outcome == TestOutcome::unknown_state) {
            log_state_not_found(test.name);
        }
        held = FoldTestOutcome(held, outcome);
        if (!held) {
            return false;
        }
    }
    return true;
}
