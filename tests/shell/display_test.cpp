// Display modes: the 32, 24, 16 bits fallback of the engine over offered modes, the desktop
// restore, and the real (headless) display's modes driving the full-screen window.
#include "platform/results.h"
#include "platform/shell/display.h"
#include "platform/shell/system.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace shell;
using shell_test::WindowTest;

// Sets all four field flags, so a mode built here and used as a request also asks for its
// frequency, 60 unless one is given. A test that wants any rate has to clear DM_DISPLAYFREQUENCY
// itself.
DisplayMode mode(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t frequency = 60)
{
    DisplayMode m;
    m.fields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
    m.width = width;
    m.height = height;
    m.bits_per_pixel = bits;
    m.frequency = frequency;
    return m;
}

// Handed over by offer() as the desktop to return to, and usually also the first mode offered. The
// literal 1920 and 1080 in the checks below depend on it.
const DisplayMode desktop = mode(1920, 1080, 32);

// The offered list and the current mode outlive a single test, so the teardown resets both,
// whatever the test did or however early it stopped.
class DisplayModes : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The desktop comes back while the test's list is still in force; only then does nullopt
        // drop that list, so the next test starts from the display's own modes.
        ChangeDisplaySettings(nullptr, 0);
        set_display_modes_for_testing(std::nullopt);
    }

    // The desktop goes in apart from the offered modes, so even an empty list leaves a current
    // mode to read and to return to.
    void offer(std::vector<DisplayMode> modes) { set_display_modes_for_testing(DisplayModeList{desktop, std::move(modes)}); }
};

// The engine's attempt: the current settings with 1280 x 720 at 32, then 24, then 16 bits.
std::vector<std::int32_t> switch_to_1280x720()
{
    DisplayMode record;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a vector.
    EXPECT_TRUE(EnumDisplaySettings(ENUM_CURRENT_SETTINGS, record));
    record.width = 1280;
    record.height = 720;
    // Overwrites the flags that came with the current settings. The frequency is left out, so a
    // 1280 x 720 mode matches at any rate.
    record.fields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    std::vector<std::int32_t> results;
    for (std::uint32_t bits : {32u, 24u, 16u}) {
        record.bits_per_pixel = bits;
        // Failures are recorded too, so the caller can compare the whole series of attempts and
        // not just the last one.
        results.push_back(ChangeDisplaySettings(&record, CDS_FULLSCREEN));
        // Lower depths are not tried after a success: with 24 and 16 bits offered, the results are
        // BADMODE, SUCCESSFUL and the loop ends before 16.
        if (results.back() == DISP_CHANGE_SUCCESSFUL) {
            break;
        }
    }
    return results;
}

struct FallbackCase {
    const char* name;
    std::vector<DisplayMode> offered;
    // One entry for each attempt made, in the order 32, 24, 16, so the length also tells where the
    // loop stopped.
    std::vector<std::int32_t> results;
    std::uint32_t bits;  // of the mode switched to; 0 when none
};

class DepthFallback : public DisplayModes, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(DepthFallback, TriesEachDepthInTurn)
{
    const FallbackCase& c = GetParam();
    offer(c.offered);
    EXPECT_EQ(switch_to_1280x720(), c.results);

    DisplayMode current;
    ASSERT_TRUE(EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current));
    // After three refusals the desktop must still be current; a failed attempt may not leave a
    // half-applied size or depth behind.
    if (c.bits == 0) {
        EXPECT_EQ(current.width, desktop.width);
        EXPECT_EQ(current.bits_per_pixel, desktop.bits_per_pixel);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
        return;
    }
    EXPECT_EQ(current.width, 1280u);
    EXPECT_EQ(current.height, 720u);
    EXPECT_EQ(current.bits_per_pixel, c.bits);
    // The screen metrics have to follow the switched mode, since window frames are computed from
    // them.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 720);

    // A CDS_FULLSCREEN switch is temporary: the current settings now say 1280 while the registry
    // settings still say 1920.
    DisplayMode registry;
    ASSERT_TRUE(EnumDisplaySettings(ENUM_REGISTRY_SETTINGS, registry));
    EXPECT_EQ(registry.width, 1920u) << "the desktop mode stays what it was";

    // A null mode asks for the desktop again, which must bring back the size and the metrics
    // together.
    EXPECT_EQ(ChangeDisplaySettings(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    ASSERT_TRUE(EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current));
    EXPECT_EQ(current.width, 1920u);
    EXPECT_EQ(current.height, 1080u);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

// NoSuchSize offers 1280 x 800, which shares only the width, to show that a near size is not
// taken. OnlyEightBits has the right size at a depth the loop never asks for, so it fails three
// times like an empty list.
const FallbackCase fallback_cases[] = {
    {"ThirtyTwoBits", {desktop, mode(1280, 720, 32), mode(1280, 720, 16)}, {DISP_CHANGE_SUCCESSFUL}, 32},
    {"TwentyFourBits", {desktop, mode(1280, 720, 24), mode(1280, 720, 16)}, {DISP_CHANGE_BADMODE, DISP_CHANGE_SUCCESSFUL}, 24},
    {"SixteenBitsOnly", {desktop, mode(1280, 720, 16)}, {DISP_CHANGE_BADMODE, DISP_CHANGE_BADMODE, DISP_CHANGE_SUCCESSFUL}, 16},
    {"NoSuchSize", {desktop, mode(1280, 800, 32), mode(1366, 768, 32)}, {DISP_CHANGE_BADMODE, DISP_CHANGE_BADMODE, DISP_CHANGE_BADMODE}, 0},
    {"OnlyEightBits", {desktop, mode(1280, 720, 8)}, {DISP_CHANGE_BADMODE, DISP_CHANGE_BADMODE, DISP_CHANGE_BADMODE}, 0},
    {"NoModesAtAll", {}, {DISP_CHANGE_BADMODE, DISP_CHANGE_BADMODE, DISP_CHANGE_BADMODE}, 0},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Offers, DepthFallback, ::testing::ValuesIn(fallback_cases),
                         [](const ::testing::TestParamInfo<FallbackCase>& param) { return param.param.name; });

TEST_F(DisplayModes, UnsetFieldsKeepTheCurrentValues)
{
    offer({desktop, mode(1920, 1080, 16), mode(1280, 720, 32)});
    // The request is completed from the current mode to 1920 x 1080 at 16 bits, the second mode
    // offered. Were the unflagged 1280 used, 1280 x 1080 would match nothing and the change would
    // fail.
    DisplayMode depth_only;
    depth_only.fields = DM_BITSPERPEL;
    depth_only.bits_per_pixel = 16;
    depth_only.width = 1280;  // not flagged, so not asked for
    ASSERT_EQ(ChangeDisplaySettings(&depth_only, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    DisplayMode current;
    EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current);
    EXPECT_EQ(current.width, 1920u);
    EXPECT_EQ(current.bits_per_pixel, 16u);
}

TEST_F(DisplayModes, AFrequencyIsMatchedOnlyWhenAskedFor)
{
    // The 75 Hz mode stands first on purpose: a request for 60 must pass over it, and a request
    // without a frequency must stop at it.
    offer({desktop, mode(1280, 720, 32, 75), mode(1280, 720, 32, 60)});
    DisplayMode wanted = mode(1280, 720, 32, 60);
    ASSERT_EQ(ChangeDisplaySettings(&wanted, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    DisplayMode current;
    EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current);
    EXPECT_EQ(current.frequency, 60u);

    // The current mode runs at 60 now, yet 75 is expected: an unset frequency is not filled in
    // from the current mode as an unset size is.
    wanted.fields &= ~DM_DISPLAYFREQUENCY;
    ASSERT_EQ(ChangeDisplaySettings(&wanted, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current);
    EXPECT_EQ(current.frequency, 75u) << "the display's first (best) match";

    wanted = mode(1280, 720, 32, 50);
    EXPECT_EQ(ChangeDisplaySettings(&wanted, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
}

TEST_F(DisplayModes, ATestChangeChangesNothingAndUnknownFlagsAreRefused)
{
    offer({desktop, mode(1280, 720, 32)});
    DisplayMode wanted = mode(1280, 720, 32);
    EXPECT_EQ(ChangeDisplaySettings(&wanted, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    DisplayMode current;
    EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current);
    EXPECT_EQ(current.width, 1920u);
    // The mode itself is on offer, so the refusal can only come from the flag.
    EXPECT_EQ(ChangeDisplaySettings(&wanted, 0x01 /* store in the registry */), DISP_CHANGE_BADFLAGS);
    EXPECT_EQ(ChangeDisplaySettings(&wanted, 0), DISP_CHANGE_SUCCESSFUL);
    EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current);
    EXPECT_EQ(current.width, 1280u);
}

TEST_F(DisplayModes, EnumeratesTheOfferedModesThenStops)
{
    offer({desktop, mode(1280, 720, 24)});
    DisplayMode out;
    // Indexes start at zero and follow the order of the offered list; with two modes, index 2 is
    // the first past the end.
    ASSERT_TRUE(EnumDisplaySettings(0, out));
    EXPECT_EQ(out.width, 1920u);
    ASSERT_TRUE(EnumDisplaySettings(1, out));
    EXPECT_EQ(out.bits_per_pixel, 24u);
    EXPECT_EQ(out.fields & (DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL), DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL);
    // Cleared first, so the error read below must come from the failing call.
    SetLastError(0);
    EXPECT_FALSE(EnumDisplaySettings(2, out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DisplayModes, TheFrameMetricsLeaveA1280By720ClientArea)
{
    offer({desktop});
    const WindowRect frame = shell_test::windowed_frame();
    // The border counts once on each side, so the frame is 1280 plus two borders wide and is
    // centred on the 1920 desktop.
    EXPECT_EQ(frame.right - frame.left - 2 * GetSystemMetrics(SM_CXBORDER), 1280);
    EXPECT_EQ(frame.left, (1920 - (frame.right - frame.left)) / 2);
    EXPECT_GT(GetSystemMetrics(SM_CYCAPTION), 0);
    EXPECT_EQ(GetSystemMetrics(12345), 0);
}

// The headless display's own modes: its 32-bit-per-pixel format with 24 bits of colour counts
// as 32 bits, and switching to it puts the full-screen window into that mode.
TEST_F(WindowTest, TheRealDisplaysModeDrivesTheFullScreenWindow)
{
    DisplayMode current;
    ASSERT_TRUE(EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current));
    SDL_DisplayMode sdl;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &sdl), 0);
    EXPECT_EQ(current.width, static_cast<std::uint32_t>(sdl.w));
    EXPECT_EQ(current.height, static_cast<std::uint32_t>(sdl.h));
    EXPECT_EQ(current.bits_per_pixel, 32u) << SDL_GetPixelFormatName(sdl.format);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), sdl.w);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), sdl.h);

    DisplayMode wanted;
    wanted.fields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    // Differs from the current mode in width alone, so a refusal shows that the width is compared
    // with the listed modes.
    wanted.width = current.width + 16;
    wanted.height = current.height;
    wanted.bits_per_pixel = 32;
    EXPECT_EQ(ChangeDisplaySettings(&wanted, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);

    // The full-screen frame first, as after the entry point's switch.
    show();
    SetWindowLong(window, GWL_STYLE, WS_POPUP);
    SetWindowPos(window, HWND_TOP, 0, 0, sdl.w, sdl.h, SWP_SHOWWINDOW);
    wanted.width = current.width;
    ASSERT_EQ(ChangeDisplaySettings(&wanted, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit plus one more. Masking
    // with the larger value and comparing tells a real mode switch from a borderless desktop
    // window.
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN)
        << "full screen in the mode switched to";
    SDL_DisplayMode window_mode;
    ASSERT_EQ(SDL_GetWindowDisplayMode(sdl_window(), &window_mode), 0);
    EXPECT_EQ(window_mode.w, sdl.w);
    EXPECT_EQ(window_mode.h, sdl.h);

    // Deactivation gives the desktop back; the popup still covers this desktop.
    ASSERT_EQ(ChangeDisplaySettings(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

TEST_F(WindowTest, AModeTheRealDisplayRefusesForTheWindowFailsAndKeepsTheOldMode)
{
    SDL_DisplayMode first;
    if (SDL_GetDisplayMode(0, 0, &first) != 0 || first.w == 0) {
        GTEST_SKIP() << "a display that lists no real modes takes any mode for a full-screen window";
    }
    show();
    SDL_DisplayMode sdl;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &sdl), 0);
    // Offered on paper, larger than anything the display has.
    const std::uint32_t w = static_cast<std::uint32_t>(sdl.w) * 2;
    const std::uint32_t h = static_cast<std::uint32_t>(sdl.h) * 2;
    // The doubled size is in the list, so the lookup succeeds and the refusal comes from the
    // display: DISP_CHANGE_FAILED, not DISP_CHANGE_BADMODE.
    set_display_modes_for_testing(DisplayModeList{mode(static_cast<std::uint32_t>(sdl.w), static_cast<std::uint32_t>(sdl.h), 32),
                                                  {mode(w, h, 32)}});
    SetWindowLong(window, GWL_STYLE, WS_POPUP);
    SetWindowPos(window, HWND_TOP, 0, 0, static_cast<int>(w), static_cast<int>(h), SWP_SHOWWINDOW);
    DisplayMode wanted = mode(w, h, 32);
    EXPECT_EQ(ChangeDisplaySettings(&wanted, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    DisplayMode current;
    EnumDisplaySettings(ENUM_CURRENT_SETTINGS, current);
    EXPECT_EQ(current.width, static_cast<std::uint32_t>(sdl.w));
    // Both kinds of full screen share this bit, so zero means the window is in neither.
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN, 0u);
}

} // namespace
