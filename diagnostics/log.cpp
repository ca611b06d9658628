#include "diagnostics/log.h"

#include "platform/shell/messages.h"
#include "platform/shell/system.h"

#include <cstdio>
#include <fstream>
#include <string>

std::uint32_t start_tick = 0;

// The run log, opened by open_run_log. The file is written byte for byte as a text-mode
// stream on the original platform wrote it: every line feed becomes CR LF. While it is not
// open (it could not be created, or the program is one of the author tools), every write is
// silently dropped.
std::ofstream log_file;

namespace {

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
    log_file.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void write_line(const std::string& text)
{
    write(text);
    write("\n");
    log_file.flush();
}

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

void terminate_with(const char* indent, int exit_code)
{
    write_line(std::string(indent) + "Application will terminate.");
    shell::PostQuitMessage(exit_code);
}

void hresult_lines(const char* text, const char* note, HRESULT hr, bool terminate)
{
    if (capture != nullptr) {
        capture->StepFailed(text, note, terminate);
        return;
    }
    std::int32_t t = elapsed();
    std::string name = to_narrow(hresult_name(hr));
    write_line("    Function: " + quoted(text) + " failed with result: " + name + " in time: " + std::to_string(t) + " ms.");
    if (note != nullptr) {
        write_line(std::string("    Addtional message covering failure: ") + note);
    }
    if (terminate) {
        terminate_with("    ", hr);
    }
}

void api_lines(const char* text, const char* note, bool terminate)
{
    if (capture != nullptr) {
        capture->StepFailed(text, note, terminate);
        return;
    }
    std::int32_t t = elapsed();
    std::uint32_t error = shell::GetLastError();
    // The two forms differ in wording, as the original's log does.
    const char* failed = note != nullptr ? "\" failed with in time: " : "\" failed in time: ";
    write_line(std::string("    API function: \"") + text + failed + std::to_string(t) + " ms.");
    write_line("    Last error is: " + std::to_string(error) + ".");
    if (note != nullptr) {
        write_line(std::string("    Addtional message covering failure: ") + note);
    }
    if (terminate) {
        terminate_with("    ", static_cast<int>(error));
    }
}

void ok_lines(const char* text, const char* note, bool terminate)
{
    if (capture != nullptr) {
        capture->StepFailed(text, note, terminate);
        return;
    }
    std::int32_t t = elapsed();
    write_line("    Function: " + quoted(text) + " failed in time: " + std::to_string(t) + " ms.");
    if (note != nullptr) {
        write_line(std::string("    Addtional message covering failure: ") + note);
    }
    if (terminate) {
        terminate_with("    ", 1);
    }
}

void status_lines(const char* text, const char* note, Status status, bool terminate)
{
    if (capture != nullptr) {
        capture->StepFailed(text, note, terminate);
        return;
    }
    std::int32_t t = elapsed();
    write_line("   Function: " + quoted(text) + " failed in time: " + std::to_string(t) + " ms.");
    write_line("   Gdiplus object status is: " + std::to_string(static_cast<std::int32_t>(status)) + ".");
    if (note != nullptr) {
        write_line(std::string("   Addtional message covering failure: ") + note);
    }
    if (terminate) {
        // The plain form ends with the four-space line, the one with a note with three spaces.
        terminate_with(note != nullptr ? "   " : "    ", static_cast<int>(status));
    }
}

} // namespace

void open_run_log()
{
    log_file.close();
    log_file.clear();
    log_file.open("log.txt", std::ios::out | std::ios::binary | std::ios::trunc);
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
    write_line("   Terminal failure: " + quoted(text) + " in time: " + std::to_string(t) + " ms.");
    shell::PostQuitMessage(1);
}

void log_event(const char* text)
{
    if (capture != nullptr) {
        capture->Event(text);
        return;
    }
    std::int32_t t = elapsed();
    write_line(std::string(text) + " Time elapsed: " + std::to_string(t) + ".");
}

void log_code(std::uint32_t code)
{
    std::int32_t t = elapsed();
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    write_line("   Message: " + std::to_string(code) + " = 0x" + hex + " in time: " + std::to_string(t) + ".");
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
