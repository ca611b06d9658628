// What is wrong with a document's text, found for the checker: why the parser refused it, in
// plain words and at its place, and what the engine reads differently from what was written.
// Nothing here runs when the engine plays.
#pragma once

#include "platform/xml/text_encoding.h"

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

struct TextPlace {
    int line = 0; // 1-based; 0: the file as a whole
    int column = 0;
};

// Lines and columns of offsets in a UTF-8 text. Columns count characters, as editors do (a tab
// is one); a line ends at LF, so CR LF files count the same as LF files.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);
    // npos: the file as a whole.
    TextPlace At(std::size_t offset) const;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// The places of offsets given in increasing order, found in one pass over the text.
std::vector<TextPlace> places_in_order(std::string_view text, const std::vector<std::size_t>& offsets);

struct TextProblem {
    std::size_t offset = std::string_view::npos; // in the decoded text; npos: the file as a whole
    bool fatal = true;                           // false: the document loads, but not as written
    std::string reason;
};

// Why the parser refused `text` (the decoded text it was given, before parsing changed it).
TextProblem explain_parse_failure(std::string_view text, const pugi::xml_parse_result& result);

// Why a parsed document does not hold exactly one element at the top, with nothing but white
// space beside it. `base` is where the parsed buffer starts.
TextProblem explain_top_level(const pugi::xml_document& document, const char* base, std::string_view text);

// A U+0000 at `at` of the decoded text; `first_bytes` are the file's first bytes as read.
TextProblem explain_nul(std::string_view first_bytes, std::size_t at);

// Character and entity references that the engine shows as written or reads wrongly.
void find_reference_problems(std::string_view text, std::vector<TextProblem>& problems);

// Bytes that could not be decoded in the encoding the document was read in.
void describe_undecodable(const DecodeReport& report, std::vector<TextProblem>& problems);

} // namespace xml
