#include "platform/shell/message_box.h"

#include "platform/files/paths.h"
#include "platform/results.h"
#include "platform/shell/messages.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/system.h"
#include "platform/shell/window.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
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

struct Box {
    std::string caption;
    std::string text;
    std::vector<Button> buttons;
    int escape_id = 0;
};

bool system_box_allowed = true;
std::vector<Box> pending_boxes;
// Read by a check's helper thread while the box waits: the button is written before the count
// goes up, and read after it is seen to.
std::atomic<int> own_boxes_shown{0};
SDL_Rect last_button_rect{};

constexpr int box_width = 560;
constexpr int caption_height = 30;
constexpr int padding = 20;
constexpr int line_height = 20;
constexpr int button_width = 88;
constexpr int button_height = 28;
constexpr double font_size = 14.0;

// The text broken into lines that fit the box, at spaces where it can.
std::vector<std::string> wrap(cairo_t* cr, const std::string& text, double width)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(at, end - at);
        const std::string longer = line.empty() ? word : line + " " + word;
        cairo_text_extents_t extents;
        cairo_text_extents(cr, longer.c_str(), &extents);
        if (extents.x_advance > width && !line.empty()) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        at = end + 1;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Draws the box (a dialog of the classic look) in the middle of the picture and returns where
// each button landed.
std::vector<SDL_Rect> draw_box(std::uint32_t* pixels, int width, int height, const Box& box)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_RGB24, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font_size);
    const std::vector<std::string> lines = wrap(cr, box.text, box_width - 2 * padding);
    const int box_height = caption_height + padding + static_cast<int>(lines.size()) * line_height + padding +
                           button_height + padding;
    const int x = std::max(0, (width - box_width) / 2);
    const int y = std::max(0, (height - box_height) / 2);

    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_rectangle(cr, x, y, box_width, box_height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.0, 0.33, 0.6);
    cairo_rectangle(cr, x, y, box_width, caption_height);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, x + 0.5, y + 0.5, box_width - 1, box_height - 1);
    cairo_stroke(cr);

    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_move_to(cr, x + 10, y + caption_height - 10);
    cairo_show_text(cr, box.caption.c_str());
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        cairo_move_to(cr, x + padding, y + caption_height + padding + static_cast<double>(i + 1) * line_height - 5);
        cairo_show_text(cr, lines[i].c_str());
    }

    std::vector<SDL_Rect> rects;
    const int count = static_cast<int>(box.buttons.size());
    const int row_width = count * button_width + (count - 1) * 10;
    int button_x = x + (box_width - row_width) / 2;
    const int button_y = y + box_height - padding - button_height;
    for (const Button& button : box.buttons) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_rectangle(cr, button_x, button_y, button_width, button_height);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.0, 0.47, 0.84);
        cairo_rectangle(cr, button_x + 0.5, button_y + 0.5, button_width - 1, button_height - 1);
        cairo_stroke(cr);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, button.text, &extents);
        cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
        cairo_move_to(cr, button_x + (button_width - extents.x_advance) / 2, button_y + button_height / 2 + 5);
        cairo_show_text(cr, button.text);
        rects.push_back({button_x, button_y, button_width, button_height});
        button_x += button_width + 10;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return rects;
}

// How tall the box is with its text wrapped to its width.
int box_height_for(const Box& box)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font_size);
    const auto lines = static_cast<int>(wrap(cr, box.text, box_width - 2 * padding).size());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return caption_height + padding + lines * line_height + padding + button_height + padding;
}

// What a box's event does: the button it picks, or 0 for none yet.
int button_for(const SDL_Event& event, const Box& box, const std::vector<SDL_Rect>& rects, int closed_id)
{
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            const SDL_Point at{event.button.x, event.button.y};
            for (std::size_t i = 0; i < rects.size(); ++i) {
                if (SDL_PointInRect(&at, &rects[i])) {
                    return box.buttons[i].id;
                }
            }
        }
        return 0;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
            return box.buttons.front().id;
        }
        return event.key.keysym.sym == SDLK_ESCAPE ? box.escape_id : 0;
    case SDL_WINDOWEVENT:
        return event.window.event == SDL_WINDOWEVENT_CLOSE ? closed_id : 0;
    case SDL_QUIT:
        return closed_id;
    default:
        return 0;
    }
}

// Waits for the box shown with `rects` to be answered, showing it again when exposed; a close
// posted meanwhile (a termination signal) or a lost display ends it as its window's button does.
template <typename Show>
int wait_for_button(const Box& box, const std::vector<SDL_Rect>& rects, Show& show)
{
    last_button_rect = rects.front();
    own_boxes_shown.fetch_add(1, std::memory_order_release);
    const int closed_id = box.escape_id != 0 ? box.escape_id : box.buttons.back().id;
    int chosen = 0;
    while (chosen == 0 && !detail::display_lost() && !close_request_pending()) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100) == 0) {
            continue;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            show();
        }
        chosen = button_for(event, box, rects, closed_id);
    }
    return chosen != 0 ? chosen : closed_id;
}

// The box as a window of its own, its size, for a message given before there is any other.
int show_box_in_own_window(const Box& box)
{
    const int height = box_height_for(box);
    SDL_Window* window = SDL_CreateWindow(box.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, box_width,
                                          height, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(box_width) * static_cast<std::size_t>(height));
    const std::vector<SDL_Rect> rects = draw_box(picture.data(), box_width, height, box);
    auto show = [&] {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface == nullptr || surface->w < box_width || surface->h < height) {
            return false;
        }
        SDL_ConvertPixels(box_width, height, SDL_PIXELFORMAT_RGB888, picture.data(), box_width * 4,
                          surface->format->format, surface->pixels, surface->pitch);
        return SDL_UpdateWindowSurface(window) == 0;
    };
    if (!show()) {
        SDL_DestroyWindow(window);
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    const int chosen = wait_for_button(box, rects, show);
    SDL_DestroyWindow(window);
    return chosen;
}

// Shows the box over the window's picture until a button is clicked, Return presses the first
// button or Escape (or closing) picks escape_id; the rest of the program waits meanwhile.
int show_own_box(Window& window, const Box& box)
{
    // The box is drawn over what the window shows now, read back from the display.
    std::vector<std::uint32_t> picture;
    int width = 0;
    int height = 0;
    if (window.memory == nullptr || !window.memory->read(picture, width, height) || width <= 0 || height <= 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    const std::vector<SDL_Rect> rects = draw_box(picture.data(), width, height, box);
    auto show = [&] { detail::show_window_picture(window, picture.data(), width, height); };
    show();
    const int chosen = wait_for_button(box, rects, show);
    // The screen's picture goes back at the next present.
    window.needs_present = true;
    return chosen;
}

} // namespace

namespace detail {

void show_pending_message_boxes()
{
    Window* live = main_window();
    while (live != nullptr && live->visible && !pending_boxes.empty() && !display_lost()) {
        PresentScreen();
        const Box box = std::move(pending_boxes.front());
        pending_boxes.erase(pending_boxes.begin());
        show_own_box(*live, box);
    }
}

} // namespace detail

void use_system_message_box_for_testing(bool allowed) { system_box_allowed = allowed; }
int own_message_boxes_shown_for_testing() { return own_boxes_shown.load(std::memory_order_acquire); }
WindowRect own_message_box_button_for_testing()
{
    return {last_button_rect.x, last_button_rect.y, last_button_rect.x + last_button_rect.w,
            last_button_rect.y + last_button_rect.h};
}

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
    if (!system_box_allowed || SDL_ShowMessageBox(&box, &pressed) != 0) {
        // No system box here (no helper program, no core fonts on a bare X server): the text
        // goes to standard error, and the box is drawn in the program's own window.
        std::fprintf(stderr, "%s: %s\n", caption_copy.c_str(), text_copy.c_str());
        Box own{caption_copy, text_copy, buttons, escape_id};
        if (live != nullptr && live->visible) {
            return show_own_box(*live, own);
        }
        if (buttons.size() == 1 && live == nullptr) {
            // Before the window exists (a display-mode notice at start-up): shown, still
            // modal, when the window first shows.
            pending_boxes.push_back(std::move(own));
            return buttons.front().id;
        }
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    return pressed < 0 ? (escape_id != 0 ? escape_id : buttons.back().id) : pressed;
}

int MessageBoxAlone(std::string_view text, std::string_view caption, std::uint32_t flags)
{
    const std::vector<Button> buttons = buttons_of(flags & 0x0F);
    if (buttons.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!detail::acquire_video() || detail::video_is_headless()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    Box box{std::string(caption), std::string(text), buttons, buttons.size() == 1 ? buttons.front().id : 0};
    for (const Button& button : buttons) {
        if (button.id == IDCANCEL) {
            box.escape_id = IDCANCEL;
        }
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Uint32 button_flags = (i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0) |
                                    (buttons[i].id == box.escape_id ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
        data.push_back({button_flags, buttons[i].id, buttons[i].text});
    }
    SDL_MessageBoxData system_box{};
    system_box.flags = kind_of(flags) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    system_box.title = box.caption.c_str();
    system_box.message = box.text.c_str();
    system_box.numbuttons = static_cast<int>(data.size());
    system_box.buttons = data.data();
    int pressed = -1;
    if (system_box_allowed && SDL_ShowMessageBox(&system_box, &pressed) == 0) {
        return pressed < 0 ? (box.escape_id != 0 ? box.escape_id : buttons.back().id) : pressed;
    }
    return show_box_in_own_window(box);
}

int MessageBox(Window* owner, std::wstring_view text, std::wstring_view caption, std::uint32_t flags)
{
    return MessageBox(owner, std::string_view(files::to_utf8(text)), std::string_view(files::to_utf8(caption)), flags);
}

} // namespace shell
