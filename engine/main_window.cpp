#include "diagnostics/log.h"
#include "engine/display_mode.h"
#include "engine/engine.h"
#include "engine/engine_context.h"
#include "menu/game_menu.h"
#include "platform/media/audio_output.h"
#include "platform/shell/cursor.h"
#include "platform/shell/input.h"
#include "platform/shell/trace.h"
#include "platform/shell/window.h"
#include "platform/speech/voice.h"
#include "scenes/scene.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The context is a static inside engine_context(), built on first call, so this reference is valid
// whatever order the files' globals are initialized in.
EngineContext& engine = engine_context();

const char* const window_class_name = "Moje trida";
const char* const window_title = "Quillmarden engine v1.0";

// Until start-up has succeeded the menu counts as hidden and the story as not running.
bool menu_shown() { return engine.game_menu != nullptr && engine.game_menu->IsVisible(); }
bool story_running() { return engine.game_control != nullptr && engine.game_control->IsRunning(); }
bool panel_open() { return engine.PanelOpen(); }
// The story plays only with neither the menu nor the settings panel over it.
bool story_covered() { return engine.MenuShown(); }

void on_activate(shell::Window* window, shell::WPARAM wparam)
{
    // The whole wParam is tested: a minimised deactivation still counts as activation.
    if (wparam != 0) {
        check_ok("After-activation display change.", SetDisplayMode(engine.width, engine.height, engine.full_screen), false);
        engine.window_active = true;
        check_ok("After-activation window update.", shell::UpdateWindow(window), false);
        if (story_running() && !story_covered()) {
            check_ok("After-activation display Play.", engine.game_control->Play(), false);
        }
    } else {
        engine.window_active = false;
        check_ok("After-deactivation display change.", SetDisplayMode(engine.width, engine.height, false), false);
        if (story_running() && !story_covered()) {
            check_ok("After-deactivation display Pause.", engine.game_control->Pause(), false);
        }
    }
}

void on_paint(shell::Window* window)
{
    check_ok("WM_PAINT ValidateRect(okno, NULL) call.", shell::ValidateRect(window, nullptr), false);
    if (menu_shown()) {
        check_ok("WM_PAINT menu Display call.", engine.game_menu->Display(), false);
    } else if (story_running()) {
        check_ok("WM_PAINT game Display call.", engine.game_control->Display(), false);
    }
    engine.settings_panel.Redraw();
}

void close_settings();

void on_escape()
{
    if (panel_open()) {
        close_settings();
        return;
    }
    if (engine.game_menu == nullptr) {
        return;
    }
    if (menu_shown()) {
        engine.game_menu->Hide();
        if (story_running()) {
            check_ok("After-escape game Display call.", engine.game_control->Display(), false);
            check_ok("After-escape game Play call.", engine.game_control->Play(), false);
        }
    } else {
        if (story_running()) {
            check_ok("After-escape display Pause.", engine.game_control->Pause(), false);
        }
        engine.game_menu->Show();
        check_ok("After-escape menu Display call.", engine.game_menu->Display(), false);
    }
}

// A change made in the panel: applied at once (the scenes read the settings as they draw;
// the display is switched again when full screen shows) and kept in settings.conf. Only the
// changed setting goes into the file: the command line's others hold for this run alone.
void apply_setting(SettingsPanel::Row row)
{
    if (row == SettingsPanel::full_screen && engine.full_screen) {
        engine.ApplyDisplay("Settings resolution change.");
    }
    const std::string path = settings::SettingsPath();
    if (path.empty()) {
        log_event("The settings could not be saved: no XDG_CONFIG_HOME or HOME.");
        return;
    }
    settings::Settings kept = settings::ReadSettings(path);
    switch (row) {
    case SettingsPanel::text_size:
        kept.text_size = engine.settings.text_size;
        break;
    case SettingsPanel::subtitle_box:
        kept.subtitle_box = engine.settings.subtitle_box;
        break;
    case SettingsPanel::self_voicing:
        kept.self_voicing = engine.settings.self_voicing;
        break;
    case SettingsPanel::full_screen:
        kept.full_screen_mode = engine.settings.full_screen_mode;
        break;
    default:
        return;
    }
    std::string error;
    if (!settings::SaveSettings(path, kept, error)) {
        log_event(("The settings could not be saved: " + error).c_str());
    }
}

// The service's own error, a socket path and all, is in log.txt already; the panel keeps to
// what a player needs to read.
std::string panel_notice(const std::string& notice)
{
    const std::size_t detail = notice.find(" (");
    return detail == std::string::npos ? notice : notice.substr(0, detail) + " (see log.txt)";
}

// The panel's focused row read aloud; without a speech service the panel says so, once.
void say_in_panel(const std::string& text)
{
    static bool told_unavailable = false;
    if (engine.voice == nullptr) {
        return;
    }
    engine.voice->Say(std::wstring(text.begin(), text.end()));  // the rows' texts are ASCII
    if (!engine.voice->available() && !told_unavailable) {
        told_unavailable = true;
        engine.settings_panel.SetNotice(panel_notice(engine.voice->notice()));
    }
}

// Shift+A and the gamepad's Y: the panel opens over the menu or over the story, which pauses
// under it as under the menu.
void open_settings()
{
    if (engine.SCR == nullptr) {
        return;
    }
    if (panel_open()) {
        close_settings();
        return;
    }
    if (!menu_shown() && story_running()) {
        check_ok("Settings panel display Pause.", engine.game_control->Pause(), false);
    }
    engine.settings_panel.SetChanged(apply_setting);
    engine.settings_panel.SetVoice(say_in_panel);
    engine.settings_panel.Open(engine.SCR);
}

// The picture comes back as it was; a story under it resumes as after Escape from the menu.
void close_settings()
{
    engine.settings_panel.Close();
    if (!menu_shown() && story_running()) {
        check_ok("After-settings game Display call.", engine.game_control->Display(), false);
        check_ok("After-settings game Play call.", engine.game_control->Play(), false);
    }
}

// Keys other than Escape: the menu's or the story's, as the pointer's events are.
void on_key(shell::WPARAM key, shell::LPARAM flags)
{
    const FocusKey asked = focus_key(key, shell::GetKeyState(shell::VK_SHIFT) < 0);
    if (asked == FocusKey::none) {
        return;
    }
    // A held key repeats moves only: one press is one choice.
    const bool repeated = (flags & shell::key_repeat_flag) != 0;
    if (repeated && (asked == FocusKey::choose || asked == FocusKey::alternate || asked == FocusKey::settings)) {
        return;
    }
    if (panel_open()) {
        if (engine.settings_panel.KeyDown(asked) == SettingsPanel::Outcome::close) {
            close_settings();
        }
    } else if (asked == FocusKey::settings) {
        open_settings();
    } else if (menu_shown()) {
        engine.game_menu->KeyDown(asked);
    } else if (story_running()) {
        engine.game_control->KeyDown(asked);
    }
}

void tell_story_shown()
{
    if (engine.story_observer != nullptr && !story_covered() && story_running()) {
        engine.story_observer->StoryShown(engine);
    }
}

void on_scene_finished()
{
    if (engine.game_control == nullptr) {
        return;
    }
    engine.game_control->SetRunning(false);
    if (engine.game_control->IsFinished()) {
        shell::ShowCursor(true);
        if (engine.game_menu != nullptr) {
            engine.game_menu->Show();
            check_ok("After game ended menu Display call.", engine.game_menu->Display(), false);
            engine.settings_panel.Redraw();
        }
    } else {
        check_ok("New scene creation", engine.game_control->NextScene(), true);
    }
}

} // namespace

void SetStoryObserver(StoryObserver* observer) { engine.story_observer = observer; }

void SetPlayerSettings(const settings::Settings& chosen) { engine.settings = chosen; }

// Needs the display mode set first, since a refused switch clears full_screen and so changes the
// frame chosen here.
void CreateMainWindow()
{
    shell::WindowClass window_class{window_class_name, WindowProcedure, shell::LoadIcon(shell::program_icon_resource)};
    // check_api is given the failure condition, the reverse of check_ok, which is given the
    // success.
    check_api("RegisterClassEx", shell::RegisterClassEx(window_class) == 0, true);
    WindowFrame frame = engine.full_screen ? FullScreenFrame() : WindowedFrame();
    engine.main_window = shell::CreateWindowEx(0, window_class_name, window_title, frame.style, frame.x, frame.y, frame.width,
                                        frame.height);
    check_api("CreateWindowEx", engine.main_window == nullptr, true);
}

shell::LRESULT WindowProcedure(shell::Window* window, std::uint32_t message, shell::WPARAM wparam, shell::LPARAM lparam)
{
    const int x = shell::point_x(lparam);
    const int y = shell::point_y(lparam);
    switch (message) {
    case shell::WM_ACTIVATE:
        on_activate(window, wparam);
        return 0;
    case shell::WM_PAINT:
        on_paint(window);
        return 0;
    case shell::WM_CLOSE:
        // Closed by its button, a termination signal or a lost display. Only the menu's Exit
        // logs "Game exited."; the window is destroyed by the shutdown. A lost display is no
        // way to end that the player chose, so it says so and ends with status 1.
        if (shell::DisplayLost()) {
            log_event("The display was lost.");
            std::fputs("quillmarden: the display was lost\n", stderr);
            shell::PostQuitMessage(1);
            return 0;
        }
        shell::PostQuitMessage(0);
        return 0;
    case shell::WM_KEYDOWN:
        if (wparam == shell::VK_ESCAPE) {
            on_escape();
        } else {
            on_key(wparam, lparam);
        }
        tell_story_shown();
        return 0;
    case shell::WM_MOUSEMOVE:
        if (panel_open()) {
            engine.settings_panel.MouseMove(x, y);
        } else if (menu_shown()) {
            engine.game_menu->MouseMove(x, y);
        } else if (story_running()) {
            engine.game_control->MouseMove(x, y);
        }
        return 0;
    case shell::WM_LBUTTONDOWN:
        if (panel_open()) {
            if (engine.settings_panel.LeftButtonDown(x, y) == SettingsPanel::Outcome::close) {
                close_settings();
            }
        } else if (menu_shown()) {
            engine.game_menu->LeftButtonDown(x, y);
        } else if (story_running()) {
            engine.game_control->LeftButtonDown(x, y);
        }
        tell_story_shown();
        return 0;
    case shell::WM_RBUTTONDOWN:
        if (panel_open()) {
            // The panel takes the right button as nothing.
        } else if (menu_shown()) {
            engine.game_menu->RightButtonDown(x, y);
        } else if (story_running()) {
            engine.game_control->RightButtonDown(x, y);
        }
        return 0;
    case GRAPH_NOTIFY:
        if (story_running()) {
            check_ok("Event handeling after the notification", engine.game_control->HandleGraphEvent(), false);
        }
        return 0;
    case MUSIC_NOTIFY:
        if (engine.game_control != nullptr) {
            engine.game_control->HandleMusicEvent();
        }
        return 0;
    case SCENE_FINISHED:
        on_scene_finished();
        return 0;
    case SCENE_CREATED:
        shell::trace().event("scene_start");
        if (engine.game_control != nullptr) {
            engine.game_control->SetRunning(true);
            if (panel_open()) {
                // The new scene waits under the settings panel as it would under the menu.
                check_ok("Settings panel display Pause.", engine.game_control->Pause(), false);
                engine.settings_panel.Redraw();
            } else if (menu_shown()) {
                // Escape came while the scene was being made: it opened the menu without
                // pausing a story that was not running yet. The new scene waits under the menu
                // as if Escape had come after it.
                check_ok("After-escape display Pause.", engine.game_control->Pause(), false);
                check_ok("After-escape menu Display call.", engine.game_menu->Display(), false);
            }
        }
        if (engine.story_observer != nullptr) {
            engine.story_observer->SceneStarted(engine);
        }
        return 0;
    case VOICE_CHANGED:
        // The film's sound and the music make way for the voice while it speaks.
        media::SetDucked(engine.voice != nullptr && engine.voice->Speaking());
        return 0;
    case STORY_CHANGED:
        if (engine.story_observer != nullptr) {
            engine.story_observer->StoryChanged(engine);
        }
        return 0;
    default:
        return shell::DefWindowProc(window, message, wparam, lparam);
    }
}
