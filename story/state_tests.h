// TEST groups: the conditions on game states that decide branches, options and objects.
#pragma once

class CMarkup;
class STATE_HOLDER;

// Decides the group of TEST children of the element the document's cursor has just entered.
// Holds when every test holds (a group without tests holds); stops at the first that fails.
// Leaves the cursor on the last TEST read, so the caller searches onward from there.
bool EvaluateTests(CMarkup& document, const STATE_HOLDER& states);
