/*
 * Loads the three XML documents and allocates the working scene and the state holder, checking
 * each step as it goes. The script's cursor is left inside GAME, which later chapter searches
 * depend on, while the other two documents are only loaded.
 */
#include "story/game_control.h"

#include "diagnostics/log.h"
#include "scenes/scene.h"
#include "story/state_holder.h"

#include <new>

namespace {

std::unique_ptr<CMarkup> load_document(const wchar_t* file_name, const char* failure)
{
    auto document = std::unique_ptr<CMarkup>(new (std::nothrow) CMarkup());
    // A failed allocation skips the load and is reported with the same message as a missing file.
    bool loaded = document != nullptr && document->LoadFile(file_name);
    check_ok(failure, loaded, true);
    // The document is returned even when loading failed, so a non-null pointer does not prove that
    // it has content.
    return document;
}

} // namespace

GameControl::GameControl()
{
    script = load_document(L"script.xml", "Loading script.xml failed. File is probably missing.");
    newgame = load_document(L"newgame.xml", "Loading newgame.xml failed. File is probably missing.");
    savegame = load_document(L"savegame.xml", "Loading savegame.xml failed. File is probably missing.");

    work_scene.reset(new (std::nothrow) SCENE());
    check_ok("work_scene allocation failed, probably out of memory", work_scene != nullptr, true);
    game_states.reset(new (std::nothrow) STATE_HOLDER());
    check_ok("game_states allocation failed, probably out of memory", game_states != nullptr, true);

    // Chapters are searched among the children of GAME from here on.
    bool found_game = script != nullptr && script->FindElem(L"GAME");
    check_ok("Application couldn't find GAME tag in script.xml, file is probably damaged", found_game, true);
    if (found_game) {
        script->EnterElem();
    }
}

GameControl::~GameControl()
{
    // Explicit resets fix the release order here, whatever order the members are declared in.
    game_states.reset();
    work_scene.reset();
    script.reset();
    newgame.reset();
    savegame.reset();
}
