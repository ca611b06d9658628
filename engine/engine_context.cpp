#include "engine/engine_context.h"

#include "diagnostics/log.h"
#include "engine/display_mode.h"
#include "menu/game_menu.h"
#include "platform/shell/window.h"

#include <new>

EngineContext& engine_context()
{
    static EngineContext context;
    return context;
}

StoryScreen EngineContext::ScreenForStory() const
{
    return StoryScreen{SceneWindow{main_window, width, height, &settings, voice}, SCR};
}

// For the story's observers the settings panel covers the story as the menu does.
bool EngineContext::MenuShown() const { return (game_menu != nullptr && game_menu->IsVisible()) || PanelOpen(); }

GameControl* EngineContext::NewStory()
{
    // A story that runs or has ended is thrown away: the fresh object reloads the documents
    // and restarts the music. One that was never started is used as it is.
    if (game_control == nullptr || game_control->IsRunning() || game_control->IsFinished()) {
        delete game_control;
        game_control = new (std::nothrow) GameControl(ScreenForStory());
        if (game_control == nullptr) {
            terminal_failure("GameControl allocation failed, probably out of memory");
        }
    }
    return game_control;
}

void EngineContext::ApplyDisplay(const char* step)
{
    // A refused switch clears full_screen again, so the frame below follows what really happened.
    check_ok(step, SetDisplayMode(width, height, full_screen), false);
    if (main_window == nullptr) {
        return;
    }
    const WindowFrame frame = full_screen ? FullScreenFrame() : WindowedFrame();
    shell::SetWindowLong(main_window, shell::GWL_STYLE, frame.style);
    shell::SetWindowPos(main_window, shell::HWND_TOP, frame.x, frame.y, frame.width, frame.height, shell::SWP_SHOWWINDOW);
}

void EngineContext::ToggleFullScreen()
{
    full_screen = !full_screen;
    ApplyDisplay("User-requested resolution change.");
    if (full_screen) {
        shell::ShowWindow(main_window, shell::SW_SHOW);
    }
}
