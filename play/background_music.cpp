// One piece of music loops under the whole game, in a graph of its own.
#include "diagnostics/log.h"
#include "play/game_control.h"
#include "scenes/film_loop.h"
#include "scenes/scene.h"

using namespace media;

namespace {

const wchar_t* const music_file = L"..\\Audio\\background.mp3";

// The music's scale: 35 hundredths of a decibel per step of the 0..100 setting.
std::int32_t music_volume(int setting) { return (setting - 100) * 35; }

} // namespace

bool GameControl::BuildMusic()
{
    music_graph = CreateFilterGraph();
    if (!music_graph) {
        music_result = E_OUTOFMEMORY;
        return false;
    }

    // A missing or unplayable file leaves the graph empty: the game runs silent and each
    // music step reports its own failure.
    music_result = music_graph->RenderFile(music_file, nullptr);
    check_hresult("IGraphBuilder.RenderFile() - additional audio", music_result, false);
    // Its end wakes the window even when no tick comes (HandleMusicEvent). A graph without
    // music has no end to tell, and the log stays as it was.
    if (music_result >= 0) {
        music_graph->SetNotifyWindow(screen.window.window, MUSIC_NOTIFY, 0);
    }
    // While the ticks run LoopMusic, the music goes on from its start by itself, without the
    // gap a restart from the tick would leave; unwatched it ends and LoopMusic restarts it.
    music_graph->SetLoopWhileWatched(true);
    music_result = music_graph->put_Volume(music_volume(volume));
    check_hresult("IBasicAudio.put_Volume (audio)", music_result, false);
    music_result = music_graph->Run();
    if (music_result != S_OK) {
        FilterState state = State_Stopped;
        music_result = music_graph->GetState(INFINITE, &state);
        check_hresult("IMediaControl.GetState - additional audio play", music_result, false);
    }
    return true;
}

HRESULT GameControl::LoopMusic()
{
    REFERENCE_TIME current = 0;
    REFERENCE_TIME stop = 0;
    music_result = RunAgainAtEnd(*music_graph, current, stop,
                                 LoopSteps{"After-end-of-loop background audio IMediaSeeking.Stop",
                                           "After-end-of-loop background audio IMediaSeeking.SetPositions",
                                           "IMediaControl.GetState - after-end-of-loop background audio playing"});
    return music_result;
}

void GameControl::HandleMusicEvent()
{
    if (!music_ready) {
        return;
    }
    bool ended = false;
    std::int32_t code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
    while (music_graph->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        ended = ended || code == EC_COMPLETE;
        music_graph->FreeEventParams(code, param1, param2);
    }
    // While the story ticks, LoopMusic has it go on by itself; this finds it playing.
    if (ended) {
        LoopMusic();
    }
}

void GameControl::SetMusicGraphVolume(int setting)
{
    music_result = music_graph->put_Volume(music_volume(setting));
}

void GameControl::ReleaseMusic()
{
    if (!music_ready) {
        return;
    }
    // Releasing the graph ends the playback; it is not stopped first.
    music_graph.reset();
    music_ready = false;
}
