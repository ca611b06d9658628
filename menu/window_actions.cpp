// The menu's actions on the application and its window: leaving, and switching between full
// screen and a window.
#include "menu/game_menu.h"

#include "diagnostics/log.h"
#include "engine/display_mode.h"
#include "engine/globals.h"
#include "platform/shell/messages.h"
#include "platform/shell/window.h"

bool GAMEMENU::ExitGame()
{
    log_event("\nGame exited.");
    // The event loop takes the quit message and shuts the engine down.
    shell::PostQuitMessage(0);
    return true;
}

void GAMEMENU::ToggleFullScreen()
{
    full_screen = !full_screen;
    // A refused switch clears full_screen again, so the frame below follows what really happened.
    check_ok("User-requested resolution change.", SetDisplayMode(window_width, window_height, full_screen), false);
    if (full_screen) {
        const WindowFrame frame = FullScreenFrame();
        shell::SetWindowLong(main_window, shell::GWL_STYLE, frame.style);
        shell::SetWindowPos(main_window, shell::HWND_TOP, frame.x, frame.y, frame.width, frame.height,
                            shell::SWP_SHOWWINDOW);
        shell::ShowWindow(main_window, shell::SW_SHOW);
    } else {
        const WindowFrame frame = WindowedFrame();
        shell::SetWindowLong(main_window, shell::GWL_STYLE, frame.style);
        shell::SetWindowPos(main_window, shell::HWND_TOP, frame.x, frame.y, frame.width, frame.height,
                            shell::SWP_SHOWWINDOW);
    }
    Display();
}
