// check's reports printed: compiler-style lines for people and editors, JSON for tools.
#include "authoring/story_check.h"

#include "authoring/story_words.h"
#include "diagnostics/shown_text.h"

#include <algorithm>
#include <string>

namespace authoring {

// Builds one "file:line:column: error: message" line for each diagnostic in the order they were
// found, a second line for a note if there is one, and a closing count. The prefix is joined to
// the file name as it stands, so a folder needs its own trailing slash.
std::string FormatReport(const CheckResult& result, const std::string& prefix)
{
    std::string out;
    for (const Diagnostic& d : result.diagnostics) {
        // A diagnostic of the folder itself has no file name.
        out += shown_utf8(ValidUtf8(d.file.empty() && !prefix.empty() && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1)
                                                                                   : prefix + d.file));
        // With neither a prefix nor a file name the line would begin with a bare colon, so "."
        // names the folder.
        if (d.file.empty() && prefix.empty()) {
            out += ".";
        }
        if (d.line > 0) {
            // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "…" + string&&.
            out += ':';
            out += std::to_string(d.line);
            out += ':';
            out += std::to_string(std::max(d.column, 1));
        }
        // Taken before the severity is added, so the note can repeat the same position. On the
        // first line rfind finds nothing and returns npos, and npos + 1 wraps to 0, the start of
        // the text.
        const std::string where = out.substr(out.rfind('\n') + 1);
        out += d.severity == Severity::error ? ": error: " : ": warning: ";
        // One line a problem: control characters in the story's names are shown escaped.
        out += shown_utf8(ValidUtf8(d.message)) + "\n";
        if (!d.note.empty()) {
            out += where + ": note: " + shown_utf8(ValidUtf8(d.note)) + "\n";
        }
    }
    // Singular for exactly 1, so 0 takes the plural: "1 error, 0 warnings in 12 scenes".
    auto count = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    out += count(result.errors, "error", "errors") + ", " + count(result.warnings, "warning", "warnings") + " in " +
           count(static_cast<int>(result.story.scenes.size()), "scene", "scenes") + "\n";
    return out;
}

// Returns the text with its surrounding quotes. It is made valid UTF-8 first, because the bytes
// are otherwise copied without a check.
std::string json_string(const std::string& raw)
{
    const std::string text = ValidUtf8(raw);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto byte = static_cast<unsigned char>(ch);
        static const char digits[] = "0123456789abcdef";
        // Past the end this is 0, which fails the C1 test below.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // C1 controls (U+0080..U+009F) escaped too, for a reader that prints the strings.
            out += "\\u00";
            out += digits[next >> 4];
            out += digits[next & 15];
            ++i;
            continue;
        }
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                out += digits[byte >> 4];
                out += digits[byte & 15];
            } else {
                // UTF-8 passes through as it is.
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string FormatJsonReport(const CheckResult& result, const std::string& prefix)
{
    std::string out = "[";
    bool first = true;
    for (const Diagnostic& d : result.diagnostics) {
        std::string file = prefix + d.file;
        // Names the folder itself: the prefix "story/" gives "story", and an empty prefix gives
        // ".".
        if (d.file.empty()) {
            file = prefix.empty() ? "." : prefix.substr(0, prefix.size() - (prefix.back() == '/' ? 1 : 0));
        }
        // The separator goes before an entry, so no comma trails the last one and an empty list is
        // still a valid array.
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"file\":" + json_string(file) + ",\"line\":" + std::to_string(d.line) +
               ",\"column\":" + std::to_string(d.line > 0 ? std::max(d.column, 1) : 0) + ",\"severity\":" +
               (d.severity == Severity::error ? "\"error\"" : "\"warning\"") + ",\"message\":" + json_string(d.message);
        if (!d.note.empty()) {
            out += ",\"note\":" + json_string(d.note);
        }
        out += "}";
    }
    return out + "\n]\n";
}

} // namespace authoring
