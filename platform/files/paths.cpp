/*
 * Turns Windows-style names into paths that open on a case-sensitive file system, and converts
 * between wide strings and UTF-8. The narrow resolve_path tries the name as written first, and
 * only if that is missing walks it component by component, searching folders for a spelling that
 * differs in case. The wide overload passes through to_utf8 into the narrow one. Nothing is
 * remembered between calls, so a lookup reflects the disk at that moment.
 */
#include "platform/files/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace files {
namespace {

bool exists(const std::string& path)
{
    // lstat does not follow a final link, so a link whose target is missing still counts as
    // existing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `folder` whose name equals `name` without regard to ASCII case, if any.
bool find_case_insensitive(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool matched = false;
    while (dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            matched = true;
            break;
        }
    }
    ::closedir(dir);
    return matched;
}

} // namespace

std::string resolve_path(std::string_view windows_path)
{
    std::string path(windows_path);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    // A correctly spelled path costs one lstat and no folder listing. The empty case must leave
    // here, because path[0] is read below.
    if (path.empty() || exists(path)) {
        return path;
    }

    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }

    std::string result = path[0] == '/' ? "/" : "";
    std::string folder = path[0] == '/' ? "/" : "";
    bool first = true;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        std::string name = part;
        if (part != "." && part != ".." && !exists(result + part)) {
            std::string found;
            if (find_case_insensitive(folder, part, found)) {
                name = found;
            }
        }
        // Testing `first` before back() matters: a relative path starts with an empty result,
        // which has no last character.
        if (!first && result.back() != '/') {
            result += '/';
        }
        result += name;
        // The next search uses the spelling found, not the one given: with data/img on disk,
        // "DATA\Img" finds "data" in the working folder, then "img" in "data".
        folder = result;
        first = false;
    }
    return result;
}

std::string to_utf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC takes this branch and becomes E2 82 AC: 4 bits, then 6, then 6.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring from_utf8(std::string_view text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The leading bits give the sequence length; 0 marks a continuation byte or another byte
        // that cannot start a character.
        const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        std::uint32_t code = length <= 1 ? byte : byte & (0x7Fu >> length);
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // A failed sequence uses up one byte only, so the bytes after it are decoded afresh: E9
        // followed by 't' gives U+00E9 and then 't'.
        out += static_cast<wchar_t>(valid ? code : byte);
        i += valid ? length : 1;
    }
    return out;
}

std::string resolve_path(std::wstring_view windows_path)
{
    return resolve_path(to_utf8(windows_path));
}

} // namespace files
