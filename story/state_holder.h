// The named integer game states of a story and the changes that the player's choices request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CMarkup;

// One requested change of a state: add `value`, or set the state to it when `replace` is set.
struct STATE_CHANGE {
    std::string name;
    std::int32_t value = 0;
    bool replace = false;
};

// The game states, kept in ascending order of their names' bytes taken as unsigned values
// (so "B" sorts before "a"). Names are 8-bit strings: document text narrowed to its low bytes.
class STATE_HOLDER {
public:
    using States = std::map<std::string, std::int32_t>;

    void Clear() { states.clear(); }
    // Adds the state when the name is new; an existing state keeps its value.
    void Insert(const std::string& name, std::int32_t value) { states.emplace(name, value); }
    bool IsEmpty() const { return states.empty(); }
    // The state's value, or null when the holder has no such state.
    const std::int32_t* Find(const std::string& name) const;
    // Every state in name order.
    const States& All() const { return states; }

    // Applies the changes in order; a change naming an unknown state is logged and skipped.
    // Sums wrap around in 32 bits. Always true.
    bool ApplyChanges(const std::vector<STATE_CHANGE>& changes);

private:
    States states;
};

// The log line for a state name that the holder does not have.
void log_state_not_found(const std::string& name);

// A number in document text, read as the C library's atoi reads the narrowed text: leading
// blanks and a sign allowed, reading stops at the first non-digit, no digits give 0.
std::int32_t number_from_text(const std::wstring& text);

// The STATECHANGE element at the document's main position as a change: its text names the
// state, `value` is the amount and a non-zero `replace` sets instead of adding.
STATE_CHANGE ReadStateChange(const CMarkup& document);
