#include "diagnostics/log.h"
#include "diagnostics/shown_text.h"
#include "platform/shell/messages.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using testing_support::LogCapture;

namespace {

struct ShownCase {
    const char* name;
    std::wstring story_text; // as the story's document gives it
    std::string shown;       // as printed or logged, in UTF-8 for the author tools
};

// Non-ASCII letters stay: in the log as the low eight bits it has always kept, in the author
// tools' UTF-8 (勇's UTF-8 bytes E5 8B 87 hold two bytes of the C1 range that are not C1).
const ShownCase shown_cases[] = {
    {"terminal_title_and_clear", L"a\x1b]0;title\x07\x1b[2Jb", "a\\x1b]0;title\\x07\\x1b[2Jb"},
    {"line_feed", L"scene\nforged", "scene\\nforged"},
    {"carriage_return", L"scene\rforged", "scene\\rforged"},
    {"tab", L"a\tb", "a\\tb"},
    {"nul_and_unit_separator", std::wstring(L"a\0b\x1f", 4), "a\\x00b\\x1f"},
    {"del", L"a\x7f" L"b", "a\\x7fb"},
    {"c1_next_line_and_csi", L"a\x85\x9b" L"b", "a\\x85\\x9bb"},
    {"plain_ascii", L"intro scene 2", "intro scene 2"},
    {"windows_path_keeps_single_backslashes", L"films\\intro.mp4", "films\\intro.mp4"},
    {"letters_stay", L"caf\xe9 \x52c7", "caf\xc3\xa9 \xe5\x8b\x87"},
    {"a_nbsp_is_no_control", L"a\xa0" L"b", "a\xc2\xa0" "b"},
};

class Shown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(Shown, InUtf8ForTheAuthorTools)
{
    const ShownCase& c = GetParam();
    std::string utf8;
    for (wchar_t ch : c.story_text) {
        const auto code = static_cast<std::uint32_t>(ch);
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    EXPECT_EQ(shown_utf8(utf8), c.shown);
}

// The log's 8-bit text: the same escapes; letters keep their low eight bits as before.
TEST_P(Shown, InTheLogsEightBitText)
{
    const ShownCase& c = GetParam();
    const std::string narrow = to_narrow(c.story_text);
    std::string expected;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(c.shown[i]);
        if (byte >= 0xC0) {
            // One letter of the case's UTF-8: the log keeps its code's low byte.
            std::uint32_t code = byte >= 0xE0 ? byte & 0x0Fu : byte & 0x1Fu;
            const std::size_t tail = byte >= 0xE0 ? 2 : 1;
            for (std::size_t k = 1; k <= tail; ++k) {
                code = (code << 6) | (static_cast<unsigned char>(c.shown[i + k]) & 0x3Fu);
            }
            expected += static_cast<char>(code & 0xFFu);
            i += tail;
        } else {
            expected += c.shown[i];
        }
    }
    EXPECT_EQ(shown_bytes(narrow), expected);
}

INSTANTIATE_TEST_SUITE_P(StoryNames, Shown, ::testing::ValuesIn(shown_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A story's names reach the reporters' texts and notes: in the log each report keeps its own
// lines, CR LF, whatever the names hold.
TEST(ReportersShowNames, EscapedInTheirLinesWhileTheEnginesLineFeedsStay)
{
    const std::string film = to_narrow(L"films\\a\x1b]0;x\x07\x1b[2J\nb\x85\xe9.mp4");
    const std::string film_shown = "films\\a\\x1b]0;x\\x07\\x1b[2J\\nb\\x85\xe9.mp4";
    const std::string scene = "intro\r\nforged";
    LogCapture log;
    log_event(("\n# Building chapter one, scene " + scene + ".").c_str());
    check_hresult_msg(("\"" + film + "File loading\" failed").c_str(), ("note " + film).c_str(), E_FAIL, false);
    check_ok_msg(film.c_str(), scene.c_str(), false, false);
    check_api(film.c_str(), 1, false);
    check_status_msg(film.c_str(), scene.c_str(), Win32Error, false);
    terminal_failure(("Subtitle time is not a number: " + scene).c_str());
    shell::clear_message_queue();

    // Times differ from run to run: each number after a time's label becomes T.
    const std::string logged = log.text();
    std::string text;
    for (std::size_t i = 0; i < logged.size();) {
        bool after_label = false;
        for (std::string_view label : {"in time: ", "Time elapsed: "}) {
            after_label = after_label || std::string_view(text).ends_with(label);
        }
        if (after_label && (logged[i] == '-' || (logged[i] >= '0' && logged[i] <= '9'))) {
            while (i < logged.size() && (logged[i] == '-' || (logged[i] >= '0' && logged[i] <= '9'))) {
                ++i;
            }
            text += 'T';
        } else {
            text += logged[i++];
        }
    }
    EXPECT_EQ(text, "\r\n# Building chapter one, scene intro\\r\\nforged. Time elapsed: T.\r\n"
                    "    Function: \"\"" + film_shown + "File loading\" failed\" failed with result: E_FAIL in time: T ms.\r\n"
                    "    Addtional message covering failure: note " + film_shown + "\r\n"
                    "    Function: \"" + film_shown + "\" failed in time: T ms.\r\n"
                    "    Addtional message covering failure: intro\\r\\nforged\r\n"
                    "    API function: \"" + film_shown + "\" failed in time: T ms.\r\n"
                    "    Last error is: 0.\r\n"
                    "   Function: \"" + film_shown + "\" failed in time: T ms.\r\n"
                    "   Gdiplus object status is: 7.\r\n"
                    "   Addtional message covering failure: intro\\r\\nforged\r\n"
                    "   Terminal failure: \"Subtitle time is not a number: intro\\r\\nforged\" in time: T ms.\r\n");
}

} // namespace
