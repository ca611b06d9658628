// The window on a plain X server with no window manager (Xvfb), where nothing but the program
// itself moves its window and no system message box can be relied on: full screen and back
// land where each switch asks for, and a message box drawn in the window is modal until
// dismissed.
#include "engine/program_x11.h"
#include "platform/shell/display.h"
#include "platform/shell/message_box.h"
#include "platform/shell/screen.h"
#include "platform/shell/messages.h"
#include "platform/shell/system.h"
#include "platform/shell/window.h"

#include "support/colour_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>

namespace {

using namespace shell;

// The X server is started before anything starts SDL's video, and lives for the process.
program_test::XServer& server()
{
    static auto* instance = [] {
        auto* made = new program_test::XServer();
        // Stopped after SDL let go of it at exit (SDL's own exit handler was registered later).
        std::atexit([] { server().stop(); });
        return made;
    }();
    return *instance;
}
const bool on_own_server = [] {
    if (server().display().empty()) {
        return false;
    }
    ::setenv("DISPLAY", server().display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}();

constexpr const char* class_name = "Moje trida";
constexpr const char* title = "Quillmarden engine v1.0";
constexpr std::uint32_t windowed_style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

LRESULT procedure(Window* window, std::uint32_t message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProc(window, message, wparam, lparam);
}

bool class_registered()
{
    static const bool registered = RegisterClassEx(WindowClass{class_name, procedure, nullptr}) != 0;
    return registered;
}

// Where the X server has the window: its client area on the screen, and whether it is viewable.
struct Placement {
    int x = -1;
    int y = -1;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

int field(const std::string& text, const std::string& name)
{
    const std::size_t at = text.find(name);
    return at == std::string::npos ? -99999 : std::atoi(text.c_str() + at + name.size());
}

Placement on_server()
{
    // The pump flushes what the calls asked for before anyone looks.
    Message message;
    while (PeekMessage(message, nullptr, 0, 0, PM_REMOVE)) {
    }
    const std::string info = program_test::run_output("DISPLAY=" + server().display() + " xwininfo -name '" + title + "'");
    return {field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"), field(info, "Width:"),
            field(info, "Height:"), info.find("IsViewable") != std::string::npos};
}

WindowRect windowed_frame()
{
    const int width = 1280 + 2 * GetSystemMetrics(SM_CXBORDER);
    const int height = 720 + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYBORDER);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    return {x, y, x + width, y + height};
}

// The engine's full-screen button: the display mode, the style, then the frame.
void hold_full_screen_mode()
{
    DisplayMode mode{};
    ASSERT_TRUE(EnumDisplaySettings(ENUM_CURRENT_SETTINGS, mode));
    mode.width = 1280;
    mode.height = 720;
    mode.bits_per_pixel = 32;
    mode.fields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    ASSERT_EQ(ChangeDisplaySettings(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
}

void switch_to(Window* window, bool full)
{
    if (full) {
        hold_full_screen_mode();
        SetWindowLong(window, GWL_STYLE, WS_POPUP);
        ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, 1280, 720, SWP_SHOWWINDOW));
    } else {
        ChangeDisplaySettings(nullptr, 0);
        SetWindowLong(window, GWL_STYLE, windowed_style);
        const WindowRect frame = windowed_frame();
        ASSERT_TRUE(SetWindowPos(window, HWND_TOP, frame.left, frame.top, frame.right - frame.left,
                                 frame.bottom - frame.top, SWP_SHOWWINDOW));
    }
    ShowWindow(window, SW_SHOW);
}

// A window in its windowed frame, shown, as the engine makes it.
Window* show_windowed_window()
{
    const WindowRect frame = windowed_frame();
    Window* window = CreateWindowEx(0, class_name, title, windowed_style, frame.left, frame.top,
                                    frame.right - frame.left, frame.bottom - frame.top);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOW);
    }
    return window;
}

struct SwitchCase {
    const char* name;
    bool start_full;
    int presses;
};

class FullScreenWithoutWindowManager : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(FullScreenWithoutWindowManager, EachPressPutsTheWindowWhereItBelongs)
{
    ASSERT_TRUE(on_own_server) << "Xvfb did not start";
    const SwitchCase& c = GetParam();
    ASSERT_TRUE(class_registered());
    clear_message_queue();

    if (c.start_full) {
        hold_full_screen_mode();  // the mode first, as at start-up; the window comes after
    }
    const WindowRect frame = windowed_frame();
    Window* window = c.start_full ? CreateWindowEx(0, class_name, title, WS_POPUP, 0, 0, 1280, 720)
                                  : CreateWindowEx(0, class_name, title, windowed_style, frame.left, frame.top,
                                                   frame.right - frame.left, frame.bottom - frame.top);
    ASSERT_NE(window, nullptr) << GetLastError();
    ShowWindow(window, SW_SHOW);

    const Placement windowed{frame.left + GetSystemMetrics(SM_CXBORDER), frame.top + GetSystemMetrics(SM_CYCAPTION), 1280,
                             720, true};
    const Placement full{0, 0, 1280, 720, true};
    bool is_full = c.start_full;
    for (int press = 0; press <= c.presses; ++press) {
        if (press > 0) {
            is_full = !is_full;
            switch_to(window, is_full);
        }
        const Placement expected = is_full ? full : windowed;
        const Placement seen = on_server();
        EXPECT_EQ(seen.x, expected.x) << "after press " << press;
        EXPECT_EQ(seen.y, expected.y) << "after press " << press;
        EXPECT_EQ(seen.width, expected.width) << "after press " << press;
        EXPECT_EQ(seen.height, expected.height) << "after press " << press;
        EXPECT_TRUE(seen.viewable) << "after press " << press;
    }
    DestroyWindow(window);
    ChangeDisplaySettings(nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Presses, FullScreenWithoutWindowManager,
                         ::testing::Values(SwitchCase{"full_screen_start_pressed_twice", true, 2},
                                           SwitchCase{"full_screen_start_pressed_four_times", true, 4},
                                           SwitchCase{"windowed_start_pressed_twice", false, 2},
                                           SwitchCase{"windowed_start_pressed_three_times", false, 3}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Another thread hands the window a new picture and wakes it: the wait on the display ends
// and the picture is presented, with no message for the window procedure.
TEST(WakingOnTheDisplay, AWakeEndsTheWaitAndPresents)
{
    ASSERT_TRUE(on_own_server) << "Xvfb did not start";
    ASSERT_TRUE(class_registered());
    clear_message_queue();
    Window* window = show_windowed_window();
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    Message message;
    while (PeekMessage(message, nullptr, 0, 0, PM_REMOVE)) {
    }
    testing_support::ColourSource source;
    for (std::uint32_t colour : {0xFF3060C0u, 0xFFC06030u, 0xFF20A020u}) {
        std::atomic<bool> returned{false};
        std::thread decoder([&] {
            source.hand_over(colour);
            // One wake: a lost one leaves the wait hanging, and the test fails on its timeout.
            WakeWindowThread();
            while (!returned) {
                program_test::pause_ms(1);
            }
        });
        EXPECT_FALSE(WaitMessage(INFINITE));
        returned = true;
        decoder.join();
        std::vector<std::uint32_t> pixels;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_presented_pixels_for_testing(pixels, width, height));
        EXPECT_EQ(pixels[static_cast<std::size_t>(height / 2 * width + width / 2)] | 0xFF000000u, colour);
        EXPECT_FALSE(PeekMessage(message, nullptr, 0, 0, PM_NOREMOVE) && message.message != WM_PAINT);
    }
    // A post from another thread ends the wait too, with its message.
    std::thread poster([window] { PostMessage(window, WM_APP + 4, 0, 0); });
    EXPECT_TRUE(WaitMessage(INFINITE));
    poster.join();
    ASSERT_TRUE(PeekMessage(message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_APP + 4u);
    DestroyWindow(window);
}

// How the window thread spends its time while a key is pressed.
struct KeyCase {
    const char* name;
    enum Loop { waits, polls, presents_while_waiting } loop;
};

class KeysOnTheDisplay : public ::testing::TestWithParam<KeyCase> {};

// The pump reads the display only when it sent something: a key pressed while the thread
// sleeps, polls without sleeping, or presents film pictures (whose replies bring the key in
// with them) still reaches the queue.
TEST_P(KeysOnTheDisplay, AKeyReachesTheQueueHoweverTheThreadWaits)
{
    ASSERT_TRUE(on_own_server) << "Xvfb did not start";
    const KeyCase& c = GetParam();
    ASSERT_TRUE(class_registered());
    clear_message_queue();
    Window* window = show_windowed_window();
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    const Placement client = on_server();
    const std::string on = "DISPLAY=" + server().display() + " ";
    // Without a window manager the keyboard goes to the window under the pointer.
    program_test::run_output(on + "xdotool mousemove " + std::to_string(client.x + 40) + " " + std::to_string(client.y + 40));
    Message message;
    while (PeekMessage(message, nullptr, 0, 0, PM_REMOVE)) {
    }

    std::atomic<bool> done{false};
    testing_support::ColourSource source;
    std::thread film([&] {
        for (std::uint32_t colour = 0xFF000000u; c.loop == KeyCase::presents_while_waiting && !done; ++colour) {
            source.hand_over(colour);
            WakeWindowThread();
            program_test::pause_ms(5);
        }
    });
    std::thread player([&] {
        program_test::pause_ms(100);
        program_test::run_output(on + "xdotool key a");
    });
    bool pressed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pressed && std::chrono::steady_clock::now() < deadline) {
        if (c.loop == KeyCase::polls) {
            program_test::pause_ms(2);
        } else {
            WaitMessage(c.loop == KeyCase::waits ? INFINITE : 1000);
        }
        while (PeekMessage(message, nullptr, 0, 0, PM_REMOVE)) {
            pressed = pressed || (message.message == WM_KEYDOWN && message.wparam == 'A');
        }
    }
    done = true;
    player.join();
    film.join();
    EXPECT_TRUE(pressed);
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Loops, KeysOnTheDisplay,
                         ::testing::Values(KeyCase{"waits", KeyCase::waits}, KeyCase{"polls", KeyCase::polls},
                                           KeyCase{"presents_while_waiting", KeyCase::presents_while_waiting}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// How the player dismisses the box drawn in the window.
struct DismissCase {
    const char* name;
    bool click_elsewhere_first;  // a click beside the button must not dismiss it
    enum How { return_key, click, close_request } how;  // close_request: what a termination signal posts
};

class OwnMessageBox : public ::testing::TestWithParam<DismissCase> {};

TEST_P(OwnMessageBox, IsDrawnInTheWindowAndWaitsForOk)
{
    ASSERT_TRUE(on_own_server) << "Xvfb did not start";
    const DismissCase& c = GetParam();
    ASSERT_TRUE(class_registered());
    clear_message_queue();
    Window* window = show_windowed_window();
    ASSERT_NE(window, nullptr);
    Screen::instance().fill(0xFF000000);
    UpdateWindow(window);
    const Placement client = on_server();

    use_system_message_box_for_testing(false);
    const int shown_before = own_message_boxes_shown_for_testing();
    std::atomic<bool> returned{false};
    std::string button_pixel;
    std::thread player([&] {
        while (own_message_boxes_shown_for_testing() == shown_before && !returned) {
            program_test::pause_ms(20);
        }
        const WindowRect button = own_message_box_button_for_testing();
        const std::string on = "DISPLAY=" + server().display() + " ";
        const int x = client.x + (button.left + button.right) / 2;
        const int y = client.y + (button.top + button.bottom) / 2;
        button_pixel = program_test::run_output(on + "import -window root -crop 1x1+" + std::to_string(client.x + button.left + 4) +
                                                "+" + std::to_string(client.y + button.top + 4) + " txt:-");
        if (c.click_elsewhere_first) {
            program_test::run_output(on + "xdotool mousemove " + std::to_string(client.x + 5) + " " +
                                     std::to_string(client.y + 5) + " click 1");
            program_test::pause_ms(200);
        }
        switch (c.how) {
        case DismissCase::click:
            program_test::run_output(on + "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
            break;
        case DismissCase::return_key: program_test::run_output(on + "xdotool key Return"); break;
        case DismissCase::close_request: post_close_request(); break;
        }
    });
    const int result = MessageBox(window, std::string_view("The notice a player must see."),
                                  std::string_view("Resolution change failure"), MB_OK);
    returned = true;
    player.join();
    use_system_message_box_for_testing(true);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(own_message_boxes_shown_for_testing(), shown_before + 1);
    // The button's face, not the black picture behind the box.
    EXPECT_NE(button_pixel.find("srgb(225,225,225)"), std::string::npos) << button_pixel;
    // A close that ended the box is still there for the program to end on.
    Message message;
    bool close_queued = false;
    while (PeekMessage(message, nullptr, 0, 0, PM_REMOVE)) {
        close_queued = close_queued || message.message == WM_CLOSE;
    }
    EXPECT_EQ(close_queued, c.how == DismissCase::close_request);
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Dismissals, OwnMessageBox,
                         ::testing::Values(DismissCase{"return_key", false, DismissCase::return_key},
                                           DismissCase{"click_on_ok", false, DismissCase::click},
                                           DismissCase{"click_beside_then_ok", true, DismissCase::click},
                                           DismissCase{"close_request", false, DismissCase::close_request}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
