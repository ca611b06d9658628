// The character encodings of XML files as the engine reads them. Documents are turned into
// UTF-8 here, before parsing, so the parser never has to guess.
#pragma once

#include <string>
#include <string_view>

namespace xml {

// The document's characters as UTF-8. What the bytes are taken as, first rule that applies:
//   1. a byte-order mark: UTF-8, UTF-16LE or UTF-16BE;
//   2. the encoding named by the XML declaration, converted with iconv; a name iconv does not
//      know means the ANSI code page (windows-1252);
//   3. UTF-8 when the first byte is '<';
//   4. UTF-8 when the bytes are valid UTF-8, otherwise windows-1252.
// The byte-order mark is dropped. Bytes that cannot be decoded become U+FFFD, so the result is
// always valid UTF-8 (it may still hold U+0000 when the input did).
std::string decode_document(std::string bytes);

// UTF-8 to wide (UTF-32) text. Sequences that are not valid UTF-8 become U+FFFD.
std::wstring widen_utf8(std::string_view text);

} // namespace xml
