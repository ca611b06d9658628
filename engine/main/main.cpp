/*
 * Hands the command-line layer two callbacks into the engine: one runs it, one turns its quit code
 * into an exit status.
 */
#include "authoring/command_line.h"
#include "engine/engine.h"
#include "platform/shell/trace.h"

int main(int argc, char** argv)
{
    shell::trace().event("main");
    authoring::Player engine;
    engine.run = [](bool start_story, StoryObserver* observer, const settings::Settings& chosen) {
        SetStoryObserver(observer);
        SetPlayerSettings(chosen);
        const int quit_code = EngineMain(start_story);
        // The engine context outlives the run, so the caller's observer must not stay in it.
        SetStoryObserver(nullptr);
        return quit_code;
    };
    engine.exit_status = exit_status_for;
    return authoring::RunProgram(argc, argv, engine);
}
