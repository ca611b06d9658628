// TEST groups: the conditions on game states that decide branches, options and objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMarkup;
class STATE_HOLDER;

// Decides the group of TEST children of the element the document's cursor has just entered.
// Holds when every test holds (a group without tests holds); stops at the first that fails.
// Leaves the cursor on the last TEST read, so the caller searches onward from there.
bool EvaluateTests(CMarkup& document, const STATE_HOLDER& states);

// One TEST as written: the state's name, the operator and the number.
struct TEST_RECORD {
    std::string name;
    std::string op;
    std::int32_t value = 0;
};

// How one test decides on a state's value (null: a state the holder does not have). An unknown
// operator is checked first, so it wins over an unknown state.
enum class TestOutcome { holds, fails, unknown_operator, unknown_state };
TestOutcome DecideTest(const TEST_RECORD& test, const std::int32_t* state);

// A group's outcome so far after one more test, as a group is decided: an unknown operator
// leaves it as the tests before made it (false before any), a state the holder lacks fails.
// The group stops at the first false.
bool FoldTestOutcome(bool held_so_far, TestOutcome outcome);

// Reads the whole TEST group of the element just entered without deciding it, as the author
// tools need it; an unknown operator is reported as EvaluateTests reports it. Leaves the
// cursor on the last TEST, as EvaluateTests does when every test holds.
std::vector<TEST_RECORD> ReadTestGroup(CMarkup& document);
