// The menu's actions on the application and its window: leaving, and switching between full
// screen and a window.
#include "menu/game_menu.h"

#include "diagnostics/log.h"
#include "platform/shell/messages.h"

bool GAMEMENU::ExitGame()
{
    log_event("\nGame exited.");
    // The event loop takes the quit message and shuts the engine down.
    shell::PostQuitMessage(0);
    return true;
}

void GAMEMENU::ToggleFullScreen()
{
    // The display mode and the window's frame are the engine's.
    host.ToggleFullScreen();
    Display();
}
