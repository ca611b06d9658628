/*
 * Compares a script or save document with tables of the words the engine reads, and reports
 * unknown or misplaced words, values read otherwise than written, and faulty polygons. CheckWords
 * picks the table, makes sure of the root element and starts a WordWalk inside it. There Children
 * matches each element against its parent, KindReads drops what the scene's type ignores, and
 * Visit checks attributes and text before calling Children for the next level. Findings collect in
 * one list, in the order of the walk, each with its place. Words offers the same tables to other
 * code, so a word added to a table is at once known to both.
 */
#include "authoring/story_words.h"

#include "diagnostics/log.h"
#include "platform/files/paths.h"
#include "platform/xml/markup.h"
#include "story/state_holder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace authoring {
namespace {

// Why a number the engine reads otherwise is not read as written: digits beyond the 32 bits it
// keeps are a range, not a shape, to fix.
std::string not_as_written(const std::string& written, const std::string& text, int value)
{
    const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const bool digits = text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
    // Leading zeros are dropped so that they do not count towards the length compared below. A
    // text of zeros alone finds no other digit, and the minimum turns npos into the text's end,
    // leaving nothing significant.
    const std::size_t first = digits ? std::min(text.find_first_not_of('0', start), text.size()) : text.size();
    const std::string significant = text.substr(first);
    const std::string limit = start == 1 && text[0] == '-' ? "2147483648" : "2147483647";
    // Digits of equal length compare as text just as they do as numbers, so no conversion that
    // might overflow is needed. "2147483648" is beyond the range, but "-2147483648" is not,
    // because its limit ends in 8.
    if (digits && (significant.size() > limit.size() || (significant.size() == limit.size() && significant > limit))) {
        return written + " is a whole number beyond those the engine keeps (-2147483648 to 2147483647); it reads it as " +
               std::to_string(value);
    }
    return written + " is not a whole number; the engine reads it as " + std::to_string(value);
}

// How the engine reads an attribute's value.
enum class Kind {
    text,     // as written
    shown,    // text the player sees: a blank one is an invisible gap
    number,   // atoi
    flag,     // atoi, then "not 0"
    time,     // the whole text as a 64-bit decimal integer, or the story stops
    // Must match one of `comparisons` exactly, or the story stops.
    comparison,
};

struct Attribute {
    const char* name;
    Kind kind;
    // Consulted for text, number and flag only. A missing time or comparison is always an error,
    // and a missing shown text counts as blank.
    bool required;
};

// An element has one entry however many parents it may have, so TEST has the same attributes in an
// OPTION, an OBJECT and a CASE. Where it may stand is told by the parents' `children` alone, and
// each name listed there needs an entry of its own.
struct Element {
    const char* name;
    std::vector<Attribute> attributes;
    std::vector<const char*> children;
    bool number_text = false; // the element's text is read with atoi
};

// The root must stay the first entry: CheckWords starts from it and Words names it as the root.
// The same holds for `save_words`.
const std::vector<Element>& script_words()
{
    static const std::vector<Element> words = {
        {"GAME", {}, {"CHAPTER"}},
        {"CHAPTER", {{"no", Kind::text, true}}, {"SCENE"}},
        {"SCENE", {{"name", Kind::text, true}}, {"TYPE", "SOURCE", "SUBTITLES", "OPTIONS", "OBJECTS", "NEXT"}},
        {"TYPE", {}, {}},
        {"SOURCE", {}, {}},
        {"SUBTITLES", {}, {"SUBTITLE"}},
        {"SUBTITLE", {{"start", Kind::time, true}, {"end", Kind::time, true}}, {}},
        {"OPTIONS", {}, {"OPTION"}},
        {"OPTION", {{"text", Kind::shown, true}}, {"TEST", "STATECHANGE"}},
        {"OBJECTS", {}, {"OBJECT"}},
        {"OBJECT",
         {{"name", Kind::shown, true},
          {"caption", Kind::text, false},
          {"sound_source", Kind::text, false},
          {"caption_sound", Kind::text, false},
          {"v_count", Kind::number, false},
          {"finish_scene", Kind::flag, false}},
         {"TEST", "VERTEX", "STATECHANGE"}},
        {"VERTEX", {{"x", Kind::number, true}, {"y", Kind::number, true}}, {}},
        {"STATECHANGE", {{"value", Kind::number, true}, {"replace", Kind::flag, false}}, {}},
        {"TEST", {{"op", Kind::comparison, true}, {"val", Kind::number, false}}, {}},
        {"NEXT", {}, {"CASE", "DEFAULT"}},
        {"CASE", {}, {"TEST", "NEXTCHAPTER", "NEXTSCENE"}},
        {"DEFAULT", {}, {"NEXTCHAPTER", "NEXTSCENE"}},
        {"NEXTCHAPTER", {}, {}},
        {"NEXTSCENE", {}, {}},
    };
    return words;
}

const std::vector<Element>& save_words()
{
    static const std::vector<Element> words = {
        {"SAVE", {}, {"GAMESAVED", "CHAPTER", "SCENE", "STATE"}},
        {"GAMESAVED", {}, {}},
        {"CHAPTER", {}, {}},
        {"SCENE", {}, {}},
        {"STATE", {}, {"NAME", "VALUE"}},
        {"NAME", {}, {}},
        {"VALUE", {}, {}, true},
    };
    return words;
}

// Names authors reach for, by the element they write them on.
struct Alias {
    const char* element;
    const char* written;
    const char* meant;
};
// `written` must be in lower case, because Meant lowers the author's word before comparing;
// `element` is compared as it stands. These are pairs that spelling alone would often miss: "name"
// is three edits from "no", where NearestName allows one.
constexpr Alias aliases[] = {
    {"CHAPTER", "name", "no"},   {"CHAPTER", "id", "no"},       {"SCENE", "id", "name"},
    {"OPTION", "label", "text"}, {"OBJECT", "label", "name"},   {"OBJECT", "text", "name"},
    {"SUBTITLE", "begin", "start"}, {"SUBTITLE", "from", "start"}, {"SUBTITLE", "to", "end"},
    {"SUBTITLE", "stop", "end"}, {"STATECHANGE", "val", "value"}, {"TEST", "value", "val"},
    {"TEST", "operator", "op"},
};

constexpr const char* comparisons[] = {">=", "<=", "==", "!=", ">", "<"};

std::string lower(std::string text)
{
    for (char& ch : text) {
        // The cast matters for letters beyond ASCII: std::tolower is undefined for the negative
        // values a plain char may have.
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return text;
}

// The Levenshtein distance, counted in bytes: the fewest insertions, deletions and replacements
// that turn one word into the other. Two swapped letters cost two, as in "secne" and "scene".
std::size_t edit_distance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // One row is enough for the whole table. Before it is overwritten, `row[j]` is the value
        // above, `row[j - 1]` is already the new value to the left, and `diagonal` saves the old
        // value of the column before, which would otherwise be lost.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const Element* find_element(const std::vector<Element>& words, const std::string& name)
{
    for (const Element& element : words) {
        if (name == element.name) {
            return &element;
        }
    }
    return nullptr;
}

const Attribute* find_attribute(const Element& element, const std::string& name)
{
    for (const Attribute& attribute : element.attributes) {
        if (name == attribute.name) {
            return &attribute;
        }
    }
    return nullptr;
}

// Goes by the attribute's place and not by its value, so one written empty still counts as there.
bool has_attribute(const CMarkup& at, const std::wstring& name)
{
    int line = 0;
    int column = 0;
    return at.AttribPosition(name, line, column);
}

bool is_blank(const std::wstring& text)
{
    // Empty text is blank as well, since the test holds when there are no letters. A missing
    // attribute's empty value thus falls under the same warning.
    return std::all_of(text.begin(), text.end(), [](wchar_t ch) { return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n'; });
}

// A subtitle time as the engine converts it: all of the text, a decimal 64-bit integer.
bool read_time(const std::string& text, std::int64_t& time)
{
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    // Refuses empty text and a lone sign. Past this point the text has a first character, which
    // the look at the sign below relies on.
    if (i == text.size()) {
        return false;
    }
    std::int64_t value = 0;
    const bool negative = text[0] == '-';
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        const int digit = text[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. The largest value ends in
        // ...5807: with 922337203685477580 read so far a further 7 still fits, while an 8 makes
        // the bound one smaller and is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    time = negative ? -value : value;
    return true;
}

// "3 s is 30000000", from what the author probably meant by a time written as seconds.
std::string time_example(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // strtod stops at the first character that is no part of a number, so "1.5s" still gives 1.5
    // and the example "1.5 s is 15000000". Without a leading number, or with one too small or too
    // large to be meant as seconds, the fixed example is given.
    if (end == text.c_str() || seconds <= 0 || seconds > 100000) {
        return "3 s is 30000000";
    }
    std::ostringstream out;
    // One second is 10,000,000 units of 100 ns; the added half rounds to the nearest unit.
    out << seconds << " s is " << static_cast<std::int64_t>(seconds * 10000000 + 0.5);
    return out.str();
}

// Holds references only, so the table and the list of problems must outlive the walk. The kind of
// scene is handed down as an argument instead of being kept here, so that it ends with its scene.
class WordWalk {
public:
    WordWalk(const std::vector<Element>& words, std::vector<WordProblem>& out) : words_(words), out_(out) {}

    void Children(const CMarkup& parent_entered, const Element& parent, const std::string& scene_kind)
    {
        // The caller must already have entered the parent. The walk moves a copy, so the caller's
        // position stays where it was.
        CMarkup walker(parent_entered);
        while (walker.FindElem()) {
            const std::string name = files::to_utf8(walker.ElemName());
            const Element* element = find_element(words_, name);
            // Names are compared exactly, letter case included, so <scene> is unknown where
            // <SCENE> is read.
            const bool allowed = std::find_if(parent.children.begin(), parent.children.end(), [&](const char* child) {
                                     return name == child;
                                 }) != parent.children.end();
            if (!allowed || element == nullptr) {
                // An element that is not read is not entered either: one misplaced <OPTIONS> gives
                // one warning, not another for each word inside it.
                UnknownElement(walker, name, parent);
                continue;
            }
            if (!KindReads(walker, name, scene_kind)) {
                continue;
            }
            Visit(walker, *element, scene_kind);
        }
    }

private:
    void Add(const CMarkup& at, const std::wstring& attribute, bool error, std::string message, std::string note = {})
    {
        WordProblem problem;
        // Falls back to the element's own place when no attribute is named or the named one is not
        // written.
        if (attribute.empty() || !at.AttribPosition(attribute, problem.line, problem.column)) {
            at.ElemPosition(problem.line, problem.column);
        }
        problem.error = error;
        problem.message = std::move(message);
        // The note comes as the engine's own text, 8 bits a letter, and is converted here. The
        // message must already be UTF-8.
        problem.note = note.empty() ? std::string() : "the engine logs: " + Latin1AsUtf8(note);
        out_.push_back(std::move(problem));
    }

    void UnknownElement(const CMarkup& at, const std::string& name, const Element& parent)
    {
        std::vector<std::string> candidates(parent.children.begin(), parent.children.end());
        std::string meant = NearestName(name, candidates);
        std::string message = "unknown element <" + name + "> in <" + parent.name + ">; the engine skips it";
        // A name the table knows is misplaced, not misspelt, so the message lists the parents that
        // do read it. For TEST that gives "<OPTION> or <OBJECT> or <CASE>", in the table's order.
        if (find_element(words_, name) != nullptr) {
            std::string places;
            for (const Element& element : words_) {
                for (const char* child : element.children) {
                    if (name == child) {
                        places += std::string(places.empty() ? "" : " or ") + "<" + element.name + ">";
                    }
                }
            }
            message = "<" + name + "> is not read inside <" + parent.name + ">; the engine reads it only inside " + places;
        }
        if (!meant.empty() && meant != name) {
            message += " (did you mean <" + meant + ">?)";
        }
        Add(at, {}, false, message);
    }

    // Whether a scene of this kind reads the child at all.
    bool KindReads(const CMarkup& at, const std::string& name, const std::string& scene_kind)
    {
        // Outside a scene, or with a missing or unknown TYPE, nothing is held against the kind.
        // One wrong TYPE would otherwise draw warnings for lists that are right.
        if (scene_kind.empty()) {
            return true;
        }
        // Video and finish scenes both come down to SUBTITLES, so a finish scene may have
        // subtitles and loses only its NEXT.
        const char* own = scene_kind == "dialogue" ? "OPTIONS" : scene_kind == "interactive" ? "OBJECTS" : "SUBTITLES";
        if ((name == "SUBTITLES" || name == "OPTIONS" || name == "OBJECTS") && name != own) {
            Add(at, {}, false, "a " + scene_kind + " scene does not read <" + name + ">; the engine skips it");
            return false;
        }
        if (name == "NEXT" && scene_kind == "finish") {
            Add(at, {}, false, "a finish scene ends the story, so the engine never reads its <NEXT>");
            return false;
        }
        return true;
    }

    // The scene kind is taken by value: a SCENE replaces it for its own children without changing
    // what the caller passes to the next sibling.
    void Visit(const CMarkup& at, const Element& element, std::string scene_kind)
    {
        const std::string name = element.name;
        std::vector<std::string> suggested;
        for (const std::wstring& wide : at.ElemAttribNames()) {
            const std::string attribute = files::to_utf8(wide);
            if (find_attribute(element, attribute) != nullptr) {
                continue;
            }
            const std::string meant = Meant(at, element, attribute);
            // Kept even when empty, which does no harm because no attribute in the tables has an
            // empty name.
            suggested.push_back(meant);
            Add(at, wide, false,
                "unknown attribute \"" + attribute + "\" of <" + name + ">; the engine skips it" +
                    (meant.empty() ? std::string() : " (did you mean \"" + meant + "\"?)"));
        }
        for (const Attribute& attribute : element.attributes) {
            // Set when an unknown attribute was already taken for this one. <CHAPTER name="1"> is
            // then told once that "no" was meant, and not a second time that "no" is missing.
            const bool guessed = std::find(suggested.begin(), suggested.end(), attribute.name) != suggested.end();
            Value(at, element, attribute, guessed);
        }
        if (element.number_text) {
            const std::wstring text = at.ElemText();
            bool plain = false;
            const int value = ReadAsEngine(text, plain);
            if (!plain) {
                Add(at, {}, false, not_as_written("<" + name + ">" + files::to_utf8(text) + "</" + name + ">", to_narrow(text), value));
            }
        }
        if (name == "OBJECT") {
            Polygon(at);
        }
        if (name == "SCENE") {
            // Looks ahead on a copy, because TYPE may stand after the children whose reading
            // depends on it.
            CMarkup type(at);
            type.EnterElem();
            scene_kind.clear();
            if (type.FindElem(L"TYPE")) {
                const std::string kind = to_narrow(type.ElemText());
                if (kind == "video" || kind == "dialogue" || kind == "interactive" || kind == "finish") {
                    scene_kind = kind;
                }
            }
        }
        // Elements without children in the table are not entered, so whatever stands inside a
        // <SOURCE> or a <TYPE> goes unreported.
        if (!element.children.empty()) {
            CMarkup inside(at);
            inside.EnterElem();
            Children(inside, element, scene_kind);
        }
    }

    // Tries the surest guess first: the same name in other letter case, then a known alias, then a
    // near spelling. Last comes the only attribute still missing, so <SCENE title="..."> without a
    // name is asked about "name". With two or more missing, that last step would be a blind choice
    // and gives nothing.
    std::string Meant(const CMarkup& at, const Element& element, const std::string& written)
    {
        std::vector<std::string> missing;
        std::vector<std::string> all;
        for (const Attribute& attribute : element.attributes) {
            all.push_back(attribute.name);
            if (has_attribute(at, to_wide(attribute.name))) {
                continue;
            }
            missing.push_back(attribute.name);
        }
        for (const std::string& name : all) {
            if (lower(name) == lower(written)) {
                return name;
            }
        }
        for (const Alias& alias : aliases) {
            if (element.name == std::string(alias.element) && lower(written) == alias.written) {
                return alias.meant;
            }
        }
        std::string near = NearestName(written, all);
        if (!near.empty()) {
            return near;
        }
        return missing.size() == 1 ? missing[0] : std::string();
    }

    void Value(const CMarkup& at, const Element& element, const Attribute& attribute, bool guessed)
    {
        const std::wstring wide_name = to_wide(attribute.name);
        int line = 0;
        int column = 0;
        // Tells a missing attribute from an empty one, since the value read below is text either
        // way. It also decides whether a finding points at the attribute or at its element.
        const bool present = at.AttribPosition(wide_name, line, column);
        const std::wstring wide = at.ElemAttrib(wide_name);
        const std::string text = to_narrow(wide);
        const std::string written = std::string(attribute.name) + "=\"" + files::to_utf8(wide) + "\"";
        const std::string tag = std::string("<") + element.name + ">";
        switch (attribute.kind) {
        case Kind::text:
            if (!present && attribute.required && !guessed) {
                Add(at, {}, false, tag + " has no \"" + attribute.name + "\"; the engine takes it as empty");
            }
            break;
        case Kind::shown:
            // Silent only when the attribute is missing and an unknown one was already taken for
            // it. One that is written but blank is reported in any case.
            if (is_blank(wide) && !(guessed && !present)) {
                const bool option = std::string(element.name) == "OPTION";
                Add(at, present ? wide_name : std::wstring(), false,
                    option ? "the answer's text is blank: it takes a place in the list but shows nothing and cannot be chosen"
                           : "the object's name is blank: resting the pointer on it shows no label");
            }
            break;
        case Kind::number:
        case Kind::flag: {
            if (!present) {
                if (attribute.required && !guessed) {
                    Add(at, {}, false, tag + " has no \"" + attribute.name + "\"; the engine reads it as 0");
                }
                break;
            }
            bool plain = false;
            const int value = ReadAsEngine(wide, plain);
            if (plain) {
                break;
            }
            // A flag's message also says what the number comes to: finish_scene="yes" is read by
            // atoi as 0, so it means no, the opposite of what was written.
            if (attribute.kind == Kind::flag) {
                Add(at, wide_name, false,
                    written + " is not a number; the engine reads it as " + std::to_string(value) + ", which means " +
                        (value != 0 ? "yes" : "no") + " (write 1 for yes, 0 for no)");
            } else {
                Add(at, wide_name, false, not_as_written(written, text, value));
            }
            break;
        }
        case Kind::time: {
            std::int64_t time = 0;
            // A missing attribute comes here as empty text, which is refused too, so one branch
            // covers both. These are errors even when a misspelt name was already pointed out,
            // because the engine stops here.
            if (!read_time(text, time)) {
                Add(at, present ? wide_name : std::wstring(), true,
                    (present ? written + " is not a whole number" : tag + " has no \"" + attribute.name + "\"") +
                        ", so the engine stops at this scene; times count 100 ns units: " + time_example(text),
                    "Subtitle time is not a number: " + text);
            } else if (time < 0) {
                Add(at, wide_name, false,
                    written + " is before the film begins; " +
                        (std::string(attribute.name) == "start" ? "the subtitle shows from the start"
                                                                 : "the subtitle never shows"));
            }
            break;
        }
        case Kind::comparison: {
            if (std::find(std::begin(comparisons), std::end(comparisons), text) != std::end(comparisons)) {
                break;
            }
            std::string meant;
            std::string trimmed = text;
            // For text of white space alone the search gives npos and everything is erased. The
            // second search then also gives npos, and adding 1 wraps it to 0, which is valid on an
            // empty string.
            trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
            trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
            // Catches an operator written back to front: "=>" reversed is ">=", and "=<" is "<=".
            // This only feeds the suggestion; the test itself remains an error.
            std::string reversed(trimmed.rbegin(), trimmed.rend());
            for (const char* known : comparisons) {
                if (trimmed == known || reversed == known) {
                    meant = known;
                }
            }
            // "=" and "<>" come from other languages and match nothing above, whether forwards or
            // reversed, so they are set by hand.
            meant = trimmed == "=" ? "==" : trimmed == "<>" ? "!=" : meant;
            const std::string state = to_narrow(at.ElemText());
            Add(at, present ? wide_name : std::wstring(), true,
                (present ? written + " is not a comparison the engine knows" : tag + " has no \"op\"") +
                    ", so the engine stops when it reads this test; write one of >=, <=, ==, !=, >, <" +
                    (meant.empty() ? std::string() : " (did you mean \"" + meant + "\"?)"),
                "Unknown operator associated with state " + state);
            break;
        }
        }
    }

    // An object's corners: v_count against the VERTEX elements written.
    void Polygon(const CMarkup& at)
    {
        bool plain = false;
        // `plain` is ignored because Value has already reported an oddly written v_count. A
        // missing one is read as 0 and falls under the first case below, which is why the table
        // does not mark it as required.
        const int count = ReadAsEngine(at.ElemAttrib(L"v_count"), plain);
        CMarkup walker(at);
        walker.EnterElem();
        int written = 0;
        int after_tests = 0; // the engine reads the TESTs first and seeks VERTEX onward from the last
        while (walker.FindElem()) {
            if (walker.ElemName() == L"TEST") {
                // Starts again at each TEST, so that only the corners after the last one remain
                // counted. Two VERTEX, a TEST and two more VERTEX leave `written` at 4 and this at
                // 2.
                after_tests = 0;
            } else if (walker.ElemName() == L"VERTEX") {
                ++written;
                ++after_tests;
            }
        }
        const std::string object = "object \"" + files::to_utf8(at.ElemAttrib(L"name")) + "\"";
        const std::wstring where = has_attribute(at, L"v_count") ? L"v_count" : L"";
        // The cases go from the surest cause on. With four corners written and two of them after
        // the last TEST, a v_count of 4 is a matter of order (4 > 2, 4 <= 4), while 5 is a matter
        // of too few corners. Only surplus corners are a mere warning, because the engine then
        // keeps the object.
        if (count < 3) {
            Add(at, where, true,
                object + " has v_count " + std::to_string(count) +
                    ", but a polygon needs at least 3 corners; the engine leaves the object out",
                "Verticle count in one of the objects is too low");
        } else if (count > after_tests && count <= written) {
            Add(at, where, true,
                object + " has its " + std::to_string(written) + " VERTEX elements, but " + std::to_string(written - after_tests) +
                    " of them stand before its last TEST: the engine reads an object's TESTs first and looks for VERTEX only after "
                    "the last, so it finds " + std::to_string(after_tests) + " of its v_count " + std::to_string(count) +
                    " and leaves the object out; write the TESTs before the VERTEX elements",
                "There is not responding count of verticles in one object in script.");
        } else if (count > written) {
            Add(at, where, true,
                object + " has v_count " + std::to_string(count) + " but only " + std::to_string(written) +
                    " VERTEX elements; the engine leaves the object out",
                "There is not responding count of verticles in one object in script.");
        } else if (count < written) {
            Add(at, where, false,
                object + " has v_count " + std::to_string(count) + " but " + std::to_string(written) +
                    " VERTEX elements; the rest are ignored");
        }
    }

    const std::vector<Element>& words_;
    std::vector<WordProblem>& out_;
};

} // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& candidates)
{
    std::string best;
    std::size_t best_distance = std::numeric_limits<std::size_t>::max();
    const std::string folded = lower(word);
    for (const std::string& candidate : candidates) {
        const std::size_t distance = edit_distance(folded, lower(candidate));
        // Strictly smaller, so of equally near names the first in the list wins.
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    const std::size_t shorter = std::min(word.size(), best.size());
    // Two edits are allowed when the shorter word has at least four letters, otherwise one; in a
    // short word two edits would make almost any name look near.
    const std::size_t allowed = shorter >= 4 ? 2 : 1;
    // The last condition asks that something of the word is left: "x" and "y" are one edit apart,
    // but that edit replaces the whole word, so no name is suggested.
    if (best.empty() || best_distance > allowed || best_distance >= std::max(word.size(), best.size())) {
        return {};
    }
    return best;
}

int ReadAsEngine(const std::wstring& text, bool& plain)
{
    const int value = number_from_text(text);
    // Plain means written just as the number itself prints. "007", "+5", " 5" and empty text are
    // all not plain, whatever value is returned, and so is a number too large to be kept.
    plain = to_narrow(text) == std::to_string(value);
    return value;
}

Vocabulary Words(StoryDocument kind)
{
    Vocabulary vocabulary;
    const auto& words = kind == StoryDocument::script ? script_words() : save_words();
    // The root is entered as the child of an empty name, so the map of children also tells what a
    // document begins with.
    vocabulary.children.emplace("", words[0].name);
    for (const Element& element : words) {
        vocabulary.elements.insert(element.name);
        for (const Attribute& attribute : element.attributes) {
            vocabulary.attributes.emplace(element.name, attribute.name);
        }
        for (const char* child : element.children) {
            vocabulary.children.emplace(element.name, child);
        }
    }
    return vocabulary;
}

std::vector<WordProblem> CheckWords(const CMarkup& document, StoryDocument kind)
{
    std::vector<WordProblem> problems;
    const auto& words = kind == StoryDocument::script ? script_words() : save_words();
    const Element top{"", {}, {kind == StoryDocument::script ? "GAME" : "SAVE"}};
    // Works on a rewound copy: the result does not depend on where the caller stands in the
    // document, and the caller's position is not moved.
    CMarkup root(document);
    root.RewindDocument();
    // A document whose first element is not the expected root gives no problems at all here. For
    // the script, Run looks for GAME itself and reports when it is not found.
    if (root.FindElem() && root.ElemName() == to_wide(top.children[0])) {
        WordWalk walk(words, problems);
        CMarkup inside(root);
        inside.EnterElem();
        walk.Children(inside, words[0], {});
    }
    return problems;
}

std::string Latin1AsUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out += ch;
        } else {
            // Each Latin-1 letter from 0x80 up has the code point of its byte and takes two bytes
            // in UTF-8. 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, which is "é".
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The first byte tells the length. A length of 0 marks bytes that cannot begin a
        // character: continuation bytes, 0xC0 and 0xC1, which only overlong forms would use, and
        // those above 0xF4.
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3 : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
        // A character cut off by the end of the text is refused here, before its missing bytes are
        // looked at.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length >= 3) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0) && !(byte == 0xF0 && second < 0x90) &&
                    !(byte == 0xF4 && second >= 0x90);
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only the one byte is taken as Latin-1, and reading goes on at the next, so a sound
            // character right after a bad byte is kept. 0xE9 followed by "a" becomes "éa".
            out += Latin1AsUtf8(std::string(1, text[i]));
            ++i;
        }
    }
    return out;
}

} // namespace authoring
