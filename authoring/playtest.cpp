/*
 * Plays a story through the real engine with no visible window and on a clock moved by hand, then
 * reports each run as text or JSON. Playtest checks the story, sets up drawing, media and a
 * scratch save, and lets a Tester make its runs: along the path to each reachable ending, or by
 * seeded random presses. Within a run, engine log lines and film decoding faults become
 * Diagnostics placed at the scene that met them. The clock, the log capture and the save file are
 * process-wide settings, so each run or call puts them in place before the engine starts, and runs
 * cannot overlap.
 */
#include "authoring/playtest.h"

#include "authoring/choice_reach.h"
#include "authoring/working_folder.h"
#include "diagnostics/log.h"
#include "diagnostics/shown_text.h"
#include "platform/files/paths.h"
#include "platform/files/written_files.h"
#include "platform/gfx/gdiplus.h"
#include "platform/media/clock.h"
#include "platform/media/filter_graph.h"
#include "platform/media/media_start.h"
#include "platform/shell/messages.h"
#include "platform/shell/window.h"
#include "play/game_control.h"
#include "scenes/scene.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

namespace authoring {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string narrow(const std::wstring& text) { return files::to_utf8(text); }

// A run's bound on the story's own time: a story whose films add up to more is taken for a loop.
constexpr auto film_time_limit = std::chrono::hours(4);
// The engine's tick while a story runs.
constexpr auto tick = 10ms;

// What the engine would log, kept for the run it happens in.
class FailureCapture final : public ReportCapture {
public:
    // Joins the text and a non-empty note as "text: note". Once a terminal step has set `ended`,
    // later harmless ones do not clear it.
    void StepFailed(const char* text, const char* note, bool terminal) override
    {
        std::string line = shown_bytes(text != nullptr ? text : "");
        if (note != nullptr && *note != '\0') {
            line += ": " + shown_bytes(note);
        }
        lines.push_back(line);
        ended = ended || terminal;
    }
    void TerminalFailure(const char* text) override
    {
        lines.push_back(shown_bytes(text != nullptr ? text : ""));
        ended = true;
    }
    // Ordinary events are dropped, because whatever lands in `lines` is reported as a failure.
    void Event(const char*) override {}

    // Emptied by TakeLogged after each look, so a line is reported once.
    std::vector<std::string> lines;
    // Set by a terminal report; the run loop and Enter both stop the run on it.
    bool ended = false;
};

// Handles nothing itself: the run loop takes the engine's messages from the queue with PeekMessage
// and acts on them there.
shell::LRESULT quiet_window(shell::Window* window, std::uint32_t message, shell::WPARAM wparam, shell::LPARAM lparam)
{
    return shell::DefWindowProc(window, message, wparam, lparam);
}


// One graph made while a scene was current: the scene's film is the first made for it.
struct Watched {
    // Weak, so that watching a graph does not keep it alive after the engine lets it go; an
    // expired one is skipped.
    std::weak_ptr<media::FilterGraph> graph;
    // An index into the checked story's scenes. -1 means no known scene, and -2 stands only while
    // a scene is being built, until Enter fills in the index.
    long scene = -1;
    bool film = false;
    // Set once a fault has been reported, since the graphs are looked at on every tick and the
    // same fault would be added each time.
    bool told = false;
};

// Gives "1:opening" for chapter 1 and scene opening; run paths, endings and aims share this form
// so that they can be compared.
std::string scene_key(const std::wstring& chapter, const std::wstring& scene) { return narrow(chapter) + ":" + narrow(scene); }

// Times are in 100 ns units, so 25000000 gives "2.50 s".
std::string film_time(media::REFERENCE_TIME at)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(at) / 1e7);
    return text;
}

// Keeps references to the check's result and the options, and borrows the window and graphics, so
// all of them must outlive it. One Tester serves several runs, one after another; Run resets the
// state that carries over.
class Tester {
public:
    Tester(const CheckResult& checked, const PlaytestOptions& options, shell::Window* window, gfx::Graphics* graphics)
        : checked_(checked), lookup_(checked.story), options_(options), screen_{SceneWindow{window, 1280, 720, nullptr}, graphics}
    {
    }

    // One run: by `random` when given, else along `aim`'s steps.
    PlaytestRun Run(std::mt19937* random, const EndingPath* aim)
    {
        PlaytestRun run;
        FailureCapture capture;
        // The capture is a local, so the former one has to be put back before this function
        // returns.
        ReportCapture* before = set_report_capture(&capture);
        auto clock = std::make_shared<media::ManualClock>();
        graphs_.clear();
        // Called for each graph made from now on. The counter restarts for each scene, so only the
        // first graph after a restart is marked as the film; later ones are treated as sounds.
        media::UseSteppedTime(clock, [this](const std::shared_ptr<media::FilterGraph>& graph) {
            graphs_.push_back(Watched{graph, current_scene_, made_for_scene_++ == 0, false});
        });
        {
            // The control lives in this inner block so that it is destroyed while the stepped
            // clock and the log capture are still in force.
            GameControl control(screen_);
            // Continue's save is looked for when the control is made; a play test never continues.
            capture.lines.clear();
            capture.ended = false;
            current_scene_ = -1;
            made_for_scene_ = 0;
            const auto began = clock->now();
            std::size_t aim_step = 0, aim_choice = 0;
            int scenes = 0;
            bool going = Enter(control, run, capture, [&] { return control.NewGame(); });
            while (going) {
                // A player presses once the scene shows itself.
                std::vector<ChoiceSpot> spots = ticks_in_scene_ == 100 ? control.ChoiceSpots() : std::vector<ChoiceSpot>{};
                // The spots are asked for at tick 100 only, which is 1 s of story time at 10 ms a
                // tick. The count starts again after a press and on entering a scene, so an object
                // that leaves the scene running is followed by another press 1 s later.
                if (!spots.empty()) {
                    std::optional<ChoiceSpot> pick;
                    if (random != nullptr) {
                        // The distribution includes both ends, hence size - 1; the test for no
                        // spots above keeps that from wrapping round.
                        pick = spots[std::uniform_int_distribution<std::size_t>(0, spots.size() - 1)(*random)];
                    } else if (aim != nullptr && aim_step < aim->steps.size() && aim_choice < aim->steps[aim_step].chosen.size()) {
                        // The index moves on whether or not a spot matches, so each entry of the
                        // path is tried once. The entries are compared as text, such as answer "Be
                        // bold" or object [Lamp], and their wording must stay the same as the
                        // analysis writes it.
                        const std::string& wanted = aim->steps[aim_step].chosen[aim_choice++];
                        for (const ChoiceSpot& spot : spots) {
                            const std::string label = narrow(spot.label);
                            if (wanted == "answer \"" + label + "\"" || wanted == "object [" + label + "]") {
                                pick = spot;
                            }
                        }
                    }
                    if (pick) {
                        // The first press in a scene is joined to the scene's key with " -> " and
                        // later ones with ", ", giving a line like 1:place -> object [Lamp] at (x,
                        // y), object [Door] at (x, y). Enter has always added the entry that is
                        // extended here.
                        run.path.back() += (run.path.back().find(" -> ") == std::string::npos ? " -> " : ", ") +
                                           Describe(*pick, control);
                        // The pointer moves to the spot before the button goes down, as it would
                        // under a player's hand.
                        control.MouseMove(pick->x, pick->y);
                        control.LeftButtonDown(pick->x, pick->y);
                        // What the press itself meets (an object's sound that cannot play) is the
                        // answer's or object's own.
                        TakeLogged(run, capture, Pressed(*pick, control));
                    } else {
                        // Scene -1 gives the failure no line or column. The run ends here, because
                        // without the wanted press the rest of the path cannot be followed.
                        run.failures.push_back(Failure(-1, "no answer or object to press that leads on along the path"));
                        break;
                    }
                    ticks_in_scene_ = 0;  // an object that does not end the scene: press again later
                }
                ++ticks_in_scene_;
                // The engine and the clock move by the same 10 ms, which keeps game time and film
                // time together. Settling comes after the advance and is given the count of graphs
                // still decoding, with a limit of 5 s.
                control.Update(static_cast<std::uint32_t>(tick.count()));
                clock->advance(tick);
                clock->settle(Decoding(), 5s);
                // Only noted while the queue is drained and acted on afterwards, so the failures
                // of the finished scene are collected before the next scene becomes current.
                bool finished = false;
                shell::Message message;
                while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
                    if (message.message == GRAPH_NOTIFY) {
                        // Before the scene rewinds or stops its film: the failure is kept until then.
                        LookAtGraphs(run);
                        control.HandleGraphEvent();
                    } else if (message.message == SCENE_CREATED) {
                        control.SetRunning(true);
                    } else if (message.message == SCENE_FINISHED) {
                        finished = true;
                    }
                }
                // Looked at again on every tick, because a fault need not come with a graph
                // message.
                LookAtGraphs(run);
                TakeLogged(run, capture);
                going = !capture.ended;
                if (!going) {
                    break;
                }
                if (finished) {
                    control.SetRunning(false);
                    // The only place where an ending is set; a run that stops any other way leaves
                    // it empty.
                    if (control.IsFinished()) {
                        run.ending = scene_key(control.ChapterName(), control.SceneName());
                        break;
                    }
                    // The path has one step per scene, so the step moves on with each finished
                    // scene and its choices are counted from 0 again.
                    if (aim != nullptr) {
                        ++aim_step, aim_choice = 0;
                    }
                    // Counts finished scenes that were not endings: with a limit of 3, the third
                    // such scene stops the run before a fourth is entered.
                    if (++scenes >= options_.scene_limit) {
                        run.failures.push_back(Failure(current_scene_, "a loop that never ends within " +
                                                                          std::to_string(options_.scene_limit) + " scenes"));
                        break;
                    }
                    going = Enter(control, run, capture, [&] { return control.NextScene(); });
                } else if (clock->now() - began > film_time_limit) {
                    run.failures.push_back(Failure(current_scene_, "a loop that never ends within 4 hours of film"));
                    break;
                }
            }
            // Measured on the stepped clock, so it is story time and not the time the test took.
            run.film_seconds = std::chrono::duration<double>(clock->now() - began).count();
            TakeLogged(run, capture);
        }
        media::UseSteppedTime(nullptr);
        set_report_capture(before);
        return run;
    }

private:
    // Runs `step`, which starts or advances the story, and ties what it made and logged to the
    // scene it arrived at. Returns false when the scene was not built or a terminal failure was
    // logged, and the run loop then does not go on.
    template <class Step>
    bool Enter(GameControl& control, PlaytestRun& run, FailureCapture& capture, Step step)
    {
        // Graphs made while the scene is built are its own.
        const SceneInfo* info = nullptr;
        made_for_scene_ = 0;
        current_scene_ = -2;  // known once built: the graphs made meanwhile are fixed up below
        // Graphs from this index on were made by the step below and get their scene number once it
        // is known.
        const std::size_t first_graph = graphs_.size();
        const bool built = step();
        info = lookup_.Find(control.ChapterName(), control.SceneName());
        // The index comes from pointer subtraction, which holds only while the lookup returns
        // pointers into this same vector of scenes.
        current_scene_ = info != nullptr ? static_cast<long>(info - checked_.story.scenes.data()) : -1;
        TakeLogged(run, capture);
        for (std::size_t i = first_graph; i < graphs_.size(); ++i) {
            graphs_[i].scene = current_scene_;
        }
        ticks_in_scene_ = 0;
        // Added even when the scene failed to build, so the path shows where the run stopped.
        run.path.push_back(scene_key(control.ChapterName(), control.SceneName()));
        if (!built && capture.lines.empty()) {
            run.failures.push_back(Failure(current_scene_, "the scene cannot be built"));
        }
        return built && !capture.ended;
    }

    // What the engine logged since the last look, at the scene that met it.
    void TakeLogged(PlaytestRun& run, FailureCapture& capture, const Choice* pressed = nullptr) const
    {
        for (const std::string& line : capture.lines) {
            run.failures.push_back(Failure(current_scene_, "the engine logs: " + line));
            // A choice with a known line gives a closer place than the scene does; without one the
            // scene's place stays.
            if (pressed != nullptr && pressed->line > 0) {
                run.failures.back().line = pressed->line;
                run.failures.back().column = pressed->column;
            }
        }
        capture.lines.clear();
    }

    // The answer or object of the story that `spot` presses; null when the story has none such.
    const Choice* Pressed(const ChoiceSpot& spot, GameControl& control) const
    {
        const SceneInfo* info = lookup_.Find(control.ChapterName(), control.SceneName());
        if (info == nullptr) {
            return nullptr;
        }
        const std::string label = narrow(spot.label);
        // The first answer or object with the label wins. The search covers interactive scenes as
        // well, whose objects are in the same list.
        for (const Choice& choice : info->answers) {
            if (choice.label == label) {
                return &choice;
            }
        }
        return nullptr;
    }

    // Uses the same wording as the entries of an EndingPath, followed by the point pressed.
    std::string Describe(const ChoiceSpot& spot, GameControl& control) const
    {
        const SceneInfo* info = lookup_.Find(control.ChapterName(), control.SceneName());
        const bool object = info != nullptr && info->kind == navigation::SceneKind::interactive;
        return (object ? "object [" + narrow(spot.label) + "]" : "answer \"" + narrow(spot.label) + "\"") + " at (" +
               std::to_string(spot.x) + ", " + std::to_string(spot.y) + ")";
    }

    std::size_t Decoding() const
    {
        std::size_t count = 0;
        for (const Watched& watched : graphs_) {
            if (auto graph = watched.graph.lock(); graph != nullptr && graph->Decoding()) {
                ++count;
            }
        }
        return count;
    }

    // Turns decoding faults into failures. A value of 0 or more in `at` afterwards means a fault
    // at that time, and a negative one means nothing to report.
    void LookAtGraphs(PlaytestRun& run)
    {
        for (Watched& watched : graphs_) {
            auto graph = watched.graph.lock();
            media::REFERENCE_TIME at = 0;
            if (graph == nullptr || watched.told) {
                continue;
            }
            // For a read fault the position filled in here is the one reported. Without one, a
            // film is asked whether it ended short and a sound is set to -1.
            const HRESULT error = graph->PlaybackError(&at);
            // A read fault is a file that stops part-way; so is a film whose pictures end well
            // short of its length without one (a cut mp4 reads as a clean end). Without a sound
            // output a rewound sound-only graph may fail its seek, which a player's run never
            // meets: not counted.
            if (error != hresult_from_win32(ERROR_READ_FAULT) && watched.film) {
                at = graph->EndedShort();
            } else if (error != hresult_from_win32(ERROR_READ_FAULT)) {
                at = -1;
            }
            if (at >= 0) {
                watched.told = true;
                std::string what = watched.film ? "the film" : "a sound";
                // The scene number is used as an index, so a film without a known scene is
                // reported without its source.
                if (watched.film && watched.scene >= 0) {
                    what += " " + shown_utf8(narrow(checked_.story.scenes[static_cast<std::size_t>(watched.scene)].source));
                }
                run.failures.push_back(Failure(watched.scene, what + " stops decoding part-way, at about " + film_time(at)));
            }
        }
    }

    // A failure at the place of the scene that met it (its SOURCE's line when it has one).
    Diagnostic Failure(long scene, std::string message) const
    {
        Diagnostic d;
        d.file = "script.xml";
        d.message = std::move(message);
        d.scene = scene;
        // A negative scene leaves the line and column as the Diagnostic has them by default.
        if (scene >= 0) {
            const SceneInfo& info = checked_.story.scenes[static_cast<std::size_t>(scene)];
            // Both values test source_line, so the line and the column come from the same element.
            d.line = info.source_line > 0 ? info.source_line : info.line;
            d.column = info.source_line > 0 ? info.source_column : info.column;
        }
        return d;
    }

    const CheckResult& checked_;
    SceneLookup lookup_;
    const PlaytestOptions& options_;
    StoryScreen screen_;
    std::vector<Watched> graphs_;
    long current_scene_ = -1;
    int made_for_scene_ = 0;
    int ticks_in_scene_ = 0;
};

// Gives the prefix, the file and, when a line is known, ":line:column", as in script.xml:12:5.
std::string place(const Diagnostic& d, const std::string& prefix)
{
    std::string out = prefix + d.file;
    if (d.line > 0) {
        out += ':';
        out += std::to_string(d.line);
        out += ':';
        out += std::to_string(d.column);
    }
    return out;
}

} // namespace

// When the story cannot be tested, returns no runs and says why in `problem`, which must not be
// null. Failures met while playing are not problems in this sense; they are kept in the runs.
std::vector<PlaytestRun> Playtest(const std::string& folder, const PlaytestOptions& options, std::string* problem)
{
    CheckOptions check_options;
    // The films are decoded by the runs themselves, so the check leaves them out.
    check_options.probe_media = false;
    const CheckResult checked = CheckStory(folder.empty() ? fs::path(".") : fs::path(folder), check_options);
    if (!checked.readable) {
        *problem = "no story can be read in " + (folder.empty() ? std::string(".") : folder);
        return {};
    }
    // These point into the endings of `reach`, which is held in this function so that they stay
    // valid through all the runs.
    std::vector<const EndingPath*> aims;
    std::shared_ptr<const ReachAnalysis> reach;
    if (options.all) {
        // The check's own analysis is used again when it has one, and is made here otherwise.
        reach = checked.reach != nullptr ? checked.reach : std::make_shared<const ReachAnalysis>(AnalyseChoices(checked.story));
        for (const EndingPath& ending : reach->endings) {
            // Only an ending marked as reached is aimed at.
            if (ending.reach == EndingPath::Reach::reached) {
                aims.push_back(&ending);
            }
        }
    }
    // Entered after the check, which still reads the folder by the path the caller gave.
    WorkingFolder working(folder);
    if (!working.Entered()) {
        *problem = "cannot enter " + folder;
        return {};
    }
    // No window is shown and no sound device opened; the films decode on the stepped clock.
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    gfx::GdiplusToken token{};
    gfx::GdiplusStartupInput input;
    if (gfx::GdiplusStartup(&token, &input, nullptr) != Ok || media::CoInitialize(nullptr) < 0) {
        *problem = "the drawing or media libraries cannot be started";
        return {};
    }
    // Static, so the window class is registered once per process however often this is called; a
    // failed registration is remembered too.
    static const bool registered = shell::RegisterClassEx(shell::WindowClass{"quillmarden-playtest", quiet_window, nullptr}) != 0;
    // The size matches the 1280 by 720 that Tester gives its scene window.
    shell::Window* window = registered ? shell::CreateWindowEx(0, "quillmarden-playtest", "playtest", shell::WS_OVERLAPPED, 0, 0, 1280, 720)
                                       : nullptr;
    if (window == nullptr) {
        *problem = "no window can be made, even without a display";
        return {};
    }
    // Saves go to a scratch file that only this run sees; savegame.xml is never read or written.
    const std::string scratch = files::make_private_folder("quillmarden-playtest-" + std::to_string(::getpid()) + "-");
    if (scratch.empty()) {
        shell::DestroyWindow(window);
        *problem = "cannot make a private folder for the scratch save";
        return {};
    }
    // Kept so that the caller's save file can be put back after the last run.
    const std::string saved_before = GameControl::SaveFile();
    GameControl::SetSaveFile(scratch + "/savegame.xml");
    GameControl::SetContinueFile(scratch + "/savegame.xml");
    GameControl::SetStartPoint(std::nullopt);

    std::vector<PlaytestRun> runs;
    {
        // The inner block ends the Tester and then the graphics before the window they were given
        // is destroyed below.
        auto graphics = std::make_unique<gfx::Graphics>(window);
        Tester tester(checked, options, window, graphics.get());
        if (options.all) {
            for (const EndingPath* aim : aims) {
                PlaytestRun run = tester.Run(nullptr, aim);
                const SceneInfo& end = checked.story.scenes[aim->scene];
                run.aim = scene_key(end.chapter, end.name);
                // Added only to a run without failures; one that already failed has its reason
                // listed, and ending elsewhere may just follow from it.
                if (run.ending != run.aim && run.failures.empty()) {
                    Diagnostic d;
                    d.file = "script.xml";
                    d.line = end.line, d.column = end.column;
                    d.message = "the path to this ending ended elsewhere: " + (run.ending.empty() ? "nowhere" : run.ending);
                    run.failures.push_back(d);
                }
                run.number = static_cast<int>(runs.size()) + 1;
                runs.push_back(std::move(run));
            }
        } else {
            for (int i = 0; i < options.runs; ++i) {
                // Each run has a seed of its own: starting from 7, three runs use 7, 8 and 9.
                // Starting from 9 with one run repeats the third one's choices.
                const std::uint32_t seed = options.seed + static_cast<std::uint32_t>(i);
                std::mt19937 random(seed);
                PlaytestRun run = tester.Run(&random, nullptr);
                run.seed = seed;
                run.number = i + 1;
                runs.push_back(std::move(run));
            }
        }
    }
    // The save file is set back before the scratch folder goes, so the setting does not name a
    // removed file.
    GameControl::SetSaveFile(saved_before);
    files::remove_private_folder(scratch);
    shell::DestroyWindow(window);
    return runs;
}

std::string FormatPlaytest(const std::vector<PlaytestRun>& runs, const std::string& prefix)
{
    std::ostringstream out;
    int failed = 0;
    for (const PlaytestRun& run : runs) {
        out << "run " << run.number;
        // An aim is set only for runs along a path, so an empty one marks a random run, and the
        // seed needed to repeat it is shown instead.
        if (!run.aim.empty()) {
            out << " (to the ending " << shown_utf8(run.aim) << ")";
        } else {
            out << " (seed " << run.seed << ")";
        }
        // Seconds are turned into 100 ns units so that film_time can format them: 12.5 becomes
        // 125000000 and then "12.50 s".
        out << ": " << (run.failures.empty() ? "ok" : "FAILED") << ", " << film_time(static_cast<media::REFERENCE_TIME>(run.film_seconds * 1e7))
            << " of story time\n";
        for (const std::string& step : run.path) {
            out << "  " << shown_utf8(step) << "\n";
        }
        out << "  ending: " << (run.ending.empty() ? "none" : shown_utf8(run.ending)) << "\n";
        for (const Diagnostic& d : run.failures) {
            out << place(d, prefix) << ": error: " << shown_utf8(d.message) << "\n";
        }
        // Counts failed runs, not failures: a run with three of them adds 1.
        failed += run.failures.empty() ? 0 : 1;
    }
    out << runs.size() << (runs.size() == 1 ? " run, " : " runs, ") << failed << " failed\n";
    return out.str();
}

// Writes an array with one object per run on a line of its own; no runs give an empty array.
std::string FormatPlaytestJson(const std::vector<PlaytestRun>& runs, const std::string& prefix)
{
    std::string out = "[\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const PlaytestRun& run = runs[i];
        out += "{\"run\":" + std::to_string(run.number);
        // An object has either "seed" or "aim", never both, so a reader can tell the two kinds of
        // run apart by the key.
        out += run.aim.empty() ? ",\"seed\":" + std::to_string(run.seed) : ",\"aim\":" + json_string(run.aim);
        out += ",\"path\":[";
        for (std::size_t s = 0; s < run.path.size(); ++s) {
            if (s != 0) {
                out += ',';
            }
            out += json_string(run.path[s]);
        }
        // A run without an ending gets a bare null, not an empty string.
        out += "],\"ending\":" + (run.ending.empty() ? std::string("null") : json_string(run.ending));
        // std::to_string writes six decimals, so 12.5 seconds appear as 12.500000.
        out += ",\"story_seconds\":" + std::to_string(run.film_seconds) + ",\"failures\":[";
        for (std::size_t f = 0; f < run.failures.size(); ++f) {
            const Diagnostic& d = run.failures[f];
            out += (f == 0 ? "{" : ",{") + std::string("\"file\":") + json_string(prefix + d.file) + ",\"line\":" + std::to_string(d.line) +
                   ",\"column\":" + std::to_string(d.column) + ",\"message\":" + json_string(d.message) + "}";
        }
        // The comma goes between runs but not after the last, as JSON requires.
        out += "]}" + std::string(i + 1 < runs.size() ? "," : "") + "\n";
    }
    return out + "]\n";
}

} // namespace authoring
