// The window on a plain X server with no window manager (Xvfb), where nothing but the program
// itself moves its window and no system message box can be relied on: full screen and back
// land where each switch asks for, a message box drawn in the window is modal until
// dismissed, and the window's pixels drawn band by band through shared memory land in place.
#include "engine/program_x11.h"
#include "platform/shell/display.h"
#include "platform/shell/message_box.h"
#include "platform/shell/screen.h"
#include "platform/shell/messages.h"
#include "platform/shell/sdl_subsystems.h"
#include "platform/shell/system.h"
#include "platform/shell/window.h"
#include "platform/shell/window_memory.h"

#include "support/colour_source.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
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
        // Screen 1 holds windows larger than screen 0 (the 1280 x 720 the full-screen cases
        // expect), whose pixels come in several bands.
        auto* made = new program_test::XServer({"3840x2160x24"});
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
        // Tried again while the box stays: a program slowed down by ThreadSanitizer on a busy
        // machine has been seen to miss xdotool's first click, and the box would wait for ever.
        for (int attempt = 0; attempt < 5 && !returned; ++attempt) {
            switch (c.how) {
            case DismissCase::click:
                program_test::run_output(on + "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
                break;
            case DismissCase::return_key: program_test::run_output(on + "xdotool key Return"); break;
            case DismissCase::close_request: post_close_request(); break;
            }
            for (int waited = 0; waited < 150 && !returned; ++waited) {
                program_test::pause_ms(20);
            }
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

// A box asked for before the program has a window (no story, the story already being played):
// a window of its own, named by its caption, that waits for its button and then goes.
TEST(BoxAlone, IsAWindowOfItsOwnUntilAButton)
{
    ASSERT_TRUE(on_own_server) << "Xvfb did not start";
    const struct {
        const char* caption;
        std::uint32_t flags;
        bool click; // else Escape
        int expected;
    } cases[] = {
        {"Alone with OK", MB_OK, true, IDOK},
        {"Alone with OK and Cancel", MB_OKCANCEL, false, IDCANCEL},
    };
    const std::string on = "DISPLAY=" + server().display() + " ";
    use_system_message_box_for_testing(false);
    for (const auto& c : cases) {
        const std::string find = on + "xwininfo -name '" + c.caption + "' 2>/dev/null";
        const int shown_before = own_message_boxes_shown_for_testing();
        std::atomic<bool> returned{false};
        bool viewable = false;
        std::thread player([&] {
            while (own_message_boxes_shown_for_testing() == shown_before && !returned) {
                program_test::pause_ms(20);
            }
            const std::string info = program_test::run_output(find);
            viewable = info.find("IsViewable") != std::string::npos;
            auto number_after = [&](const std::string& label) {
                const auto at = info.find(label);
                return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size());
            };
            const int x = number_after("Absolute upper-left X:");
            const int y = number_after("Absolute upper-left Y:");
            const WindowRect button = own_message_box_button_for_testing();
            const std::string to = std::to_string(x + (button.left + button.right) / 2) + " " +
                                   std::to_string(y + (button.top + button.bottom) / 2);
            // No window manager: the keys go to the window under the pointer. Tried again while
            // the box stays, as above.
            for (int attempt = 0; attempt < 5 && !returned; ++attempt) {
                program_test::run_output(on + "xdotool mousemove " + to + (c.click ? " click 1" : " key Escape"));
                for (int waited = 0; waited < 150 && !returned; ++waited) {
                    program_test::pause_ms(20);
                }
            }
        });
        const int result = MessageBoxAlone("No story was found in the folder.", c.caption, c.flags);
        returned = true;
        player.join();
        EXPECT_TRUE(viewable) << c.caption;
        EXPECT_EQ(result, c.expected) << c.caption;
        EXPECT_EQ(program_test::run_output(find).find("IsViewable"), std::string::npos) << c.caption << " stays";
    }
    use_system_message_box_for_testing(true);
}

// The window's pixels through a strip of rows shared with the server: a window made straight
// with SDL on the first screen that holds it.
class X11Memory : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Kept for the process, as the shell keeps it: starting SDL's X11 video again after it
        // stopped once failed now and then ("x11 not available").
        static const bool started = [] {
            auto lock = hold_sdl_subsystems();
            return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }();
        video_started = started;
    }
    void TearDown() override
    {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
    // On the first screen that holds the window at its largest (`room`).
    void open_window(int width, int height, int room_width = 0, int room_height = 0)
    {
        ASSERT_TRUE(on_own_server) << "Xvfb did not start";
        ASSERT_TRUE(video_started) << SDL_GetError();
        room_width = std::max(room_width, width);
        room_height = std::max(room_height, height);
        SDL_Rect bounds{};
        while (display < SDL_GetNumVideoDisplays() &&
               (SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w < room_width || bounds.h < room_height)) {
            ++display;
        }
        ASSERT_LT(display, SDL_GetNumVideoDisplays()) << "no screen holds " << room_width << "x" << room_height;
        window = SDL_CreateWindow("X11 memory", static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                                  static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), width, height,
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    // A new size, wholly on its screen still.
    void resize_window(int width, int height)
    {
        SDL_SetWindowSize(window, width, height);
        SDL_SetWindowPosition(window, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                              static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)));
    }

    static inline bool video_started = false;
    SDL_Window* window = nullptr;
    int display = 0;
};

// A pattern that differs from row to row and from one present to the next.
std::uint32_t pattern(int x, int y, std::uint32_t seed)
{
    return (static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u ^ seed) & 0xFFFFFFu;
}

// The whole window drawn and shown band by band, as the presenter does.
void present_whole(WindowMemory& memory, int width, int height, std::uint32_t seed)
{
    ASSERT_TRUE(memory.begin(width, height));
    const int most = memory.band_rows();
    ASSERT_GE(most, 1);
    ASSERT_LE(most, height);
    for (int top = 0; top < height; top += most) {
        const int rows = std::min(most, height - top);
        const WindowBand band = memory.band(top, rows);
        ASSERT_NE(band.pixels, nullptr);
        ASSERT_EQ(band.top, top);
        ASSERT_EQ(band.rows, rows);
        ASSERT_GE(band.stride, width);
        ASSERT_GE(band.writable, static_cast<std::size_t>(rows) * static_cast<std::size_t>(band.stride));
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x) {
                band.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(band.stride) + static_cast<std::size_t>(x)] =
                    pattern(x, top + y, seed);
            }
        }
        memory.show({0, top, width, top + rows});
    }
    memory.end();
}

// Pixels of the window that differ from what `expected` gives; the first one is named.
int mismatches(WindowMemory& memory, int width, int height, const std::function<std::uint32_t(int, int)>& expected,
               std::string& first)
{
    std::vector<std::uint32_t> seen;
    int seen_width = 0;
    int seen_height = 0;
    if (!memory.read(seen, seen_width, seen_height)) {
        first = "read failed";
        return -1;
    }
    if (seen_width != width || seen_height != height) {
        first = "read " + std::to_string(seen_width) + "x" + std::to_string(seen_height);
        return -1;
    }
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t want = 0xFF000000u | expected(x, y);
            const std::uint32_t got = seen[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            if (got != want && count++ == 0) {
                std::ostringstream text;
                text << "at " << x << "," << y << ": 0x" << std::hex << got << " instead of 0x" << want;
                first = text.str();
            }
        }
    }
    return count;
}

struct WindowSize {
    const char* name;
    int made_width;  // the window's size when its memory is made
    int made_height;
    int width;  // then presented at
    int height;
    bool several_bands;  // the strip is shorter than the window
};

class X11MemorySizes : public X11Memory, public ::testing::WithParamInterface<WindowSize> {};

// Every band lands at its rows, none drawn from a strip a later band already filled; a second
// present replaces the first everywhere.
TEST_P(X11MemorySizes, BandsDrawnInTurnMakeTheWholeWindow)
{
    const WindowSize& c = GetParam();
    open_window(c.made_width, c.made_height, c.width, c.height);
    if (HasFatalFailure()) {
        return;
    }
    const std::unique_ptr<WindowMemory> memory = make_x11_memory(window);
    ASSERT_NE(memory, nullptr);
    if (c.made_width != c.width || c.made_height != c.height) {
        resize_window(c.width, c.height);
    }
    for (const std::uint32_t seed : {0x123456u, 0xA5C3E1u}) {
        present_whole(*memory, c.width, c.height, seed);
        if (HasFatalFailure()) {
            return;
        }
        const int rows = memory->band_rows();
        EXPECT_EQ(rows < c.height, c.several_bands) << rows << " rows";
        // As many rows as 8 MiB holds, or the whole window.
        const std::size_t row_bytes = static_cast<std::size_t>(c.width) * 4;
        EXPECT_LE(static_cast<std::size_t>(rows) * row_bytes, std::size_t{8} << 20);
        EXPECT_TRUE(rows == c.height || static_cast<std::size_t>(rows + 1) * row_bytes > std::size_t{8} << 20) << rows;
        std::string first;
        EXPECT_EQ(mismatches(*memory, c.width, c.height, [seed](int x, int y) { return pattern(x, y, seed); }, first), 0)
            << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, X11MemorySizes,
                         ::testing::Values(WindowSize{"one_band_1280x720", 1280, 720, 1280, 720, false},
                                           WindowSize{"two_bands_3000x1000", 3000, 1000, 3000, 1000, true},
                                           WindowSize{"four_bands_3840x2160", 3840, 2160, 3840, 2160, true},
                                           WindowSize{"grown_wider", 640, 360, 3840, 2160, true},
                                           WindowSize{"grown_taller", 3840, 300, 3840, 2160, true},
                                           WindowSize{"shrunk", 3840, 2160, 1000, 700, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct PartialCase {
    const char* name;
    int band;         // which band of the window is drawn again
    ScreenArea area;  // what is shown of it
    ScreenArea lands; // where the new pixels show: the area within the band and the window
};

class X11MemoryPartial : public X11Memory, public ::testing::WithParamInterface<PartialCase> {};

// After a whole present, one band drawn again and only an area of it shown: the area shows the
// new pixels, the rest of the window keeps the old ones.
TEST_P(X11MemoryPartial, OnlyTheAreaShownChanges)
{
    const PartialCase& c = GetParam();
    constexpr int width = 3840;
    constexpr int height = 2160;
    constexpr std::uint32_t before = 0x0F1E2Du;
    constexpr std::uint32_t after = 0xF0E1D2u;
    open_window(width, height);
    if (HasFatalFailure()) {
        return;
    }
    const std::unique_ptr<WindowMemory> memory = make_x11_memory(window);
    ASSERT_NE(memory, nullptr);
    present_whole(*memory, width, height, before);
    if (HasFatalFailure()) {
        return;
    }

    ASSERT_TRUE(memory->begin(width, height));
    const int most = memory->band_rows();
    const int top = c.band * most;
    ASSERT_LT(top, height);
    ASSERT_LE(c.lands.bottom, top + most) << "the case expects bands of " << most << " rows";
    const WindowBand band = memory->band(top, std::min(most, height - top));
    for (int y = 0; y < band.rows; ++y) {
        for (int x = 0; x < width; ++x) {
            band.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(band.stride) + static_cast<std::size_t>(x)] =
                pattern(x, top + y, after);
        }
    }
    memory->show(c.area);
    memory->end();

    std::string first;
    const ScreenArea lands = c.lands;
    EXPECT_EQ(mismatches(*memory, width, height,
                         [lands](int x, int y) {
                             const bool inside = x >= lands.left && x < lands.right && y >= lands.top && y < lands.bottom;
                             return pattern(x, y, inside ? after : before);
                         },
                         first),
              0)
        << first;
}

// The 3840-wide window has bands of 546 rows: the second is rows 546 to 1092.
INSTANTIATE_TEST_SUITE_P(Areas, X11MemoryPartial,
                         ::testing::Values(PartialCase{"inside_the_first_band", 0, {10, 20, 200, 90}, {10, 20, 200, 90}},
                                           PartialCase{"inside_the_second_band", 1, {100, 600, 300, 700}, {100, 600, 300, 700}},
                                           PartialCase{"past_the_band_and_the_window", 1, {3700, 1000, 3900, 1200},
                                                       {3700, 1000, 3840, 1092}},
                                           PartialCase{"above_the_band", 1, {0, 400, 50, 500}, {0, 0, 0, 0}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// QM_NO_SHM set to anything but nothing leaves the window to SDL's surface.
TEST_F(X11Memory, QmNoShmTurnsItOff)
{
    open_window(320, 240);
    if (HasFatalFailure()) {
        return;
    }
    struct Setting {
        const char* value;  // null: unset
        bool made;
    };
    for (const Setting setting : {Setting{"1", false}, Setting{"", true}, Setting{nullptr, true}}) {
        if (setting.value != nullptr) {
            ::setenv("QM_NO_SHM", setting.value, 1);
        } else {
            ::unsetenv("QM_NO_SHM");
        }
        EXPECT_EQ(make_x11_memory(window) != nullptr, setting.made) << (setting.value ? setting.value : "unset");
    }
    ::unsetenv("QM_NO_SHM");
}

} // namespace
