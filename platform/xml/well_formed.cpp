/*
 * Works out, in plain words and by byte offset, why pugixml refused a text and what it reads
 * differently from what was written. A Scanner rereads the text apart from the parser:
 * explain_parse_failure runs it up to the parser's offset and combines the resulting ScanStop with
 * the parse status, while find_reference_problems runs it over the whole text with a list
 * attached, which turns the reference checks on. LineIndex and places_in_order turn offsets into
 * lines and columns. The scanner's names are views into the text, so the text must outlive them.
 */
#include "platform/xml/well_formed.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;
// Beyond this many problems of one kind a file gets one line saying how many more there are.
constexpr std::size_t kept_of_a_kind = 16;

// UTF-8 bytes of the form 10xxxxxx, 0x80 to 0xBF, which continue a character. In é, written C3 A9,
// only A9 matches, so leaving these bytes out counts the pair as one column.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Name characters as the parser takes them: any byte of a multi-byte character counts.
bool starts_name(char c)
{
    // Plain char may be signed; a byte such as 0xC3 would then be negative and fail the test for
    // 0x80 and above.
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80;
}

bool in_name(char c) { return starts_name(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The longest run of name characters from pos, as a view into text. It is empty when pos is past
// the end or no name starts there; Run and Reference use that as their test for a tag or an
// entity.
std::string_view name_at(std::string_view text, std::size_t pos)
{
    if (pos >= text.size() || !starts_name(text[pos])) {
        return {};
    }
    std::size_t end = pos;
    while (end < text.size() && in_name(text[end])) {
        ++end;
    }
    return text.substr(pos, end - pos);
}

// Takes an unsigned char so that a high byte is not sign-extended on its way into snprintf: 0xE9
// prints as 0xE9, not as 0xFFFFFFE9. Four characters and the terminator fit in the buffer.
std::string hex_byte(unsigned char byte)
{
    char out[8];
    std::snprintf(out, sizeof out, "0x%02X", byte);
    return out;
}

std::string where(const LineIndex& lines, std::size_t offset)
{
    const TextPlace place = lines.At(offset);
    return std::to_string(place.line) + ":" + std::to_string(place.column);
}

struct OpenElement {
    std::string_view name;
    std::size_t at; // its '<'
};

enum class Markup { none, start_tag, closing_tag, other };

// Where a scan of the text stopped: the elements open there and the markup it stopped in.
struct ScanStop {
    std::vector<OpenElement> open;
    Markup kind = Markup::none; // none: in text, or at the end
    std::size_t at = 0;         // the markup's '<'
    bool closed = false;        // the markup has its end ('>', "-->" ...) before the text ends
    std::string_view name;      // a tag's name
};

// A reading of the text that keeps only what messages need: which elements are open, and the
// references in text and attribute values. It trusts nothing and stops at the end of the text.
class Scanner {
public:
    Scanner(std::string_view text, std::vector<TextProblem>* references) : text_(text), references_(references) {}

    // Reads up to the markup that holds `limit` (npos: the whole text).
    ScanStop Run(std::size_t limit)
    {
        // Each turn of the loop takes a stretch of text or one piece of markup and moves pos
        // forward. With a limit, the scan returns before the markup holding it changes the open
        // elements. For <a></b> and limit 5, <a> is pushed, then the closing tag at 3 to 6 is
        // returned with a still open.
        ScanStop stop;
        const std::size_t n = text_.size();
        std::size_t pos = 0;
        while (pos < n) {
            if (text_[pos] != '<') {
                const std::size_t next = text_.find_first_of(references_ != nullptr ? "<&" : "<", pos);
                // The place asked for is in text.
                if (next == npos || (limit != npos && next > limit)) {
                    break;
                }
                if (text_[next] == '&') {
                    Reference(next);
                    // Goes on just after the '&', not after the reference, so in &&amp; the second
                    // '&' is read on its own.
                    pos = next + 1;
                } else {
                    pos = next;
                }
                continue;
            }
            const std::size_t at = pos;
            Markup kind = Markup::other;
            std::string_view name;
            bool closed = false;
            bool empty_element = false;
            std::size_t end = n;
            // Searches from a point after the opener so that the two cannot share characters:
            // <!--> is not a closed comment. Without a terminator the markup runs to the end of
            // the text and closed is false.
            auto until = [&](std::string_view terminator, std::size_t from) {
                const std::size_t found = text_.find(terminator, from);
                closed = found != npos;
                end = closed ? found + terminator.size() : n;
            };
            const std::string_view rest = text_.substr(at);
            // The longer openers come first, because <!-- and <![CDATA[ also begin with <! and
            // would otherwise be read as declarations. Near the end of the text substr returns
            // fewer characters, so a cut-off opener simply fails to match.
            if (rest.substr(0, 4) == "<!--") {
                until("-->", at + 4);
            } else if (rest.substr(0, 9) == "<![CDATA[") {
                until("]]>", at + 9);
            } else if (rest.substr(0, 2) == "<?") {
                until("?>", at + 2);
            } else if (rest.substr(0, 2) == "<!") {
                end = DeclarationEnd(at + 2, closed);
            } else if (rest.substr(0, 2) == "</") {
                kind = Markup::closing_tag;
                name = name_at(text_, at + 2);
                until(">", at + 2);
            } else if (!name_at(text_, at + 1).empty()) {
                kind = Markup::start_tag;
                name = name_at(text_, at + 1);
                end = StartTagEnd(at + 1 + name.size(), closed);
                // In <a/> at offset 0 the tag ends at 4, so the character at 2 is the slash. Such
                // a tag opens nothing.
                empty_element = closed && end >= 2 && text_[end - 2] == '/';
            } else {
                end = at + 1;
                closed = true;
            }
            // Markup cut off by the end of the text holds every later place too.
            if (limit != npos && (limit < end || !closed)) {
                stop.kind = kind;
                stop.at = at;
                stop.closed = closed;
                stop.name = name;
                break;
            }
            if (kind == Markup::start_tag && !empty_element) {
                stop.open.push_back(OpenElement{name, at});
            } else if (kind == Markup::closing_tag && !stop.open.empty()) {
                // Pops whatever the closing tag's name is, so one misspelt tag does not leave
                // later elements a level too deep. Comparing names is left to
                // explain_parse_failure.
                stop.open.pop_back();
            }
            pos = end;
        }
        return stop;
    }

private:
    // After "<!": a DOCTYPE, whose internal subset in brackets may hold '>'.
    std::size_t DeclarationEnd(std::size_t pos, bool& closed)
    {
        // Brackets are counted so that in <!DOCTYPE a [<!ELEMENT a ANY>]> the first '>', at depth
        // 1, is passed and the last one ends the declaration. Brackets and '>' inside quotes do
        // not count.
        int depth = 0;
        char quote = 0;
        for (; pos < text_.size(); ++pos) {
            const char c = text_[pos];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                depth = std::max(0, depth - 1);
            } else if (c == '>' && depth == 0) {
                closed = true;
                return pos + 1;
            }
        }
        closed = false;
        return text_.size();
    }

    // After a start tag's name: attributes up to '>', references in their values checked.
    std::size_t StartTagEnd(std::size_t pos, bool& closed)
    {
        char quote = 0;
        for (; pos < text_.size(); ++pos) {
            const char c = text_[pos];
            if (quote != 0) {
                if (c == quote) {
                    quote = 0;
                } else if (c == '&') {
                    Reference(pos);
                } else if (c == '<' && references_ != nullptr) {
                    // pugixml reads it as written; XML forbids it, and stricter readers refuse the file.
                    Add(pos, "'<' in an attribute's value is not XML, though the engine reads it as written; other tools "
                             "refuse the file: write &lt;");
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                closed = true;
                return pos + 1;
            } else if (c == '<') {
                // Outside quotes a '<' ends the reading of this tag. It is left unread, so a scan
                // of the whole text takes it as the start of the next markup.
                break;
            }
        }
        closed = false;
        return pos;
    }

    void Reference(std::size_t at)
    {
        // Without a list Run does not stop at '&' in text, but StartTagEnd still calls this for
        // each one in a value, so the test has to be here.
        if (references_ == nullptr) {
            return;
        }
        const std::size_t n = text_.size();
        std::size_t pos = at + 1;
        if (pos < n && text_[pos] == '#') {
            ++pos;
            // Only a lower-case x marks hexadecimal, as in XML. In &#X41; no digit is found, so it
            // is reported as no reference.
            const bool hex = pos < n && text_[pos] == 'x';
            pos += hex ? 1 : 0;
            const std::size_t digits = pos;
            std::uint32_t value = 0;
            for (; pos < n; ++pos) {
                const char c = text_[pos];
                int digit = -1;
                if (c >= '0' && c <= '9') {
                    digit = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    digit = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    digit = c - 'A' + 10;
                }
                if (digit < 0) {
                    break;
                }
                value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x7FFFFFFF);
            }
            if (pos == digits || pos >= n || text_[pos] != ';') {
                Add(at, "'&#' begins no character reference (&#NNN; or &#xHHHH;); it is shown as written");
                return;
            }
            const std::string written(text_.substr(at, pos + 1 - at));
            // The characters XML 1.0 allows: tab, LF, CR and everything from 0x20 to 0x10FFFF
            // except the surrogates D800 to DFFF and the values FFFE and FFFF.
            const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                                 (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
            if (value == 0) {
                Add(at, written + " is not a character XML allows; the text is cut off there");
            } else if (value >= 0xD800 && (value <= 0xDFFF || value > 0x10FFFF)) {
                Add(at, written + " is not a character XML allows; the engine reads replacement characters (U+FFFD) in its place");
            } else if (!allowed) {
                Add(at, written + " is not a character XML allows");
            }
            return;
        }
        const std::string_view name = name_at(text_, pos);
        if (name.empty() || pos + name.size() >= n || text_[pos + name.size()] != ';') {
            Add(at, "'&' begins no entity reference, so it is shown as written; write &amp; for an ampersand");
            return;
        }
        if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos") {
            // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "…" + string.
            std::string reason = "&";
            reason += name;
            reason += "; is not an entity XML knows (only &amp; &lt; &gt; &quot; &apos;), so it is shown as written";
            Add(at, std::move(reason));
        }
    }

    void Add(std::size_t at, std::string reason)
    {
        // Every problem is counted but only the first 16 are stored, so Reported can exceed the
        // list's size; find_reference_problems words the difference. Callers make sure that
        // references_ is not null.
        if (++reported_ <= kept_of_a_kind) {
            references_->push_back(TextProblem{at, false, std::move(reason)});
        }
    }

public:
    std::size_t Reported() const { return reported_; }

private:
    std::string_view text_;
    std::vector<TextProblem>* references_;
    std::size_t reported_ = 0;
};

std::string file_ends(const ScanStop& stop)
{
    switch (stop.kind) {
    case Markup::start_tag:
        return "the file ends inside the start tag <" + std::string(stop.name);
    case Markup::closing_tag:
        return "the file ends inside the closing tag </" + std::string(stop.name);
    default:
        return "the file ends inside markup that is not closed";
    }
}

} // namespace

// starts_ holds the offset of each line's first byte in ascending order, which the binary search
// in At needs. The leading 0 keeps it from being empty, even for an empty text. The text is held
// as a view and must outlive the index.
LineIndex::LineIndex(std::string_view text) : text_(text)
{
    starts_.push_back(0);
    for (std::size_t i = text.find('\n'); i != npos; i = text.find('\n', i + 1)) {
        starts_.push_back(i + 1);
    }
}

TextPlace LineIndex::At(std::size_t offset) const
{
    if (offset == npos) {
        return {};
    }
    offset = std::min(offset, text_.size());
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    TextPlace place;
    place.line = static_cast<int>(after - starts_.begin());
    place.column = 1;
    for (std::size_t i = *(after - 1); i < offset; ++i) {
        place.column += is_continuation(text_[i]) ? 0 : 1;
    }
    return place;
}

std::vector<TextPlace> places_in_order(std::string_view text, const std::vector<std::size_t>& offsets)
{
    // here and pos carry over from one offset to the next, so the text is walked once. An offset
    // lower than the one before gets that one's place, since pos does not go back. npos counts as
    // the end of the text here, unlike in LineIndex::At.
    std::vector<TextPlace> places;
    places.reserve(offsets.size());
    TextPlace here{1, 1};
    std::size_t pos = 0;
    for (const std::size_t offset : offsets) {
        const std::size_t until = std::min(offset, text.size());
        for (; pos < until; ++pos) {
            if (text[pos] == '\n') {
                ++here.line;
                here.column = 1;
            } else if (!is_continuation(text[pos])) {
                ++here.column;
            }
        }
        places.push_back(here);
    }
    return places;
}

TextProblem explain_parse_failure(std::string_view text, const pugi::xml_parse_result& result)
{
    const LineIndex lines(text);
    // A negative offset becomes 0 before the cast, which would turn it into a huge one.
    const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
    ScanStop stop = Scanner(text, nullptr).Run(offset);
    const bool cut_off = stop.kind != Markup::none && !stop.closed;
    // Where the markup the parser stopped in begins.
    const std::size_t markup = stop.kind != Markup::none ? stop.at : text.rfind('<', std::min(offset, text.size()));
    // When the offset lies in text, the nearest '<' at or before it is used; if there is none, the
    // offset itself.
    const std::size_t at_markup = markup != npos ? markup : offset;
    switch (result.status) {
    case pugi::status_end_element_mismatch: {
        // A closing tag that matches is not the mistake: the parser stops in the last one when
        // elements are still open at the end.
        const bool matches = !stop.open.empty() && stop.open.back().name == stop.name;
        // In <a><b></a> the scan stops at </a> before popping anything, so b is still innermost.
        // The names differ, and the message names </a> and the place of <b>, 1:4.
        if (stop.kind == Markup::closing_tag && !matches) {
            const std::string closing = "closing tag </" + std::string(stop.name) + ">";
            if (stop.open.empty()) {
                return {stop.at, true, closing + " has no open element to close"};
            }
            const OpenElement& open = stop.open.back();
            return {stop.at, true,
                    closing + " does not match <" + std::string(open.name) + "> opened at " + where(lines, open.at)};
        }
        // An element still open when the text ends.
        stop = Scanner(text, nullptr).Run(npos);
        // The first scan stopped before the last tag took effect, so the whole text has been read
        // again. What is open now, as a is in <a><b></b>, was never closed, and the innermost such
        // element is named.
        if (!stop.open.empty()) {
            const OpenElement& open = stop.open.back();
            return {text.size(), true,
                    "the file ends before <" + std::string(open.name) + "> opened at " + where(lines, open.at) +
                        " is closed"};
        }
        return {offset, true, "a closing tag does not match the element it closes"};
    }
    case pugi::status_bad_start_element:
        if (cut_off) {
            return {text.size(), true, file_ends(stop)};
        }
        return {offset, true,
                stop.kind == Markup::start_tag ? "malformed start tag <" + std::string(stop.name) + ">"
                                               : std::string("malformed start tag")};
    case pugi::status_bad_attribute: {
        if (cut_off) {
            return {text.size(), true, file_ends(stop)};
        }
        const std::string element = stop.kind == Markup::start_tag ? " in <" + std::string(stop.name) + ">" : "";
        // Looks back over white space for an '='. With the offset on the 5 of x= 5 it reaches the
        // '=', and as 5 is no quote the value is reported as unquoted. Anything else gets the
        // general message.
        std::size_t before = offset;
        while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\n' ||
                              text[before - 1] == '\r')) {
            --before;
        }
        if (before > 0 && text[before - 1] == '=' && offset < text.size() && text[offset] != '"' && text[offset] != '\'') {
            return {offset, true, "an attribute's value" + element + " is not in quotes"};
        }
        return {offset, true,
                "malformed attribute" + element + "; write name=\"value\", with white space between attributes"};
    }
    case pugi::status_bad_end_element:
        if (cut_off) {
            return {text.size(), true, file_ends(stop)};
        }
        return {offset, true, "malformed closing tag" + (stop.name.empty() ? std::string() : " </" + std::string(stop.name) + ">")};
    case pugi::status_unrecognized_tag:
        return {at_markup, true, "'<' begins no tag here; write &lt; for a '<' in text"};
    case pugi::status_bad_comment:
        return {cut_off ? at_markup : offset, true,
                cut_off ? "a comment is not closed with \"-->\"" : "malformed comment (\"--\" may not stand inside one)"};
    case pugi::status_bad_cdata:
        return {at_markup, true, "a CDATA section is not closed with \"]]>\""};
    case pugi::status_bad_pi:
        return {at_markup, true, "malformed declaration or processing instruction (<?name ... ?>)"};
    case pugi::status_bad_doctype:
        return {at_markup, true, "malformed <!DOCTYPE ...>"};
    case pugi::status_bad_pcdata:
        return {offset, true, "malformed text"};
    case pugi::status_no_document_element:
        return {npos, true, "the file holds no element"};
    default:
        return {offset, true, result.description()};
    }
}

// Walks the top-level nodes in order and returns at the first that breaks the rule. Call it only
// for a document known to break it: with one element and nothing beside it, the loop falls through
// to the answer that there is no element.
TextProblem explain_top_level(const pugi::xml_document& document, const char* base, std::string_view text)
{
    const LineIndex lines(text);
    // Works by pointer difference, so names and values must still point into the buffer at base,
    // as they do after pugixml parses in place, and offsets in that buffer must match those in
    // text.
    auto offset_of = [&](const char* pointer) { return static_cast<std::size_t>(pointer - base); };
    pugi::xml_node first;
    for (pugi::xml_node node : document.children()) {
        switch (node.type()) {
        case pugi::node_element:
            if (first) {
                return {offset_of(node.name()) - 1, true,
                        "a second element <" + std::string(node.name()) + "> at the top, after <" + first.name() +
                            "> opened at " + where(lines, offset_of(first.name()) - 1) +
                            "; a document has exactly one"};
            }
            first = node;
            break;
        case pugi::node_pcdata: {
            const char* value = node.value();
            std::size_t skip = 0;
            while (value[skip] == ' ' || value[skip] == '\t' || value[skip] == '\r' || value[skip] == '\n') {
                ++skip;
            }
            // A value of white space alone leaves skip at the terminating NUL, and the node is
            // passed over.
            if (value[skip] != '\0') {
                return {offset_of(value) + skip, true,
                        first ? "text after the element <" + std::string(first.name()) + ">, outside it"
                              : std::string("text before the first element")};
            }
            break;
        }
        case pugi::node_cdata:
            // Steps back over the nine characters of <![CDATA[ to the section's '<'.
            return {offset_of(node.value()) - 9, true, "a CDATA section outside the top element"};
        default:
            break;
        }
    }
    return {npos, true, "the file holds no element"};
}

TextProblem explain_nul(std::string_view first_bytes, std::size_t at)
{
    // ASCII characters in UTF-16 have a zero as every second byte: <? is 3C 00 3F 00 little-endian
    // and 00 3C 00 3F big-endian. Four bytes show the pattern twice; a shorter file gets the plain
    // NUL message.
    if (first_bytes.size() >= 4) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(first_bytes[i]); };
        const bool little = b(0) != 0 && b(1) == 0 && b(2) != 0 && b(3) == 0;
        const bool big = b(0) == 0 && b(1) != 0 && b(2) == 0 && b(3) != 0;
        if (little || big) {
            return {npos, true,
                    std::string("the file is UTF-16 (") + (little ? "little" : "big") +
                        "-endian) without a byte-order mark, so the engine cannot read it; save it as UTF-8, or as "
                        "UTF-16 with a byte-order mark"};
        }
    }
    return {at, true, "a NUL character (byte 0x00), which XML does not allow; the engine cannot read the file"};
}

void find_reference_problems(std::string_view text, std::vector<TextProblem>& problems)
{
    // A list of its own, so that back() below is the last reference problem and not one the caller
    // already had.
    std::vector<TextProblem> found;
    Scanner scanner(text, &found);
    scanner.Run(npos);
    if (scanner.Reported() > kept_of_a_kind) {
        // More than 16 reports mean that 16 are stored, so back() exists. With 20 reports the last
        // one kept says that there are 4 more.
        found.back().reason += " (and " + std::to_string(scanner.Reported() - kept_of_a_kind) +
                               " more references like these in the file)";
    }
    problems.insert(problems.end(), found.begin(), found.end());
}

void describe_undecodable(const DecodeReport& report, std::vector<TextProblem>& problems)
{
    for (std::size_t i = 0; i < report.undecodable.size(); ++i) {
        const Undecodable& bad = report.undecodable[i];
        std::string bytes;
        for (char c : bad.bytes) {
            bytes += bytes.empty() ? "" : " ";
            bytes += hex_byte(static_cast<unsigned char>(c));
        }
        std::string reason = std::string(bad.bytes.size() == 1 ? "byte " : "bytes ") + bytes + (bad.bytes.size() == 1 ? " is" : " are") +
                             " not valid " + report.encoding +
                             (report.declared ? ", the encoding the file declares" : ", the encoding the file is read in") +
                             "; the engine shows the replacement character U+FFFD in its place";
        // A lone high byte is typical of an accented letter from a single-byte encoding: é is E9
        // in both Latin-1 and windows-1252. The hint is therefore given only when the text was
        // read as UTF-8.
        const bool single_high = bad.bytes.size() == 1 && static_cast<unsigned char>(bad.bytes[0]) >= 0x80;
        if (report.encoding == "UTF-8" && single_high) {
            reason += ". If the file is Latin-1 or windows-1252, declare it: <?xml version=\"1.0\" encoding=\"windows-1252\"?>";
        }
        // Only the last entry described carries the count of those left out, so the total is told
        // once.
        if (i + 1 == report.undecodable.size() && report.undecodable_count > report.undecodable.size()) {
            reason += " (and " + std::to_string(report.undecodable_count - report.undecodable.size()) +
                      " more such bytes in the file)";
        }
        problems.push_back(TextProblem{bad.at, false, std::move(reason)});
    }
}

} // namespace xml
