#include "diagnostics/log.h"
#include "engine/display_mode.h"
#include "engine/engine.h"
#include "engine/globals.h"
#include "menu/game_menu.h"
#include "platform/shell/cursor.h"
#include "platform/shell/trace.h"
#include "platform/shell/window.h"
#include "scenes/scene.h"
#include "story/game_control.h"

namespace {

const char* const window_class_name = "Moje trida";
const char* const window_title = "Quillmarden engine v1.0";

StoryObserver* story_observer = nullptr;

// Until start-up has succeeded the menu counts as hidden and the story as not running.
bool menu_shown() { return game_menu != nullptr && game_menu->IsVisible(); }
bool story_running() { return game_control != nullptr && game_control->IsRunning(); }

void on_activate(shell::Window* window, shell::WPARAM wparam)
{
    // The whole wParam is tested: a minimised deactivation still counts as activation.
    if (wparam != 0) {
        check_ok("After-activation display change.", SetDisplayMode(window_width, window_height, full_screen), false);
        window_active = true;
        check_ok("After-activation window update.", shell::UpdateWindow(window), false);
        if (story_running() && !menu_shown()) {
            check_ok("After-activation display Play.", game_control->Play(), false);
        }
    } else {
        window_active = false;
        check_ok("After-deactivation display change.", SetDisplayMode(window_width, window_height, false), false);
        if (story_running() && !menu_shown()) {
            check_ok("After-deactivation display Pause.", game_control->Pause(), false);
        }
    }
}

void on_paint(shell::Window* window)
{
    check_ok("WM_PAINT ValidateRect(okno, NULL) call.", shell::ValidateRect(window, nullptr), false);
    if (menu_shown()) {
        check_ok("WM_PAINT menu Display call.", game_menu->Display(), false);
    } else if (story_running()) {
        check_ok("WM_PAINT game Display call.", game_control->Display(), false);
    }
}

void on_escape()
{
    if (game_menu == nullptr) {
        return;
    }
    if (menu_shown()) {
        game_menu->Hide();
        if (story_running()) {
            check_ok("After-escape game Display call.", game_control->Display(), false);
            check_ok("After-escape game Play call.", game_control->Play(), false);
        }
    } else {
        if (story_running()) {
            check_ok("After-escape display Pause.", game_control->Pause(), false);
        }
        game_menu->Show();
        check_ok("After-escape menu Display call.", game_menu->Display(), false);
    }
}

void tell_story_shown()
{
    if (story_observer != nullptr && !menu_shown() && story_running()) {
        story_observer->StoryShown();
    }
}

void on_scene_finished()
{
    if (game_control == nullptr) {
        return;
    }
    game_control->SetRunning(false);
    if (game_control->IsFinished()) {
        shell::ShowCursor(true);
        if (game_menu != nullptr) {
            game_menu->Show();
            check_ok("After game ended menu Display call.", game_menu->Display(), false);
        }
    } else {
        check_ok("New scene creation", game_control->NextScene(), true);
    }
}

} // namespace

void SetStoryObserver(StoryObserver* observer) { story_observer = observer; }

void CreateMainWindow()
{
    shell::WindowClass window_class{window_class_name, WindowProcedure, shell::LoadIcon(shell::program_icon_resource)};
    check_api("RegisterClassEx", shell::RegisterClassEx(window_class) == 0, true);
    WindowFrame frame = full_screen ? FullScreenFrame() : WindowedFrame();
    main_window = shell::CreateWindowEx(0, window_class_name, window_title, frame.style, frame.x, frame.y, frame.width,
                                        frame.height);
    check_api("CreateWindowEx", main_window == nullptr, true);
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
        // logs "Game exited."; the window is destroyed by the shutdown.
        shell::PostQuitMessage(0);
        return 0;
    case shell::WM_KEYDOWN:
        if (wparam == shell::VK_ESCAPE) {
            on_escape();
        }
        tell_story_shown();
        return 0;
    case shell::WM_MOUSEMOVE:
        if (menu_shown()) {
            game_menu->MouseMove(x, y);
        } else if (story_running()) {
            game_control->MouseMove(x, y);
        }
        return 0;
    case shell::WM_LBUTTONDOWN:
        if (menu_shown()) {
            game_menu->LeftButtonDown(x, y);
        } else if (story_running()) {
            game_control->LeftButtonDown(x, y);
        }
        tell_story_shown();
        return 0;
    case shell::WM_RBUTTONDOWN:
        if (menu_shown()) {
            game_menu->RightButtonDown(x, y);
        } else if (story_running()) {
            game_control->RightButtonDown(x, y);
        }
        return 0;
    case GRAPH_NOTIFY:
        if (story_running()) {
            check_ok("Event handeling after the notification", game_control->HandleGraphEvent(), false);
        }
        return 0;
    case SCENE_FINISHED:
        on_scene_finished();
        return 0;
    case SCENE_CREATED:
        shell::trace().event("scene_start");
        if (game_control != nullptr) {
            game_control->SetRunning(true);
        }
        if (story_observer != nullptr) {
            story_observer->SceneStarted();
        }
        return 0;
    case STORY_CHANGED:
        if (story_observer != nullptr) {
            story_observer->StoryChanged();
        }
        return 0;
    default:
        return shell::DefWindowProc(window, message, wparam, lparam);
    }
}
