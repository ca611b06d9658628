// The character encodings of XML files as the engine reads them. Documents are turned into
// UTF-8 here, before parsing, so the parser never has to guess.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

// Bytes of the file that no character of the encoding it was read in starts with; each became
// one U+FFFD.
struct Undecodable {
    std::size_t at = 0; // where the U+FFFD stands in the decoded text
    std::string bytes;  // the byte, or the two bytes of a UTF-16 unit
};

// How a document was read, for the checker's messages.
struct DecodeReport {
    std::string encoding;  // "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252" or the declared name
    bool declared = false; // named by the XML declaration
    // The first undecodable bytes (at most `kept_undecodable`) and how many there were in all.
    std::vector<Undecodable> undecodable;
    std::size_t undecodable_count = 0;
    static constexpr std::size_t kept_undecodable = 16;
};

// The document's characters as UTF-8. What the bytes are taken as, first rule that applies:
//   1. a byte-order mark: UTF-8, UTF-16LE or UTF-16BE;
//   2. the encoding named by the XML declaration, converted with iconv; a name iconv does not
//      know means the ANSI code page (windows-1252);
//   3. UTF-8 when the first byte is '<';
//   4. UTF-8 when the bytes are valid UTF-8, otherwise windows-1252.
// The byte-order mark is dropped. Bytes that cannot be decoded become U+FFFD, so the result is
// always valid UTF-8 (it may still hold U+0000 when the input did). With a report, also says
// what the bytes were taken as and where they could not be decoded.
std::string decode_document(std::string bytes, DecodeReport* report = nullptr);

// UTF-8 text in `encoding` as decode_document reports it ("UTF-8", "UTF-16LE", "UTF-16BE",
// "windows-1252" or a declared name iconv knows), with no byte-order mark. False when a
// character has no place in that encoding (`bad_at` then holds its offset in `text`).
bool encode_document(std::string_view text, const std::string& encoding, std::string& out, std::size_t& bad_at);

// UTF-8 to wide (UTF-32) text. Sequences that are not valid UTF-8 become U+FFFD.
std::wstring widen_utf8(std::string_view text);

} // namespace xml
