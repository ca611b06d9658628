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

} // namespace

bool EvaluateTests(CMarkup& document, const STATE_HOLDER& states)
{
    bool held = false;
    while (document.FindElem(L"TEST")) {
        std::string op = to_narrow(document.ElemAttrib(L"op"));
        std::int32_t value = number_from_text(document.ElemAttrib(L"val"));
        std::string name = to_narrow(document.ElemText());
        const std::int32_t* state = states.Find(name);

        std::optional<bool> result = compare(state != nullptr ? *state : 0, op, value);
        if (!result) {
            // An unknown operator ends the engine; until then the test leaves the group's
            // outcome as the tests before it made it.
            terminal_failure(("Unknown operator associated with state " + name).c_str());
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
