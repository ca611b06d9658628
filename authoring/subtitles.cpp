/*
 * Converts subtitle cues between SubRip or WebVTT text and the SUBTITLES element of one video
 * scene in script.xml. An import passes the decoded file through ParseSrt or ParseVtt, hands the
 * cues to ReplaceSceneSubtitles and writes the edited script after a backup; an export passes
 * ReadSceneSubtitles' cues through FormatCues to a file or to the outcome's text. Script work
 * follows a fixed order: decode_script proves the bytes can be reproduced and are well-formed,
 * scan_elements turns the text into nodes with byte offsets, and locate picks the scene's
 * elements. Only the SUBTITLES span is then replaced, so the rest of the document keeps its
 * layout. Cue times are counted in 100 ns units throughout and become milliseconds only in the
 * subtitle formats.
 */
#include "authoring/subtitles.h"

#include "platform/files/paths.h"
#include "platform/files/written_files.h"
#include "platform/xml/markup.h"
#include "platform/xml/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace authoring {
namespace {

// Subtitle files hold whole milliseconds and the script holds 100 ns units: read_time multiplies
// by this, and format_time divides by it and reports what does not divide evenly.
constexpr std::int64_t per_ms = 10000; // 100 ns units in a millisecond

// Gives "12: message"; run_import puts the file name and a colon in front, which makes
// "film.srt:12: message".
std::string at_line(int line, const std::string& what) { return std::to_string(line) + ": " + what; }

// The file's lines, without their line ends (LF, CR LF or a lone CR).
std::vector<std::string_view> split_lines(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. Empty lines are kept,
    // because blocks_of counts positions in this vector as line numbers.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // CR LF is one line end: without this step its LF would add an empty line, which would
            // split every block and double the line numbers.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // A last line without a line end still counts, while a final line end opens no further empty
    // line: "a\n" gives one line, "a\n\nb" gives three.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// An empty line counts as blank too. Carriage returns are not looked for, since split_lines has
// already taken them off.
bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Empty text is refused, so a missing field such as the hours in ":02:03" does not pass as zero.
// No sign, space or point is accepted either.
bool digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks neither for other characters nor for overflow: callers first test the text with digits()
// and bound its length. Eighteen digits still fit in 64 bits.
std::int64_t number(std::string_view text)
{
    std::int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// "[H+:]MM:SS<sep>mmm" (hours required for SubRip); the time in 100 ns units.
std::optional<std::int64_t> read_time(std::string_view text, char separator, bool hours_required)
{
    const std::size_t point = text.rfind(separator);
    // The separator and exactly three digits must end the text, hence the 4. "01:02,5" and
    // "01:02.500" are both refused when the separator is a comma; the missing separator is tested
    // first so that the subtraction is meaningful.
    if (point == std::string_view::npos || text.size() - point != 4 || !digits(text.substr(point + 1))) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields;
    std::string_view clock = text.substr(0, point);
    for (std::size_t colon; (colon = clock.find(':')) != std::string_view::npos; clock.remove_prefix(colon + 1)) {
        fields.push_back(clock.substr(0, colon));
    }
    // What is left after the last colon is the seconds field, so "01:02:03" gives three fields and
    // "02:03" gives two.
    fields.push_back(clock);
    if (fields.size() < (hours_required ? 3u : 2u) || fields.size() > 3) {
        return std::nullopt;
    }
    // h is the index of the minutes field: 1 when hours stand before it, 0 when the clock has only
    // minutes and seconds. The seconds are then at h + 1 in both shapes.
    const std::size_t h = fields.size() == 3 ? 1 : 0;
    if ((h == 1 && (!digits(fields[0]) || fields[0].size() > 9)) || fields[h].size() != 2 ||
        fields[h + 1].size() != 2 || !digits(fields[h]) || !digits(fields[h + 1])) {
        return std::nullopt;
    }
    const std::int64_t minutes = number(fields[h]);
    const std::int64_t seconds = number(fields[h + 1]);
    if (minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    const std::int64_t hours = h == 1 ? number(fields[0]) : 0;
    // "01:02:03,450" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 450 = 3723450 ms, returned as
    // 37234500000 units.
    const std::int64_t ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + number(text.substr(point + 1));
    return ms * per_ms;
}

// Splits at runs of spaces and tabs, so no empty word comes out; a blank line gives an empty
// vector. The views point into the line.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

// "START --> END [settings...]": false when it is no timing line at all.
bool read_timing(std::string_view line, char separator, bool hours_required, Cue& cue, std::vector<std::string_view>& rest,
                 std::string& error)
{
    // There are three outcomes: false without an arrow; true with error set when the times cannot
    // be read; true with cue and rest filled. Callers must therefore look at error after a true
    // result, since cue is untouched in the second case.
    const std::size_t arrow = line.find("-->");
    if (arrow == std::string_view::npos) {
        return false;
    }
    const auto before = words(line.substr(0, arrow));
    const auto after = words(line.substr(arrow + 3));
    // Exactly one word may stand before the arrow, but several may follow it: the first is the end
    // time and the others are handed back in rest for the caller to warn about.
    const auto start = before.size() == 1 ? read_time(before[0], separator, hours_required) : std::nullopt;
    const auto end = after.empty() ? std::nullopt : read_time(after[0], separator, hours_required);
    if (!start || !end) {
        error = std::string("cannot read the times in \"") + std::string(line) + "\" (" +
                (separator == ',' ? "HH:MM:SS,mmm --> HH:MM:SS,mmm" : "[HH:]MM:SS.mmm --> [HH:]MM:SS.mmm") + ")";
        return true;
    }
    cue.start = *start;
    cue.end = *end;
    rest.assign(after.begin() + 1, after.end());
    return true;
}

// Goes through the wide form because files::to_utf8 takes wide text. The code has come through
// character_reference, which has already turned away zero, surrogates and numbers above 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t code)
{
    const auto wide = static_cast<wchar_t>(code);
    out += files::to_utf8(std::wstring_view(&wide, 1));
}

// Changes ASCII letters only, without the locale, so the bytes of multi-byte UTF-8 characters pass
// through unaltered.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// The character a reference names (the text between '&' and ';'): XML's five and numeric
// ones, and with `cue_names` the three more a WebVTT cue may use. None for an unknown name or a
// number that is no character.
std::optional<std::uint32_t> character_reference(const std::string& name, bool cue_names)
{
    static const std::pair<const char*, std::uint32_t> xml[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    static const std::pair<const char*, std::uint32_t> cue[] = {{"nbsp", 0xA0}, {"lrm", 0x200E}, {"rlm", 0x200F}};
    for (const auto& [known, code] : xml) {
        if (name == known) {
            return code;
        }
    }
    for (const auto& [known, code] : cue) {
        // The three cue names count only when cue_names is set: decode_references passes false for
        // the script's XML, where these names are not predefined, and plain_text passes true for
        // WebVTT.
        if (cue_names && name == known) {
            return code;
        }
    }
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string value = name.substr(hex ? 2 : 1);
        char* end = nullptr;
        const unsigned long parsed = std::strtoul(value.c_str(), &end, hex ? 16 : 10);
        // The whole of value must have been read as a number, so "#12a" and a bare "#x" name
        // nothing, while "#x41" is 0x41, the letter A. Zero, surrogates and anything past 0x10FFFF
        // are refused, as they are no characters.
        if (!value.empty() && *end == '\0' && parsed > 0 && parsed <= 0x10FFFF && (parsed < 0xD800 || parsed > 0xDFFF)) {
            return static_cast<std::uint32_t>(parsed);
        }
    }
    return std::nullopt;
}

// Formatting tags dropped from a cue's text, their contents kept. WebVTT: every tag, and its
// character references decoded. SubRip has no escapes: only the tags players know (<i>, <b>,
// <u>, <font ...>) are taken as tags; any other '<' is text.
std::string plain_text(std::string_view text, bool vtt, int line, std::vector<std::string>& warnings)
{
    std::string out;
    std::vector<std::string> dropped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            const std::size_t close = text.find('>', i);
            if (close != std::string_view::npos) {
                const std::string_view tag = text.substr(i, close - i + 1);
                std::string name = lower(tag.substr(tag[1] == '/' ? 2 : 1));
                name = name.substr(0, name.find_first_of(" \t.>"));
                const bool known = name == "i" || name == "b" || name == "u" || name == "font";
                if (vtt || known) {
                    // Each different tag is listed once per cue, compared as written, so an
                    // opening and a closing i tag are two entries and a repeated one adds nothing.
                    if (std::find(dropped.begin(), dropped.end(), tag) == dropped.end()) {
                        dropped.emplace_back(tag);
                    }
                    // The loop's own increment steps past the closing bracket. Without a match,
                    // control falls through to the last line of the loop, which keeps the
                    // character as text, as for "<3" in SubRip.
                    i = close;
                    continue;
                }
            }
        } else if (c == '{' && !vtt && i + 1 < text.size() && text[i + 1] == '\\') {
            // Overrides such as {\an8} that some SubRip players take from ASS.
            const std::size_t close = text.find('}', i);
            if (close != std::string_view::npos) {
                const std::string_view tag = text.substr(i, close - i + 1);
                if (std::find(dropped.begin(), dropped.end(), tag) == dropped.end()) {
                    dropped.emplace_back(tag);
                }
                i = close;
                continue;
            }
        } else if (c == '&' && vtt) {
            const std::size_t semicolon = text.find(';', i);
            // The bound allows names of up to 9 characters, enough for the longest plain form,
            // #x10FFFF with 8. A lone ampersand followed by a semicolon much later in the sentence
            // thus stays text.
            if (semicolon != std::string_view::npos && semicolon - i <= 10) {
                const std::string name(text.substr(i + 1, semicolon - i - 1));
                const std::optional<std::uint32_t> code = character_reference(name, true);
                if (code) {
                    // The decoded character goes straight to the output and is not scanned again,
                    // so a tag written with lt and gt references comes out as visible text instead
                    // of being dropped.
                    append_utf8(out, *code);
                    i = semicolon;
                    continue;
                }
            }
        }
        out += c;
    }
    // One warning covers the whole cue, under the line number of its times, however many tags were
    // dropped.
    if (!dropped.empty()) {
        std::string list;
        for (const auto& tag : dropped) {
            list += (list.empty() ? "" : " ") + tag;
        }
        warnings.push_back(at_line(line, "formatting dropped, text kept: " + list + " (the engine draws plain text)"));
    }
    return out;
}

// The mark would otherwise stick to the first line, where it would hide the cue number of a SubRip
// file or the WEBVTT header. Text shorter than three bytes is returned as it is.
std::string_view without_bom(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

// A block's lines and the number of its first line.
struct Block {
    // Counted from 1 in the whole file, blank lines included, so messages point to the line an
    // editor shows.
    int first_line = 0;
    std::vector<std::string_view> lines;
};

std::vector<Block> blocks_of(std::string_view text)
{
    std::vector<Block> blocks;
    // Blocks are runs of lines between blank ones; several blank lines in a row make no empty
    // block, so each block returned has at least one line and callers may use lines[0] unchecked.
    // The views still point into the caller's text.
    const auto lines = split_lines(without_bom(text));
    Block current;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (blank(lines[i])) {
            if (!current.lines.empty()) {
                blocks.push_back(std::move(current));
                // The moved-from block is replaced by a fresh one, because its lines must be empty
                // for the next line to set first_line.
                current = Block{};
            }
            continue;
        }
        if (current.lines.empty()) {
            current.first_line = static_cast<int>(i) + 1;
        }
        current.lines.push_back(lines[i]);
    }
    // The last block often has no blank line after it and would be lost without this.
    if (!current.lines.empty()) {
        blocks.push_back(std::move(current));
    }
    return blocks;
}

// Line ends become a plain LF whatever the file used; escape_into later turns them into the
// script's own. When from is past the last line, as for a cue with times but no text, the result
// is empty.
std::string join_text(const std::vector<std::string_view>& lines, std::size_t from)
{
    std::string text;
    for (std::size_t k = from; k < lines.size(); ++k) {
        if (k > from) {
            text += '\n';
        }
        text += lines[k];
    }
    return text;
}

// Only a warning: the cue is kept and written as it stands. Equal start and end times pass without
// one.
void note_order(const Cue& cue, CueFile& file)
{
    if (cue.start > cue.end) {
        file.warnings.push_back(at_line(cue.line, "it ends before it starts: the engine never shows it"));
    }
}

// Two is the least width, not the greatest: 5 gives "05" and 100 gives "100", so times of 100
// hours or more keep all their digits.
std::string two(std::int64_t value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(value));
    return buffer;
}

std::string format_time(std::int64_t time, char separator, int index, const char* which, std::vector<std::string>& warnings)
{
    std::int64_t ms = 0;
    // The subtitle formats here have no sign for times, so a negative time is written as 0 and
    // reported. The returned text is usable in each case; warnings only tell what changed.
    if (time < 0) {
        warnings.push_back("subtitle " + std::to_string(index) + ": " + which + " " + std::to_string(time) +
                           " is before the film's start: written as 0");
    } else {
        // Adding half a millisecond before the division rounds to the nearest: 15000 units become
        // 20000 / 10000 = 2 ms, and the warning then gives 20000 as the value written.
        ms = (time + per_ms / 2) / per_ms;
        if (time % per_ms != 0) {
            warnings.push_back("subtitle " + std::to_string(index) + ": " + which + " " + std::to_string(time) +
                               " is not a whole millisecond: rounded to " + std::to_string(ms * per_ms));
        }
    }
    char buffer[48];
    // Each part is the ms count divided by its unit, modulo 60 except for the hours: 3723450 gives
    // 1, then 62 % 60 = 2, then 3723 % 60 = 3, then 450, written "01:02:03,450" with a comma.
    std::snprintf(buffer, sizeof buffer, "%s:%s:%s%c%03lld", two(ms / 3600000).c_str(), two(ms / 60000 % 60).c_str(),
                  two(ms / 1000 % 60).c_str(), separator, static_cast<long long>(ms % 1000));
    return buffer;
}

// ---- The script's text: elements and where they stand ----

struct Node {
    // The offsets below are byte positions in the decoded UTF-8 text given to scan_elements, not
    // in the file's bytes, and they hold only for that text unchanged.
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // values decoded
    std::size_t begin = 0;     // its '<'
    std::size_t end = 0;       // after its end tag
    std::size_t content = 0;   // after its start tag
    std::size_t content_end = 0;
    // Indexes into the vector of nodes rather than pointers, since the vector moves its elements
    // as it grows.
    std::vector<std::size_t> children;

    // Names are compared exactly, case included. Null means the attribute is absent, which differs
    // from one present with an empty value; the pointer lives as long as the node.
    const std::string* attribute(const std::string& key) const
    {
        for (const auto& [k, v] : attributes) {
            if (k == key) {
                return &v;
            }
        }
        return nullptr;
    }
};

// A reference that character_reference does not know stays as written, ampersand included. Decoded
// characters are not looked at again, so an escaped ampersand followed by "lt;" yields the
// reference's text and not a bracket.
std::string decode_references(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t semicolon = text.find(';', i);
            if (semicolon != std::string_view::npos) {
                const std::string name(text.substr(i + 1, semicolon - i - 1));
                const std::optional<std::uint32_t> code = character_reference(name, false);
                if (code) {
                    append_utf8(out, *code);
                    i = semicolon;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// The elements of a well-formed document (CMarkup has accepted it), in document order; node 0
// is the root element.
std::vector<Node> scan_elements(std::string_view text)
{
    std::vector<Node> nodes;
    // The stack of elements whose end tag has not come yet; its top is the parent of the next
    // start tag and the owner of the next end tag.
    std::vector<std::size_t> open;
    std::size_t i = 0;
    // Moves i behind the next marker. Comments, CDATA and processing instructions are jumped over
    // whole, because a bracket inside them starts no element.
    auto skip_past = [&](std::string_view marker) {
        const std::size_t at = text.find(marker, i);
        i = at == std::string_view::npos ? text.size() : at + marker.size();
    };
    while (i < text.size()) {
        if (text[i] != '<') {
            const std::size_t next = text.find('<', i);
            i = next == std::string_view::npos ? text.size() : next;
            continue;
        }
        const std::string_view here = text.substr(i);
        if (here.starts_with("<!--")) {
            skip_past("-->");
        } else if (here.starts_with("<![CDATA[")) {
            skip_past("]]>");
        } else if (here.starts_with("<?")) {
            skip_past("?>");
        } else if (here.starts_with("<!")) {
            // DOCTYPE, with an internal subset in brackets
            int depth = 0;
            // A closing bracket ends the declaration only outside the square brackets, since the
            // declarations inside an internal subset have closing brackets of their own.
            for (++i; i < text.size(); ++i) {
                if (text[i] == '[') ++depth;
                else if (text[i] == ']') --depth;
                else if (text[i] == '>' && depth <= 0) break;
            }
            ++i;
        } else if (here.starts_with("</")) {
            const std::size_t close = text.find('>', i);
            if (!open.empty()) {
                // content_end is the start of the end tag and end is just past it, so text between
                // content and content_end is the inside, and begin to end is the span that a
                // replacement cuts out.
                nodes[open.back()].content_end = i;
                nodes[open.back()].end = close + 1;
                open.pop_back();
            }
            i = close + 1;
        } else {
            Node node;
            node.begin = i;
            std::size_t p = i + 1;
            while (p < text.size() && text[p] != '>' && text[p] != '/' && text[p] != ' ' && text[p] != '\t' &&
                   text[p] != '\r' && text[p] != '\n') {
                ++p;
            }
            node.name = std::string(text.substr(i + 1, p - i - 1));
            bool empty = false;
            while (p < text.size()) {
                const char c = text[p];
                if (c == '>') {
                    ++p;
                    break;
                }
                if (c == '/') {
                    // A slash met here lies outside quotes, because attribute values are jumped
                    // over as a whole below; it marks an element without an end tag.
                    empty = true;
                    ++p;
                    continue;
                }
                if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                    ++p;
                    continue;
                }
                const std::size_t equals = text.find('=', p);
                const std::size_t quote = equals == std::string_view::npos ? equals : text.find_first_of("\"'", equals);
                // The value ends at the same kind of quote that opened it, so it may hold the
                // other kind, a slash or a closing bracket. The chain of conditions carries a
                // failed search through to close.
                const std::size_t close = quote == std::string_view::npos ? quote : text.find(text[quote], quote + 1);
                if (close == std::string_view::npos) {
                    p = text.size(); // not well-formed: the caller has had it parsed first
                    break;
                }
                std::string key(text.substr(p, equals - p));
                // White space is allowed before the equals sign and is no part of the name.
                key.erase(key.find_last_not_of(" \t\r\n") + 1);
                node.attributes.emplace_back(key, decode_references(text.substr(quote + 1, close - quote - 1)));
                p = close + 1;
            }
            // For an element without an end tag these three positions stay equal and its inside is
            // empty; for the others, content_end and end are set again at the end tag.
            node.content = p;
            node.content_end = p;
            node.end = p;
            const std::size_t index = nodes.size();
            if (!open.empty()) {
                nodes[open.back()].children.push_back(index);
            }
            nodes.push_back(std::move(node));
            if (!empty) {
                // Only an element that has an end tag to come is pushed. Pushing an empty one
                // would make its following siblings its children and pair later end tags with the
                // wrong elements.
                open.push_back(index);
            }
            i = p;
        }
    }
    return nodes;
}

// An element's text as the engine reads it: CDATA and character data, comments and processing
// instructions left out, references decoded; empty when it holds elements.
std::string element_text(std::string_view text, const Node& node)
{
    if (!node.children.empty()) {
        return {};
    }
    std::string out;
    std::string_view inside = text.substr(node.content, node.content_end - node.content);
    std::size_t i = 0;
    while (i < inside.size()) {
        const std::size_t lt = inside.find('<', i);
        // Only character data between markup is decoded. CDATA is copied as it stands below, since
        // an ampersand there is a plain character.
        out += decode_references(inside.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i));
        if (lt == std::string_view::npos) {
            break;
        }
        const std::string_view here = inside.substr(lt);
        // The node has no child elements, so a bracket in its inside can open only a comment, a
        // CDATA section or a processing instruction; the last is what remains when the first two
        // do not match.
        std::string_view marker = here.starts_with("<!--") ? "-->" : here.starts_with("<![CDATA[") ? "]]>" : "?>";
        const std::size_t stop = inside.find(marker, lt);
        if (here.starts_with("<![CDATA[")) {
            out += inside.substr(lt + 9, stop - lt - 9);
        }
        i = stop + marker.size();
    }
    return out;
}

// The engine's onward search: the first child named `name` after child number `after`.
std::optional<std::size_t> find_child(const std::vector<Node>& nodes, const Node& parent, const std::string& name,
                                      std::size_t after_position, std::size_t* position = nullptr)
{
    // The search includes after_position itself: callers pass 0 to begin and the found position +
    // 1 to go on behind it.
    for (std::size_t k = after_position; k < parent.children.size(); ++k) {
        if (nodes[parent.children[k]].name == name) {
            if (position != nullptr) {
                *position = k;
            }
            return parent.children[k];
        }
    }
    return std::nullopt;
}

// Takes the first child with that name and exactly that attribute value, wherever it stands.
// Values are compared as text, so a chapter "01" is not found by asking for "1".
std::optional<std::size_t> find_named(const std::vector<Node>& nodes, const Node& parent, const std::string& name,
                                      const char* key, const std::string& value)
{
    for (std::size_t child : parent.children) {
        const std::string* found = nodes[child].attribute(key);
        if (nodes[child].name == name && found != nullptr && *found == value) {
            return child;
        }
    }
    return std::nullopt;
}

// Where the engine reads the scene's subtitles: its SOURCE, and its SUBTITLES when there is one.
struct ScenePlace {
    // scene, source and subtitles are indexes into this vector, so the place must be kept
    // together. subtitles is empty when the scene has no such element behind its SOURCE.
    std::vector<Node> nodes;
    std::size_t scene = 0;
    std::size_t source = 0;
    std::optional<std::size_t> subtitles;
};

bool locate(std::string_view text, const std::string& chapter, const std::string& scene, ScenePlace& place,
            std::string& problem, bool& no_scene)
{
    // Stays true until a video or finish scene has been found, so it covers a missing chapter, a
    // missing scene and a scene of another type. A later failure, such as no SOURCE, leaves it
    // false; the commands turn the difference into exit status 2 or 1.
    no_scene = true;
    place.nodes = scan_elements(text);
    const auto& nodes = place.nodes;
    if (nodes.empty()) {
        problem = "script.xml holds no element";
        return false;
    }
    const auto chapter_at = find_named(nodes, nodes[0], "CHAPTER", "no", chapter);
    if (!chapter_at) {
        problem = "no chapter \"" + chapter + "\" in script.xml";
        return false;
    }
    const auto scene_at = find_named(nodes, nodes[*chapter_at], "SCENE", "name", scene);
    if (!scene_at) {
        problem = "no scene \"" + scene + "\" in chapter \"" + chapter + "\"";
        return false;
    }
    const Node& node = nodes[*scene_at];
    std::size_t position = 0;
    // position carries the search onward: SOURCE is looked for only behind TYPE, and SUBTITLES
    // only behind SOURCE. With the children TYPE, SUBTITLES, SOURCE the scene counts as having no
    // subtitles, however clearly they stand there.
    const auto type = find_child(nodes, node, "TYPE", 0, &position);
    const std::string kind = type ? element_text(text, nodes[*type]) : std::string();
    // Compared exactly, so white space around the word or capitals in TYPE also make it another
    // kind of scene.
    if (kind != "video" && kind != "finish") {
        problem = "scene \"" + scene + "\" of chapter \"" + chapter + "\" is no video scene (TYPE \"" + kind +
                  "\"): only video and finish scenes show subtitles";
        return false;
    }
    no_scene = false;
    const auto source = find_child(nodes, node, "SOURCE", position + 1, &position);
    if (!source) {
        problem = "scene \"" + scene + "\" has no SOURCE after its TYPE, so the engine reads no subtitles there";
        return false;
    }
    place.scene = *scene_at;
    place.source = *source;
    place.subtitles = find_child(nodes, node, "SUBTITLES", position + 1);
    return true;
}

// Counts the LFs before the offset, plus one for the first line; a CR LF pair counts once through
// its LF.
int line_of(std::string_view text, std::size_t offset)
{
    return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')) + 1;
}

// The white space from the start of the offset's line to it; empty when other text precedes.
std::string indent_before(std::string_view text, std::size_t offset)
{
    // An LF at the offset itself must not be found, hence offset - 1; offset 0 is handled apart
    // because the subtraction would wrap round.
    const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
    const std::string_view before = text.substr(from, offset - from);
    return blank(before) ? std::string(before) : std::string();
}

// Each LF of the cue becomes the script's own line end, so an edited CR LF document does not get
// mixed ones.
void escape_into(std::string& out, std::string_view text, const std::string& eol)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += eol; break;
        default: out += c;
        }
    }
}

// The script split so that it can be put together again: bom + text encoded as encoding gives the
// file's bytes, which decode_script checks.
struct Encoded {
    std::string bom;
    std::string encoding;
    std::string text; // UTF-8
};

bool decode_script(const std::string& bytes, Encoded& encoded, std::string& problem)
{
    xml::DecodeReport report;
    encoded.text = xml::decode_document(bytes, &report);
    encoded.encoding = report.encoding;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        encoded.bom = "\xEF\xBB\xBF";
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        // Both UTF-16 marks are two bytes long, and the one found is kept so that the result
        // begins with the same byte order mark.
        encoded.bom = bytes.substr(0, 2);
    }
    std::string again;
    std::size_t bad = 0;
    // The text is encoded again and compared with the bytes before anything is edited. Without
    // this, a byte that decodes loosely would be changed silently in a part of the script that the
    // import has no business with.
    if (report.undecodable_count > 0 || !xml::encode_document(encoded.text, encoded.encoding, again, bad) ||
        encoded.bom + again != bytes) {
        problem = "script.xml does not read back byte for byte as " + encoded.encoding +
                  " (bytes that are no character of it?): not changed";
        return false;
    }
    CMarkup document;
    // scan_elements does little checking of its own and relies on this parse having accepted the
    // document.
    if (!document.SetDoc(bytes)) {
        problem = "script.xml is not well-formed XML: see quillmarden check";
        return false;
    }
    return true;
}

// An empty file gives an empty string with ok true; only a file that cannot be opened sets ok to
// false.
std::string read_file(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return ok ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

std::string shown_code(std::uint32_t code)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", code);
    return buffer;
}

} // namespace

CueFile ParseSrt(std::string_view text)
{
    CueFile file;
    for (const Block& block : blocks_of(text)) {
        std::size_t timing = 0;
        // A first line beginning with digits is the number only when another line follows and it
        // has no arrow itself. Thus a line such as "00:00:01,000" with its arrow is read as the
        // times, and a cue without a number is accepted.
        if (block.lines.size() > 1 && digits(words(block.lines[0]).empty() ? "" : words(block.lines[0])[0]) &&
            block.lines[0].find("-->") == std::string_view::npos) {
            timing = 1; // the cue's number: written back as counted
        }
        Cue cue;
        cue.line = block.first_line + static_cast<int>(timing);
        std::vector<std::string_view> rest;
        std::string error;
        if (!read_timing(block.lines[timing], ',', true, cue, rest, error)) {
            file.errors.push_back(at_line(block.first_line, "no \"START --> END\" line where a subtitle begins: \"" +
                                                                std::string(block.lines[0]) + "\""));
            // Parsing goes on after a bad block so that one run reports every problem; run_import
            // writes nothing when errors is not empty. A blank line inside a cue's text ends up
            // here too, since its second half is a block without times.
            continue;
        }
        if (!error.empty()) {
            file.errors.push_back(at_line(cue.line, error));
            continue;
        }
        for (std::string_view extra : rest) {
            std::string warning = "\"";
            warning += extra;
            warning += "\" after the times not kept: the engine places every subtitle itself, centred near the film's foot";
            file.warnings.push_back(at_line(cue.line, warning));
        }
        cue.text = plain_text(join_text(block.lines, timing + 1), false, cue.line, file.warnings);
        note_order(cue, file);
        file.cues.push_back(std::move(cue));
    }
    return file;
}

CueFile ParseVtt(std::string_view text)
{
    CueFile file;
    const auto blocks = blocks_of(text);
    // The header must be the word alone or be followed by a space or tab: "WEBVTT - Act one"
    // passes and "WEBVTTX" does not. Without it no cue is read at all.
    if (blocks.empty() || !blocks[0].lines[0].starts_with("WEBVTT") ||
        (blocks[0].lines[0].size() > 6 && blocks[0].lines[0][6] != ' ' && blocks[0].lines[0][6] != '\t')) {
        file.errors.push_back(at_line(1, "a WebVTT file begins with the line WEBVTT"));
        return file;
    }
    // Starts at 1 because block 0, up to the first blank line, is the header.
    for (std::size_t b = 1; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        const std::string_view first = block.lines[0];
        const auto first_word = words(first)[0];
        // A first line that holds an arrow is taken for a timing line even when it begins with one
        // of these words.
        if ((first_word == "NOTE" || first_word == "STYLE" || first_word == "REGION") &&
            first.find("-->") == std::string_view::npos) {
            file.warnings.push_back(at_line(block.first_line, std::string(first_word) +
                                                                  " block skipped: the engine has no place for it"));
            continue;
        }
        // Without an arrow the first line is the cue's identifier and the times must be in the
        // next one.
        std::size_t timing = first.find("-->") == std::string_view::npos ? 1 : 0;
        Cue cue;
        cue.line = block.first_line + static_cast<int>(timing);
        std::vector<std::string_view> rest;
        std::string error;
        if (timing >= block.lines.size() || !read_timing(block.lines[timing], '.', false, cue, rest, error)) {
            file.errors.push_back(at_line(block.first_line, "no \"START --> END\" line where a cue begins: \"" +
                                                                std::string(first) + "\""));
            continue;
        }
        if (!error.empty()) {
            file.errors.push_back(at_line(cue.line, error));
            continue;
        }
        // Identifiers of digits alone are dropped without a word, as they are mere counting, which
        // FormatCues does afresh for SubRip; only a real name is worth a warning.
        if (timing == 1 && !digits(first)) {
            file.warnings.push_back(at_line(block.first_line, "cue identifier \"" + std::string(first) +
                                                                  "\" not kept: the engine has no names for subtitles"));
        }
        for (std::string_view setting : rest) {
            file.warnings.push_back(at_line(cue.line, "cue setting \"" + std::string(setting) +
                                                          "\" not kept: the engine places every subtitle itself, "
                                                          "centred near the film's foot"));
        }
        cue.text = plain_text(join_text(block.lines, timing + 1), true, cue.line, file.warnings);
        note_order(cue, file);
        file.cues.push_back(std::move(cue));
    }
    return file;
}

std::string FormatCues(const std::vector<Cue>& cues, CueFormat format, std::vector<std::string>& warnings)
{
    const bool vtt = format == CueFormat::vtt;
    std::string out = vtt ? "WEBVTT\n\n" : "";
    int index = 0;
    for (const Cue& cue : cues) {
        // Subtitles are counted from 1 by their place in cues; the same number heads a SubRip cue
        // and names the cue in warnings.
        ++index;
        const char separator = vtt ? '.' : ',';
        if (!vtt) {
            out += std::to_string(index) + "\n";
        }
        out += format_time(cue.start, separator, index, "start", warnings) + " --> " +
               format_time(cue.end, separator, index, "end", warnings) + "\n";
        std::string text;
        for (std::size_t i = 0; i < cue.text.size(); ++i) {
            const char c = cue.text[i];
            if (c == '\r' && i + 1 < cue.text.size() && cue.text[i + 1] == '\n') {
                continue;
            }
            // The reverse of plain_text's decoding for WebVTT. SubRip has no escapes, so there the
            // characters are written as they are.
            if (vtt && (c == '&' || c == '<' || c == '>')) {
                text += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
            } else {
                text += c;
            }
        }
        // A blank line would end the cue early; an empty text would too.
        std::string kept;
        for (const auto line : split_lines(text)) {
            if (blank(line)) {
                warnings.push_back("subtitle " + std::to_string(index) + ": a blank line in its text left out: " +
                                   (vtt ? "WebVTT" : "SubRip") + " ends a cue there");
                continue;
            }
            kept += std::string(line) + "\n";
        }
        // kept already ends in a line end when it has text, so this one makes the blank line that
        // closes the cue.
        out += kept + "\n";
    }
    return out;
}

bool ReadSceneSubtitles(const std::string& script_bytes, const std::string& chapter, const std::string& scene,
                        std::vector<Cue>& cues, std::string& problem)
{
    Encoded encoded;
    if (!decode_script(script_bytes, encoded, problem)) {
        return false;
    }
    ScenePlace place;
    bool no_scene = false;
    if (!locate(encoded.text, chapter, scene, place, problem, no_scene)) {
        return false;
    }
    if (!place.subtitles) {
        problem = "scene \"" + scene + "\" has no SUBTITLES after its SOURCE";
        return false;
    }
    // The caller's cues are emptied only once the scene and its SUBTITLES are found; when a later
    // SUBTITLE is malformed, false is returned with the earlier ones still in it.
    cues.clear();
    for (std::size_t child : place.nodes[*place.subtitles].children) {
        const Node& node = place.nodes[child];
        if (node.name != "SUBTITLE") {
            continue;
        }
        Cue cue;
        cue.line = line_of(encoded.text, node.begin);
        for (const auto& [key, target] : {std::pair{"start", &cue.start}, std::pair{"end", &cue.end}}) {
            const std::string* value = node.attribute(key);
            const std::string written = value == nullptr ? std::string() : *value;
            const bool sign = !written.empty() && (written[0] == '-' || written[0] == '+');
            // A missing attribute is read as empty text and refused here, as is a sign alone.
            // Eighteen characters at most keep the number inside 64 bits, so a longer one is
            // reported instead of wrapping round.
            if (!digits(std::string_view(written).substr(sign ? 1 : 0)) || written.size() > 18) {
                problem = "line " + std::to_string(cue.line) + ": SUBTITLE " + key + " \"" + written +
                          "\" is no whole number of 100 ns";
                return false;
            }
            *target = number(std::string_view(written).substr(sign ? 1 : 0)) * (written[0] == '-' ? -1 : 1);
        }
        cue.text = element_text(encoded.text, node);
        cues.push_back(std::move(cue));
    }
    return true;
}

bool ReplaceSceneSubtitles(const std::string& script_bytes, const std::string& chapter, const std::string& scene,
                           const std::vector<Cue>& cues, std::string& result, std::string& problem, bool& no_scene)
{
    no_scene = false;
    Encoded encoded;
    if (!decode_script(script_bytes, encoded, problem)) {
        return false;
    }
    const std::string& text = encoded.text;
    ScenePlace place;
    if (!locate(text, chapter, scene, place, problem, no_scene)) {
        return false;
    }
    for (std::size_t c = 0; c < cues.size(); ++c) {
        const std::string& cue_text = cues[c].text;
        for (std::size_t i = 0; i < cue_text.size(); ++i) {
            // The cast matters: where char is signed, each byte of a multi-byte character is
            // negative and would pass for a control character. XML 1.0 allows only tab, LF and CR
            // below 0x20, not even as a reference.
            const auto byte = static_cast<unsigned char>(cue_text[i]);
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
                // The number is that of the cue, which for an import is a line of the subtitle
                // file and not of script.xml.
                problem = "line " + std::to_string(cues[c].line) + ": " + shown_code(byte) + " cannot stand in XML";
                return false;
            }
        }
    }
    // One CR LF anywhere in the script is enough for the new lines to use it.
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const Node& anchor = place.nodes[place.subtitles ? *place.subtitles : place.source];
    const std::string indent = indent_before(text, anchor.begin);
    const std::string scene_indent = indent_before(text, place.nodes[place.scene].begin);
    // One level of indentation, measured from the script: with SCENE at two spaces and SOURCE at
    // four, step is two spaces and each SUBTITLE stands at six. When the two lines cannot be
    // compared, a tab or two spaces serve.
    const std::string step = indent.size() > scene_indent.size() && indent.starts_with(scene_indent)
                                 ? indent.substr(scene_indent.size())
                                 : (indent.find('\t') != std::string::npos ? "\t" : "  ");
    std::string element = "<SUBTITLES>";
    for (const Cue& cue : cues) {
        element += eol + indent + step + "<SUBTITLE start=\"" + std::to_string(cue.start) + "\" end=\"" +
                   std::to_string(cue.end) + "\">";
        escape_into(element, cue.text, eol);
        element += "</SUBTITLE>";
    }
    // Without cues the element is written empty on one line, so importing a file with no subtitles
    // clears the scene's list but leaves the element.
    element += (cues.empty() ? "" : eol + indent) + "</SUBTITLES>";

    std::string edited;
    std::size_t from = 0;
    std::size_t to = 0;
    if (place.subtitles) {
        from = anchor.begin;
        to = anchor.end;
    } else {
        // Nothing is cut out: the new element goes straight behind SOURCE, where locate looks for
        // it, on a line of its own.
        from = to = anchor.end;
        element = eol + indent + element;
    }
    edited = text.substr(0, from) + element + text.substr(to);
    std::string encoded_element;
    std::size_t bad = 0;
    // The new element is encoded by itself so that a failure's position, bad, is an offset into it
    // and the character can be named.
    if (!xml::encode_document(element, encoded.encoding, encoded_element, bad)) {
        std::string character;
        std::size_t length = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the message shows it whole:
        // for E2 82 AC the length grows to 3.
        while (bad + length < element.size() && (static_cast<unsigned char>(element[bad + length]) & 0xC0) == 0x80) {
            ++length;
        }
        character = element.substr(bad, length);
        problem = "script.xml is written in " + encoded.encoding + ", which has no \"" + character +
                  "\"; not changed (write it as a character reference, or turn the file into UTF-8)";
        return false;
    }
    std::string prefix;
    std::string suffix;
    // The results are not looked at, because decode_script has already encoded the whole of this
    // text in the same encoding.
    xml::encode_document(std::string_view(text).substr(0, from), encoded.encoding, prefix, bad);
    xml::encode_document(std::string_view(text).substr(to), encoded.encoding, suffix, bad);
    result = encoded.bom + prefix + encoded_element + suffix;
    // The edit must read back as meant: the same text, and the same subtitles for the engine.
    std::vector<Cue> again;
    std::string again_problem;
    // Comparing the decoded result with edited covers every character; the second reading adds
    // that the engine's way to the scene still finds as many cues. result is filled by then, so it
    // counts only when true is returned.
    if (xml::decode_document(result) != edited || !ReadSceneSubtitles(result, chapter, scene, again, again_problem) ||
        again.size() != cues.size()) {
        problem = "the edited script.xml would not read back as written: not changed";
        return false;
    }
    return true;
}

namespace {

struct Arguments {
    std::string verb;
    std::string input;
    std::string chapter;
    std::string scene;
    // Tells a --scene that was given from none at all, which empty chapter and scene names could
    // not.
    bool have_scene = false;
    std::string format;
    std::string output;
    std::string folder;
};

const char* usage_text =
    "usage: quillmarden subtitles import FILE.srt|FILE.vtt --scene CHAPTER:SCENE [STORY_DIR]\n"
    "       quillmarden subtitles export --scene CHAPTER:SCENE --format srt|vtt [-o FILE] [STORY_DIR]\n";

// Status 2 stands for a wrong command line, and also for a script or scene that cannot be found;
// status 1 is for problems with the files' contents or with writing.
ToolOutcome usage(const std::string& why)
{
    return ToolOutcome{2, "", "quillmarden subtitles: " + why + "\n" + usage_text};
}

// "story" and "story/" both give "story/script.xml", while an empty folder or "." gives the bare
// name, which also keeps messages short.
std::string folder_file(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder == "." ? name : (folder.back() == '/' ? folder : folder + "/") + name;
}

// The suffix must be given in lower case, since only the text is lowered: "FILM.SRT" then ends
// with ".srt".
bool ends_with_lower(const std::string& text, const std::string& suffix) { return lower(text).ends_with(suffix); }

ToolOutcome run_import(const Arguments& a)
{
    ToolOutcome outcome;
    bool ok = false;
    const std::string input = read_file(a.input, ok);
    if (!ok) {
        return ToolOutcome{1, "", "quillmarden subtitles: cannot read " + a.input + "\n"};
    }
    // The file's extension decides when it is .vtt or .srt, whatever the content; only for other
    // names does the WEBVTT header decide, with SubRip as the fallback.
    const bool vtt = ends_with_lower(a.input, ".vtt") ||
                     (!ends_with_lower(a.input, ".srt") && without_bom(input).starts_with("WEBVTT"));
    std::string text = input;
    xml::DecodeReport report;
    std::string decoded = xml::decode_document(input, &report);
    // Editors write UTF-8; Windows tools sometimes UTF-16 with a byte-order mark or a code page.
    if (report.encoding != "UTF-8") {
        outcome.err += "quillmarden subtitles: " + a.input + " is not UTF-8: read as " + report.encoding + "\n";
        text = decoded;
    }
    const CueFile file = vtt ? ParseVtt(text) : ParseSrt(text);
    for (const auto& warning : file.warnings) {
        outcome.err += a.input + ":" + warning + "\n";
    }
    for (const auto& error : file.errors) {
        outcome.err += a.input + ":" + error + "\n";
    }
    // One unreadable cue stops the whole import, after all warnings and errors have been listed;
    // warnings alone do not stop it.
    if (!file.errors.empty()) {
        outcome.err += "quillmarden subtitles: script.xml not changed\n";
        outcome.status = 1;
        return outcome;
    }
    const std::string script_path = folder_file(a.folder, "script.xml");
    const std::string script = read_file(script_path, ok);
    if (!ok) {
        outcome.err += "quillmarden subtitles: cannot read " + script_path + "\n";
        outcome.status = 2;
        return outcome;
    }
    std::string edited;
    std::string problem;
    bool no_scene = false;
    if (!ReplaceSceneSubtitles(script, a.chapter, a.scene, file.cues, edited, problem, no_scene)) {
        outcome.err += "quillmarden subtitles: " + problem + "\n";
        outcome.status = no_scene ? 2 : 1;
        return outcome;
    }
    // Importing the same file twice stops here, before the backup is written, so the .bak still
    // holds the script from before the first import.
    if (edited == script) {
        outcome.out = script_path + " already holds these " + std::to_string(file.cues.size()) + " subtitles\n";
        return outcome;
    }
    // A link is refused before the backup is made, so a refusal leaves no trace.
    std::error_code error;
    if (std::filesystem::is_symlink(script_path, error)) {
        outcome.err += "quillmarden subtitles: " + script_path + " is a symbolic link: not changed\n";
        outcome.status = 1;
        return outcome;
    }
    const std::string backup = script_path + ".bak";
    // The backup is written from the bytes read above and must succeed before the script is
    // touched; a failure here leaves script.xml as it was.
    files::WriteOutcome written = files::replace_file(backup, script);
    if (!written.ok()) {
        outcome.err += "quillmarden subtitles: " + backup + " " + files::refusal_text(written) + ": script.xml not changed\n";
        outcome.status = 1;
        return outcome;
    }
    written = files::replace_file(script_path, edited);
    if (!written.ok()) {
        outcome.err += "quillmarden subtitles: " + script_path + " " + files::refusal_text(written) + "\n";
        outcome.status = 1;
        return outcome;
    }
    outcome.out = "wrote " + std::to_string(file.cues.size()) + (file.cues.size() == 1 ? " subtitle" : " subtitles") + " to chapter " + a.chapter + ", scene " +
                  a.scene + " of " + script_path + " (the old file kept as " + backup + ")\n";
    return outcome;
}

ToolOutcome run_export(const Arguments& a)
{
    ToolOutcome outcome;
    std::string format = a.format;
    if (format.empty()) {
        // Without --format the extension of the output file decides; with neither, as when writing
        // to standard output, the command is refused before any file is read.
        format = ends_with_lower(a.output, ".srt") ? "srt" : ends_with_lower(a.output, ".vtt") ? "vtt" : "";
    }
    if (format != "srt" && format != "vtt") {
        return usage("export needs --format srt or --format vtt");
    }
    const std::string script_path = folder_file(a.folder, "script.xml");
    bool ok = false;
    const std::string script = read_file(script_path, ok);
    if (!ok) {
        return ToolOutcome{2, "", "quillmarden subtitles: cannot read " + script_path + "\n"};
    }
    std::vector<Cue> cues;
    std::string problem;
    if (!ReadSceneSubtitles(script, a.chapter, a.scene, cues, problem)) {
        Encoded encoded;
        ScenePlace place;
        bool no_scene = false;
        std::string ignored;
        // ReadSceneSubtitles does not say whether the scene was missing, so the steps are repeated
        // to choose the status. A scene without SUBTITLES is located and gives 1, an undecodable
        // script leaves no_scene false and gives 1, and an unknown scene gives 2.
        const bool located = decode_script(script, encoded, ignored) &&
                             locate(encoded.text, a.chapter, a.scene, place, ignored, no_scene);
        return ToolOutcome{located || !no_scene ? 1 : 2, "", "quillmarden subtitles: " + problem + "\n"};
    }
    std::vector<std::string> warnings;
    const std::string text = FormatCues(cues, format == "vtt" ? CueFormat::vtt : CueFormat::srt, warnings);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        outcome.err += script_path + ": " + warnings[i] + "\n";
    }
    // A "-" means the same as no output file: the text goes into the outcome, while warnings stay
    // apart in err so that they do not mix with the subtitles.
    if (a.output.empty() || a.output == "-") {
        outcome.out = text;
        return outcome;
    }
    const files::WriteOutcome written = files::replace_file(a.output, text);
    if (!written.ok()) {
        outcome.err += "quillmarden subtitles: " + a.output + " " + files::refusal_text(written) + "\n";
        outcome.status = 1;
    }
    return outcome;
}

} // namespace

ToolOutcome RunSubtitles(const std::vector<std::string>& arguments)
{
    Arguments a;
    std::size_t i = 0;
    if (arguments.empty() || (arguments[0] != "import" && arguments[0] != "export")) {
        return usage(arguments.empty() ? "import or export?" : "import or export, not \"" + arguments[0] + "\"");
    }
    a.verb = arguments[i++];
    bool have_folder = false;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool more = i + 1 < arguments.size();
        if (argument == "--scene") {
            const std::string point = more ? arguments[++i] : "";
            // The first colon divides, so a scene's name may contain colons and a chapter's number
            // may not: "2:intro:b" is chapter "2", scene "intro:b".
            const auto colon = point.find(':');
            if (colon == std::string::npos) {
                return usage("--scene needs CHAPTER:SCENE");
            }
            a.chapter = point.substr(0, colon);
            a.scene = point.substr(colon + 1);
            a.have_scene = true;
        } else if (argument == "--format" && a.verb == "export") {
            if (!more) {
                return usage("--format needs srt or vtt");
            }
            // The word after an option is taken as its value even when it begins with a dash;
            // whether the format is a known one is checked in run_export.
            a.format = arguments[++i];
        } else if ((argument == "-o" || argument == "--output") && a.verb == "export") {
            if (!more) {
                return usage(argument + " needs a file name");
            }
            a.output = arguments[++i];
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            return usage("unknown option " + argument);
        } else if (a.verb == "import" && a.input.empty()) {
            a.input = argument;
        } else if (!have_folder) {
            a.folder = argument;
            have_folder = true;
        } else {
            return usage("one story folder only, not also \"" + argument + "\"");
        }
    }
    if (!a.have_scene) {
        return usage("which scene? --scene CHAPTER:SCENE");
    }
    if (a.verb == "import") {
        return a.input.empty() ? usage("import needs FILE.srt or FILE.vtt") : run_import(a);
    }
    return run_export(a);
}

} // namespace authoring
