// While a capture is installed the reporters hand it their failures and events instead of
// writing the run log or asking the engine to quit; removing it brings the log back.
#include "diagnostics/log.h"
#include "platform/shell/messages.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testing_support::LogCapture;

namespace {

struct Taken {
    std::string kind;
    std::string text;
    std::string note;
    bool terminal = false;
    // The default comparison covers all four fields, so a whole list of reports can be checked
    // with one EXPECT_EQ, order included.
    bool operator==(const Taken&) const = default;
};

class Recorder : public ReportCapture {
public:
    void StepFailed(const char* text, const char* note, bool terminal) override
    {
        // A reporter without a message passes a null note. It is stored as an empty string,
        // because a std::string must not be built from a null pointer.
        taken.push_back({"step", text, note != nullptr ? note : "", terminal});
    }
    // This callback carries no flag, so true is recorded to mark the failure as one that ends the
    // engine.
    void TerminalFailure(const char* text) override { taken.push_back({"terminal", text, "", true}); }
    void Event(const char* text) override { taken.push_back({"event", text, "", false}); }
    std::vector<Taken> taken;
};

struct CaptureCase {
    const char* name;
    std::function<void()> report;
    std::vector<Taken> expected; // empty: the reporter had nothing to report
};

class Capture : public ::testing::TestWithParam<CaptureCase> {};

// Reads the queue to its end instead of stopping at the first quit message, so each call also
// leaves the queue empty.
bool quit_posted()
{
    bool posted = false;
    shell::Message message;
    while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
        posted = posted || message.message == shell::WM_QUIT;
    }
    return posted;
}

TEST_P(Capture, TakesWhatTheReporterWouldLog)
{
    // Called only to empty the queue; a quit left by an earlier test would fail the last check.
    quit_posted();
    LogCapture log;
    Recorder recorder;
    ReportCapture* before = set_report_capture(&recorder);
    GetParam().report();
    // Installing returns the capture that was there before. This puts the earlier one back and
    // also proves the recorder was still installed after the report.
    EXPECT_EQ(set_report_capture(before), &recorder);
    EXPECT_EQ(recorder.taken, GetParam().expected);
    EXPECT_EQ(log.text(), "");
    // Holds for the cases with terminal set too: the capture is told of the flag, and no quit is
    // posted.
    EXPECT_FALSE(quit_posted());
}

// The hresult_ok and ok_passed cases pass terminal as true and still expect an empty list, since
// success is not reported at all. For check_api the number is a failure flag, so 1 means the call
// failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Capture,
    ::testing::Values(
        CaptureCase{"hresult", [] { check_hresult("Render", E_FAIL, true); }, {{"step", "Render", "", true}}},
        CaptureCase{"hresult_ok", [] { check_hresult("Render", S_OK, true); }, {}},
        CaptureCase{"hresult_note", [] { check_hresult_msg("Run", "why", E_FAIL, false); }, {{"step", "Run", "why", false}}},
        CaptureCase{"api", [] { check_api("PostMessage", 1, false); }, {{"step", "PostMessage", "", false}}},
        CaptureCase{"ok_note", [] { check_ok_msg("Find", "Script file is damaged", false, true); },
                    {{"step", "Find", "Script file is damaged", true}}},
        CaptureCase{"ok_passed", [] { check_ok("Find", true, true); }, {}},
        CaptureCase{"status", [] { check_status("Draw", GenericError, false); }, {{"step", "Draw", "", false}}},
        CaptureCase{"terminal", [] { terminal_failure("No option"); }, {{"terminal", "No option", "", true}}},
        CaptureCase{"event", [] { log_event("Verticle count"); }, {{"event", "Verticle count", "", false}}}),
    [](const ::testing::TestParamInfo<CaptureCase>& case_info) { return std::string(case_info.param.name); });

TEST(CaptureRemoved, TheRunLogTakesReportsAgain)
{
    Recorder recorder;
    set_report_capture(&recorder);
    set_report_capture(nullptr);
    // Started only after the capture is removed, so the text it holds comes from the event below.
    LogCapture log;
    log_event("back in the log");
    EXPECT_TRUE(recorder.taken.empty());
    EXPECT_NE(log.text().find("back in the log"), std::string::npos);
}

} // namespace
