#include "diagnostics/log.h"
#include "engine/display_mode.h"
#include "engine/engine.h"
#include "engine/engine_context.h"
#include "menu/game_menu.h"
#include "platform/shell/system.h"
#include "platform/shell/window.h"

namespace {

EngineContext& engine = engine_context();

constexpr std::uint32_t tick_interval_ms = 10;

// Takes one message and hands it to the window procedure; true when it was WM_QUIT.
bool dispatch(const shell::Message& message)
{
    shell::TranslateMessage(message);
    shell::DispatchMessage(message);
    return message.message == shell::WM_QUIT;
}

// A tick only does something while the story runs with the menu hidden and the settings
// panel closed.
bool story_ticks()
{
    return !engine.MenuShown() && engine.game_control != nullptr && engine.game_control->IsRunning();
}

// How long the loop may sleep before its next tick is due; a tick nobody needs is no reason
// to wake (its elapsed time is measured from the last tick all the same).
std::uint32_t time_to_tick(std::uint32_t last_tick)
{
    if (!story_ticks()) {
        return shell::INFINITE;
    }
    std::uint32_t elapsed = shell::GetTickCount() - last_tick;
    return elapsed > tick_interval_ms ? 0 : tick_interval_ms + 1 - elapsed;
}

} // namespace

int RunEventLoop()
{
    std::uint32_t last_tick = 0;
    shell::Message message;
    for (;;) {
        if (engine.window_active) {
            // Sleeps until a message, a wake from a media thread, or the tick's deadline.
            shell::WaitMessage(time_to_tick(last_tick));
            if (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE) && dispatch(message)) {
                break;
            }
            if (shell::GetTickCount() - last_tick > tick_interval_ms) {
                std::uint32_t elapsed = shell::GetTickCount() - last_tick;
                last_tick = shell::GetTickCount();
                if (story_ticks()) {
                    engine.game_control->Update(elapsed);
                }
            }
        } else {
            // Inactive: nothing to tick, so wait for the next message.
            shell::GetMessage(message, nullptr, 0, 0);
            if (dispatch(message)) {
                break;
            }
        }
    }
    ShutdownEngine();
    return static_cast<int>(message.wparam);
}

int EngineMain(bool start_story)
{
    start_tick = shell::GetTickCount();
    // Before any thread starts: a termination signal then closes the window like its button.
    shell::route_termination_signals();
    log_event("Engine initialization started.");
    SetDisplayMode(engine.width, engine.height, engine.full_screen);
    CreateMainWindow();
    engine.engine_started = InitializeEngine();
    check_ok("Engine initialization.", engine.engine_started, true);
    shell::ShowWindow(engine.main_window, shell::SW_SHOW);
    check_ok("Startup window update.", shell::UpdateWindow(engine.main_window), false);
    if (start_story && engine.engine_started) {
        engine.game_menu->StartNewGame();
    }
    return RunEventLoop();
}

int exit_status_for(int quit_code)
{
    return quit_code >= 0 && quit_code <= 255 ? quit_code : 1;
}
