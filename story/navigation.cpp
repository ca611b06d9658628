// The walk through the script: finding the chapter and scene to play and choosing the next
// one from the branch rules of the scene that has ended.
#include "diagnostics/log.h"
#include "engine/globals.h"
#include "platform/gfx/gdiplus.h"
#include "scenes/dialogue.h"
#include "scenes/interactive.h"
#include "scenes/video.h"
#include "story/game_control.h"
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

bool GameControl::BuildChapter()
{
    log_event(("\n# Building chapter " + to_narrow(chapter_name) + ", scene " + to_narrow(scene_name) + ".").c_str());
    if (!find_with_wrap(*script, L"CHAPTER", L"no", chapter_name,
                        "Application couldn't find next chapter in script.xml, file is probably damaged")) {
        return false;
    }
    // Entering the chapter last played stands on the scene last played.
    script->EnterElem();
    if (!find_with_wrap(*script, L"SCENE", L"name", scene_name,
                        "Application couldn't find next scene in script.xml, file is probably damaged")) {
        return false;
    }
    script->EnterElem();
    return true;
}

void GameControl::ReadBranch()
{
    if (!script->FindElem(L"NEXTCHAPTER")) {
        terminal_failure("Application couldn't find next chapter in script.xml, file is probably damaged");
    }
    chapter_name = script->ElemText();
    if (!script->FindElem(L"NEXTSCENE")) {
        terminal_failure("Application couldn't find next scene in script.xml, file is probably damaged");
    }
    scene_name = script->ElemText();
}

bool GameControl::ChooseNextScene()
{
    check_ok_msg("script->FindElem(L\"NEXT\")", "Script file is damaged", script->FindElem(L"NEXT"), true);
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
            terminal_failure("Application couldn't find default continuing scene in script.xml, file is probably damaged");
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

    check_ok_msg("script->FindElem(L\"TYPE\")", "Scene type couldn't be resolved, <TYPE> tag is missing.",
                 script->FindElem(L"TYPE"), true);
    const std::wstring type = script->ElemText();
    if (type == L"video") {
        log_event("    Creating VIDEO scene");
        work_scene.reset(new (std::nothrow) VIDEO(*script, game_states.get()));
    } else if (type == L"dialogue") {
        log_event("    Creating DIALOGUE scene");
        work_scene.reset(new (std::nothrow) DIALOGUE(*script, game_states.get()));
    } else if (type == L"interactive") {
        log_event("    Creating INTERACTIVE scene");
        work_scene.reset(new (std::nothrow) INTERACTIVE(*script, game_states.get()));
    } else if (type == L"finish") {
        log_event("    Creating LAST VIDEO scene");
        work_scene.reset(new (std::nothrow) VIDEO(*script, game_states.get()));
        finished = true;
    }
    if (!work_scene) {
        terminal_failure("Application couldn't create next scene, file script.xml is probably damaged");
        return false;
    }
    WriteSave();
    work_scene->SetVolume(volume);
    return true;
}
