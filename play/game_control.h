// The one object that runs a story: its three documents, the game states, the current scene
// and the walk from scene to scene.
#pragma once

#include "platform/media/filter_graph.h"
#include "platform/xml/markup.h"
#include "scenes/key_focus.h"
#include "scenes/scene_window.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SCENE;
struct ChoiceSpot;
class STATE_HOLDER;
namespace gfx {
class Graphics;
}

// Where the story is shown: the window its scenes play in, and the screen's graphics, cleared
// before each scene.
struct StoryScreen {
    SceneWindow window;
    gfx::Graphics* graphics = nullptr;
};

class GameControl {
public:
    // Loads script.xml and newgame.xml from the working folder and the save Continue reads,
    // and enters the script's GAME element. A missing document or GAME element is a terminal failure;
    // construction still goes on to its end with whatever it has.
    explicit GameControl(const StoryScreen& story_screen);
    ~GameControl();
    GameControl(const GameControl&) = delete;
    GameControl& operator=(const GameControl&) = delete;

    // Starting and walking the story.
    bool NewGame();
    bool ContinueGame();
    bool NextScene();
    bool Update(std::uint32_t elapsed_milliseconds);

    // Passed on to the current scene; true when the scene reported success.
    bool Display();
    bool Play();
    bool Pause();
    bool HandleGraphEvent();
    bool LeftButtonDown(int x, int y);
    bool RightButtonDown(int x, int y);
    bool MouseMove(int x, int y);
    bool KeyDown(FocusKey key);
    // What a press can choose in the current scene, and where (play tests choose by it).
    std::vector<ChoiceSpot> ChoiceSpots();

    // Volume setting 0..100: music and the running scene, or the music alone.
    void SetVolume(int setting);
    bool SetMusicVolume(int setting);
    // The music graph told the window it has events: at its end while nobody ticks the story
    // (the menu shown, the window inactive, between scenes) the music starts again.
    void HandleMusicEvent();

    bool IsStarted() const { return started; }
    bool IsRunning() const { return running; }
    bool IsFinished() const { return finished; }
    void SetRunning(bool value) { running = value; }
    int Volume() const { return volume; }

    // Play-testing: where every New game of this run starts instead of newgame.xml's point,
    // with these states set over newgame.xml's values. None: newgame.xml alone.
    struct StartPoint {
        std::wstring chapter;
        std::wstring scene;
        std::vector<std::pair<std::string, std::int32_t>> states;
    };
    static void SetStartPoint(std::optional<StartPoint> point);
    // The file every save of this run is written to; "savegame.xml" unless changed.
    static void SetSaveFile(std::string path);
    static const std::string& SaveFile();
    // The save Continue reads (the player's own copy once there is one); "savegame.xml" unless
    // changed. Read when the object is made.
    static void SetContinueFile(std::string path);

    // The save documents (the file "savegame.xml" and its readers).
    bool LoadNewGameStates();
    bool LoadSavedStates();
    // Never silent: a save that could not be written is logged.
    void WriteSave();

    const std::wstring& ChapterName() const { return chapter_name; }
    const std::wstring& SceneName() const { return scene_name; }
    const STATE_HOLDER& States() const { return *game_states; }

    // The walk through the script.
    bool BuildChapter();
    bool CreateScene();
    bool ChooseNextScene();
    // Reads script.xml and newgame.xml again and builds the current scene anew, with the
    // states it began with (states newgame.xml no longer defines are dropped, new ones take
    // its values). False when a document cannot be read.
    bool ReloadScene();

private:
    // The background music.
    bool BuildMusic();
    HRESULT LoopMusic();
    void SetMusicGraphVolume(int setting);
    void ReleaseMusic();

    // Reads NEXTCHAPTER and NEXTSCENE of the CASE or DEFAULT the cursor has entered.
    void ReadBranch();
    // Reads CHAPTER, SCENE and the STATE elements of a SAVE document whose cursor stands
    // inside SAVE; the shared steps of both readers. A save the engine wrote has its chapter
    // and scene names escaped as WriteSave escapes them.
    bool ReadSavedPoint(CMarkup& save, bool written_by_engine);
    // Removes the temporary save a killed run may have left beside savegame.xml.
    void RemoveStaleSave();

    StoryScreen screen;
    std::unique_ptr<CMarkup> script;
    std::unique_ptr<CMarkup> newgame;
    std::unique_ptr<CMarkup> savegame;
    // The save's path is a link or not a file, and stderr was told so.
    bool told_save_refused = false;
    std::unique_ptr<SCENE> work_scene;
    std::unique_ptr<STATE_HOLDER> game_states;
    std::map<std::string, std::int32_t> scene_start_states;
    std::wstring chapter_name;
    std::wstring scene_name;
    bool started = false;
    bool running = false;
    bool finished = false;
    int volume = 90;
    bool music_ready = false;
    HRESULT music_result = S_OK;
    // The music's one graph, held once: it builds, runs, seeks, tells its end and sets the
    // volume.
    std::shared_ptr<media::FilterGraph> music_graph;
};
