#include "story/state_holder.h"

#include "diagnostics/log.h"
#include "platform/xml/markup.h"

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
    log_event((name + ": state was not found in the state holder").c_str());
}

std::int32_t number_from_text(const std::wstring& text)
{
    // atoi is strtol cut to int; strtol saturates where atoi's overflow would be undefined.
    std::string narrow = to_narrow(text);
    return static_cast<std::int32_t>(std::strtol(narrow.c_str(), nullptr, 10));
}

STATE_CHANGE ReadStateChange(const CMarkup& document)
{
    STATE_CHANGE change;
    change.name = to_narrow(document.ElemText());
    change.value = number_from_text(document.ElemAttrib(L"value"));
    change.replace = number_from_text(document.ElemAttrib(L"replace")) != 0;
    return change;
}
