// The run log "log.txt" and the reporters that every step of the engine reports through.
// A reporter writes nothing when the step succeeded; on failure it writes its lines and, when
// asked to terminate, posts the quit message with its exit code. Reporters never stop the
// program themselves: the caller goes on and the event loop ends the engine.
#pragma once

#include "platform/files/written_files.h"
#include "platform/results.h"

#include <cstdint>
#include <string>

// Creates the run log anew at `path` ("log.txt" in the working folder unless told otherwise);
// the program does this first thing when it plays a story. Until then nothing is written. A
// link or anything but a regular file is never written through: standard error is told once
// and the log stays closed, as when it cannot be written; the outcome says which.
files::WriteOutcome open_run_log(const std::string& path = "log.txt");

// Takes the reporters' failures and events instead of the run log while it is installed: the
// author tools read a story with the engine's own readers and collect what they would log.
// Nothing is written and no quit message is posted meanwhile.
class ReportCapture {
public:
    virtual ~ReportCapture() = default;
    // A checked step that failed: its text, the additional message or null, and whether it
    // ends the engine.
    virtual void StepFailed(const char* text, const char* note, bool terminal) = 0;
    // A terminal failure's text.
    virtual void TerminalFailure(const char* text) = 0;
    virtual void Event(const char* text) = 0;
};
// Installs a capture (null: back to the run log); returns the one installed before.
ReportCapture* set_report_capture(ReportCapture* capture);

// Milliseconds of the tick count when the entry point started; log times are measured from it.
extern std::uint32_t start_tick;

void check_hresult(const char* text, HRESULT hr, bool terminate);
void check_hresult_msg(const char* text, const char* note, HRESULT hr, bool terminate);
void check_api(const char* text, int failed, bool terminate);
void check_api_msg(const char* text, const char* note, int failed, bool terminate);
void check_ok(const char* text, bool ok, bool terminate);
void check_ok_msg(const char* text, const char* note, bool ok, bool terminate);
void check_status(const char* text, Status status, bool terminate);
void check_status_msg(const char* text, const char* note, Status status, bool terminate);
void terminal_failure(const char* text);
void log_event(const char* text);
void log_code(std::uint32_t code);

// The symbolic name of an HRESULT ("E_FAIL", "S_FALSE" ...), "Unknown" for codes not known.
const wchar_t* hresult_name(HRESULT hr);

// Document text to the 8-bit texts of the log, state names and sound paths: each character
// keeps its low eight bits. And back: each byte widened one for one.
std::string to_narrow(const std::wstring& text);
std::wstring to_wide(const std::string& text);
