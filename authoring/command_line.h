// The program's command line: play a story, or one of the author tools.
#pragma once

#include <cstdint>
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
    std::string error; // for usage_error: what was wrong
};

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string Usage();
std::string VersionText();

// The whole program: parses, then plays or runs a tool; returns the exit status.
int RunProgram(int argc, char** argv);

} // namespace authoring
