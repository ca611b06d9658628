/*
 * Turns the program's arguments into one action and runs it, returning the process exit status.
 * Checking, mapping and playtesting go through the story checker or the playtest engine and print
 * a report, while playing prepares the working folder, lock, save file and log before handing over
 * to the player. Arguments are parsed into one CommandLine value that the later steps read, so
 * syntax errors surface before any story file is touched. Playing depends on its order of steps:
 * it enters the story folder first, because the later checks read the story from the working
 * folder, and takes the lock before the log is opened.
 */
#include "authoring/command_line.h"

#include "authoring/choice_reach.h"
#include "authoring/playtest.h"
#include "authoring/live_reload.h"
#include "authoring/new_story.h"
#include "authoring/story_check.h"
#include "authoring/story_map.h"
#include "authoring/subtitles.h"
#include "diagnostics/log.h"
#include "diagnostics/shown_text.h"
#include "platform/files/paths.h"
#include "platform/files/story_places.h"
#include "platform/files/written_files.h"
#include "platform/shell/message_box.h"
#include "platform/shell/system.h"
#include "play/game_control.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>

#ifndef QM_VERSION
// Stands only when the build passes no QM_VERSION of its own; VersionText prints whichever holds.
#define QM_VERSION "1.0"
#endif

namespace authoring {
namespace {

namespace fs = std::filesystem;

// Arguments come as UTF-8; the story's names are wide text.
std::wstring widen(const std::string& text)
{
    // Decodes by hand, one code point at a time, without checking that the bytes are well formed.
    // A byte that starts no known sequence is taken as a single character with its own value.
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the sequence length: 110 is two bytes, 1110 three and
        // 11110 four.
        int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 1;
        // The shift leaves just the payload bits of the lead byte. For "é", bytes C3 A9, the
        // length is 2 and the mask 0x1F, so the code starts as 3; the next byte adds its low six
        // bits, 0x29, giving 0xE9.
        std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        // The bound on the text's size keeps a sequence cut off at the end from reading past it.
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out += static_cast<wchar_t>(code);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// Starts from a fresh CommandLine, so nothing parsed before the mistake survives in the result.
// Callers return it at once, which makes the first mistake the one reported.
CommandLine usage_error(std::string why)
{
    CommandLine line;
    line.action = CommandLine::Action::usage_error;
    line.error = std::move(why);
    return line;
}

// Accepts a whole decimal number and nothing around it: "12x" fails because parsing stops before
// the end, and "+5" fails because from_chars takes no plus sign. A minus sign is accepted, so
// callers that need a lower bound test it themselves. A number too large for 32 bits is reported
// as an error.
bool parse_number(const std::string& text, std::int32_t& value)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

} // namespace

// Walks the arguments once from left to right. The action is settled by the first argument alone,
// and options are then matched together with that action, so the same word can be valid for one
// action and unknown for another. Rules that join several options wait until the loop has ended.
// Names of chapters, scenes and states are not looked up here; that needs the story and happens in
// warp_problem.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    std::size_t i = 0;
    if (!arguments.empty() && (arguments[0] == "check" || arguments[0] == "map")) {
        line.action = arguments[0] == "check" ? CommandLine::Action::check : CommandLine::Action::map;
        i = 1;
    } else if (!arguments.empty() && arguments[0] == "playtest") {
        line.action = CommandLine::Action::playtest;
        i = 1;
    }
    // Kept apart from story_folder because an empty argument also counts as the one folder
    // allowed.
    bool have_folder = false;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Tells whether a value can follow the current option; it must be tested before
        // arguments[i + 1] is read.
        const bool more = i + 1 < arguments.size();
        // Help and version end the parsing at once, so mistakes further along the line go
        // unreported. A mistake before them has already returned.
        if (argument == "--help" || argument == "-h") {
            line.action = CommandLine::Action::help;
            return line;
        }
        if (argument == "--version") {
            line.action = CommandLine::Action::version;
            return line;
        }
        if (line.action == CommandLine::Action::playtest && (argument == "--runs" || argument == "--seed")) {
            std::int32_t value = 0;
            // The lower bound depends on the option: "--runs 0" is refused, while "--seed 0" is
            // fine. Since the value is parsed as a signed 32-bit number, the largest seed is
            // 2147483647.
            if (!more || !parse_number(arguments[i + 1], value) || value < (argument == "--runs" ? 1 : 0)) {
                return usage_error(argument + (argument == "--runs" ? " needs a count of 1 or more" : " needs a number of 0 or more"));
            }
            // Steps over the value, which the loop would otherwise read as the story folder.
            ++i;
            if (argument == "--runs") {
                line.runs = value;
            } else {
                line.seed = static_cast<std::uint32_t>(value);
            }
        } else if (line.action == CommandLine::Action::playtest && argument == "--all") {
            line.all = true;
        } else if ((line.action == CommandLine::Action::check || line.action == CommandLine::Action::playtest) && argument == "--format") {
            // The value is checked while i still points at the option; the index moves on only
            // once the value is known to be good.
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
            // Splits at the first colon, so a scene name may hold colons but a chapter name may
            // not: "one:two:three" is chapter "one" and scene "two:three".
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
            // The name must not be empty and the rest after the first equals sign must be a whole
            // number. "door=-2" gives the state "door" the value -2, while "a=b=3" fails because
            // "b=3" is no number.
            if (equals == std::string::npos || equals == 0 || !parse_number(setting.substr(equals + 1), value)) {
                return usage_error("--state needs NAME=VALUE with a whole number, not \"" + setting + "\"");
            }
            // The option may be repeated; the pairs are kept in the order given.
            line.states.emplace_back(setting.substr(0, equals), value);
        } else if (line.action == CommandLine::Action::play && argument == "--text-size") {
            // A missing value and an unknown one both end as an empty optional, so one message
            // serves both. The two options below work the same way.
            const auto size = more ? settings::ParseTextSize(arguments[i + 1]) : std::nullopt;
            if (!size) {
                return usage_error("--text-size needs 100, 150 or 200");
            }
            line.text_size = *size;
            ++i;
        } else if (line.action == CommandLine::Action::play && argument == "--subtitle-box") {
            const auto box = more ? settings::ParseSubtitleBox(arguments[i + 1]) : std::nullopt;
            if (!box) {
                return usage_error("--subtitle-box needs none, translucent or opaque");
            }
            line.subtitle_box = *box;
            ++i;
        } else if (line.action == CommandLine::Action::play && argument == "--full-screen") {
            const auto mode = more ? settings::ParseFullScreenMode(arguments[i + 1]) : std::nullopt;
            if (!mode) {
                return usage_error("--full-screen needs story or desktop");
            }
            line.full_screen_mode = *mode;
            ++i;
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            // Options that belong to a different action also end here: "check --watch" is reported
            // as an unknown option. A lone "-" passes on and is taken as a folder name.
            return usage_error("unknown option " + argument);
        } else if (!have_folder) {
            line.story_folder = argument;
            have_folder = true;
        } else {
            return usage_error("one story folder only, not also \"" + argument + "\"");
        }
    }
    // Checked after the loop because --state may stand before the --warp or --watch it depends on.
    if (!line.states.empty() && !line.warp && !line.watch) {
        return usage_error("--state goes with --warp or --watch");
    }
    // The output name may follow the folder, so its absence is certain only once all arguments are
    // read.
    if (line.action == CommandLine::Action::map && line.output.empty()) {
        return usage_error("map needs -o FILE.svg or -o FILE.png");
    }
    return line;
}

// Printed to standard output for --help and to standard error after a usage error. It repeats by
// hand the options and limits that ParseCommandLine enforces, so a change there needs one here.
// The "new" and "subtitles" lines describe commands that RunProgram passes on before that parser
// runs.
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
           "  quillmarden playtest [--runs N] [--seed S] [--all] [--format text|json] [STORY_DIR]\n"
           "                                              play the story headless on the engine, as fast as\n"
           "                                              the films decode, pressing answers and objects at\n"
           "                                              random (seeded) or, with --all, along the path to\n"
           "                                              each ending; reports each run's scenes, ending and\n"
           "                                              failures; exit 1 when any run failed\n"
           "  quillmarden new DIR [--title TITLE] [--music]\n"
           "                                              make a story that plays at once: one scene of each\n"
           "                                              kind, menu pictures, placeholder films (and music)\n"
           "  quillmarden map [STORY_DIR] -o FILE.svg     draw the story's chapters, scenes and branches (.svg or .png)\n"
           "  quillmarden --warp CHAPTER:SCENE [--state NAME=VALUE]... [STORY_DIR]\n"
           "                                              play from that scene with those states; the\n"
           "                                              game is saved to a scratch file, not savegame.xml\n"
           "  quillmarden --watch [--warp CHAPTER:SCENE] [--state NAME=VALUE]... [STORY_DIR]\n"
           "                                              play (from newgame.xml's start unless warped) and\n"
           "                                              rebuild the scene in place when script.xml,\n"
           "                                              newgame.xml or its films and sounds change; what\n"
           "                                              check finds goes to stderr and over the picture\n"
           "  quillmarden subtitles import FILE.srt|FILE.vtt --scene CHAPTER:SCENE [STORY_DIR]\n"
           "                                              write the scene's SUBTITLES from an editor's file\n"
           "                                              (script.xml kept as script.xml.bak)\n"
           "  quillmarden subtitles export --scene CHAPTER:SCENE --format srt|vtt [-o FILE] [STORY_DIR]\n"
           "                                              the scene's subtitles as SubRip or WebVTT\n"
           "  quillmarden --help | --version\n"
           "\n"
           "Settings, for playing (the command line's hold for that run only; settings.conf in\n"
           "$XDG_CONFIG_HOME/quillmarden, else ~/.config/quillmarden, keeps the player's own,\n"
           "changed in the settings panel that Shift+A or the gamepad's Y opens):\n"
           "  --text-size 100|150|200                     subtitles, answers, labels and captions at that\n"
           "                                              size in per cent (text_size); text that would\n"
           "                                              leave the picture is made smaller until it fits\n"
           "  --subtitle-box none|translucent|opaque      a box behind subtitles, labels and captions:\n"
           "                                              the film dimmed to 45 % or black (subtitle_box)\n"
           "  --full-screen story|desktop                 full screen as the story expects, the display\n"
           "                                              switched to 1280 x 720 (story, the default), or\n"
           "                                              filling the desktop at its own resolution with the\n"
           "                                              picture scaled and no mode change (full_screen_mode)\n"
           "  --self-voicing on|off                       read the menu's items, answers, labels and\n"
           "                                              captions aloud through speech-dispatcher, in\n"
           "                                              the player's own voice and rate (self_voicing)\n";
}

// Lays the command line's choices over the player's saved settings and returns the mixture.
// Nothing is written back here, which is what keeps an option to a single run.
settings::Settings RunSettings(const CommandLine& line)
{
    settings::Settings chosen = settings::LoadSettings(settings::SettingsPath());
    if (line.text_size) {
        chosen.text_size = *line.text_size;
    }
    if (line.subtitle_box) {
        chosen.subtitle_box = *line.subtitle_box;
    }
    if (line.full_screen_mode) {
        chosen.full_screen_mode = *line.full_screen_mode;
    }
    // Tests whether the option was given, not whether it was "on", so that "--self-voicing off"
    // can override a saved setting that is on.
    if (line.self_voicing) {
        chosen.self_voicing = *line.self_voicing;
    }
    return chosen;
}

std::string VersionText() { return std::string("quillmarden ") + QM_VERSION + "\n"; }

namespace {

// Makes the text put before file names in reports, so that they read relative to where the command
// was typed. "story" and "story/" both give "story/", and an empty folder or "." gives nothing.
std::string folder_prefix(const std::string& folder)
{
    if (folder.empty() || folder == ".") {
        return "";
    }
    return folder.back() == '/' ? folder : folder + "/";
}

// Exit status 2 means the story could not be read, 1 that it was read but has errors, and 0 that
// it has none; warnings alone leave it at 0.
int run_check(const CommandLine& line)
{
    const fs::path folder = line.story_folder.empty() ? fs::path(".") : fs::path(line.story_folder);
    const CheckResult result = CheckStory(folder);
    const std::string prefix = folder_prefix(line.story_folder);
    std::cout << (line.json ? FormatJsonReport(result, prefix) : FormatReport(result, prefix)) << std::flush;
    // Paths need a story model, so they are left out when the story could not be read. An analysis
    // already held by the result is shared instead of being worked out again, which can be long
    // for a story with many states.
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

// Separates a playtest that could not be carried out, status 2, from one that ran and found
// failures, status 1. In the first case nothing goes to standard output, so a script reading the
// report does not mistake it for an empty success.
int run_playtest(const CommandLine& line)
{
    PlaytestOptions options;
    options.runs = line.runs;
    options.seed = line.seed;
    options.all = line.all;
    std::string problem;
    const std::vector<PlaytestRun> runs = Playtest(line.story_folder, options, &problem);
    if (!problem.empty()) {
        std::cerr << "quillmarden playtest: " << problem << "\n";
        return 2;
    }
    const std::string prefix = folder_prefix(line.story_folder);
    std::cout << (line.json ? FormatPlaytestJson(runs, prefix) : FormatPlaytest(runs, prefix)) << std::flush;
    // One run with failures is enough for status 1, however many others went well.
    for (const PlaytestRun& run : runs) {
        if (!run.failures.empty()) {
            return 1;
        }
    }
    return 0;
}

// Draws the map even when the check found errors, as long as the story could be read. Status 2
// stands for an unreadable story, whose report goes to standard error, and 1 for a map that could
// not be written.
int run_map(const CommandLine& line)
{
    const fs::path folder = line.story_folder.empty() ? fs::path(".") : fs::path(line.story_folder);
    // Films are found but not decoded: that is check's work, and it would take most of the time.
    CheckOptions options;
    // The states are followed, so that scenes no run of choices reaches are drawn grey; every
    // branch is still drawn as written.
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
    // Reads the story from ".", so play must have entered the story folder before this is called.
    // Only names are compared here, which is why neither the media nor the values of the states
    // are followed.
    CheckOptions options;
    options.probe_media = false;
    options.follow_values = false;
    const CheckResult result = CheckStory(".", options);
    if (!result.readable) {
        return "script.xml cannot be read";
    }
    const StoryModel& story = result.story;
    // The chapter is looked up on its own before the scene, so that the message can say which half
    // of CHAPTER:SCENE is wrong.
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
    // Checks that each state exists; its value is passed on as given.
    for (const auto& [name, value] : line.states) {
        if (story.states.count(name) == 0) {
            return "no state \"" + shown_utf8(name) + "\" in newgame.xml";
        }
    }
    return {};
}

// Used both by play, which makes the names, and by scratch_owner, which reads them back; the two
// must agree or leftovers are no longer recognised.
constexpr const char* scratch_prefix = "quillmarden-warp-";

// The process id in a scratch name "quillmarden-warp-PID" followed by `rest`; 0 when the name
// is not one.
int scratch_owner(const std::string& name, std::size_t rest)
{
    // `rest` is the length of the ending to ignore. With 4, "quillmarden-warp-123.xml" has 24
    // characters, the prefix takes 17, and the three between are read as 123. With 7, the
    // "-XXXXXX" of a folder name is left off in the same way.
    const std::size_t prefix = std::string(scratch_prefix).size();
    if (!name.starts_with(scratch_prefix) || name.size() <= prefix + rest) {
        return 0;
    }
    int pid = 0;
    const char* end = name.data() + name.size() - rest;
    const auto [stop, failed] = std::from_chars(name.data() + prefix, end, pid);
    // The whole middle part must be digits. Zero and negative numbers are refused because kill
    // would take them as process groups rather than as one process.
    return failed == std::errc() && stop == end && pid > 0 ? pid : 0;
}

// Signal 0 delivers nothing and merely tests for the process. Other failures, such as no
// permission to signal it, mean that it exists, so just ESRCH counts as gone. A number since
// reused by another process counts as alive, and the leftover stays.
bool process_is_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Scratch saves of warps whose process is gone (killed outright, say): nobody else deletes them.
// Private folders "quillmarden-warp-PID-XXXXXX", and the files "quillmarden-warp-PID.xml" older
// versions left in the shared temporary folder. Only this user's own folders and regular files
// go; a link planted there is never followed.
void delete_orphaned_scratch_saves(const fs::path& folder)
{
    std::error_code error;
    // The error code versions do not throw, so a folder that is missing or cannot be listed ends
    // the loop quietly instead of stopping the game from starting.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        struct stat status {};
        // lstat describes a link itself and not its target, so a link matches neither the regular
        // file nor the folder case below.
        if (::lstat(path.c_str(), &status) != 0 || status.st_uid != ::geteuid()) {
            continue;
        }
        if (S_ISREG(status.st_mode) && name.ends_with(".xml")) {
            const int pid = scratch_owner(name, 4);
            if (pid != 0 && process_is_gone(pid)) {
                files::remove_own_regular_file(path);
            }
        } else if (S_ISDIR(status.st_mode) && name.size() > 7 && name[name.size() - 7] == '-') {
            const int pid = scratch_owner(name, 7);
            if (pid != 0 && process_is_gone(pid)) {
                files::remove_private_folder(path);
            }
        }
    }
}

// --watch without --warp starts where New game would, as a warp to newgame.xml's start scene.
bool start_where_new_game_does(CommandLine& line)
{
    // Reads the story from the working folder, so the story folder must already have been entered.
    CheckOptions options;
    options.probe_media = false;
    const CheckResult result = CheckStory(".", options);
    if (!result.readable || result.story.start_chapter.empty()) {
        std::cerr << "quillmarden --watch: newgame.xml names no start scene\n";
        return false;
    }
    // From here on the run is a warp like one asked for: play checks the names, makes a scratch
    // save and passes on any --state values.
    line.warp = true;
    line.chapter = result.story.start_chapter;
    line.scene = result.story.start_scene;
    return true;
}

std::string working_folder()
{
    // Falls back to "." when the path cannot be had, which still names the same folder for the
    // calls that follow.
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// Said on stderr and in a box the player can see (started from a desktop menu there is no
// terminal); the box waits for its button.
void tell_player(const std::string& line, const std::string& text, const char* caption)
{
    std::cerr << "quillmarden: " << line << "\n" << std::flush;
    shell::MessageBoxAlone(text, caption, shell::MB_OK | shell::MB_ICONINFORMATION);
}

// Runs the story in the working folder and returns the exit status. Status 2 covers a folder that
// cannot be entered and a start point that cannot be used; 1 covers a folder without a story and a
// story already being played. Otherwise the player's quit code decides. Leftover scratch saves are
// cleared before any of these exits, so even a start that fails tidies up.
int play(const CommandLine& given, const Player& player)
{
    // Copied because --watch without --warp fills in a start point of its own.
    CommandLine line = given;
    // First of all: a signal from now on closes the window, whatever the start-up is doing.
    shell::route_termination_signals();
    std::error_code temp_error;
    const fs::path temp_folder = fs::temp_directory_path(temp_error);
    if (!temp_error) {
        delete_orphaned_scratch_saves(temp_folder);
    }
    // The two places may be the same folder, which is then searched once.
    if (files::private_base_folder() != temp_folder.string()) {
        delete_orphaned_scratch_saves(files::private_base_folder());
    }
    if (!line.story_folder.empty() && ::chdir(line.story_folder.c_str()) != 0) {
        std::cerr << "quillmarden: cannot enter the story folder \"" << line.story_folder << "\"\n";
        return 2;
    }
    const std::string here = working_folder();
    // Started from a desktop menu, the working folder is the home folder: nothing is written there.
    if (!files::HoldsStoryDocument(here)) {
        tell_player("no story in " + here + " (it holds none of script.xml, newgame.xml and savegame.xml); "
                    "play one with: quillmarden FOLDER, or Open with Quillmarden from a file manager",
                    "No story was found in the folder " + here + ". To play a story, start quillmarden FOLDER with the "
                    "story's folder, or open that folder with Quillmarden (Open with) from a file manager.",
                    "Quillmarden: no story");
        return 1;
    }
    const files::StoryPlaces places =
        files::PlanStoryPlaces(here, files::PlayerFoldersFromEnvironment(), files::RealFileSystem());
    // Troubles from here on do not stop the game. They are gathered because the log is not open
    // yet, then printed to standard error and written to the log once it is.
    std::vector<std::string> notices = places.notices;
    if (!places.problem.empty()) {
        notices.push_back("quillmarden: " + places.problem);
    }
    for (const files::FolderToMake& folder : places.folders_to_make) {
        const std::string problem = files::MakePrivateFolder(folder.folder, folder.trusted);
        if (!problem.empty()) {
            notices.push_back("quillmarden: " + problem);
        }
    }
    // One copy of the game per story: a second would truncate the log the first writes and
    // both would rewrite the save. Taken before the log is opened, so a second copy touches
    // neither.
    bool locked = false;
    std::string lock_problem;
    // Only a lock that could be tried and is held elsewhere ends the run. When locking itself
    // fails, the game goes on and a notice says what is lost.
    if (files::LockFolder(places.lock_folder, locked, lock_problem) && !locked) {
        tell_player("the story in " + here + " is already being played by another copy of quillmarden",
                    "The story in " + here + " is already being played in another window of Quillmarden.",
                    "Quillmarden: already playing");
        return 1;
    }
    if (!lock_problem.empty()) {
        notices.push_back("quillmarden: " + lock_problem + "; a second copy would not be stopped");
    }
    for (const std::string& notice : notices) {
        std::cerr << notice << "\n";
    }
    std::cerr << std::flush;
    // These are the ordinary places for the save; a warp below replaces the save file, so that the
    // player's own game is left alone.
    GameControl::SetSaveFile(places.save);
    GameControl::SetContinueFile(places.continue_from);
    if (line.watch && !line.warp && !start_where_new_game_does(line)) {
        return 2;
    }
    std::string scratch_folder;
    if (line.warp) {
        const std::string problem = warp_problem(line);
        if (!problem.empty()) {
            std::cerr << "quillmarden --warp: " << problem << "\n";
            return 2;
        }
        // A folder only this user can enter: a name in the shared temporary folder could be
        // taken first by another user's link.
        scratch_folder = files::make_private_folder(scratch_prefix + std::to_string(::getpid()) + "-");
        if (scratch_folder.empty()) {
            std::cerr << "quillmarden --warp: cannot make a private folder for the scratch save\n";
            return 2;
        }
        // Registered before the game can write to the folder, so that a forced exit, which does
        // not reach the end of this function, still removes it.
        shell::delete_at_forced_exit(scratch_folder);
        GameControl::SetSaveFile(scratch_folder + "/savegame.xml");
        GameControl::SetStartPoint(GameControl::StartPoint{line.chapter, line.scene, line.states});
    }
    open_run_log(places.log);
    // Before the engine's first line, which sets the clock again.
    start_tick = shell::GetTickCount();
    for (const std::string& notice : notices) {
        // Drops the first word, so "quillmarden: no room" is logged as "no room." with a full stop
        // added. A notice without a space is kept whole, since npos + 1 wraps round to 0.
        log_event((notice.substr(notice.find(' ') + 1) + ".").c_str());
    }
    // Takes the folder as it was typed, so that the problems reported while watching name files
    // relative to where the command was given, not to the folder entered since. Without --watch
    // the observer is null.
    StoryObserver* observer = line.watch ? StartLiveReload(folder_prefix(given.story_folder)) : nullptr;
    const int quit_code = player.run(line.warp, observer, RunSettings(line));
    if (line.watch) {
        StopLiveReload();
    }
    const int status = player.exit_status(quit_code);
    if (status != quit_code) {
        // Logged only when the two numbers differ, so that the log explains a status the caller
        // sees. The cast shows a negative code as its unsigned value: -1 appears as 4294967295.
        log_event(("Quit code " + std::to_string(static_cast<unsigned>(quit_code)) + " exits with status " +
                   std::to_string(status) + ".")
                      .c_str());
    }
    if (!scratch_folder.empty()) {
        // Clears the registration first, since the folder is now removed in the ordinary way.
        shell::delete_at_forced_exit({});
        files::remove_private_folder(scratch_folder);
    }
    return status;
}

} // namespace

// The way in from the program's main function: "new" and "subtitles" have argument rules of their
// own and are passed on whole, without their first word, and the rest goes through
// ParseCommandLine. These two words count only in first place; later on the line they would be
// read as a folder.
int RunProgram(int argc, char** argv, const Player& player)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    if (!arguments.empty() && arguments[0] == "new") {
        return RunNewStory({arguments.begin() + 1, arguments.end()}, std::cout, std::cerr);
    }
    if (!arguments.empty() && arguments[0] == "subtitles") {
        const ToolOutcome outcome = RunSubtitles({arguments.begin() + 1, arguments.end()});
        std::cout << outcome.out << std::flush;
        std::cerr << outcome.err << std::flush;
        return outcome.status;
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
        // The message comes before the long usage text, and both go to standard error, so that
        // redirected output holds no usage text.
        std::cerr << "quillmarden: " << line.error << "\n" << Usage();
        return 2;
    case CommandLine::Action::check:
        return run_check(line);
    case CommandLine::Action::map:
        return run_map(line);
    case CommandLine::Action::playtest:
        return run_playtest(line);
    case CommandLine::Action::play:
        break;
    }
    return play(line, player);
}

} // namespace authoring
