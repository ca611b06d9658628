// A live engine window for the shell's tests: the engine's class and title, a window
// procedure that records every message it receives, and helpers to drain the queue.
#pragma once

#include "platform/shell/display.h"
#include "platform/shell/messages.h"
#include "platform/shell/system.h"
#include "platform/shell/window.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

namespace shell_test {

// Run by hand, the suite still draws nowhere and never waits on a message box.
inline const bool headless_by_default = ::setenv("SDL_VIDEODRIVER", "dummy", 0) == 0;

inline constexpr const char* class_name = "Moje trida";
inline constexpr const char* title = "Quillmarden engine v1.0";

struct Received {
    shell::Window* window;
    std::uint32_t message;
    shell::WPARAM wparam;
    shell::LPARAM lparam;
};

inline std::vector<Received>& received()
{
    static std::vector<Received> calls;
    return calls;
}

inline shell::LRESULT recording_procedure(shell::Window* window, std::uint32_t message, shell::WPARAM wparam,
                                          shell::LPARAM lparam)
{
    received().push_back({window, message, wparam, lparam});
    return 0;
}

inline void register_test_class()
{
    static const bool registered = [] {
        shell::WindowClass window_class;
        window_class.name = class_name;
        window_class.procedure = recording_procedure;
        window_class.icon = shell::LoadIcon(shell::program_icon_resource);
        return shell::RegisterClassEx(window_class) != 0;
    }();
    ASSERT_TRUE(registered);
}

// The windowed frame of the engine: a 1280 x 720 client area, centred, captioned.
inline shell::WindowRect windowed_frame()
{
    const int width = 1280 + 2 * shell::GetSystemMetrics(shell::SM_CXBORDER);
    const int height = 720 + shell::GetSystemMetrics(shell::SM_CYCAPTION) + shell::GetSystemMetrics(shell::SM_CYBORDER);
    const int x = (shell::GetSystemMetrics(shell::SM_CXSCREEN) - width) / 2;
    const int y = (shell::GetSystemMetrics(shell::SM_CYSCREEN) - height) / 2;
    return {x, y, x + width, y + height};
}

inline constexpr std::uint32_t windowed_style = shell::WS_CAPTION | shell::WS_SYSMENU | shell::WS_MINIMIZEBOX;

// Takes every queued message (running the event pump on the way).
inline std::vector<shell::Message> drain()
{
    std::vector<shell::Message> out;
    shell::Message message;
    while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
        out.push_back(message);
    }
    return out;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_test_class();
        shell::clear_message_queue();
        const shell::WindowRect frame = windowed_frame();
        window = shell::CreateWindowEx(0, class_name, title, windowed_style, frame.left, frame.top,
                                       frame.right - frame.left, frame.bottom - frame.top);
        ASSERT_NE(window, nullptr) << "last error " << shell::GetLastError();
        settle();
    }

    void TearDown() override
    {
        if (shell::is_window(window)) {
            shell::DestroyWindow(window);
        }
        shell::set_display_modes_for_testing(std::nullopt);
        shell::ChangeDisplaySettings(nullptr, 0);
        shell::clear_message_queue();
        received().clear();
    }

    // Lets the window's own start-up events pass, then forgets them.
    void settle()
    {
        drain();
        received().clear();
    }

    void show()
    {
        shell::ShowWindow(window, shell::SW_SHOW);
        settle();
    }

    SDL_Window* sdl_window() const { return SDL_GetWindowFromID(shell::sdl_window_id_for_testing(window)); }

    std::uint32_t id() const { return shell::sdl_window_id_for_testing(window); }

    shell::Window* window = nullptr;
};

} // namespace shell_test
