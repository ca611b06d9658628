// The walk through the script: finding the chapter and scene to play, building its scene, and
// choosing the next one from the branch rules of the scene that has ended.
#include "diagnostics/log.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/window.h"
#include "play/game_control.h"
#include "scenes/scene_factory.h"
#include "story/navigation.h"
#include "story/state_holder.h"
#include "story/state_tests.h"

bool GameControl::BuildChapter()
{
    log_event(("\n# Building chapter " + to_narrow(chapter_name) + ", scene " + to_narrow(scene_name) + ".").c_str());
    return navigation::EnterScene(*script, chapter_name, scene_name);
}

void GameControl::ReadBranch()
{
    navigation::ReadBranch(*script, chapter_name, scene_name);
}

bool GameControl::ChooseNextScene()
{
    navigation::FindNext(*script);
    script->EnterElem();
    navigation::NextVisitor take_first;
    take_first.in_case = [this](CMarkup& in_case) {
        if (!EvaluateTests(in_case, *game_states)) {
            return false;
        }
        ReadBranch();
        return true;
    };
    take_first.in_default = [this](CMarkup&) { ReadBranch(); };
    if (navigation::WalkNext(*script, take_first) == navigation::NextEnd::no_default) {
        terminal_failure(navigation::default_not_found);
        // The engine goes on as far as it can until the failure ends it.
        script->EnterElem();
        ReadBranch();
        script->LeaveElem();
    }
    script->LeaveElem();
    return true;
}

bool GameControl::CreateScene()
{
    screen.graphics->Clear(colours::black);
    work_scene.reset();
    scene_start_states = game_states->All();

    std::wstring type;
    navigation::ReadSceneType(*script, type);
    const navigation::SceneKind kind = navigation::KindOfType(type);
    work_scene = ::CreateScene(kind, *script, game_states.get(), screen.window);
    if (kind == navigation::SceneKind::finish) {
        finished = true;
    }
    if (!work_scene) {
        terminal_failure(navigation::scene_not_created);
        return false;
    }
    // The new film's first frame is on the screen: shown before the save, which waits for the
    // disk (a second present finds nothing changed).
    shell::PresentScreen();
    WriteSave();
    work_scene->SetVolume(volume);
    return true;
}
