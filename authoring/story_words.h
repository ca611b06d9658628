// The words of the story documents: which elements and attributes the engine reads where, and
// how it reads their values. `check` names what the engine would skip or misread.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

class CMarkup;

namespace authoring {

struct WordProblem {
    int line = 0;
    int column = 0;
    bool error = false;
    std::string message;
    std::string note; // the engine's own words for it, when it logs any
};

enum class StoryDocument { script, save };

// Every unknown or misplaced element and attribute of `document` (cursor at the top), every
// value the engine would read otherwise than written, and the shapes of the polygons.
std::vector<WordProblem> CheckWords(const CMarkup& document, StoryDocument kind);

// The names the engine reads in a kind of document, for the schema given to XML editors.
struct Vocabulary {
    std::set<std::string> elements;
    std::set<std::pair<std::string, std::string>> attributes; // (element, attribute)
    std::set<std::pair<std::string, std::string>> children;   // (parent, child); "" is above the root
};
Vocabulary Words(StoryDocument kind);

// The candidate nearest to `word` when one is near enough to be a slip of the pen; else empty.
std::string NearestName(const std::string& word, const std::vector<std::string>& candidates);

// What atoi makes of the text (its first 32-bit integer, 0 without leading digits), and whether
// the text is written as exactly that whole number.
int ReadAsEngine(const std::wstring& text, bool& plain);

// The engine's 8-bit text (its log's, its narrowed state names) as UTF-8: each byte is the
// letter of that number.
std::string Latin1AsUtf8(const std::string& bytes);
// Valid UTF-8 as it is; any byte that starts no valid sequence taken as Latin-1: what the
// reports print is always UTF-8.
std::string ValidUtf8(const std::string& text);

} // namespace authoring
