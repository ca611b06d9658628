/*
 * Turns the raw bytes of a document into UTF-8, turns UTF-8 back into a named encoding and widens
 * UTF-8 to wide characters. decode_document picks one way to read the bytes, from a byte-order
 * mark, then the XML declaration, then the look of the bytes, and hands them to one decoder.
 * utf8_sequence is the single judge of what valid UTF-8 is, for repairing, encoding and widening
 * alike. The decoders put U+FFFD where input cannot be read and may log the place in a
 * DecodeReport, while encode_document stops at the first failure and gives its offset.
 */
#include "platform/xml/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace xml {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Writes one code point in one to four bytes, the lead byte's high bits telling the length. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, so E2 82 AC. Nothing here rejects
// surrogates or values beyond U+10FFFF, so callers must pass only real code points.
void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Call this before the U+FFFD is appended: callers pass out.size() as `at`, which is the
// replacement's offset only until then.
void note_undecodable(DecodeReport* report, std::size_t at, std::string_view bytes)
{
    if (report == nullptr) {
        return;
    }
    // The count goes on after the list is full, so a badly damaged file costs little memory and
    // its total is still known.
    ++report->undecodable_count;
    if (report->undecodable.size() < DecodeReport::kept_undecodable) {
        report->undecodable.push_back(Undecodable{at, std::string(bytes)});
    }
}

// The length of the valid UTF-8 sequence at `pos` and its code point; 0 when the bytes there
// are not one (stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF, cut off).
std::size_t utf8_sequence(std::string_view text, std::size_t pos, char32_t& code)
{
    // `pos` must be inside the text, as this byte is read unchecked. `code` may be overwritten
    // even when the result is 0, so callers look at the length first.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t smallest = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII, and F5 upward
    // because they would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        smallest = 0x80;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        smallest = 0x800;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        smallest = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Written as a subtraction, which cannot wrap because `pos` is below the size. It keeps the
    // loop below from reading past the end.
    if (text.size() - pos < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits. For E2 82 AC the code goes from 0x2 to 0x82 to
        // 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 has the right shape but gives
    // 0, below the 0x800 that needs three bytes, and ED A0 80 gives the surrogate U+D800.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Where the first byte that is not part of valid UTF-8 stands (the size when there is none).
std::size_t first_invalid_utf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A short way for ASCII, with the same answer utf8_sequence would give.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = utf8_sequence(text, pos, code);
        if (length == 0) {
            return pos;
        }
        pos += length;
    }
    return pos;
}

// Valid UTF-8 is kept as it is (no copy); each byte that does not belong to a valid sequence
// becomes U+FFFD.
std::string repair_utf8(std::string bytes, DecodeReport* report)
{
    std::size_t pos = first_invalid_utf8(bytes);
    if (pos == bytes.size()) {
        return bytes;
    }
    std::string out;
    out.reserve(bytes.size() + 16);
    out.append(bytes, 0, pos);
    const std::string_view text(bytes);
    while (pos < text.size()) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(text, pos, code);
        if (length == 0) {
            // Only one byte is given up at a time, so a good character right after a broken one
            // survives. E2 82 41 becomes U+FFFD, U+FFFD, 'A', because 41 cannot continue the
            // sequence E2 began.
            note_undecodable(report, out.size(), text.substr(pos, 1));
            append_utf8(out, replacement_character);
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::string from_utf16(std::string_view bytes, bool big_endian, DecodeReport* report)
{
    std::string out;
    // A two-byte unit becomes at most three bytes of UTF-8, so half as much again holds all whole
    // units.
    out.reserve(bytes.size() + bytes.size() / 2);
    auto unit_at = [&](std::size_t pos) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[pos]);
        const auto second = static_cast<unsigned char>(bytes[pos + 1]);
        return big_endian ? (char32_t(first) << 8) | second : (char32_t(second) << 8) | first;
    };
    std::size_t pos = 0;
    // Needs two bytes for a unit; an odd last byte is left for the check after the loop.
    while (pos + 1 < bytes.size()) {
        const char32_t unit = unit_at(pos);
        pos += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && pos + 1 < bytes.size()) {
            const char32_t low = unit_at(pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The second unit is consumed only when it completes the pair. Otherwise it is
                // read again as a unit of its own, so a lone high surrogate does not swallow the
                // character after it.
                pos += 2;
                // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10)
                // + 0x200 = U+1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        // A surrogate that is not part of a pair stands for nothing.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            note_undecodable(report, out.size(), bytes.substr(pos - 2, 2));
            append_utf8(out, replacement_character);
        } else {
            append_utf8(out, unit);
        }
    }
    // One byte is left over when the length is odd; it is reported alone and becomes one U+FFFD.
    if (pos < bytes.size()) {
        note_undecodable(report, out.size(), bytes.substr(pos));
        append_utf8(out, replacement_character);
    }
    return out;
}

// Windows-1252 differs from Latin-1 only in 0x80-0x9F. The five bytes it leaves undefined
// become the C1 controls of the same value, as Windows converts them.
std::string from_windows_1252(std::string_view bytes)
{
    // Indexed by byte minus 0x80, so byte 0x80 gives U+20AC. The same table stands in
    // encode_document; the two must stay equal for text to return to the bytes it came from.
    static constexpr char16_t high_controls[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte <= 0x9F) {
            append_utf8(out, high_controls[byte - 0x80]);
        } else {
            append_utf8(out, byte);
        }
    }
    return out;
}

// Owns one iconv descriptor that converts into UTF-8. Ask known() before convert(), since the
// descriptor is not usable when iconv does not know the name.
class Converter {
public:
    explicit Converter(const std::string& from) : handle_(::iconv_open("UTF-8", from.c_str())) {}
    ~Converter()
    {
        if (known()) {
            ::iconv_close(handle_);
        }
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool known() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts from the start state; what cannot be converted becomes U+FFFD, one per byte.
    std::string convert(std::string_view bytes, DecodeReport* report = nullptr)
    {
        ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        // The descriptor was just put back in its start state, so one Converter can serve several
        // texts in turn: decode_declared first tries the declaration, then converts the whole
        // document.
        std::string out;
        out.reserve(bytes.size());
        // iconv's parameter is a pointer to non-const char, though it only advances the pointer
        // and does not write to the input.
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        bool flushing = false;
        for (;;) {
            char chunk[8192];
            char* out_ptr = chunk;
            std::size_t out_left = sizeof chunk;
            // The last call, with no input, ends a stateful encoding's shift sequence.
            const std::size_t result = flushing ? ::iconv(handle_, nullptr, nullptr, &out_ptr, &out_left)
                                                : ::iconv(handle_, &in, &in_left, &out_ptr, &out_left);
            // Saved at once, because the append below may allocate and change errno.
            const int error = errno;
            // Output is kept before the result is looked at: iconv may have written good
            // characters before it stopped. This also makes out.size() the right offset for an
            // undecodable byte.
            out.append(chunk, static_cast<std::size_t>(out_ptr - chunk));
            if (result != static_cast<std::size_t>(-1)) {
                if (flushing) {
                    break;
                }
                // All input is converted; one more call flushes what the encoding still holds.
                flushing = true;
                continue;
            }
            // Only the chunk was full. iconv has moved `in` and `in_left` past what it converted,
            // so the next round goes on from there with an empty chunk.
            if (error == E2BIG) {
                continue;
            }
            // With no input left there is no byte to skip, and stepping on would run past the end.
            if (flushing || in_left == 0) {
                break;
            }
            // EILSEQ or EINVAL: a byte that starts no character, or a character cut off at the end.
            note_undecodable(report, out.size(), std::string_view(in, 1));
            append_utf8(out, replacement_character);
            // Skipping one byte guarantees progress, so the loop ends even when no byte can be
            // converted.
            ++in;
            --in_left;
        }
        return out;
    }

private:
    iconv_t handle_;
};

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Changes ASCII letters only and does not depend on the locale, which suits encoding names.
char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Both views point into the document's bytes, so they hold only while those bytes are neither
// changed nor moved.
struct Declaration {
    std::string_view text;     // from "<?xml" to "?>"
    std::string_view encoding; // the value of its encoding pseudo-attribute
};

// The XML declaration at the very start of the bytes, when it names an encoding.
std::optional<Declaration> find_declaration(std::string_view bytes)
{
    // A declaration is short; a missing "?>" must not make us scan a huge file.
    constexpr std::size_t longest_declaration = 1024;
    // The white space after "<?xml" tells a declaration from an instruction whose name merely
    // begins that way, such as "<?xml-stylesheet". The size test comes first so that bytes[5]
    // exists.
    if (bytes.size() < 6 || bytes.substr(0, 5) != "<?xml" || !is_space(bytes[5])) {
        return std::nullopt;
    }
    const std::size_t end = bytes.substr(0, longest_declaration).find("?>");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view text = bytes.substr(0, end + 2);
    // Starts with the white space after "<?xml" and stops before "?>". `end` is at least 6 here,
    // so the length cannot wrap.
    const std::string_view inside = bytes.substr(5, end - 5);
    // A match counts only as a whole name followed by '=' and a quote; otherwise the search goes
    // on one character later.
    for (std::size_t at = inside.find("encoding"); at != std::string_view::npos; at = inside.find("encoding", at + 1)) {
        if (at == 0 || !is_space(inside[at - 1])) {
            continue;
        }
        std::size_t pos = at + 8;
        while (pos < inside.size() && is_space(inside[pos])) {
            ++pos;
        }
        if (pos >= inside.size() || inside[pos] != '=') {
            continue;
        }
        ++pos;
        while (pos < inside.size() && is_space(inside[pos])) {
            ++pos;
        }
        if (pos >= inside.size() || (inside[pos] != '"' && inside[pos] != '\'')) {
            continue;
        }
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const std::size_t close = inside.find(inside[pos], pos + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        return Declaration{text, inside.substr(pos + 1, close - pos - 1)};
    }
    return std::nullopt;
}

// Only plain encoding names go to iconv: it would take "" as the locale's encoding and suffixes
// such as "//TRANSLIT" as options.
bool plausible_encoding_name(std::string_view name)
{
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == ':' || c == '+' || c == '(' || c == ')';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// The document in the encoding its declaration names; nothing when the declaration cannot be
// written in that encoding (a UTF-16 name read as single bytes), so it says nothing true.
std::optional<std::string> decode_declared(const Declaration& declaration, std::string&& bytes, DecodeReport* report)
{
    // A view into `bytes`: it must be used, as taken_as does by copying it, before `bytes` is
    // moved from.
    const std::string_view name = declaration.encoding;
    auto taken_as = [&](std::string_view encoding, bool declared) {
        if (report != nullptr) {
            report->encoding = std::string(encoding);
            report->declared = declared;
        }
    };
    if (equals_ignoring_case(name, "utf-8") || equals_ignoring_case(name, "utf8")) {
        taken_as("UTF-8", true);
        return repair_utf8(std::move(bytes), report);
    }
    // Names not fit for iconv share the windows-1252 reading, but count as declared only when the
    // declaration really names that code page.
    if (!plausible_encoding_name(name) || equals_ignoring_case(name, "windows-1252") ||
        equals_ignoring_case(name, "cp1252")) {
        taken_as("windows-1252", equals_ignoring_case(name, "windows-1252") || equals_ignoring_case(name, "cp1252"));
        return from_windows_1252(bytes);
    }
    Converter converter{std::string(name)};
    if (!converter.known()) {
        taken_as("windows-1252", false);
        return from_windows_1252(bytes);
    }
    // In an encoding that fits, the declaration's bytes decode to the same ASCII text. With
    // "UTF-16" declared in a single-byte file, "<?" would merge into one other character and the
    // texts differ. The trial passes no report, so its failures are not counted, and `bytes` is
    // still whole for the caller's next rule.
    if (converter.convert(declaration.text) != declaration.text) {
        return std::nullopt;
    }
    taken_as(name, true);
    return converter.convert(bytes, report);
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string decode_document(std::string bytes, DecodeReport* report)
{
    auto taken_as = [&](std::string_view encoding) {
        if (report != nullptr) {
            report->encoding = std::string(encoding);
        }
    };
    const std::string_view view(bytes);
    if (starts_with(view, "\xEF\xBB\xBF")) {
        taken_as("UTF-8");
        // This shifts the bytes, so `view` must not be used after it.
        bytes.erase(0, 3);
        return repair_utf8(std::move(bytes), report);
    }
    if (starts_with(view, "\xFF\xFE")) {
        taken_as("UTF-16LE");
        return from_utf16(view.substr(2), false, report);
    }
    if (starts_with(view, "\xFE\xFF")) {
        taken_as("UTF-16BE");
        return from_utf16(view.substr(2), true, report);
    }
    if (const auto declaration = find_declaration(view)) {
        // std::move only lets decode_declared take the bytes. When it returns nothing it has not
        // taken them, and the rules below still read them.
        if (auto decoded = decode_declared(*declaration, std::move(bytes), report)) {
            return std::move(*decoded);
        }
    }
    // A leading '<' settles on UTF-8 even when later bytes are broken; those become U+FFFD instead
    // of turning the whole document into windows-1252.
    if (!bytes.empty() && bytes[0] == '<') {
        taken_as("UTF-8");
        return repair_utf8(std::move(bytes), report);
    }
    // An empty document also ends here, as UTF-8, since both sides are 0.
    if (first_invalid_utf8(bytes) == bytes.size()) {
        taken_as("UTF-8");
        return bytes;
    }
    taken_as("windows-1252");
    return from_windows_1252(bytes);
}

bool encode_document(std::string_view text, const std::string& encoding, std::string& out, std::size_t& bad_at)
{
    // `text` must not be a view of `out`, which is emptied before `text` is read. After a failure
    // `out` may hold the part converted so far.
    out.clear();
    out.reserve(text.size());
    const bool utf16le = encoding == "UTF-16LE";
    const bool utf16be = encoding == "UTF-16BE";
    const bool cp1252 = encoding == "windows-1252";
    if (encoding == "UTF-8") {
        const std::size_t invalid = first_invalid_utf8(text);
        // For valid text this is the text's size, the same value the other encodings leave on
        // success.
        bad_at = invalid;
        out.assign(text);
        return invalid == text.size();
    }
    if (!utf16le && !utf16be && !cp1252) {
        // An unusable or unknown name also gives false, with offset 0, so that result alone does
        // not prove the first character is at fault.
        if (!plausible_encoding_name(encoding)) {
            bad_at = 0;
            return false;
        }
        iconv_t handle = ::iconv_open(encoding.c_str(), "UTF-8");
        if (handle == reinterpret_cast<iconv_t>(-1)) {
            bad_at = 0;
            return false;
        }
        char* in = const_cast<char*>(text.data());
        std::size_t in_left = text.size();
        bool ok = true;
        for (bool flushing = false;;) {
            char chunk[8192];
            char* out_ptr = chunk;
            std::size_t out_left = sizeof chunk;
            const std::size_t result = flushing ? ::iconv(handle, nullptr, nullptr, &out_ptr, &out_left)
                                                : ::iconv(handle, &in, &in_left, &out_ptr, &out_left);
            const int error = errno;
            out.append(chunk, static_cast<std::size_t>(out_ptr - chunk));
            if (result != static_cast<std::size_t>(-1)) {
                if (flushing) {
                    break;
                }
                flushing = true;
            } else if (error != E2BIG) {
                ok = false;
                // iconv leaves `in` at the start of the character it could not convert, so the
                // difference is an offset in `text`. Leaving the loop with break, not return, lets
                // the descriptor be closed below.
                bad_at = static_cast<std::size_t>(in - text.data());
                break;
            }
        }
        ::iconv_close(handle);
        return ok;
    }
    static constexpr char16_t high_controls[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(text, pos, code);
        if (length == 0) {
            bad_at = pos;
            return false;
        }
        if (cp1252) {
            int byte = -1;
            // Here the code point and the byte are the same number. The remaining bytes, 0x80 to
            // 0x9F, are found by searching the table: U+20AC is entry 0 and gives 0x80.
            if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
                byte = static_cast<int>(code);
            } else {
                for (int k = 0; k < 32; ++k) {
                    if (high_controls[k] == code) {
                        byte = 0x80 + k;
                    }
                }
            }
            if (byte < 0) {
                bad_at = pos;
                return false;
            }
            out += static_cast<char>(byte);
        } else {
            // Writes one 16-bit unit in the chosen byte order; U+20AC is 20 AC big-endian and AC
            // 20 little-endian.
            auto unit = [&](char32_t value) {
                const char high = static_cast<char>((value >> 8) & 0xFF);
                const char low = static_cast<char>(value & 0xFF);
                out += utf16be ? high : low;
                out += utf16be ? low : high;
            };
            // The reverse of the pairing in from_utf16: U+1F600 less 0x10000 is 0xF600, whose top
            // bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            if (code >= 0x10000) {
                unit(0xD800 + ((code - 0x10000) >> 10));
                unit(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                unit(code);
            }
        }
        pos += length;
    }
    bad_at = text.size();
    return true;
}

std::wstring widen_utf8(std::string_view text)
{
    std::wstring out;
    // Each character takes at least one byte, so the byte count is room enough.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(text, pos, code);
        if (length == 0) {
            out += static_cast<wchar_t>(replacement_character);
            ++pos;
        } else {
            // One wide character per code point with no surrogate pairs, which relies on wchar_t
            // being 32 bits wide.
            out += static_cast<wchar_t>(code);
            pos += length;
        }
    }
    return out;
}

} // namespace xml
