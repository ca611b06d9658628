#include "engine/display_mode.h"

#include "diagnostics/log.h"
#include "engine/engine_context.h"
#include "platform/shell/display.h"
#include "platform/shell/message_box.h"
#include "platform/shell/window.h"

#include <boost/lexical_cast.hpp>

#include <string>

namespace {

EngineContext& engine = engine_context();

bool change_to(shell::DisplayMode& mode, std::uint32_t bits_per_pixel)
{
    mode.bits_per_pixel = bits_per_pixel;
    // CDS_FULLSCREEN: the change lasts while we hold it and is never stored as the desktop mode.
    return shell::ChangeDisplaySettings(&mode, shell::CDS_FULLSCREEN) == shell::DISP_CHANGE_SUCCESSFUL;
}

} // namespace

bool SetDisplayMode(int width, int height, bool full)
{
    if (!full || engine.settings.full_screen_mode == settings::FullScreenMode::desktop) {
        // Back to the desktop mode; nothing useful can be done if that fails. Filling the
        // desktop keeps its mode: the picture is scaled to it instead.
        shell::ChangeDisplaySettings(nullptr, 0);
        return true;
    }

    shell::DisplayMode mode{};
    check_ok("EnumDisplaySettings", shell::EnumDisplaySettings(shell::ENUM_CURRENT_SETTINGS, mode), true);
    mode.width = static_cast<std::uint32_t>(width);
    mode.height = static_cast<std::uint32_t>(height);
    // Only these three are asked for; the refresh rate and the rest stay as the display has them.
    mode.fields = shell::DM_PELSWIDTH | shell::DM_PELSHEIGHT | shell::DM_BITSPERPEL;

    if (change_to(mode, 32)) {
        return true;
    }
    log_event("Failed to change resolution with 32 bit depth.");
    if (change_to(mode, 24)) {
        return true;
    }
    log_event("Failed to change resolution with 24 bit depth.");
    if (change_to(mode, 16)) {
        return true;
    }
    log_event("Failed to change resolution with 16 bit depth.");

    const std::wstring text =
        L"Application failed to change the screen resolution (your device probably doesn't support " +
        boost::lexical_cast<std::wstring>(width) + L"x" + boost::lexical_cast<std::wstring>(height) +
        L") application will continue in windowed mode.";
    shell::MessageBox(nullptr, text, L"Resolution change failure", shell::MB_OK);
    engine.full_screen = false;
    return false;
}

WindowFrame FullScreenFrame()
{
    if (engine.settings.full_screen_mode == settings::FullScreenMode::desktop) {
        return {shell::WS_POPUP, 0, 0, shell::GetSystemMetrics(shell::SM_CXSCREEN), shell::GetSystemMetrics(shell::SM_CYSCREEN)};
    }
    return {shell::WS_POPUP, 0, 0, engine.width, engine.height};
}

WindowFrame WindowedFrame()
{
    WindowFrame frame;
    frame.style = shell::WS_CAPTION | shell::WS_SYSMENU | shell::WS_MINIMIZEBOX;
    // One border below the client area, not two: the caption takes the place of the top one.
    frame.width = engine.width + 2 * shell::GetSystemMetrics(shell::SM_CXBORDER);
    frame.height = engine.height + shell::GetSystemMetrics(shell::SM_CYCAPTION) + shell::GetSystemMetrics(shell::SM_CYBORDER);
    frame.x = (shell::GetSystemMetrics(shell::SM_CXSCREEN) - frame.width) / 2;
    frame.y = (shell::GetSystemMetrics(shell::SM_CYSCREEN) - frame.height) / 2;
    return frame;
}
