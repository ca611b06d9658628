/*
 * Checks the exact text the reporters write to the run log and the exit code they post when a
 * failure is terminal. Each table case runs one reporter under a LogCapture, masks the elapsed
 * times, which differ from run to run, and then empties the message queue to find the quit code.
 * The times depend on the shared start_tick, so the fixture sets it and clears the queue before
 * each case. Separate tests then read the masked times back as numbers to check their sign and
 * their behaviour when the tick count wraps. The last tests cover result names and text
 * conversion.
 */
#include "diagnostics/log.h"
#include "platform/shell/messages.h"
#include "platform/shell/system.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using testing_support::LogCapture;

namespace {

// The log with every time replaced by T; the times found are appended to `times`.
std::string mask_times(const std::string& log, std::vector<long>* times)
{
    std::string out;
    std::size_t i = 0;
    while (i < log.size()) {
        // npos is the largest size_t, so the comparison below picks the earlier of the two labels,
        // and a label that is not found can never win.
        std::size_t at = std::string::npos;
        std::size_t label_end = 0;
        for (const char* label : {"in time: ", "Time elapsed: "}) {
            std::size_t found = log.find(label, i);
            if (found < at) {
                at = found;
                label_end = found + std::string(label).size();
            }
        }
        // No label is left, so the rest of the log is copied unchanged.
        if (at == std::string::npos) {
            out += log.substr(i);
            break;
        }
        // Steps over an optional minus sign and then the digits, since times past half the tick
        // range are written as negative numbers.
        std::size_t end = label_end;
        if (end < log.size() && log[end] == '-') {
            ++end;
        }
        while (end < log.size() && log[end] >= '0' && log[end] <= '9') {
            ++end;
        }
        if (times != nullptr) {
            // std::stol throws when there is no number, so a label without a time after it fails
            // the test instead of passing unseen.
            times->push_back(std::stol(log.substr(label_end, end - label_end)));
        }
        // Copies everything up to and including the label, then T in place of the number. For "a
        // Time elapsed: 12." the label ends at 16 and the number at 18, so the output gains "a
        // Time elapsed: T" and the search goes on at the full stop.
        out += log.substr(i, label_end - i) + "T";
        i = end;
    }
    return out;
}

// The log with every time replaced by T, so lines compare exactly.
std::string with_times_masked(const std::string& log)
{
    return mask_times(log, nullptr);
}

// Empties the queue and returns the code of the last quit message in it. No quit at all gives
// nullopt, which stays distinct from a quit with code 0.
std::optional<int> take_quit_code()
{
    std::optional<int> code;
    shell::Message message;
    while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
        if (message.message == shell::WM_QUIT) {
            code = static_cast<int>(message.wparam);
        }
    }
    return code;
}

struct ReporterCase {
    const char* name;
    std::function<void()> report;
    std::string expected;  // CR LF line ends, times as T
    std::optional<int> quit_code;
};

class Reporters : public ::testing::TestWithParam<ReporterCase> {
protected:
    void SetUp() override
    {
        // A quit message left by an earlier test would be taken for this reporter's exit code.
        shell::clear_message_queue();
        // The LogTimes tests move this shared origin far away, so it is set afresh for each case.
        start_tick = shell::GetTickCount();
    }
};

TEST_P(Reporters, WriteTheirLinesAndPostTheirExitCode)
{
    const ReporterCase& c = GetParam();
    LogCapture log;
    c.report();
    EXPECT_EQ(with_times_masked(log.text()), c.expected);
    EXPECT_EQ(take_quit_code(), c.quit_code);
}

// Most terminating reporters indent this line by four spaces. The check_status_msg case spells out
// its own line with three, because the comparison is exact to the character.
const std::string terminate4 = "    Application will terminate.\r\n";

// The silent cases pass terminal as true, so they also show that success never posts a quit.
// S_FALSE is a success code in COM but is still reported, as only S_OK passes quietly. The exit
// code depends on the reporter: the HRESULT itself as a signed int, the last error, the Gdiplus
// status, or 1 where there is no code. In api_not_failed_is_silent the last error is 5, yet the
// flag 0 alone decides that nothing is written.
INSTANTIATE_TEST_SUITE_P(
    AllReporters, Reporters,
    ::testing::Values(
        ReporterCase{"hresult_ok_is_silent", [] { check_hresult("x", S_OK, true); }, "", std::nullopt},
        ReporterCase{"hresult_s_false_is_reported",
                     [] { check_hresult("IMediaControl.Run", S_FALSE, false); },
                     "    Function: \"IMediaControl.Run\" failed with result: S_FALSE in time: T ms.\r\n",
                     std::nullopt},
        ReporterCase{"hresult_terminates_with_its_code",
                     [] { check_hresult("CoInitialize", E_FAIL, true); },
                     "    Function: \"CoInitialize\" failed with result: E_FAIL in time: T ms.\r\n" + terminate4,
                     static_cast<int>(E_FAIL)},
        ReporterCase{"hresult_unknown_code",
                     [] { check_hresult("x", make_hresult(0x8BADF00Du), false); },
                     "    Function: \"x\" failed with result: Unknown in time: T ms.\r\n", std::nullopt},
        ReporterCase{"hresult_msg",
                     [] { check_hresult_msg("RenderFile", "film missing", VFW_E_NOT_FOUND, true); },
                     "    Function: \"RenderFile\" failed with result: VFW_E_NOT_FOUND in time: T ms.\r\n"
                     "    Addtional message covering failure: film missing\r\n" + terminate4,
                     static_cast<int>(VFW_E_NOT_FOUND)},
        ReporterCase{"api_not_failed_is_silent",
                     [] { shell::SetLastError(5); check_api("x", 0, true); }, "", std::nullopt},
        ReporterCase{"api_reads_last_error",
                     [] { shell::SetLastError(1400); check_api("CreateWindowEx", 1, true); },
                     "    API function: \"CreateWindowEx\" failed in time: T ms.\r\n"
                     "    Last error is: 1400.\r\n" + terminate4,
                     1400},
        ReporterCase{"api_msg_keeps_its_wording",
                     [] { shell::SetLastError(0xFFFFFFFFu); check_api_msg("PostMessage", "queue full", 1, false); },
                     "    API function: \"PostMessage\" failed with in time: T ms.\r\n"
                     "    Last error is: 4294967295.\r\n"
                     "    Addtional message covering failure: queue full\r\n",
                     std::nullopt},
        ReporterCase{"ok_true_is_silent", [] { check_ok("x", true, true); }, "", std::nullopt},
        ReporterCase{"ok_terminates_with_1",
                     [] { check_ok("Engine initialization.", false, true); },
                     "    Function: \"Engine initialization.\" failed in time: T ms.\r\n" + terminate4, 1},
        ReporterCase{"ok_msg",
                     [] { check_ok_msg("script->FindElem(L\"TYPE\")", "Scene type couldn't be resolved, <TYPE> tag is missing.", false, true); },
                     "    Function: \"script->FindElem(L\"TYPE\")\" failed in time: T ms.\r\n"
                     "    Addtional message covering failure: Scene type couldn't be resolved, <TYPE> tag is missing.\r\n" +
                         terminate4,
                     1},
        ReporterCase{"status_ok_is_silent", [] { check_status("x", Ok, true); }, "", std::nullopt},
        ReporterCase{"status_ends_with_four_spaces",
                     [] { check_status("GdiplusStartup", FontFamilyNotFound, true); },
                     "   Function: \"GdiplusStartup\" failed in time: T ms.\r\n"
                     "   Gdiplus object status is: 14.\r\n" + terminate4,
                     14},
        ReporterCase{"status_msg_ends_with_three_spaces",
                     [] { check_status_msg("DrawImage", "picture missing", Win32Error, true); },
                     "   Function: \"DrawImage\" failed in time: T ms.\r\n"
                     "   Gdiplus object status is: 7.\r\n"
                     "   Addtional message covering failure: picture missing\r\n"
                     "   Application will terminate.\r\n",
                     7},
        ReporterCase{"terminal_failure_always_terminates_with_1",
                     [] { terminal_failure("Application couldn't create next scene, file script.xml is probably damaged"); },
                     "   Terminal failure: \"Application couldn't create next scene, file script.xml is probably damaged\" in time: T ms.\r\n",
                     1},
        ReporterCase{"log_event_with_leading_line_feed",
                     [] { log_event("\nGame exited."); }, "\r\nGame exited. Time elapsed: T.\r\n", std::nullopt},
        ReporterCase{"log_code_largest_value",
                     [] { log_code(0xFFFFFFFFu); },
                     "   Message: 4294967295 = 0xffffffff in time: T.\r\n", std::nullopt},
        ReporterCase{"log_code_small_value_has_no_leading_zeros",
                     [] { log_code(0x8001u); }, "   Message: 32769 = 0x8001 in time: T.\r\n", std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LogTimes, AreMillisecondsSinceStartWrittenAsSigned32Bit)
{
    LogCapture log;
    // Moving the origin back by 1000 makes a second seem to have passed without any waiting.
    start_tick = shell::GetTickCount() - 1000;
    log_event("a");
    // Half-way round the 32-bit tick count the time reads as negative...
    start_tick = shell::GetTickCount() - 0x80000000u - 1000;
    // The difference is now 2^31 + 1000 or slightly more, which as a signed 32-bit number is about
    // -2147482648.
    log_event("b");
    // ...and after a whole round it starts again from 0.
    start_tick = shell::GetTickCount() + 1;
    log_event("c");

    std::vector<long> times;
    std::string text = log.text();
    // This comparison also fills times. It is an ASSERT, as is the count after it, because the
    // indexing below needs exactly three entries.
    ASSERT_EQ(mask_times(text, &times), "a Time elapsed: T.\r\nb Time elapsed: T.\r\nc Time elapsed: T.\r\n");
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[0], 1000);
    // The minute of slack allows for a slow machine; only the lower bound is exact.
    EXPECT_LT(times[0], 1000 + 60000);
    EXPECT_LE(times[1], -2147483648L + 60000);  // -(2^31) + 1000 and whatever passed since
    EXPECT_EQ(times[2], -1);
}

TEST(LogTimes, ReporterTimeFollowsTickCountAcrossTheWrap)
{
    // Sixteen ticks before the count wraps to 0.
    shell::set_tick_count_for_testing(0xFFFFFFF0u);
    start_tick = shell::GetTickCount();
    // The sum wraps: from 0xFFFFFFF0 it comes to 84, a smaller number than the start. Unsigned
    // subtraction still gives 100, which is what the log must show.
    shell::set_tick_count_for_testing(start_tick + 100);  // crosses 2^32
    LogCapture log;
    log_event("wrapped");
    std::vector<long> times;
    ASSERT_EQ(mask_times(log.text(), &times), "wrapped Time elapsed: T.\r\n");
    EXPECT_GE(times.at(0), 100);
    EXPECT_LT(times.at(0), 100 + 60000);
    // Moves the count away from the wrap, so that later tests in this process do not start beside
    // it.
    shell::set_tick_count_for_testing(0);
}

TEST(HresultNames, KnownCodesHaveTheirSymbolicNames)
{
    // Win32 errors are looked up in their HRESULT form but keep their ERROR_ names. The last two
    // entries are codes without a name, which must give the text Unknown and not a null pointer.
    const std::pair<HRESULT, const wchar_t*> cases[] = {
        {S_OK, L"S_OK"},
        {S_FALSE, L"S_FALSE"},
        {E_FAIL, L"E_FAIL"},
        {E_ABORT, L"E_ABORT"},
        {E_NOINTERFACE, L"E_NOINTERFACE"},
        {E_OUTOFMEMORY, L"E_OUTOFMEMORY"},
        {E_INVALIDARG, L"E_INVALIDARG"},
        {E_POINTER, L"E_POINTER"},
        {E_NOTIMPL, L"E_NOTIMPL"},
        {E_UNEXPECTED, L"E_UNEXPECTED"},
        {VFW_E_NOT_FOUND, L"VFW_E_NOT_FOUND"},
        {VFW_E_UNSUPPORTED_STREAM, L"VFW_E_UNSUPPORTED_STREAM"},
        {VFW_E_INVALID_FILE_FORMAT, L"VFW_E_INVALID_FILE_FORMAT"},
        {VFW_E_CANNOT_RENDER, L"VFW_E_CANNOT_RENDER"},
        {hresult_from_win32(ERROR_FILE_NOT_FOUND), L"ERROR_FILE_NOT_FOUND"},
        {hresult_from_win32(ERROR_PATH_NOT_FOUND), L"ERROR_PATH_NOT_FOUND"},
        {hresult_from_win32(ERROR_ACCESS_DENIED), L"ERROR_ACCESS_DENIED"},
        {make_hresult(0x80041234u), L"Unknown"},
        {2, L"Unknown"},
    };
    for (const auto& [code, name] : cases) {
        // Compares the characters, not the pointers, and prints the failing code in hexadecimal.
        EXPECT_STREQ(hresult_name(code), name) << std::hex << code;
    }
}

TEST(TextConversion, KeepsTheLowEightBitsAndWidensOneForOne)
{
    EXPECT_EQ(to_narrow(L"Chapter 1"), "Chapter 1");
    // Only the low byte survives: 0x141 becomes 0x41, the letter A, while 0xE9 fits and stays as
    // it is.
    EXPECT_EQ(to_narrow(std::wstring{L'a', wchar_t(0x141), wchar_t(0xE9)}), std::string("a\x41\xE9"));
    // The length is passed explicitly because the string would otherwise end at the embedded null,
    // which the conversion must keep as a character.
    EXPECT_EQ(to_narrow(std::wstring(L"a\0b", 3)).size(), 3u);
    // Where char is signed, 0xE9 is a negative value; widening must still give 0xE9 and not a
    // sign-extended number.
    EXPECT_EQ(to_wide(std::string("a\xE9")), (std::wstring{L'a', wchar_t(0xE9)}));
}

} // namespace
