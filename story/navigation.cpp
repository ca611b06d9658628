// The walk through the script: finding the chapter and scene to play and choosing the next
// one from the branch rules of the scene that has ended.
#include "diagnostics/log.h"
#include "engine/globals.h"
#include "platform/gfx/gdiplus.h"
#include "scenes/dialogue.h"
#include "scenes/interactive.h"
#include "scenes/video.h"
#include "story/game_control.h"
#include "story/navigation.h"
#include "story/state_holder.h"
#include "story/state_tests.h"

#include <new>

namespace {

// Moves the cursor, onward with wrap-around from where it stands, to the element `tag` whose
// attribute equals `wanted`. Fails with `failure` when the search comes back to where it began.
bool find_with_wrap(CMarkup& script, const wchar_t* tag, const wchar_t* attribute, const std::wstring& wanted,
                    const char* failure)
{
    const std::wstring mark = script.ElemAttrib(attribute);
    while (script.ElemAttrib(attribute) != wanted) {
        if (!script.FindElem(tag)) {
            script.RewindLevel();
        }
        if (script.ElemAttrib(attribute) == mark) {
            terminal_failure(failure);
            return false;
        }
    }
    return true;
}

} // namespace

namespace navigation {

SceneKind KindOfType(const std::wstring& type)
{
    if (type == L"video") return SceneKind::video;
    if (type == L"dialogue") return SceneKind::dialogue;
    if (type == L"interactive") return SceneKind::interactive;
    if (type == L"finish") return SceneKind::finish;
    return SceneKind::none;
}

const char* KindName(SceneKind kind)
{
    switch (kind) {
    case SceneKind::video: return "video";
    case SceneKind::dialogue: return "dialogue";
    case SceneKind::interactive: return "interactive";
    case SceneKind::finish: return "finish";
    case SceneKind::none: break;
    }
    return "unknown";
}

bool ReadSceneType(CMarkup& script, std::wstring& type)
{
    const bool found = script.FindElem(L"TYPE");
    check_ok_msg("script->FindElem(L\"TYPE\")", "Scene type couldn't be resolved, <TYPE> tag is missing.", found, true);
    type = script.ElemText();
    return found;
}

bool FindNext(CMarkup& script)
{
    const bool found = script.FindElem(L"NEXT");
    check_ok_msg("script->FindElem(L\"NEXT\")", "Script file is damaged", found, true);
    return found;
}

bool ReadBranch(CMarkup& script, std::wstring& chapter, std::wstring& scene)
{
    bool complete = true;
    if (!script.FindElem(L"NEXTCHAPTER")) {
        terminal_failure(chapter_not_found);
        complete = false;
    }
    chapter = script.ElemText();
    if (!script.FindElem(L"NEXTSCENE")) {
        terminal_failure(scene_not_found);
        complete = false;
    }
    scene = script.ElemText();
    return complete;
}

} // namespace navigation

bool GameControl::BuildChapter()
{
    log_event(("\n# Building chapter " + to_narrow(chapter_name) + ", scene " + to_narrow(scene_name) + ".").c_str());
    if (!find_with_wrap(*script, L"CHAPTER", L"no", chapter_name, navigation::chapter_not_found)) {
        return false;
    }
    // Entering the chapter last played stands on the scene last played.
    script->EnterElem();
    if (!find_with_wrap(*script, L"SCENE", L"name", scene_name, navigation::scene_not_found)) {
        return false;
    }
    script->EnterElem();
    return true;
}

void GameControl::ReadBranch()
{
    navigation::ReadBranch(*script, chapter_name, scene_name);
}

bool GameControl::ChooseNextScene()
{
    navigation::FindNext(*script);
    script->EnterElem();

    bool chosen = false;
    while (!chosen && script->FindElem(L"CASE")) {
        script->EnterElem();
        if (EvaluateTests(*script, *game_states)) {
            ReadBranch();
            chosen = true;
        }
        script->LeaveElem();
    }
    if (!chosen) {
        if (!script->FindElem(L"DEFAULT")) {
            terminal_failure(navigation::default_not_found);
        }
        script->EnterElem();
        ReadBranch();
        script->LeaveElem();
    }
    script->LeaveElem();
    return true;
}

bool GameControl::CreateScene()
{
    SCR->Clear(colours::black);
    work_scene.reset();
    scene_start_states = game_states->All();

    std::wstring type;
    navigation::ReadSceneType(*script, type);
    switch (navigation::KindOfType(type)) {
    case navigation::SceneKind::video:
        log_event("    Creating VIDEO scene");
        work_scene.reset(new (std::nothrow) VIDEO(*script, game_states.get()));
        break;
    case navigation::SceneKind::dialogue:
        log_event("    Creating DIALOGUE scene");
        work_scene.reset(new (std::nothrow) DIALOGUE(*script, game_states.get()));
        break;
    case navigation::SceneKind::interactive:
        log_event("    Creating INTERACTIVE scene");
        work_scene.reset(new (std::nothrow) INTERACTIVE(*script, game_states.get()));
        break;
    case navigation::SceneKind::finish:
        log_event("    Creating LAST VIDEO scene");
        work_scene.reset(new (std::nothrow) VIDEO(*script, game_states.get()));
        finished = true;
        break;
    case navigation::SceneKind::none:
        break;
    }
    if (!work_scene) {
        terminal_failure(navigation::scene_not_created);
        return false;
    }
    WriteSave();
    work_scene->SetVolume(volume);
    return true;
}
