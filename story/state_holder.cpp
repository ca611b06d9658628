#include "story/state_holder.h"

#include "diagnostics/log.h"
#include "diagnostics/shown_text.h"
#include "platform/xml/markup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

const std::int32_t* STATE_HOLDER::Find(const std::string& name) const
{
    auto found = states.find(name);
    return found == states.end() ? nullptr : &found->second;
}

bool STATE_HOLDER::ApplyChanges(const std::vector<STATE_CHANGE>& changes)
{
    for (const STATE_CHANGE& change : changes) {
        auto found = states.find(change.name);
        if (found == states.end()) {
            log_state_not_found(change.name);
            continue;
        }
        if (change.replace) {
            found->second = change.value;
        } else {
            found->second = static_cast<std::int32_t>(static_cast<std::uint32_t>(found->second) +
                                                      static_cast<std::uint32_t>(change.value));
        }
    }
    return true;
}

void log_state_not_found(const std::string& name)
{
    // Escaped here: the log keeps an event's leading line feeds, and the name comes first.
    log_event((shown_bytes(name) + ": state was not found in the state holder").c_str());
}

std::int32_t number_from_text(const std::wstring& text)
{
    // Stories rely on the atoi they were written for, which stops at the ends of int rather
    // than wrapping: strtol saturates at the ends of long, and the rest is clamped here.
    std::string narrow = to_narrow(text);
    long long value = std::strtoll(narrow.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

STATE_CHANGE ReadStateChange(const CMarkup& document)
{
    STATE_CHANGE change;
    change.name = to_narrow(document.ElemText());
    change.value = number_from_text(document.ElemAttrib(L"value"));
    change.replace = number_from_text(document.ElemAttrib(L"replace")) != 0;
    return change;
}
