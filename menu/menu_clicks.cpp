// A left click on the menu, and the actions that hand over to the story.
#include "menu/game_menu.h"

#include "diagnostics/log.h"
#include "play/game_control.h"

void GAMEMENU::LeftButtonDown(int x, int y)
{
    // Items do not overlap, so at most one acts; the walk still visits them all.
    for (const auto& item : items) {
        if (item->Hits(x, y)) {
            Perform(*item, x);
        }
    }
}

void GAMEMENU::Perform(MENU_ITEM& item, int x)
{
    switch (item.action) {
    case NEW_GAME:
        StartNewGame();
        break;
    case EXIT:
        ExitGame();
        break;
    case CONTINUE:
        ResumeGame();
        break;
    case VOLUME: {
        const int setting = ChangeVolume(x - item.position.X, item.position.Width);
        if (auto* slider = dynamic_cast<SLIDER*>(&item)) {
            slider->value = setting;
        }
        SpeakItem(item);
        check_ok("MouseMove Redraw call.", Redraw(), false);
        check_ok("MouseMove Display call.", Display(), false);
        break;
    }
    case FULL_SCREEN:
        ToggleFullScreen();
        break;
    default:
        break;
    }
}

bool GAMEMENU::StartNewGame()
{
    GameControl* game_control = host.NewStory();
    if (game_control == nullptr) {
        return false;
    }
    HandOverToStory();
    log_event("\n... New game started ... ");
    // The first scene announces itself with SCENE_CREATED.
    const bool created = game_control->NewGame();
    check_ok("New game creation", created, true);
    return created;
}

bool GAMEMENU::ResumeGame()
{
    GameControl* game_control = host.Story();
    if (game_control == nullptr) {
        return false;
    }
    // Nothing played yet in this object: load the saved game.
    if (!game_control->IsStarted()) {
        if (!game_control->ContinueGame()) {
            return false;
        }
        game_control->SetRunning(true);
    }
    // A finished story is not continued; the menu stays.
    if (!game_control->IsRunning()) {
        return false;
    }
    HandOverToStory();
    check_ok("From Continue menu button game Display call.", game_control->Display(), false);
    check_ok("From Continue menu button game Play call.", game_control->Play(), false);
    return true;
}

int GAMEMENU::ChangeVolume(int offset, int width) { return ApplyVolume(SLIDER::ValueForClick(offset, width)); }

int GAMEMENU::ApplyVolume(int setting)
{
    GameControl* game_control = host.Story();
    if (game_control != nullptr) {
        if (game_control->IsRunning()) {
            game_control->SetVolume(setting);
        } else {
            game_control->SetMusicVolume(setting);
        }
    }
    return setting;
}
