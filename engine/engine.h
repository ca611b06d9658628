// The engine as a program: its window, the window procedure that routes messages to the menu
// or the story, the event loop with its 10 ms story tick, and start-up and shutdown.
#pragma once

#include "platform/shell/messages.h"
#include "play/story_observer.h"
#include "settings/settings.h"

// The whole run, from the first tick to shutdown; returns the quit message's code. With
// `start_story` the story starts at once, as New game in the menu would start it.
int EngineMain(bool start_story = false);

// The author tools' follower of the story (play/story_observer.h); none by default.
void SetStoryObserver(StoryObserver* observer);
// The player's settings for the run; the defaults unless set before EngineMain.
void SetPlayerSettings(const settings::Settings& chosen);

// Registers the window class and creates the context's main_window (hidden), with the frame
// full_screen asks for.
void CreateMainWindow();
shell::LRESULT WindowProcedure(shell::Window* window, std::uint32_t message, shell::WPARAM wparam, shell::LPARAM lparam);
// Runs until WM_QUIT; shuts the engine down and returns the quit code.
int RunEventLoop();

// Drawing surfaces, menu and story; true when every object exists.
bool InitializeEngine();
void ShutdownEngine();

// The process exit status for a quit code: Linux keeps 8 bits, so a code outside 0..255 (an
// HRESULT, say) exits with 1 rather than with bits that might read as success.
int exit_status_for(int quit_code);
