// File names from stories are Windows paths. They are opened here the way Windows would find
// them: backslashes are separators and names match without regard to letter case.
#pragma once

#include <string>
#include <string_view>

namespace files {

// The path to open for a Windows-style name: separators turned into '/', then, where a
// component does not exist as written, the first entry of its folder that matches it without
// regard to ASCII letter case. Components that match nothing are kept as written, so opening
// the result fails the usual way.
std::string resolve_path(std::string_view windows_path);
// The same for a wide name; characters are written as UTF-8.
std::string resolve_path(std::wstring_view windows_path);

// UTF-8 for a wide (UTF-32) string; characters that are not valid code points become U+FFFD.
std::string to_utf8(std::wstring_view text);
// And back: the wide string of UTF-8 text; a byte that starts no valid character becomes the
// character of its value.
std::wstring from_utf8(std::string_view text);

} // namespace files
