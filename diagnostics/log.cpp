#include "diagnostics/log.h"

#include "diagnostics/shown_text.h"

#include "platform/files/written_files.h"
#include "platform/shell/messages.h"
#include "platform/shell/system.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

std::uint32_t start_tick = 0;

namespace {

// The run log, opened by open_run_log. Every line feed is written as CR LF, so the log reads
// the same in any editor the story's authors use. While it is not open (it could not be
// created, it is a link, or the program is one of the author tools), every write is silently
// dropped.
files::WrittenFile log_file;

ReportCapture* capture = nullptr;

// The time of an entry: milliseconds since start-up modulo 2^32, read as signed.
std::int32_t elapsed()
{
    return static_cast<std::int32_t>(shell::GetTickCount() - start_tick);
}

void write(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    // A failed write (a full disk) loses the entry; there is nowhere to report it.
    (void)log_file.write(out);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A report's texts as written: a story's names reach them, so their control characters are shown
// escaped. The engine's own event texts may start with line feeds, which stay.
struct Shown {
    Shown(const char* raw_text, const char* raw_note, bool keep_leading_line_feeds = false)
    {
        std::string_view rest = raw_text;
        if (keep_leading_line_feeds) {
            const std::size_t feeds = std::min(rest.find_first_not_of('\n'), rest.size());
            text.assign(feeds, '\n');
            rest.remove_prefix(feeds);
        }
        text += shown_bytes(rest);
        if (raw_note != nullptr) {
            note_text = shown_bytes(raw_note);
            note = note_text.c_str();
        }
    }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;

    std::string text;
    std::string note_text;
    const char* note = nullptr;
};

// One report's lines. They all go to the run log; a report that ends the engine also goes to
// standard error, where a player who started the program from a terminal is looking.
class Report {
public:
    void line(const std::string& text)
    {
        text_ += text;
        text_ += '\n';
    }
    // Writes the lines; with `exit_code` the report ends the engine with that code.
    void finish(std::optional<int> exit_code = std::nullopt)
    {
        write(text_);
        if (exit_code) {
            std::fputs(text_.c_str(), stderr);
            std::fflush(stderr);
            shell::PostQuitMessage(*exit_code);
        }
    }

private:
    std::string text_;
};

void finish_report(Report& report, const char* note, const char* indent, bool terminate, int exit_code)
{
    if (note != nullptr) {
        report.line(std::string(indent) + "Addtional message covering failure: " + note);
    }
    if (!terminate) {
        report.finish();
        return;
    }
    report.line(std::string(indent) + "Application will terminate.");
    report.finish(exit_code);
}

void hresult_lines(const char* raw_text, const char* raw_note, HRESULT hr, bool terminate)
{
    if (capture != nullptr) {
        capture->StepFailed(raw_text, raw_note, terminate);
        return;
    }
    const Shown shown(raw_text, raw_note);
    std::int32_t t = elapsed();
    std::string name = to_narrow(hresult_name(hr));
    Report report;
    report.line("    Function: " + quoted(shown.text) + " failed with result: " + name + " in time: " + std::to_string(t) + " ms.");
    finish_report(report, shown.note, "    ", terminate, hr);
}

void api_lines(const char* raw_text, const char* raw_note, bool terminate)
{
    if (capture != nullptr) {
        capture->StepFailed(raw_text, raw_note, terminate);
        return;
    }
    const Shown shown(raw_text, raw_note);
    std::int32_t t = elapsed();
    std::uint32_t error = shell::GetLastError();
    // The two forms differ in wording, and the log keeps both.
    const char* failed = shown.note != nullptr ? "\" failed with in time: " : "\" failed in time: ";
    Report report;
    report.line(std::string("    API function: \"") + shown.text + failed + std::to_string(t) + " ms.");
    report.line("    Last error is: " + std::to_string(error) + ".");
    finish_report(report, shown.note, "    ", terminate, static_cast<int>(error));
}

void ok_lines(const char* raw_text, const char* raw_note, bool terminate)
{
    if (capture != nullptr) {
        capture->StepFailed(raw_text, raw_note, terminate);
        return;
    }
    const Shown shown(raw_text, raw_note);
    std::int32_t t = elapsed();
    Report report;
    report.line("    Function: " + quoted(shown.text) + " failed in time: " + std::to_string(t) + " ms.");
    finish_report(report, shown.note, "    ", terminate, 1);
}

void status_lines(const char* raw_text, const char* raw_note, Status status, bool terminate)
{
    if (capture != nullptr) {
        capture->StepFailed(raw_text, raw_note, terminate);
        return;
    }
    const Shown shown(raw_text, raw_note);
    std::int32_t t = elapsed();
    Report report;
    report.line("   Function: " + quoted(shown.text) + " failed in time: " + std::to_string(t) + " ms.");
    report.line("   Gdiplus object status is: " + std::to_string(static_cast<std::int32_t>(status)) + ".");
    if (shown.note != nullptr) {
        report.line(std::string("   Addtional message covering failure: ") + shown.note);
    }
    if (!terminate) {
        report.finish();
        return;
    }
    // The plain form ends with the four-space line, the one with a note with three spaces.
    report.line(std::string(shown.note != nullptr ? "   " : "    ") + "Application will terminate.");
    report.finish(static_cast<int>(status));
}

} // namespace

files::WriteOutcome open_run_log(const std::string& path)
{
    log_file.close();
    files::WriteOutcome outcome;
    log_file = files::open_for_writing(path, outcome);
    if (outcome.refusal == files::WriteRefusal::link || outcome.refusal == files::WriteRefusal::not_regular) {
        std::fprintf(stderr, "quillmarden: %s %s; it is not written\n", path.c_str(), files::refusal_text(outcome).c_str());
        std::fflush(stderr);
    }
    return outcome;
}

ReportCapture* set_report_capture(ReportCapture* new_capture)
{
    ReportCapture* previous = capture;
    capture = new_capture;
    return previous;
}

void check_hresult(const char* text, HRESULT hr, bool terminate)
{
    if (hr != S_OK) {
        hresult_lines(text, nullptr, hr, terminate);
    }
}

void check_hresult_msg(const char* text, const char* note, HRESULT hr, bool terminate)
{
    if (hr != S_OK) {
        hresult_lines(text, note, hr, terminate);
    }
}

void check_api(const char* text, int failed, bool terminate)
{
    if (failed != 0) {
        api_lines(text, nullptr, terminate);
    }
}

void check_api_msg(const char* text, const char* note, int failed, bool terminate)
{
    if (failed != 0) {
        api_lines(text, note, terminate);
    }
}

void check_ok(const char* text, bool ok, bool terminate)
{
    if (!ok) {
        ok_lines(text, nullptr, terminate);
    }
}

void check_ok_msg(const char* text, const char* note, bool ok, bool terminate)
{
    if (!ok) {
        ok_lines(text, note, terminate);
    }
}

void check_status(const char* text, Status status, bool terminate)
{
    if (status != Ok) {
        status_lines(text, nullptr, status, terminate);
    }
}

void check_status_msg(const char* text, const char* note, Status status, bool terminate)
{
    if (status != Ok) {
        status_lines(text, note, status, terminate);
    }
}

void terminal_failure(const char* text)
{
    if (capture != nullptr) {
        capture->TerminalFailure(text);
        return;
    }
    std::int32_t t = elapsed();
    Report report;
    report.line("   Terminal failure: " + quoted(Shown(text, nullptr).text) + " in time: " + std::to_string(t) + " ms.");
    report.finish(1);
}

void log_event(const char* text)
{
    if (capture != nullptr) {
        capture->Event(text);
        return;
    }
    std::int32_t t = elapsed();
    Report report;
    report.line(Shown(text, nullptr, true).text + " Time elapsed: " + std::to_string(t) + ".");
    report.finish();
}

void log_code(std::uint32_t code)
{
    std::int32_t t = elapsed();
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    Report report;
    report.line("   Message: " + std::to_string(code) + " = 0x" + hex + " in time: " + std::to_string(t) + ".");
    report.finish();
}

std::string to_narrow(const std::wstring& text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(text[i]) & 0xFFu));
    }
    return out;
}

std::wstring to_wide(const std::string& text)
{
    std::wstring out(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    return out;
}
