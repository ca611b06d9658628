// The display mode: 1280 x 720 at 32, else 24, else 16 bits per pixel, each refusal logged; when
// every depth is refused the player is told and full screen is given up. Restoring the desktop
// mode always succeeds.
#include "engine/display_mode.h"
#include "engine/engine_context.h"
#include "platform/shell/display.h"
#include "platform/shell/window.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testing_support::LogCapture;

// Initialised before main runs the tests, so the driver name is in the environment before any test
// touches the display. The last argument 0 leaves a value the caller already set, and setenv still
// returns 0 then, so this is false only when the call itself fails.
const bool headless = ::setenv("SDL_VIDEODRIVER", "dummy", 0) == 0;

shell::DisplayMode mode(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t frequency = 60)
{
    shell::DisplayMode m;
    // The flags name which members of the mode count, so all four filled in below are declared
    // here.
    m.fields = shell::DM_PELSWIDTH | shell::DM_PELSHEIGHT | shell::DM_BITSPERPEL | shell::DM_DISPLAYFREQUENCY;
    m.width = width;
    m.height = height;
    m.bits_per_pixel = bits;
    m.frequency = frequency;
    return m;
}

const shell::DisplayMode desktop = mode(1920, 1080, 32);

// The log's event lines without their " Time elapsed: N." ends.
std::vector<std::string> events(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Only text ended by CR LF becomes a line; a tail without it is dropped. Stepping two past the
    // match skips both characters.
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
        std::string line = text.substr(from, end - from);
        const std::size_t time = line.find(" Time elapsed: ");
        // "Failed to change resolution with 32 bit depth. Time elapsed: 5." becomes the sentence
        // alone. A line without the label is kept whole, so an unexpected report still shows up in
        // the comparison.
        lines.push_back(time == std::string::npos ? line : line.substr(0, time));
        from = end + 2;
    }
    return lines;
}

shell::DisplayMode current_mode()
{
    shell::DisplayMode current;
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
    // returning a mode cannot do.
    EXPECT_TRUE(shell::EnumDisplaySettings(shell::ENUM_CURRENT_SETTINGS, current));
    return current;
}

// The tests share process-wide state: the current display mode, the list of offered modes and the
// engine context. Within this namespace the unqualified name means this fixture, so the mode type
// has to be written shell::DisplayMode.
class DisplayMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, while TearDown still runs.
        ASSERT_TRUE(headless);
        // Starts true so that giving up full screen shows as a change to false.
        engine_context().full_screen = true;
    }
    void TearDown() override
    {
        // The mode is restored while the test's own list is still installed, and only then is the
        // list removed. Otherwise a test that switched to 1280 x 720 could hand that mode on to
        // the next one.
        shell::ChangeDisplaySettings(nullptr, 0);
        shell::set_display_modes_for_testing(std::nullopt);
        engine_context().full_screen = true;
        engine_context().settings = settings::Settings{};
    }
    static void offer(std::vector<shell::DisplayMode> modes)
    {
        // The desktop mode is given apart from the offered modes, so even an empty offer leaves a
        // 1920 x 1080 desktop to stay on.
        shell::set_display_modes_for_testing(shell::DisplayModeList{desktop, std::move(modes)});
    }
};

const char* const refused_32 = "Failed to change resolution with 32 bit depth.";
const char* const refused_24 = "Failed to change resolution with 24 bit depth.";
const char* const refused_16 = "Failed to change resolution with 16 bit depth.";
// The message box is read back from stderr as title, colon, text and line feed. The size is fixed
// at 1280x720, so a test asking for another size spells out its own text.
const std::string message_box =
    "Resolution change failure: Application failed to change the screen resolution (your device probably doesn't "
    "support 1280x720) application will continue in windowed mode.\n";

struct FallbackCase {
    const char* name;
    std::vector<shell::DisplayMode> offered;
    bool result;
    std::uint32_t bits;  // the depth switched to, 0 when the desktop mode stays
    std::vector<std::string> log;
};
// gtest prints a failing case's parameter through this; without it the struct would appear as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const FallbackCase& c) { return out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class DepthFallback : public DisplayMode, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(DepthFallback, TriesThirtyTwoThenTwentyFourThenSixteenBits)
{
    const FallbackCase& c = GetParam();
    offer(c.offered);
    LogCapture log;
    ::testing::internal::CaptureStderr();
    const bool result = SetDisplayMode(1280, 720, true);
    const std::string shown = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, c.result);
    // Comparing whole lists checks order and count too: when only 16 bits is offered, the 32 and
    // 24 bit refusals must appear in that order and nothing else.
    EXPECT_EQ(events(log.text()), c.log);
    const shell::DisplayMode now = current_mode();
    if (c.bits != 0) {
        EXPECT_EQ(now.width, 1280u);
        EXPECT_EQ(now.height, 720u);
        EXPECT_EQ(now.bits_per_pixel, c.bits);
        EXPECT_TRUE(engine_context().full_screen);
        EXPECT_EQ(shown, "") << "no message box";
    } else {
        EXPECT_EQ(now.width, desktop.width);
        EXPECT_EQ(now.height, desktop.height);
        EXPECT_FALSE(engine_context().full_screen) << "the engine goes on in a window";
        EXPECT_EQ(shown, message_box);
    }
}

// The first case lists 32 bits last, so taking the first mode of the right size would fail it.
// NoDepth offers near misses: the right size at 8 bits, and 32 bits at 1280 x 800.
INSTANTIATE_TEST_SUITE_P(
    Displays, DepthFallback,
    ::testing::Values(
        FallbackCase{"ThirtyTwoBits", {desktop, mode(1280, 720, 16), mode(1280, 720, 24), mode(1280, 720, 32)}, true, 32, {}},
        FallbackCase{"OnlyTwentyFour", {desktop, mode(1280, 720, 16), mode(1280, 720, 24)}, true, 24, {refused_32}},
        FallbackCase{"OnlySixteen", {desktop, mode(1280, 720, 16)}, true, 16, {refused_32, refused_24}},
        FallbackCase{"NoDepth", {desktop, mode(1280, 720, 8), mode(1280, 800, 32)}, false, 0, {refused_32, refused_24, refused_16}},
        FallbackCase{"NoModes", {}, false, 0, {refused_32, refused_24, refused_16}},
        // Only width, height and depth are asked for: the desktop's 60 Hz is no condition.
        FallbackCase{"OtherRefreshRate", {desktop, mode(1280, 720, 32, 75)}, true, 32, {}}),
    [](const ::testing::TestParamInfo<FallbackCase>& fallback) { return fallback.param.name; });

TEST_F(DisplayMode, TheMessageGivesTheSizeAskedFor)
{
    offer({desktop});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SetDisplayMode(1024, 768, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Resolution change failure: Application failed to change the screen resolution (your device probably "
              "doesn't support 1024x768) application will continue in windowed mode.\n");
}

TEST_F(DisplayMode, EachFailedAttemptTellsThePlayerAgain)
{
    offer({desktop});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SetDisplayMode(1280, 720, true));
    // The failed call above cleared the flag.
    engine_context().full_screen = true;  // the player turns it on again
    EXPECT_FALSE(SetDisplayMode(1280, 720, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message_box + message_box);
}

TEST_F(DisplayMode, NotFullScreenRestoresTheDesktopModeWithoutTouchingTheSetting)
{
    offer({desktop, mode(1280, 720, 32)});
    ASSERT_TRUE(SetDisplayMode(1280, 720, true));
    ASSERT_EQ(current_mode().width, 1280u);

    // Capture starts after the switch, so the final check for an empty log covers just the two
    // restoring calls.
    LogCapture log;
    EXPECT_TRUE(SetDisplayMode(1280, 720, false));
    EXPECT_EQ(current_mode().width, 1920u);
    EXPECT_EQ(current_mode().height, 1080u);
    EXPECT_TRUE(engine_context().full_screen);
    // Already the desktop mode, and with a display that offers nothing: still true, silently.
    offer({});
    // The flag was true for the first restore and is false for this one, so a call that wrote
    // either value would be caught.
    engine_context().full_screen = false;
    EXPECT_TRUE(SetDisplayMode(1280, 720, false));
    EXPECT_FALSE(engine_context().full_screen);
    EXPECT_EQ(log.text(), "");
}

TEST_F(DisplayMode, TheFramesFollowTheDisplaysMetrics)
{
    offer({desktop, mode(1280, 720, 32)});
    // Asked for while the desktop is still 1920 x 1080: the popup has the story's size, not the
    // current mode's.
    const WindowFrame popup = FullScreenFrame();
    EXPECT_EQ(popup.style, shell::WS_POPUP);
    EXPECT_EQ(popup.x, 0);
    EXPECT_EQ(popup.y, 0);
    EXPECT_EQ(popup.width, 1280);
    EXPECT_EQ(popup.height, 720);

    const int border = shell::GetSystemMetrics(shell::SM_CXBORDER);
    const int caption = shell::GetSystemMetrics(shell::SM_CYCAPTION);
    ASSERT_GT(border, 0);
    ASSERT_GT(caption, 0);
    const WindowFrame window = WindowedFrame();
    EXPECT_EQ(window.style, shell::WS_CAPTION | shell::WS_SYSMENU | shell::WS_MINIMIZEBOX);
    EXPECT_EQ(window.width, 1280 + 2 * border);
    EXPECT_EQ(window.height, 720 + caption + shell::GetSystemMetrics(shell::SM_CYBORDER));
    // With a border of 1 the window is 1282 wide and starts at (1920 - 1282) / 2 = 319.
    EXPECT_EQ(window.x, (1920 - window.width) / 2);
    EXPECT_EQ(window.y, (1080 - window.height) / 2);

    // On a display switched to 1280 x 720 the window no longer fits: centred means negative.
    ASSERT_TRUE(SetDisplayMode(1280, 720, true));
    const WindowFrame squeezed = WindowedFrame();
    // (1280 - (1280 + 2 * border)) / 2 is exactly -border, which is why the border had to be
    // asserted positive above.
    EXPECT_EQ(squeezed.x, -border);
    EXPECT_EQ(squeezed.y, (720 - squeezed.height) / 2);
    EXPECT_LT(squeezed.y, 0);
}

TEST_F(DisplayMode, FillingTheDesktopKeepsItsModeAndCoversItWhole)
{
    offer({desktop, mode(1280, 720, 32)});
    engine_context().settings.full_screen_mode = settings::FullScreenMode::desktop;
    LogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(SetDisplayMode(1280, 720, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(current_mode().width, 1920u);
    EXPECT_EQ(current_mode().height, 1080u);
    EXPECT_TRUE(engine_context().full_screen);
    EXPECT_EQ(log.text(), "");
    const WindowFrame popup = FullScreenFrame();
    EXPECT_EQ(popup.style, shell::WS_POPUP);
    EXPECT_EQ(popup.x, 0);
    EXPECT_EQ(popup.y, 0);
    EXPECT_EQ(popup.width, 1920);
    EXPECT_EQ(popup.height, 1080);

    // A mode the story's full screen switched to is given back when the player fills the desktop.
    engine_context().settings.full_screen_mode = settings::FullScreenMode::story;
    ASSERT_TRUE(SetDisplayMode(1280, 720, true));
    ASSERT_EQ(current_mode().width, 1280u);
    engine_context().settings.full_screen_mode = settings::FullScreenMode::desktop;
    // The current mode is 1280 x 720 here, so success alone is not enough: the call must also
    // bring back the desktop's width.
    EXPECT_TRUE(SetDisplayMode(1280, 720, true));
    EXPECT_EQ(current_mode().width, 1920u);
}

} // namespace
