// A modal message box over the window, or over nothing.
#pragma once

#include "platform/shell/messages.h"

#include <cstdint>
#include <string_view>

namespace shell {

constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_OKCANCEL = 0x1;
constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
constexpr std::uint32_t MB_YESNO = 0x4;
constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
constexpr std::uint32_t MB_ICONERROR = 0x10;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONWARNING = 0x30;
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows the box and waits for a button; returns its ID (closing the box counts as Cancel,
// or OK when there is no Cancel). Returns 0 at once with the last error set when there is no
// display to show it on (ERROR_NOT_SUPPORTED; the text then goes to standard error) or the
// flags ask for buttons that do not exist (ERROR_INVALID_PARAMETER). Text is UTF-8.
// Where the system's box cannot be shown, the text goes to standard error and the box is
// drawn in the program's window instead, as modal: dismissed by a click on a button, Return
// (the first button) or Escape. A one-button box asked for before the window exists returns
// that button at once and is shown when the window first shows.
int MessageBox(Window* owner, std::string_view text, std::string_view caption, std::uint32_t flags);
int MessageBox(Window* owner, std::wstring_view text, std::wstring_view caption, std::uint32_t flags);

// A box for a message given before the program has a window of its own (no story in the
// folder, the story already being played): the system's box, else the box drawn in a small
// window of its own, until a button is pressed; returns its ID. Writes nothing to standard
// error: the caller says it there. Returns 0 with the last error set when there is no display.
int MessageBoxAlone(std::string_view text, std::string_view caption, std::uint32_t flags);

struct WindowRect;
// For tests: whether the system's box may be tried; how many boxes were drawn in the window;
// where the first button of the last one is, in window pixels.
void use_system_message_box_for_testing(bool allowed);
int own_message_boxes_shown_for_testing();
WindowRect own_message_box_button_for_testing();

} // namespace shell
