/*
 * Makes control characters in a text visible as backslash escapes, so that a line feed inside a
 * name does not split the line it is shown on; one form takes every byte as a character, the other
 * reads UTF-8.
 */
#include "diagnostics/shown_text.h"

namespace {

void escape(std::string& out, unsigned code)
{
    switch (code) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    static const char digits[] = "0123456789abcdef";
    // Two digits are enough because the callers pass a single byte's value: 0x1B splits into 1 and
    // 11 and gives \x1b.
    out += "\\x";
    out += digits[(code >> 4) & 15];
    out += digits[code & 15];
}

bool is_c0_or_del(unsigned char c) { return c < 0x20 || c == 0x7F; }

} // namespace

std::string shown_bytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_c0_or_del(c) || (c >= 0x80 && c <= 0x9F)) {
            escape(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string shown_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_c0_or_del(c)) {
            escape(out, c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F are two bytes, C2 80 to C2 9F.
            escape(out, static_cast<unsigned char>(text[++i]));
        } else {
            // A byte from 80 to 9F without C2 before it stays as it is, since it may be the tail
            // of a longer character, as in C3 85.
            out += text[i];
        }
    }
    return out;
}
