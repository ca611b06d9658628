/*
 * Re-checks a playing story when its watched files change, then either rebuilds the current scene
 * or keeps the old one and paints the first error across the top of the picture. The first
 * SceneStarted sets up the file watcher and the top layer. StoryChanged gathers changed paths in a
 * pending set, checks the story and acts on JudgeReload's verdict. While the menu is shown the set
 * is kept, and StoryShown takes it up again. One instance, held in a function-local static, lives
 * from StartLiveReload to StopLiveReload.
 */
#include "authoring/live_reload.h"

#include "diagnostics/log.h"
#include "diagnostics/shown_text.h"
#include "platform/files/paths.h"
#include "platform/files/watch.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/messages.h"
#include "platform/shell/screen.h"
#include "platform/xml/text_encoding.h"
#include "play/game_control.h"
#include "play/story_observer.h"
#include "scenes/scene.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

namespace authoring {

// Narrows a whole-story check to what matters for this reload: diagnostics in the changed files or
// in the scene being played. Errors elsewhere are dropped and do not hold the reload back. If the
// story is unreadable, every diagnostic is kept and the verdict is always no.
ReloadVerdict JudgeReload(const CheckResult& result, const std::vector<std::string>& changed_files,
                          const std::wstring& chapter, const std::wstring& scene)
{
    ReloadVerdict verdict;
    verdict.shown.readable = result.readable;
    verdict.shown.story = result.story;
    const SceneInfo* current = result.story.Find(chapter, scene);
    // The index comes from the pointer's offset into result.story.scenes, so it must be taken
    // against that vector, not the copy in the verdict. It is -1 when the scene is not found, and
    // the test for >= 0 below keeps that from matching a diagnostic that itself carries -1.
    const long current_index = current != nullptr ? static_cast<long>(current - result.story.scenes.data()) : -1;
    for (const Diagnostic& diagnostic : result.diagnostics) {
        const bool of_changed =
            std::find(changed_files.begin(), changed_files.end(), diagnostic.file) != changed_files.end();
        if (!result.readable || of_changed || (current_index >= 0 && diagnostic.scene == current_index)) {
            verdict.shown.diagnostics.push_back(diagnostic);
            (diagnostic.severity == Severity::error ? verdict.shown.errors : verdict.shown.warnings) += 1;
        }
    }
    // Asked only of a readable story, since the missing scene is then a finding of its own. The
    // added error is counted before go_ahead is worked out, so it blocks the reload.
    if (result.readable && current == nullptr) {
        Diagnostic gone{"script.xml", 0, 0, Severity::error,
                        "the scene \"" + files::to_utf8(scene) + "\" of chapter \"" + files::to_utf8(chapter) +
                            "\" being played is no longer in script.xml",
                        "", -1};
        verdict.shown.diagnostics.push_back(gone);
        ++verdict.shown.errors;
    }
    verdict.go_ahead = result.readable && verdict.shown.errors == 0;
    if (!verdict.go_ahead) {
        // The on-screen problem is the first error line of the formatted report, so it reads the
        // same as on the console; warnings ahead of it are skipped.
        std::istringstream lines(FormatReport(verdict.shown, ""));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(": error: ") != std::string::npos) {
                verdict.problem = line;
                break;
            }
        }
        if (verdict.problem.empty()) {
            verdict.problem = "script.xml: error: the story cannot be read";
        }
        // The line already shows one error, so 3 errors end in "(and 2 more)".
        if (verdict.shown.errors > 1) {
            verdict.problem += " (and " + std::to_string(verdict.shown.errors - 1) + " more)";
        }
    }
    return verdict;
}

std::wstring ProblemLineText(const std::string& prefix, const std::string& problem) { return xml::widen_utf8(prefix + problem); }

namespace {

namespace fs = std::filesystem;

// The check's line over the top of the picture, redrawn whenever what lies under it changed.
class ProblemLine : public shell::ScreenSource {
public:
    static constexpr int height = 36;

    // Draws with the screen's graphics of the engine that plays the story.
    void SetHost(StoryHost* host) { host_ = host; }

    void Show(std::wstring text)
    {
        // Clearing drawn_ makes the next draw_due paint even if the changed area misses the strip.
        text_ = std::move(text);
        drawn_ = false;
        shell::Screen::instance().mark_changed(shell::ScreenArea{0, 0, shell::screen_width, height});
    }
    void Hide() { text_.clear(); }

    void draw_due() override
    {
        gfx::Graphics* SCR = host_ != nullptr ? host_->Screen() : nullptr;
        if (text_.empty() || SCR == nullptr) {
            return;
        }
        const shell::ScreenArea changed = shell::Screen::instance().changed_area();
        // Once painted, the strip is redone only when the changed area reaches into rows 0 to 35.
        // A change with top 36 leaves it alone; one with top 35 repaints it.
        if (drawn_ && (changed.empty() || changed.top >= height)) {
            return;
        }
        drawn_ = true;
        gfx::SolidBrush strip(gfx::Color{255, 150, 0, 0});
        gfx::SolidBrush letters(gfx::Color{255, 255, 255, 255});
        SCR->FillRectangle(&strip, 0, 0, shell::screen_width, height);
        gfx::GraphicsPath path;
        gfx::StringFormat format(0, gfx::LANG_NEUTRAL);
        // The letters are filled as outlines; if the path cannot be built, the strip stays without
        // text.
        if (path.AddString(text_.c_str(), -1, &family_, gfx::FontStyleRegular, 20.0f, gfx::PointF{10.0f, 6.0f}, &format) ==
            Ok) {
            SCR->FillPath(&letters, &path);
        }
    }

private:
    StoryHost* host_ = nullptr;
    std::wstring text_;
    bool drawn_ = false;
    gfx::FontFamily family_{L"Liberation Sans"};
};

class LiveReload : public StoryObserver {
public:
    explicit LiveReload(std::string prefix) : prefix_(std::move(prefix)) {}
    // The screen holds a bare pointer to line_, a member of this object, so it must be detached
    // before the members are destroyed.
    ~LiveReload() override { shell::Screen::instance().set_top_layer(nullptr); }

    void SceneStarted(StoryHost& host) override
    {
        // A null watcher_ also marks that setup has not run. It stays set even when watching
        // fails, so the message appears once and play goes on.
        if (!watcher_) {
            // The first scene: the window exists now, so the watcher can post to it.
            shell::Window* window = host.Window();
            watcher_ = std::make_unique<files::FileWatcher>([window] { shell::PostMessage(window, STORY_CHANGED, 0, 0); });
            if (!watcher_->IsWorking()) {
                std::cerr << "quillmarden --watch: cannot watch the story's files (inotify)\n";
            }
            line_.SetHost(&host);
            shell::Screen::instance().set_top_layer(&line_);
        }
        CheckOptions options;
        // Only the scene's file list is used from this check and its diagnostics are dropped, so
        // media need no probing.
        options.probe_media = false;
        WatchScene(CheckStory(".", options), host.Story());
    }

    void StoryChanged(StoryHost& host) override
    {
        GameControl* game_control = host.Story();
        if (!watcher_ || game_control == nullptr) {
            return;
        }
        std::error_code error;
        const fs::path here = fs::current_path(error);
        for (const std::string& path : watcher_->TakeChanged()) {
            // Paths become relative to the story folder because JudgeReload compares them with
            // diagnostic.file as exact strings: with the story in /s, /s/a/b.xml becomes a/b.xml.
            // The set folds repeated changes to one file into one entry.
            pending_.insert(fs::path(path).lexically_relative(here).generic_string());
        }
        if (pending_.empty()) {
            return;
        }
        if (host.MenuShown()) {
            // A scene rebuilt now would play under the menu; it waits until the story shows.
            return;
        }
        const std::vector<std::string> changed(pending_.begin(), pending_.end());
        // The batch is emptied whatever the verdict, so the next check judges only files changed
        // after this point.
        pending_.clear();
        const std::wstring chapter = game_control->ChapterName();
        const std::wstring scene = game_control->SceneName();
        CheckOptions options;
        options.probe_chapter = chapter;
        options.probe_scene = scene;
        const CheckResult result = CheckStory(".", options);
        const ReloadVerdict verdict = JudgeReload(result, changed, chapter, scene);
        if (!verdict.shown.diagnostics.empty() || !verdict.go_ahead) {
            std::cerr << FormatReport(verdict.shown, prefix_) << std::flush;
        }
        if (!verdict.go_ahead) {
            // The last good scene goes on; the files are watched for the next edit.
            line_.Show(ProblemLineText(prefix_, verdict.problem));
            // The edit may have altered which files the scene uses, so the list is renewed from
            // this check. If the scene was not found, script.xml and newgame.xml are still
            // watched, and correcting them can start the next check.
            WatchScene(result, game_control);
            return;
        }
        line_.Hide();
        std::cerr << "quillmarden --watch: reloaded " << shown_utf8(files::to_utf8(chapter)) << ":" << shown_utf8(files::to_utf8(scene)) << "\n"
                  << std::flush;
        game_control->SetRunning(false);
        if (!game_control->ReloadScene()) {
            std::cerr << "quillmarden --watch: the scene could not be rebuilt\n" << std::flush;
        }
    }

    // Takes up changes that StoryChanged left pending while the menu was shown.
    void StoryShown(StoryHost& host) override
    {
        if (!pending_.empty()) {
            StoryChanged(host);
        }
    }

private:
    // script.xml, newgame.xml and the files of the scene being played, as the check found them.
    void WatchScene(const CheckResult& result, const GameControl* game_control)
    {
        if (!watcher_ || game_control == nullptr) {
            return;
        }
        std::vector<std::string> paths{"script.xml", "newgame.xml"};
        if (const SceneInfo* scene = result.story.Find(game_control->ChapterName(), game_control->SceneName())) {
            for (const std::string& file : scene->files) {
                paths.push_back(files::resolve_path(file));
            }
        }
        watcher_->Watch(paths);
    }

    std::string prefix_;
    // Null until the first scene starts; StoryChanged and WatchScene do nothing before then.
    std::unique_ptr<files::FileWatcher> watcher_;
    std::set<std::string> pending_; // changed files not yet checked, named from the story folder
    ProblemLine line_;
};

std::unique_ptr<LiveReload>& live_reload()
{
    static std::unique_ptr<LiveReload> instance;
    return instance;
}

} // namespace

// The returned observer stays owned here and is valid until StopLiveReload or another
// StartLiveReload, which replaces the instance.
StoryObserver* StartLiveReload(const std::string& report_prefix)
{
    live_reload() = std::make_unique<LiveReload>(report_prefix);
    return live_reload().get();
}

// Call it only once the player no longer uses the observer. With no instance it does nothing.
void StopLiveReload() { live_reload().reset(); }

} // namespace authoring
