// The settings panel through the window procedure: the gamepad's Y opens it, its keys change
// the full-screen choice, which a full-screen program applies at once, and settings.conf gets
// the changed setting alone, not those the command line gave for the run.
#include "engine/display_mode.h"
#include "engine/engine.h"
#include "engine/engine_context.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/display.h"
#include "platform/shell/screen.h"
#include "platform/shell/input.h"
#include "platform/shell/window.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using testing_support::LogCapture;
using testing_support::ScratchFolder;

shell::DisplayMode mode(std::uint32_t width, std::uint32_t height)
{
    shell::DisplayMode m;
    m.fields = shell::DM_PELSWIDTH | shell::DM_PELSHEIGHT | shell::DM_BITSPERPEL | shell::DM_DISPLAYFREQUENCY;
    m.width = width;
    m.height = height;
    m.bits_per_pixel = 32;
    m.frequency = 60;
    return m;
}

void press(shell::WPARAM key) { WindowProcedure(nullptr, shell::WM_KEYDOWN, key, 1); }

std::uint32_t display_width()
{
    shell::DisplayMode current;
    EXPECT_TRUE(shell::EnumDisplaySettings(shell::ENUM_CURRENT_SETTINGS, current));
    return current.width;
}

TEST(SettingsPanelEngine, FullScreenChoiceAppliedAtOnceAndOnlyTheChangeSaved)
{
    // No window: the engine's own runs in this suite make theirs. The panel draws on the screen.
    gfx::GdiplusStartupInput input;
    gfx::GdiplusToken token = 0;
    ASSERT_EQ(gfx::GdiplusStartup(&token, &input, nullptr), Ok);
    ASSERT_EQ(engine_context().SCR, nullptr);
    engine_context().SCR = new gfx::Graphics(shell::Screen::instance());
    ScratchFolder config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    shell::set_display_modes_for_testing(shell::DisplayModeList{mode(1920, 1080), {mode(1920, 1080), mode(1280, 720)}});
    EngineContext& engine = engine_context();
    // As if the command line had said --text-size 200 for this run.
    engine.settings = settings::Settings{};
    engine.settings.text_size = 200;
    engine.full_screen = true;
    ASSERT_TRUE(SetDisplayMode(engine.width, engine.height, true));
    ASSERT_EQ(display_width(), 1280u);

    LogCapture log;
    press(shell::VK_GAMEPAD_Y);
    EXPECT_TRUE(engine.PanelOpen());
    press(shell::VK_UP);
    press(shell::VK_UP);  // round the top to Close, then up to full screen
    press(shell::VK_RIGHT);
    EXPECT_EQ(engine.settings.full_screen_mode, settings::FullScreenMode::desktop);
    EXPECT_EQ(display_width(), 1920u) << "filling the desktop gives the desktop's mode back at once";
    press(shell::VK_LEFT);
    EXPECT_EQ(display_width(), 1280u) << "as the story expects: switched again at once";
    press(shell::VK_RIGHT);
    press(shell::VK_ESCAPE);
    EXPECT_FALSE(engine.PanelOpen());
    EXPECT_EQ(log.text(), "");

    std::vector<std::string> warnings;
    const settings::Settings saved =
        settings::ParseSettings(testing_support::read_file(config.path() / "quillmarden" / "settings.conf"), warnings);
    EXPECT_TRUE(warnings.empty());
    settings::Settings expected;
    expected.full_screen_mode = settings::FullScreenMode::desktop;
    EXPECT_EQ(saved, expected) << "the command line's text size went into the file";
    EXPECT_EQ(engine.settings.text_size, 200) << "the run keeps its command line's size";

    ::unsetenv("XDG_CONFIG_HOME");
    shell::ChangeDisplaySettings(nullptr, 0);
    shell::set_display_modes_for_testing(std::nullopt);
    engine.settings = settings::Settings{};
    engine.full_screen = false;
    delete engine.SCR;
    engine.SCR = nullptr;
    gfx::GdiplusShutdown(token);
}

} // namespace
