// Names from a story shown where the program prints or logs them: each control character becomes
// a visible escape (\n, \r, \t, \x1b ...), so a name can neither forge a line of a report nor send
// a terminal an escape sequence. Backslashes stay single: story paths use them as separators.
#pragma once

#include <string>
#include <string_view>

// 8-bit text, as the run log's: C0 controls, DEL and 0x80..0x9F.
std::string shown_bytes(std::string_view text);
// UTF-8 text: C0 controls, DEL and U+0080..U+009F. Other bytes stay as they are.
std::string shown_utf8(std::string_view text);
