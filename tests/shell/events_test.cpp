// SDL events become the window messages the engine handles, and reach its window procedure.
#include "platform/shell/input.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace shell;
using shell_test::drain;
using shell_test::received;
using shell_test::WindowTest;

// The scancode is looked up from the key code, so the event is consistent whichever of the two the
// translation reads.
SDL_Event key_down(SDL_Keycode key, std::uint32_t window_id, bool repeat = false)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window_id;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    return event;
}

// Here buttons is a mask of those held during the move, such as SDL_BUTTON_LMASK, unlike the
// single button number that button_down takes.
SDL_Event motion(int x, int y, std::uint32_t buttons, std::uint32_t window_id)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window_id;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.state = buttons;
    return event;
}

// Describes one press of one button; the event has no mask of the others held, so the cases expect
// just that button's own MK_ flag in wparam.
SDL_Event button_down(int x, int y, std::uint8_t button, std::uint32_t window_id)
{
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = window_id;
    event.button.button = button;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// Only the kind and the window are filled in, which is enough for the cases here: none of them
// sets a new size or position.
SDL_Event window_event(SDL_WindowEventID what, std::uint32_t window_id)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window_id;
    event.window.event = static_cast<std::uint8_t>(what);
    return event;
}

// The three values are checked twice, once on the queued message and once on what the window
// procedure received.
struct Expected {
    std::uint32_t message;
    WPARAM wparam;
    LPARAM lparam;
};

struct EventCase {
    const char* name;
    // A function rather than a finished event, because the window's id is known only once the
    // fixture has created the window.
    std::function<SDL_Event(std::uint32_t window_id)> make;
    std::optional<Expected> expected;  // nullopt: no input or activation message at all
};

class EventTranslation : public WindowTest, public ::testing::WithParamInterface<EventCase> {};

// Showing the window and pumping events can queue other messages, such as WM_PAINT. Filtering them
// out lets a test demand exactly one message, or none, for its event.
bool is_input_or_activation(std::uint32_t message)
{
    return message == WM_KEYDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN ||
           message == WM_RBUTTONDOWN || message == WM_ACTIVATE || message == WM_CLOSE;
}

TEST_P(EventTranslation, BecomesTheMessageWindowsWouldSend)
{
    show();
    SDL_Event event = GetParam().make(id());
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on error, so anything but 1 would make the rest of the test meaningless.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    std::vector<Message> messages;
    for (const Message& message : drain()) {
        if (is_input_or_activation(message.message)) {
            messages.push_back(message);
        }
    }
    if (!GetParam().expected) {
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(messages.empty()) << "got message " << messages.front().message;
        return;
    }
    const Expected expected = *GetParam().expected;
    // Fatal, because the lines below index the first element.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].window, window);
    EXPECT_EQ(messages[0].message, expected.message);
    EXPECT_EQ(messages[0].wparam, expected.wparam);
    EXPECT_EQ(messages[0].lparam, expected.lparam);

    // Draining only takes messages off the queue; the procedure sees this one through the explicit
    // dispatch. A single record then shows that nothing else was delivered to it along the way.
    DispatchMessage(messages[0]);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].window, window);
    EXPECT_EQ(received()[0].message, expected.message);
    EXPECT_EQ(received()[0].wparam, expected.wparam);
    EXPECT_EQ(received()[0].lparam, expected.lparam);
}

// For keys, lparam holds a repeat count of 1, with key_repeat_flag added while the key is held.
// SDL's key code for a letter is the lower-case character, so SDLK_q has to be turned into 'Q';
// 0x74 is the virtual-key code of F5. The last two cases use id + 100, an id that is not this
// window's, and must be dropped although the same events for the window itself give messages.
const EventCase event_cases[] = {
    {"Escape", [](std::uint32_t id) { return key_down(SDLK_ESCAPE, id); }, Expected{WM_KEYDOWN, VK_ESCAPE, 1}},
    {"EscapeHeldDown", [](std::uint32_t id) { return key_down(SDLK_ESCAPE, id, true); },
     Expected{WM_KEYDOWN, VK_ESCAPE, 1 | key_repeat_flag}},
    {"LetterIsUpperCaseAscii", [](std::uint32_t id) { return key_down(SDLK_q, id); }, Expected{WM_KEYDOWN, 'Q', 1}},
    {"Digit", [](std::uint32_t id) { return key_down(SDLK_7, id); }, Expected{WM_KEYDOWN, '7', 1}},
    {"FunctionKey", [](std::uint32_t id) { return key_down(SDLK_F5, id); }, Expected{WM_KEYDOWN, 0x74, 1}},
    {"Arrow", [](std::uint32_t id) { return key_down(SDLK_LEFT, id); }, Expected{WM_KEYDOWN, VK_LEFT, 1}},
    {"Return", [](std::uint32_t id) { return key_down(SDLK_RETURN, id); }, Expected{WM_KEYDOWN, VK_RETURN, 1}},
    {"KeyWithoutCode", [](std::uint32_t id) { return key_down(SDLK_APPLICATION, id); }, std::nullopt},
    {"MouseMove", [](std::uint32_t id) { return motion(100, 200, 0, id); },
     Expected{WM_MOUSEMOVE, 0, make_point_lparam(100, 200)}},
    {"MouseMoveDragging", [](std::uint32_t id) { return motion(1279, 719, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, id); },
     Expected{WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, make_point_lparam(1279, 719)}},
    {"LeftButton", [](std::uint32_t id) { return button_down(5, 6, SDL_BUTTON_LEFT, id); },
     Expected{WM_LBUTTONDOWN, MK_LBUTTON, make_point_lparam(5, 6)}},
    {"RightButton", [](std::uint32_t id) { return button_down(640, 360, SDL_BUTTON_RIGHT, id); },
     Expected{WM_RBUTTONDOWN, MK_RBUTTON, make_point_lparam(640, 360)}},
    {"MiddleButtonIsNotHandled", [](std::uint32_t id) { return button_down(1, 1, SDL_BUTTON_MIDDLE, id); },
     std::nullopt},
    {"FocusGained", [](std::uint32_t id) { return window_event(SDL_WINDOWEVENT_FOCUS_GAINED, id); },
     Expected{WM_ACTIVATE, WA_ACTIVE, 0}},
    {"FocusLost", [](std::uint32_t id) { return window_event(SDL_WINDOWEVENT_FOCUS_LOST, id); },
     Expected{WM_ACTIVATE, WA_INACTIVE, 0}},
    {"ShownIsNoActivation", [](std::uint32_t id) { return window_event(SDL_WINDOWEVENT_SHOWN, id); }, std::nullopt},
    {"HiddenIsNoDeactivation", [](std::uint32_t id) { return window_event(SDL_WINDOWEVENT_HIDDEN, id); },
     std::nullopt},
    {"WindowClose", [](std::uint32_t id) { return window_event(SDL_WINDOWEVENT_CLOSE, id); },
     Expected{WM_CLOSE, 0, 0}},
    {"Quit", [](std::uint32_t) {
         // SDL_QUIT names no window, so the id parameter is ignored; the WM_CLOSE it turns into
         // must still be addressed to the test's window.
         SDL_Event event{};
         event.type = SDL_QUIT;
         return event;
     },
     Expected{WM_CLOSE, 0, 0}},
    {"OtherWindowsFocus", [](std::uint32_t id) { return window_event(SDL_WINDOWEVENT_FOCUS_LOST, id + 100); },
     std::nullopt},
    {"OtherWindowsClick", [](std::uint32_t id) { return button_down(5, 6, SDL_BUTTON_LEFT, id + 100); },
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Events, EventTranslation, ::testing::ValuesIn(event_cases),
                         [](const ::testing::TestParamInfo<EventCase>& param) { return param.param.name; });

class Painting : public WindowTest {
protected:
    // Empties the queue while counting, so a second call sees only what has been asked for since
    // the first.
    std::size_t paints()
    {
        std::size_t count = 0;
        for (const Message& message : drain()) {
            count += message.message == WM_PAINT ? 1 : 0;
        }
        return count;
    }
};

TEST_F(Painting, ExposedRestoredAndResizedAskForOnePaintPerPass)
{
    show();
    // Each kind gets a pass of its own, so a missing paint is traced to its event and cannot be
    // hidden by another's.
    for (SDL_WindowEventID what : {SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_SIZE_CHANGED}) {
        SDL_Event event = window_event(what, id());
        SDL_PushEvent(&event);
        EXPECT_EQ(paints(), 1u) << "window event " << static_cast<int>(what);
    }
    // All three are pushed before the queue is read, so they fall into one pass and must merge
    // into one WM_PAINT.
    for (int i = 0; i < 3; ++i) {
        SDL_Event event = window_event(SDL_WINDOWEVENT_EXPOSED, id());
        SDL_PushEvent(&event);
    }
    EXPECT_EQ(paints(), 1u) << "three exposures in one pass";
    // Taking the paint message uses up the request; without a new event the next pass has none.
    EXPECT_EQ(paints(), 0u);
}

TEST_F(Painting, AHiddenWindowIsPaintedWhenShown)
{
    // The window has not been shown yet, so this exposure gives no paint. Showing the window then
    // asks for exactly one, without a further SDL event.
    SDL_Event event = window_event(SDL_WINDOWEVENT_EXPOSED, id());
    SDL_PushEvent(&event);
    EXPECT_EQ(paints(), 0u);
    ShowWindow(window, SW_SHOW);
    EXPECT_EQ(paints(), 1u);
}

TEST_F(Painting, PaintMessagesReachTheProcedure)
{
    show();
    SDL_Event event = window_event(SDL_WINDOWEVENT_EXPOSED, id());
    SDL_PushEvent(&event);
    for (const Message& message : drain()) {
        DispatchMessage(message);
    }
    ASSERT_FALSE(received().empty());
    // The last record is checked, since messages dispatched earlier in the same pass may stand
    // before the paint.
    EXPECT_EQ(received().back().message, WM_PAINT);
    EXPECT_EQ(received().back().window, window);
}

} // namespace
