// The engine's one context: the window, the drawing surfaces, the menu and the story, with the
// settings they share. Start-up creates the objects, shutdown releases them; everything runs
// on the window's thread. The layers below are handed the parts they need: a scene its window
// and size, the story the screen, the menu its surfaces and this context as its host.
#pragma once

#include "menu/menu_host.h"
#include "menu/settings_panel.h"
#include "play/game_control.h"
#include "platform/shell/screen.h"
#include "settings/settings.h"

class GAMEMENU;
namespace speech {
class Voice;
}

class EngineContext final : public MenuHost, public MenuSurfaces {
public:
    shell::Window* main_window = nullptr;
    // The window's client area, the screen's size.
    int width = shell::screen_width;
    int height = shell::screen_height;
    bool window_active = true;   // true while the window is the active window
    bool full_screen = true;     // the full-screen setting; true at start
    bool engine_started = false;  // start-up succeeded

    GAMEMENU* game_menu = nullptr;
    GameControl* game_control = nullptr;
    StoryObserver* story_observer = nullptr;
    // The player's settings for this run: the file's, then the command line's.
    settings::Settings settings;
    speech::Voice* voice = nullptr;  // made at start-up; says nothing while settings.self_voicing is off
    // Over the menu or the paused story while open (Shift+A, the gamepad's Y); its changes
    // are applied to `settings` at once and saved in settings.conf.
    SettingsPanel settings_panel{settings};

    // Where a story made now shows its scenes.
    StoryScreen ScreenForStory() const;

    // StoryHost
    GameControl* Story() override { return game_control; }
    bool MenuShown() const override;
    bool PanelOpen() const { return settings_panel.IsOpen(); }
    shell::Window* Window() const override { return main_window; }
    gfx::Graphics* Screen() const override { return SCR; }
    // MenuHost
    MenuSurfaces& Surfaces() override { return *this; }
    GameControl* NewStory() override;
    void ToggleFullScreen() override;
    // Switches the display as full_screen says (with `step` logged on a failure) and gives the
    // window the frame that follows.
    void ApplyDisplay(const char* step);
    speech::Voice* SelfVoice() override { return settings.self_voicing ? voice : nullptr; }
};

// The program's engine.
EngineContext& engine_context();
