// A gamepad plugged in while the window lives: its buttons and its left stick become the
// WM_KEYDOWN of the keys that do the same, one key per press or push. Played on SDL's virtual
// joystick, attached in the process.
#include "platform/shell/input.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace shell;
using shell_test::drain;
using shell_test::WindowTest;

// Reduces drained messages to the wparams of their WM_KEYDOWNs, in order and with repeats kept.
// Other messages are dropped, so an empty result means that no key went down, not that nothing
// arrived.
std::vector<WPARAM> keys_of(const std::vector<Message>& messages)
{
    std::vector<WPARAM> keys;
    for (const Message& message : messages) {
        if (message.message == WM_KEYDOWN) {
            keys.push_back(message.wparam);
        }
    }
    return keys;
}

class Gamepad : public WindowTest {
protected:
    void SetUp() override
    {
        // The dummy driver's window never has the keyboard's focus, without which SDL holds a
        // gamepad's events back as meant for another program.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        WindowTest::SetUp();
        show();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Tests pass SDL_GameController enum values straight to the joystick calls as raw indices,
        // so the device needs as many axes and buttons as those enums have values.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        device = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device, 0) << SDL_GetError();
        // The test's own handle, through which it moves the virtual buttons and axes.
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        drain();  // plugged in: the shell opens it
    }

    // GoogleTest runs this even after a failed assertion in SetUp, so the joystick may still be
    // null here.
    void TearDown() override
    {
        if (joystick != nullptr) {
            SDL_JoystickClose(joystick);
        }
        SDL_JoystickDetachVirtual(device);
        // Handles the unplugging before the base fixture's own teardown.
        drain();
        WindowTest::TearDown();
    }

    // Drains once while the button is down and again after its release: SDL samples a virtual
    // joystick when it updates, so a press and release set back to back would cancel out. Keys
    // from both halves are joined, so one sent on release would show as an extra key.
    std::vector<WPARAM> press(SDL_GameControllerButton button)
    {
        SDL_JoystickSetVirtualButton(joystick, button, 1);
        std::vector<Message> messages = drain();
        SDL_JoystickSetVirtualButton(joystick, button, 0);
        for (const Message& message : drain()) {
            messages.push_back(message);
        }
        return keys_of(messages);
    }

    // The axis stays at this value after the call, so successive calls describe one continuous
    // movement.
    std::vector<WPARAM> stick(SDL_GameControllerAxis axis, Sint16 value)
    {
        SDL_JoystickSetVirtualAxis(joystick, axis, value);
        return keys_of(drain());
    }

    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

TEST_F(Gamepad, ButtonsAreTheKeysThatDoTheSame)
{
    const struct {
        SDL_GameControllerButton button;
        std::vector<WPARAM> keys;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, {VK_UP}},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {VK_DOWN}},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {VK_LEFT}},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {VK_RIGHT}},
        {SDL_CONTROLLER_BUTTON_A, {VK_RETURN}},         {SDL_CONTROLLER_BUTTON_X, {'C'}},
        {SDL_CONTROLLER_BUTTON_B, {VK_ESCAPE}},         {SDL_CONTROLLER_BUTTON_START, {VK_ESCAPE}},
        {SDL_CONTROLLER_BUTTON_Y, {VK_GAMEPAD_Y}},              {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {}},
    };
    for (const auto& c : cases) {
        // Compares whole lists: a doubled key fails as much as a missing one, and the empty list
        // says the left shoulder sends none.
        EXPECT_EQ(press(c.button), c.keys) << SDL_GameControllerGetStringForButton(c.button);
    }
}

// The order of steps matters, as each starts where the last left the stick. After 30000 gives
// VK_RIGHT, easing to 12000 does not end the push, so the next 30000 gives nothing; only after 0
// does 30000 count again.
TEST_F(Gamepad, TheLeftStickIsAnArrowOncePerPush)
{
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 6000), std::vector<WPARAM>{}) << "inside the dead zone";
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 30000), std::vector<WPARAM>{VK_RIGHT});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 32000), std::vector<WPARAM>{}) << "held, no second key";
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 12000), std::vector<WPARAM>{}) << "not yet back";
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 30000), std::vector<WPARAM>{}) << "still the same push";
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 0), std::vector<WPARAM>{});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 30000), std::vector<WPARAM>{VK_RIGHT}) << "a new push";
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, -30000), std::vector<WPARAM>{}) << "straight across without a rest";
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 0), std::vector<WPARAM>{});
    // SDL's vertical axis grows downwards, so a negative value is up.
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTY, -30000), std::vector<WPARAM>{VK_UP});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTY, 0), std::vector<WPARAM>{});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTY, 30000), std::vector<WPARAM>{VK_DOWN});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_RIGHTX, 30000), std::vector<WPARAM>{}) << "the right stick is no arrow";
}

} // namespace
