// Which encoding a document's bytes are read in: byte-order mark, declared code page, or the
// guess between UTF-8 and windows-1252.
#include "platform/xml/markup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "žluťoučký kůň" in each single-byte code page.
const std::wstring czech = L"\u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148";
const std::string czech_utf8 = "\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";
// The bytes 9E (ž) and 9D (ť) are what set this code page apart from ISO-8859-2. The other
// accented letters have the same byte in both, so a mix-up of the two shows only in these two
// letters.
const std::string czech_1250 = "\x9Elu\x9Dou\xE8k\xFD k\xF9\xF2";
const std::string czech_8859_2 = "\xBElu\xBBou\xE8k\xFD k\xF9\xF2";

// "café € “x”" in windows-1252 and UTF-8.
const std::wstring western = L"caf\u00E9 \u20AC \u201Cx\u201D";
// The bytes 80, 93 and 94 stand for €, “ and ” in windows-1252 but are C1 controls in ISO-8859-1,
// so this text also tells those two encodings apart.
const std::string western_1252 = "caf\xE9 \x80 \x93x\x94";
const std::string western_utf8 = "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D";

// Turns the text into UTF-16 bytes in the chosen order. No byte-order mark is added: the table
// puts FF FE or FE FF in front itself, and `big_endian` has to agree with it.
std::string utf16(const std::wstring& text, bool big_endian)
{
    std::string out;
    // Appends one 16-bit unit as two bytes, so `u` must be below 0x10000. For U+017E it gives 7E
    // 01 in little-endian order and 01 7E in big-endian order.
    auto unit = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    for (wchar_t wc : text) {
        const auto c = static_cast<char32_t>(wc);
        // Where wchar_t has 32 bits, a character above U+FFFF arrives whole and is split into a
        // surrogate pair: U+1F600 less 0x10000 is 0xF600, its upper ten bits 0x3D give D83D and
        // its lower ten 0x200 give DE00. Where wchar_t has 16 bits, the literal already holds the
        // pair and each half takes the other branch.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// The name goes in unescaped, so it must not hold a double quote. The result has to stand first in
// the bytes, or right after a byte-order mark: one case below shows that a single blank in front
// stops it from counting.
std::string declared(const std::string& name)
{
    return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>\r\n";
}

struct EncodingCase {
    const char* title;
    std::string bytes;
    std::wstring text; // of the root element R
};

// GoogleTest finds this operator through the type's namespace and prints a case by its title;
// without it a failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const EncodingCase& c)
{
    return out << c.title;
}

class Encodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, DecideHowTheTextReads)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(GetParam().bytes));
    ASSERT_TRUE(doc.FindElem(L"R"));
    EXPECT_EQ(doc.ElemText(), GetParam().text);
}

// The emoji lies above U+FFFF, so both UTF-16 cases have to read a surrogate pair as well as plain
// units. `czech` must stay defined above this line, as objects in one file are initialised in
// order.
const std::wstring with_emoji = L"<R>" + czech + L" \U0001F600</R>";

// Bad UTF-8 yields one U+FFFD per byte here: C0 AF gives two, the encoded surrogate ED A0 80
// three, F4 90 80 80 (above U+10FFFF) four, and the cut-off E2 82 two. Literals are split before
// "b", "c" and "d" because a hex escape would swallow those letters as digits. The lone surrogates
// are built with an explicit length of 2, since their first byte is zero and would end a plain C
// string.
INSTANTIATE_TEST_SUITE_P(
    Table, Encodings,
    testing::Values(
        EncodingCase{"UTF-8 byte-order mark", "\xEF\xBB\xBF<R>" + czech_utf8 + "</R>", czech},
        EncodingCase{"UTF-16LE byte-order mark", "\xFF\xFE" + utf16(with_emoji, false), czech + L" \U0001F600"},
        EncodingCase{"UTF-16BE byte-order mark", "\xFE\xFF" + utf16(with_emoji, true), czech + L" \U0001F600"},
        EncodingCase{"UTF-16LE with its own declaration",
                     "\xFF\xFE" + utf16(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><R>\u017E</R>", false), L"\u017E"},
        EncodingCase{"the byte-order mark wins over the declaration",
                     "\xEF\xBB\xBF" + declared("windows-1250") + "<R>" + czech_utf8 + "</R>", czech},
        EncodingCase{"declared windows-1250", declared("windows-1250") + "<R>" + czech_1250 + "</R>", czech},
        EncodingCase{"declared ISO-8859-2", declared("ISO-8859-2") + "<R>" + czech_8859_2 + "</R>", czech},
        EncodingCase{"declared names are not case-sensitive", declared("iso-8859-2") + "<R>" + czech_8859_2 + "</R>",
                     czech},
        EncodingCase{"single quotes and blanks around the encoding",
                     "<?xml version='1.0' encoding = 'Windows-1250' standalone='yes' ?><R>" + czech_1250 + "</R>",
                     czech},
        EncodingCase{"declared UTF-8", declared("UTF-8") + "<R>" + czech_utf8 + "</R>", czech},
        EncodingCase{"declared windows-1252", declared("windows-1252") + "<R>" + western_1252 + "</R>", western},
        EncodingCase{"a byte windows-1252 leaves undefined becomes its C1 control",
                     declared("windows-1252") + "<R>\x81\x8D</R>", L"\u0081\u008D"},
        EncodingCase{"an unknown name means windows-1252",
                     declared("x-no-such-charset") + "<R>" + western_1252 + "</R>", western},
        EncodingCase{"an empty name means windows-1252", declared("") + "<R>" + western_1252 + "</R>", western},
        EncodingCase{"a name with iconv options means windows-1252",
                     declared("UTF-8//TRANSLIT") + "<R>" + western_1252 + "</R>", western},
        EncodingCase{"a UTF-16 declaration read as single bytes is ignored",
                     declared("UTF-16") + "<R>" + western_utf8 + "</R>", western},
        EncodingCase{"a declaration without an encoding: the file starts with '<', so UTF-8",
                     "<?xml version=\"1.0\"?>\n<R>" + czech_utf8 + "</R>", czech},
        EncodingCase{"UTF-8 without a declaration", "<R>" + czech_utf8 + "</R>", czech},
        EncodingCase{"Latin-1 bytes in a file starting with '<' are bad UTF-8",
                     "<R>" + western_1252 + "</R>", L"caf\uFFFD \uFFFD \uFFFDx\uFFFD"},
        EncodingCase{"valid UTF-8 not starting with '<'", "\r\n<R>" + western_utf8 + "</R>", western},
        EncodingCase{"Latin-1 bytes not starting with '<' are windows-1252", "\r\n<R>" + western_1252 + "</R>",
                     western},
        EncodingCase{"the encoding must open the file to count as a declaration",
                     " <?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><R>" + czech_8859_2 + "</R>",
                     L"\u00BElu\u00BBou\u00E8k\u00FD k\u00F9\u00F2"},
        EncodingCase{"invalid UTF-8 after a UTF-8 byte-order mark becomes U+FFFD",
                     "\xEF\xBB\xBF<R>a\xC0\xAF" "b\xED\xA0\x80" "c\xF4\x90\x80\x80" "d\xE2\x82</R>",
                     L"a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD\uFFFDd\uFFFD\uFFFD"},
        EncodingCase{"an unpaired surrogate in UTF-16 becomes U+FFFD",
                     "\xFF\xFE" + utf16(L"<R>a", false) + std::string("\x00\xD8", 2) + utf16(L"b", false) +
                         std::string("\x00\xDC", 2) + utf16(L"</R>", false),
                     L"a\uFFFDb\uFFFD"}));

TEST(Encodings, AttributesAndTagNamesAreDecodedToo)
{
    CMarkup doc;
    // The byte 8A is Š in windows-1250. The literal is broken after it because the A of "ANCE" is
    // a hex digit and would become part of the escape.
    ASSERT_TRUE(doc.SetDoc(declared("windows-1250") + "<R><\x8A" "ANCE v=\"" + czech_1250 + "\"/></R>"));
    ASSERT_TRUE(doc.FindElem(L"R"));
    ASSERT_TRUE(doc.EnterElem());
    ASSERT_TRUE(doc.FindElem(L"\u0160ANCE"));
    EXPECT_EQ(doc.ElemAttrib(L"v"), czech);
}

TEST(Encodings, StatefulEncodingsAreConvertedWhole)
{
    // ISO-2022-JP shifts into JIS X 0208 with ESC $ B and back with ESC ( B.
    CMarkup doc;
    // Between the escapes the bytes 24 22, which are `$"` in ASCII, form the single character
    // U+3042. Their meaning depends on the shift before them, so a conversion started afresh in
    // the middle would read them as two ASCII characters.
    ASSERT_TRUE(doc.SetDoc(declared("ISO-2022-JP") + "<R>a\x1B$B$\"\x1B(Bb</R>"));
    ASSERT_TRUE(doc.FindElem(L"R"));
    EXPECT_EQ(doc.ElemText(), L"a\u3042b");
}

TEST(Encodings, BytesTheDeclaredEncodingCannotDecodeBecomeReplacementCharacters)
{
    // In shift-JIS 0x81 starts a two-byte character, and '<' cannot end one.
    CMarkup doc;
    // 82 A0 is a whole character, U+3042. The lone 81 must turn into U+FFFD without taking the '<'
    // after it, or the end tag of R would be lost and the load would fail.
    ASSERT_TRUE(doc.SetDoc(declared("SHIFT_JIS") + "<R>a\x82\xA0" "b\x81</R>"));
    ASSERT_TRUE(doc.FindElem(L"R"));
    EXPECT_EQ(doc.ElemText(), L"a\u3042b\uFFFD");
    // Cut off at the very end, it is text after the root.
    EXPECT_FALSE(doc.SetDoc(declared("SHIFT_JIS") + "<R>a</R>\x82"));
}

} // namespace

// Writing text back in the encoding it was read in, as the subtitles tool splices an edit in.
#include "platform/xml/text_encoding.h"

namespace {

struct EncodeCase {
    // Also used as the GoogleTest name of the case, so it may hold only letters, digits and
    // underscores, and must be unique in the table.
    const char* name;
    std::string text; // UTF-8
    std::string encoding;
    bool ok;
    std::string bytes;   // when ok
    // Counted from 0 in `text`: "ok " before a ť that windows-1252 lacks gives 3. An encoding that
    // is not known at all gives 0.
    std::size_t bad_at;  // when not
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, GivesTheBytesThatDecodeBackOrNamesTheFirstCharacterItLacks)
{
    const EncodeCase& c = GetParam();
    std::string out;
    std::size_t bad_at = 0;
    // The result is checked first, because it decides which output counts: the bytes on success,
    // the place of the failure otherwise.
    ASSERT_EQ(xml::encode_document(c.text, c.encoding, out, bad_at), c.ok);
    if (c.ok) {
        EXPECT_EQ(out, c.bytes);
    } else {
        EXPECT_EQ(bad_at, c.bad_at);
    }
}

// In UTF-16 this is the pair D83C DFAC, so the little-endian case expects 3C D8 AC DF after the
// two bytes of "A".
const std::string astral = "\xF0\x9F\x8E\xAC"; // U+1F3AC

// The UTF-16 results carry no byte-order mark, and they are given with explicit lengths because
// they contain zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Encode,
    ::testing::Values(
        EncodeCase{"utf8_as_is", western_utf8, "UTF-8", true, western_utf8, 0},
        EncodeCase{"utf8_invalid", "ab\xC3", "UTF-8", false, "", 2},
        EncodeCase{"windows_1252_high_range", western_utf8, "windows-1252", true, western_1252, 0},
        // Its five undefined bytes read as the C1 controls of the same value, and go back so.
        EncodeCase{"windows_1252_undefined_bytes", "\xC2\x81\xC2\x9D", "windows-1252", true, "\x81\x9D", 0},
        EncodeCase{"windows_1252_lacks", "ok \xC5\xA5", "windows-1252", false, "", 3},
        EncodeCase{"utf16le_astral", "A" + astral, "UTF-16LE", true, std::string("A\0\x3C\xD8\xAC\xDF", 6), 0},
        EncodeCase{"utf16be", "A\xC3\xA9", "UTF-16BE", true, std::string("\0A\0\xE9", 4), 0},
        EncodeCase{"declared_through_iconv", czech_utf8, "ISO-8859-2", true, czech_8859_2, 0},
        EncodeCase{"iconv_lacks", "x\xE2\x82\xAC", "ISO-8859-2", false, "", 1},
        EncodeCase{"name_iconv_does_not_know", "x", "no-such-code-page", false, "", 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Encode, RoundTripsWhatDecodingRead)
{
    for (const auto& [bytes, encoding] : {std::pair{"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>" + czech_1250 + "</a>",
                                                    std::string("windows-1250")},
                                          std::pair{"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>" + western_1252 + "</a>",
                                                    std::string("windows-1252")}}) {
        xml::DecodeReport report;
        const std::string text = xml::decode_document(bytes, &report);
        // The reported name is passed on to the encoder below, so it has to come back as the
        // document spelled it.
        ASSERT_EQ(report.encoding, encoding);
        std::string again;
        std::size_t bad_at = 0;
        ASSERT_TRUE(xml::encode_document(text, report.encoding, again, bad_at));
        // The whole document is compared, so the XML declaration too must pass through decoding
        // and encoding unchanged.
        EXPECT_EQ(again, bytes);
    }
}

} // namespace
