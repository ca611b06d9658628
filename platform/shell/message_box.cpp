#include "platform/shell/message_box.h"

#include "platform/files/paths.h"
#include "platform/results.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/system.h"

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

namespace shell {
namespace {

struct Button {
    int id;
    const char* text;
};

// The buttons of a box type, left to right; empty for a type that does not exist.
std::vector<Button> buttons_of(std::uint32_t type)
{
    switch (type) {
    case MB_OK:
        return {{IDOK, "OK"}};
    case MB_OKCANCEL:
        return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL:
        return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
        return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    default:
        return {};
    }
}

Uint32 kind_of(std::uint32_t flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
        return SDL_MESSAGEBOX_WARNING;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}

} // namespace

int MessageBox(Window* owner, std::string_view text, std::string_view caption, std::uint32_t flags)
{
    const std::vector<Button> buttons = buttons_of(flags & 0x0F);
    if (buttons.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string text_copy(text);
    const std::string caption_copy(caption);
    // With no display nobody could press a button: say so and go on rather than wait forever.
    if (!detail::acquire_video() || detail::video_is_headless()) {
        std::fprintf(stderr, "%s: %s\n", caption_copy.c_str(), text_copy.c_str());
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }

    // Enter presses the first button; Escape and closing the box give Cancel, else the only choice.
    int escape_id = buttons.size() == 1 ? buttons.front().id : 0;
    for (const Button& button : buttons) {
        if (button.id == IDCANCEL) {
            escape_id = IDCANCEL;
        }
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        Uint32 button_flags = 0;
        if (i == 0) {
            button_flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        }
        if (buttons[i].id == escape_id) {
            button_flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        }
        data.push_back({button_flags, buttons[i].id, buttons[i].text});
    }
    Window* live = detail::main_window();
    SDL_MessageBoxData box{};
    box.flags = kind_of(flags) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = owner != nullptr && owner == live ? owner->sdl : nullptr;
    box.title = caption_copy.c_str();
    box.message = text_copy.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    return pressed < 0 ? (escape_id != 0 ? escape_id : buttons.back().id) : pressed;
}

int MessageBox(Window* owner, std::wstring_view text, std::wstring_view caption, std::uint32_t flags)
{
    return MessageBox(owner, std::string_view(files::to_utf8(text)), std::string_view(files::to_utf8(caption)), flags);
}

} // namespace shell
