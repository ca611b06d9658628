// The menu's actions on the application and its window: leaving with code 0, and switching
// between full screen (popup at 0, 0 on the switched display) and the centred captioned window.
#include "diagnostics/log.h"
#include "menu_fixture.h"
#include "platform/shell/display.h"
#include "platform/shell/messages.h"
#include "platform/shell/window.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace menu_test;
using testing_support::LogCapture;

namespace {

// Builds a display mode with the fields mask naming the members that are filled in. The frequency
// is 60 throughout, so the modes in these tests differ only in size and colour depth.
shell::DisplayMode mode(std::uint32_t width, std::uint32_t height, std::uint32_t bits)
{
    shell::DisplayMode m;
    m.fields = shell::DM_PELSWIDTH | shell::DM_PELSHEIGHT | shell::DM_BITSPERPEL | shell::DM_DISPLAYFREQUENCY;
    m.width = width;
    m.height = height;
    m.bits_per_pixel = bits;
    m.frequency = 60;
    return m;
}

const shell::DisplayMode desktop = mode(1920, 1080, 32);
constexpr std::uint32_t windowed_style = shell::WS_CAPTION | shell::WS_SYSMENU | shell::WS_MINIMIZEBOX;

// The windowed frame on the 1920 x 1080 desktop, from the display's metrics.
shell::WindowRect centred_frame()
{
    // The picture area of 1280 x 720 is surrounded by a border on the left and right, and by the
    // caption above and one border below. With a border of 1, for example, the width is 1282 and x
    // is (1920 - 1282) / 2 = 319.
    const int width = 1280 + 2 * shell::GetSystemMetrics(shell::SM_CXBORDER);
    const int height = 720 + shell::GetSystemMetrics(shell::SM_CYCAPTION) + shell::GetSystemMetrics(shell::SM_CYBORDER);
    const int x = (1920 - width) / 2;
    const int y = (1080 - height) / 2;
    return {x, y, x + width, y + height};
}

// left, top, right, bottom: comparable and printable.
using Corners = std::tuple<int, int, int, int>;
Corners corners(const shell::WindowRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Gives each test a made-up display, a 1920 x 1080 desktop that also offers 1280 x 720 at 32 bits,
// and a windowed start; afterwards the window, the display and the full screen flag are put back.
class WindowActions : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        shell::set_display_modes_for_testing(shell::DisplayModeList{desktop, {desktop, mode(1280, 720, 32)}});
        // The engine's window as start-up leaves it when full screen is off: captioned, centred.
        const shell::WindowRect frame = centred_frame();
        shell::SetWindowLong(engine_context().main_window, shell::GWL_STYLE, windowed_style);
        // SetWindowPos takes a width and a height, not the right and bottom corners, hence the
        // subtractions.
        shell::SetWindowPos(engine_context().main_window, shell::HWND_TOP, frame.left, frame.top, frame.right - frame.left,
                            frame.bottom - frame.top, 0);
        // Messages caused by this preparation are dropped, because the tests count what the menu
        // itself posts.
        testing_support::drain_messages();
    }

    void TearDown() override
    {
        shell::ShowWindow(engine_context().main_window, shell::SW_HIDE);
        // A null mode returns the display to its default settings. This is done while the test's
        // mode list is still in place; the list is removed afterwards.
        shell::ChangeDisplaySettings(nullptr, 0);
        shell::set_display_modes_for_testing(std::nullopt);
        // A test may end in full screen, as the one that toggles once does, and the flag must not
        // carry over into the next test.
        engine_context().full_screen = false;
        MenuTest::TearDown();
    }

    // The visible bit is masked out because the toggle also shows the window; what remains can be
    // compared with WS_POPUP or windowed_style directly.
    static std::uint32_t style() { return shell::GetWindowLong(engine_context().main_window, shell::GWL_STYLE) & ~shell::WS_VISIBLE; }
    static Corners frame()
    {
        shell::WindowRect rect;
        EXPECT_TRUE(shell::GetWindowRect(engine_context().main_window, rect));
        return corners(rect);
    }
    static shell::DisplayMode current()
    {
        shell::DisplayMode now;
        EXPECT_TRUE(shell::EnumDisplaySettings(shell::ENUM_CURRENT_SETTINGS, now));
        return now;
    }
};

TEST_F(WindowActions, ExitPostsQuitWithCodeZero)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    LogCapture log;
    EXPECT_TRUE(menu.ExitGame());
    const std::string text = log.text();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the log begins with the text; the elapsed time after it varies.
    EXPECT_EQ(text.rfind("\r\nGame exited. Time elapsed: ", 0), 0u) << text;
    const auto messages = testing_support::drain_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, shell::WM_QUIT);
    // WM_QUIT carries the application's exit code in wparam.
    EXPECT_EQ(messages[0].wparam, 0u);
}

TEST_F(WindowActions, AClickOnTheExitItemLeavesAndOneBesideItDoesNot)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    // 790 is one pixel past the item's right edge and, in the next click, 560 is one past its
    // bottom edge. The click at 789, 559 then hits its last pixel.
    menu.LeftButtonDown(790, 530);
    menu.LeftButtonDown(600, 560);
    EXPECT_TRUE(testing_support::drain_messages().empty());
    menu.LeftButtonDown(789, 559);
    EXPECT_EQ(testing_support::quit_code(testing_support::drain_messages()), 0);
}

TEST_F(WindowActions, TogglingTwiceGoesToFullScreenAndBack)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    LogCapture log;

    menu.ToggleFullScreen();
    EXPECT_TRUE(engine_context().full_screen);
    EXPECT_EQ(style(), shell::WS_POPUP);
    EXPECT_EQ(frame(), Corners(0, 0, 1280, 720));
    EXPECT_TRUE(shell::IsWindowVisible(engine_context().main_window));
    EXPECT_EQ(current().width, 1280u);
    EXPECT_EQ(current().height, 720u);
    EXPECT_EQ(current().bits_per_pixel, 32u);

    // The way back depends on the display too: the frame is centred for 1920 x 1080, so the
    // desktop mode has to be restored for it to fit.
    menu.ToggleFullScreen();
    EXPECT_FALSE(engine_context().full_screen);
    EXPECT_EQ(style(), windowed_style);
    EXPECT_EQ(frame(), corners(centred_frame())) << "centred on the desktop mode, which is back";
    EXPECT_TRUE(shell::IsWindowVisible(engine_context().main_window));
    EXPECT_EQ(current().width, 1920u);
    EXPECT_EQ(current().height, 1080u);

    EXPECT_EQ(log.text(), "") << "nothing failed, nothing is logged";
}

TEST_F(WindowActions, ARefusedSwitchLeavesTheWindowedFrame)
{
    // The 1280 x 720 mode is now offered with 8 bits per pixel only, so the 32-bit switch that the
    // menu asks for is refused.
    shell::set_display_modes_for_testing(shell::DisplayModeList{desktop, {desktop, mode(1280, 720, 8)}});
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    LogCapture log;
    ::testing::internal::CaptureStderr();
    // The notice shown to the user ends up on stderr, so the stream is captured around the toggle
    // alone.
    menu.ToggleFullScreen();
    const std::string shown = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(engine_context().full_screen);
    EXPECT_EQ(style(), windowed_style);
    EXPECT_EQ(frame(), corners(centred_frame()));
    EXPECT_EQ(current().width, 1920u);
    EXPECT_NE(shown.find("Resolution change failure: "), std::string::npos) << shown;

    std::string text = without_times(log.text());
    const std::string tail = "    Function: \"User-requested resolution change.\" failed in time: T ms.\r\n";
    // The sizes are unsigned: with a text shorter than the tail, the subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // Three attempts are logged before the request is given up, and the tail checked above closes
    // the report.
    EXPECT_EQ(occurrences(text, "Failed to change resolution with "), 3) << text;
    EXPECT_EQ(testing_support::quit_code(testing_support::drain_messages()), std::nullopt) << "the engine goes on";
}

TEST_F(WindowActions, TheToggleRedisplaysTheMenuWithoutRecomposingIt)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    // Marked after the constructor has composed the menu. The mark on the screen shows that the
    // toggle displayed the buffer, and the mark still in the buffer shows that nothing was
    // composed over it.
    mark_back_buffer();
    menu.ToggleFullScreen();
    EXPECT_TRUE(marked(screen_pixel(10, 10)));
    EXPECT_TRUE(marked(back_buffer_pixel(10, 10)));
}

TEST_F(WindowActions, AClickOnTheFullScreenItemToggles)
{
    MenuFolder folder;
    GAMEMENU menu(engine_context());
    // The item's first pixel switches to full screen and its last, 789, 359, switches back: click
    // positions mean the same in both window styles.
    menu.LeftButtonDown(490, 300);
    EXPECT_TRUE(engine_context().full_screen);
    EXPECT_EQ(style(), shell::WS_POPUP);
    menu.LeftButtonDown(789, 359);
    EXPECT_FALSE(engine_context().full_screen);
    EXPECT_EQ(style(), windowed_style);
    menu.LeftButtonDown(789, 360);  // below the item: nothing
    EXPECT_FALSE(engine_context().full_screen);
}

} // namespace
