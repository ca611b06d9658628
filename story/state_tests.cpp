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

std::vector<TEST_RECORD> ReadTestGroup(CMarkup& document)
{
    std::vector<TEST_RECORD> group;
    while (document.FindElem(L"TEST")) {
        group.push_back(read_test(document));
        if (!compare(0, group.back().op, 0)) {
            report_unknown_operator(group.back().name);
        }
    }
    return group;
}

bool EvaluateTests(CMarkup& document, const STATE_HOLDER& states)
{
    bool held = false;
    while (document.FindElem(L"TEST")) {
        const TEST_RECORD test = read_test(document);
        const std::string& name = test.name;
        const std::int32_t* state = states.Find(name);

        std::optional<bool> result = compare(state != nullptr ? *state : 0, test.op, test.value);
        if (!result) {
            // An unknown operator ends the engine; until then the test leaves the group's
            // outcome as the tests before it made it.
            report_unknown_operator(name);
        } else if (state == nullptr) {
            log_state_not_found(name);
            held = false;
        } else {
            held = *result;
        }
        if (!held) {
            return false;
        }
    }
    return true;
}
