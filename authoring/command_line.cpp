#include "authoring/command_line.h"

#include "authoring/choice_reach.h"
#include "authoring/live_reload.h"
#include "authoring/story_check.h"
#include "authoring/story_map.h"
#include "diagnostics/log.h"
#include "diagnostics/shown_text.h"
#include "platform/files/paths.h"
#include "platform/shell/system.h"
#include "play/game_control.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>

#ifndef QM_VERSION
#define QM_VERSION "1.0"
#endif

namespace authoring {
namespace {

namespace fs = std::filesystem;

// Arguments come as UTF-8; the story's names are wide text.
std::wstring widen(const std::string& text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 1;
        std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out += static_cast<wchar_t>(code);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

CommandLine usage_error(std::string why)
{
    CommandLine line;
    line.action = CommandLine::Action::usage_error;
    line.error = std::move(why);
    return line;
}

bool parse_number(const std::string& text, std::int32_t& value)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    std::size_t i = 0;
    if (!arguments.empty() && (arguments[0] == "check" || arguments[0] == "map")) {
        line.action = arguments[0] == "check" ? CommandLine::Action::check : CommandLine::Action::map;
        i = 1;
    }
    bool have_folder = false;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool more = i + 1 < arguments.size();
        if (argument == "--help" || argument == "-h") {
            line.action = CommandLine::Action::help;
            return line;
        }
        if (argument == "--version") {
            line.action = CommandLine::Action::version;
            return line;
        }
        if (line.action == CommandLine::Action::check && argument == "--format") {
            if (!more || (arguments[i + 1] != "json" && arguments[i + 1] != "text")) {
                return usage_error("--format needs text or json");
            }
            line.json = arguments[++i] == "json";
        } else if (line.action == CommandLine::Action::check && argument == "--paths") {
            line.paths = true;
        } else if (line.action == CommandLine::Action::map && (argument == "-o" || argument == "--output")) {
            if (!more) {
                return usage_error(argument + " needs a file name");
            }
            line.output = arguments[++i];
        } else if (line.action == CommandLine::Action::play && argument == "--warp") {
            if (!more) {
                return usage_error("--warp needs CHAPTER:SCENE");
            }
            const std::string& point = arguments[++i];
            const auto colon = point.find(':');
            if (colon == std::string::npos) {
                return usage_error("--warp needs CHAPTER:SCENE, not \"" + point + "\"");
            }
            line.warp = true;
            line.chapter = widen(point.substr(0, colon));
            line.scene = widen(point.substr(colon + 1));
        } else if (line.action == CommandLine::Action::play && argument == "--watch") {
            line.watch = true;
        } else if (line.action == CommandLine::Action::play && argument == "--self-voicing") {
            if (!more || (arguments[i + 1] != "on" && arguments[i + 1] != "off")) {
                return usage_error("--self-voicing needs on or off");
            }
            line.self_voicing = arguments[++i] == "on";
        } else if (line.action == CommandLine::Action::play && argument == "--state") {
            if (!more) {
                return usage_error("--state needs NAME=VALUE");
            }
            const std::string& setting = arguments[++i];
            const auto equals = setting.find('=');
            std::int32_t value = 0;
            if (equals == std::string::npos || equals == 0 || !parse_number(setting.substr(equals + 1), value)) {
                return usage_error("--state needs NAME=VALUE with a whole number, not \"" + setting + "\"");
            }
            line.states.emplace_back(setting.substr(0, equals), value);
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            return usage_error("unknown option " + argument);
        } else if (!have_folder) {
            line.story_folder = argument;
            have_folder = true;
        } else {
            return usage_error("one story folder only, not also \"" + argument + "\"");
        }
    }
    if (!line.states.empty() && !line.warp && !line.watch) {
        return usage_error("--state goes with --warp or --watch");
    }
    if (line.action == CommandLine::Action::map && line.output.empty()) {
        return usage_error("map needs -o FILE.svg or -o FILE.png");
    }
    return line;
}

std::string Usage()
{
    return "Usage:\n"
           "  quillmarden [STORY_DIR]                     play the story in STORY_DIR (default: here)\n"
           "  quillmarden check [--format text|json] [STORY_DIR]\n"
           "                                              report every problem of the story, one a line\n"
           "                                              (json: an array of objects with file, line,\n"
           "                                              column, severity, message and maybe note)\n"
           "  quillmarden check --paths [STORY_DIR]       also, for each ending, the fewest choices that reach\n"
           "                                              it, the states there and a --warp command line\n"
           "  quillmarden map [STORY_DIR] -o FILE.svg     draw the story's chapters, scenes and branches (.svg or .png)\n"
           "  quillmarden --warp CHAPTER:SCENE [--state NAME=VALUE]... [STORY_DIR]\n"
           "                                              play from that scene with those states; the\n"
           "                                              game is saved to a scratch file, not savegame.xml\n"
           "  quillmarden --watch [--warp CHAPTER:SCENE] [--state NAME=VALUE]... [STORY_DIR]\n"
           "                                              play (from newgame.xml's start unless warped) and\n"
           "                                              rebuild the scene in place when script.xml,\n"
           "                                              newgame.xml or its films and sounds change; what\n"
           "                                              check finds goes to stderr and over the picture\n"
           "  quillmarden --self-voicing on|off [STORY_DIR]\n"
           "                                              read the menu's items, answers, labels and\n"
           "                                              captions aloud through speech-dispatcher, in\n"
           "                                              the player's own voice and rate (default: off)\n"
           "  quillmarden --help | --version\n";
}

std::string VersionText() { return std::string("quillmarden ") + QM_VERSION + "\n"; }

namespace {

std::string folder_prefix(const std::string& folder)
{
    if (folder.empty() || folder == ".") {
        return "";
    }
    return folder.back() == '/' ? folder : folder + "/";
}

int run_check(const CommandLine& line)
{
    const fs::path folder = line.story_folder.empty() ? fs::path(".") : fs::path(line.story_folder);
    const CheckResult result = CheckStory(folder);
    const std::string prefix = folder_prefix(line.story_folder);
    std::cout << (line.json ? FormatJsonReport(result, prefix) : FormatReport(result, prefix)) << std::flush;
    if (line.paths && result.readable) {
        // The check has followed the choices already.
        const auto reach = result.reach ? result.reach : std::make_shared<const ReachAnalysis>(AnalyseChoices(result.story));
        std::cout << "\n" << FormatPaths(*reach, result.story, line.story_folder) << std::flush;
    }
    if (!result.readable) {
        return 2;
    }
    return result.errors > 0 ? 1 : 0;
}

int run_map(const CommandLine& line)
{
    const fs::path folder = line.story_folder.empty() ? fs::path(".") : fs::path(line.story_folder);
    // Films are found but not decoded: that is check's work, and it would take most of the time.
    CheckOptions options;
    options.follow_values = false; // the map draws every branch as written
    options.probe_media = false;
    const CheckResult result = CheckStory(folder, options);
    if (!result.readable) {
        std::cerr << FormatReport(result, folder_prefix(line.story_folder));
        return 2;
    }
    std::string error;
    if (!WriteStoryMap(result, StoryTitle(folder), line.output, error)) {
        std::cerr << "quillmarden map: " << error << "\n";
        return 1;
    }
    return 0;
}

// Unknown chapter, scene or state of a warp, in words; empty when the warp can start.
std::string warp_problem(const CommandLine& line)
{
    CheckOptions options;
    options.probe_media = false;
    options.follow_values = false;
    const CheckResult result = CheckStory(".", options);
    if (!result.readable) {
        return "script.xml cannot be read";
    }
    const StoryModel& story = result.story;
    bool chapter_known = false;
    for (const auto& chapter : story.chapters) {
        chapter_known = chapter_known || chapter == line.chapter;
    }
    if (!chapter_known) {
        return "no chapter \"" + shown_utf8(files::to_utf8(line.chapter)) + "\" in script.xml";
    }
    if (story.Find(line.chapter, line.scene) == nullptr) {
        return "no scene \"" + shown_utf8(files::to_utf8(line.scene)) + "\" in chapter \"" + shown_utf8(files::to_utf8(line.chapter)) + "\"";
    }
    for (const auto& [name, value] : line.states) {
        if (story.states.count(name) == 0) {
            return "no state \"" + shown_utf8(name) + "\" in newgame.xml";
        }
    }
    return {};
}

constexpr const char* scratch_prefix = "quillmarden-warp-";

// Scratch saves of warps whose process is gone (killed outright, say): nobody else deletes them.
void delete_orphaned_scratch_saves(const fs::path& folder)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(scratch_prefix) || !name.ends_with(".xml")) {
            continue;
        }
        const std::string digits = name.substr(std::string(scratch_prefix).size(), name.size() - std::string(scratch_prefix).size() - 4);
        int pid = 0;
        const auto [stop, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (failed != std::errc() || stop != digits.data() + digits.size() || pid <= 0) {
            continue;
        }
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// --watch without --warp starts where New game would, as a warp to newgame.xml's start scene.
bool start_where_new_game_does(CommandLine& line)
{
    CheckOptions options;
    options.probe_media = false;
    const CheckResult result = CheckStory(".", options);
    if (!result.readable || result.story.start_chapter.empty()) {
        std::cerr << "quillmarden --watch: newgame.xml names no start scene\n";
        return false;
    }
    line.warp = true;
    line.chapter = result.story.start_chapter;
    line.scene = result.story.start_scene;
    return true;
}

int play(const CommandLine& given, const Player& player)
{
    CommandLine line = given;
    // First of all: a signal from now on closes the window, whatever the start-up is doing.
    shell::route_termination_signals();
    std::error_code temp_error;
    const fs::path temp_folder = fs::temp_directory_path(temp_error);
    if (!temp_error) {
        delete_orphaned_scratch_saves(temp_folder);
    }
    if (!line.story_folder.empty() && ::chdir(line.story_folder.c_str()) != 0) {
        std::cerr << "quillmarden: cannot enter the story folder \"" << line.story_folder << "\"\n";
        return 2;
    }
    if (line.watch && !line.warp && !start_where_new_game_does(line)) {
        return 2;
    }
    std::string scratch;
    if (line.warp) {
        const std::string problem = warp_problem(line);
        if (!problem.empty()) {
            std::cerr << "quillmarden --warp: " << problem << "\n";
            return 2;
        }
        scratch = (temp_folder / (scratch_prefix + std::to_string(::getpid()) + ".xml")).string();
        shell::delete_at_forced_exit(scratch);
        GameControl::SetSaveFile(scratch);
        GameControl::SetStartPoint(GameControl::StartPoint{line.chapter, line.scene, line.states});
    }
    open_run_log();
    StoryObserver* observer = line.watch ? StartLiveReload(folder_prefix(given.story_folder)) : nullptr;
    const int quit_code = player.run(line.warp, observer);
    if (line.watch) {
        StopLiveReload();
    }
    const int status = player.exit_status(quit_code);
    if (status != quit_code) {
        log_event(("Quit code " + std::to_string(static_cast<unsigned>(quit_code)) + " exits with status " +
                   std::to_string(status) + ".")
                      .c_str());
    }
    if (!scratch.empty()) {
        std::remove(scratch.c_str());
    }
    return status;
}

} // namespace

int RunProgram(int argc, char** argv, const Player& player)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    const CommandLine line = ParseCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Action::help:
        std::cout << Usage();
        return 0;
    case CommandLine::Action::version:
        std::cout << VersionText();
        return 0;
    case CommandLine::Action::usage_error:
        std::cerr << "quillmarden: " << line.error << "\n" << Usage();
        return 2;
    case CommandLine::Action::check:
        return run_check(line);
    case CommandLine::Action::map:
        return run_map(line);
    case CommandLine::Action::play:
        break;
    }
    if (player.self_voicing) {
        player.self_voicing(line.self_voicing);
    }
    return play(line, player);
}

} // namespace authoring
