/*
 * Sets the story up and moves it along. The constructor loads the script, new-game and save
 * documents, creates the scene and the state holder and starts the music. NewGame, ContinueGame,
 * NextScene and ReloadScene settle where the story stands and then run BuildChapter followed by
 * CreateScene. Drawing, playback, mouse and key calls go to work_scene, whose 0 becomes true. The
 * save paths and the start point live outside any object; the constructor reads the continue path,
 * so that one has to be set before it runs.
 */
#include "play/game_control.h"

#include "diagnostics/log.h"
#include "platform/files/paths.h"
#include "platform/gfx/gdiplus.h"
#include "scenes/scene.h"
#include "story/state_holder.h"

#include <new>

namespace {

// If check_ok returns, the caller gets the document even when its file did not load, and null when
// it could not be allocated. That is why the constructor tests script before searching it.
std::unique_ptr<CMarkup> load_document(const wchar_t* file_name, const char* failure)
{
    auto document = std::unique_ptr<CMarkup>(new (std::nothrow) CMarkup());
    bool loaded = document != nullptr && document->LoadFile(file_name);
    check_ok(failure, loaded, true);
    return document;
}

// A static inside the function is built at first use, so the setters work before any GameControl
// exists and do not depend on the order in which globals are initialised.
std::optional<GameControl::StartPoint>& start_point()
{
    static std::optional<GameControl::StartPoint> point;
    return point;
}

std::string& save_file()
{
    static std::string path = "savegame.xml";
    return path;
}

std::string& continue_file()
{
    static std::string path = "savegame.xml";
    return path;
}

} // namespace

void GameControl::SetStartPoint(std::optional<StartPoint> point) { start_point() = std::move(point); }
void GameControl::SetSaveFile(std::string path) { save_file() = std::move(path); }
const std::string& GameControl::SaveFile() { return save_file(); }
void GameControl::SetContinueFile(std::string path) { continue_file() = std::move(path); }

GameControl::GameControl(const StoryScreen& story_screen) : screen(story_screen)
{
    RemoveStaleSave();
    script = load_document(L"script.xml", "Loading script.xml failed. File is probably missing.");
    newgame = load_document(L"newgame.xml", "Loading newgame.xml failed. File is probably missing.");
    savegame = load_document(files::from_utf8(continue_file()).c_str(), "Loading savegame.xml failed. File is probably missing.");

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

    // BuildMusic returns false only when no filter graph could be created. A missing music file
    // still gives true, with an empty graph, so music_ready says that music_graph may be used, not
    // that music is heard.
    music_ready = BuildMusic();
    if (!music_ready) {
        log_event("Building of the background music failed.");
    }
}

GameControl::~GameControl()
{
    ReleaseMusic();
    game_states.reset();
    work_scene.reset();
    script.reset();
    newgame.reset();
    savegame.reset();
}

bool GameControl::Display()
{
    screen.graphics->Clear(colours::black);
    return work_scene->Display() == 0;
}

bool GameControl::Play() { return work_scene->Play() == 0; }
bool GameControl::Pause() { return work_scene->Pause() == 0; }
bool GameControl::HandleGraphEvent() { return work_scene->HandleGraphEvent() == 0; }
bool GameControl::LeftButtonDown(int x, int y) { return work_scene->LeftButtonDown(x, y) == 0; }
bool GameControl::RightButtonDown(int x, int y) { return work_scene->RightButtonDown(x, y) == 0; }
bool GameControl::MouseMove(int x, int y) { return work_scene->MouseMove(x, y) == 0; }
bool GameControl::KeyDown(FocusKey key) { return work_scene->KeyDown(key) == 0; }

bool GameControl::NewGame()
{
    if (!LoadNewGameStates()) {
        return false;
    }
    // Has to follow LoadNewGameStates, which sets the chapter and scene from newgame.xml and would
    // overwrite these. The start point's states are likewise applied on top of the loaded ones.
    if (const auto& point = start_point()) {
        chapter_name = point->chapter;
        scene_name = point->scene;
        std::vector<STATE_CHANGE> changes;
        for (const auto& [name, value] : point->states) {
            changes.push_back(STATE_CHANGE{name, value, true});
        }
        game_states->ApplyChanges(changes);
    }
    if (!BuildChapter() || !CreateScene()) {
        return false;
    }
    started = true;
    return true;
}

bool GameControl::ContinueGame()
{
    if (!LoadSavedStates() || !BuildChapter() || !CreateScene()) {
        return false;
    }
    started = true;
    return true;
}

bool GameControl::ReloadScene()
{
    // Both files are read into new documents first, so one that fails to load leaves the running
    // script and states as they were.
    auto fresh_script = std::unique_ptr<CMarkup>(new (std::nothrow) CMarkup());
    auto fresh_newgame = std::unique_ptr<CMarkup>(new (std::nothrow) CMarkup());
    if (!fresh_script || !fresh_newgame || !fresh_script->LoadFile(L"script.xml") || !fresh_script->FindElem(L"GAME") ||
        !fresh_newgame->LoadFile(L"newgame.xml")) {
        return false;
    }
    fresh_script->EnterElem();
    script = std::move(fresh_script);
    newgame = std::move(fresh_newgame);
    const std::wstring chapter = chapter_name;
    const std::wstring scene = scene_name;
    const auto states = scene_start_states;
    // newgame.xml's reader also sets the start point, which is not where the story stands.
    const bool states_read = LoadNewGameStates();
    chapter_name = chapter;
    scene_name = scene;
    if (!states_read) {
        return false;
    }
    // Puts back the states the scene began with, but only those game_states holds after the
    // reload; a name it does not know is left out.
    std::vector<STATE_CHANGE> kept;
    for (const auto& [name, value] : states) {
        if (game_states->Find(name) != nullptr) {
            kept.push_back(STATE_CHANGE{name, value, true});
        }
    }
    game_states->ApplyChanges(kept);
    finished = false;
    return BuildChapter() && CreateScene();
}

bool GameControl::NextScene()
{
    ChooseNextScene();
    // Out of NEXT and of the SCENE: the cursor stands on the chapter and remembers the scene.
    script->LeaveElem();
    script->LeaveElem();
    return BuildChapter() && CreateScene();
}

bool GameControl::Update(std::uint32_t)
{
    // LoopMusic's result is not passed on: a music failure stays in music_result, and the scene's
    // Poll alone decides what Update returns.
    if (music_ready) {
        LoopMusic();
    }
    return work_scene->Poll() == 0;
}

void GameControl::SetVolume(int setting)
{
    // SetMusicGraphVolume uses music_graph without testing it, so music_ready guards the call. The
    // setting is stored either way.
    if (music_ready) {
        SetMusicGraphVolume(setting);
    }
    volume = setting;
    work_scene->SetVolume(setting);
}

bool GameControl::SetMusicVolume(int setting)
{
    // Unlike SetVolume, this leaves the volume of work_scene alone.
    if (music_ready) {
        SetMusicGraphVolume(setting);
    }
    volume = setting;
    return true;
}
