// The program's command line: play a story, or one of the author tools.
#pragma once

#include "play/story_observer.h"
#include "settings/settings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace authoring {

struct CommandLine {
    enum class Action { play, check, map, help, version, usage_error };
    Action action = Action::play;
    std::string story_folder; // empty: the working folder
    std::string output;       // the map's file
    bool json = false;        // check: the report as JSON
    bool paths = false; // check: also the shortest run of choices to each ending
    bool warp = false;
    bool watch = false; // rebuild the current scene when its files change
    std::wstring chapter;
    std::wstring scene;
    std::vector<std::pair<std::string, std::int32_t>> states;
    // The player's settings for this run only, over those of settings.conf.
    std::optional<int> text_size;
    std::optional<settings::SubtitleBox> subtitle_box;
    std::optional<settings::FullScreenMode> full_screen_mode;
    std::optional<bool> self_voicing;  // read what the player points at aloud
    std::string error; // for usage_error: what was wrong
};

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The settings a play runs with: settings.conf's, then the command line's over them.
settings::Settings RunSettings(const CommandLine& line);

std::string Usage();
std::string VersionText();

// How the program plays a story: the engine, which the program hands over (the author tools
// stand beside it, not on it).
struct Player {
    // Plays with `chosen`, the story started at once when asked, followed by `observer` (may
    // be null); returns the quit code.
    std::function<int(bool start_story, StoryObserver* observer, const settings::Settings& chosen)> run;
    // The process exit status for a quit code.
    std::function<int(int quit_code)> exit_status;
};

// The whole program: parses, then plays or runs a tool; returns the exit status.
int RunProgram(int argc, char** argv, const Player& player);

} // namespace authoring
