// `quillmarden check` as a whole: the story folder entered, its parts checked in order, and the
// findings sorted by file and place.
#include "authoring/story_check.h"

#include "authoring/checker.h"
#include "authoring/choice_reach.h"
#include "authoring/working_folder.h"

#include "diagnostics/log.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace authoring::checking {

// An error with a scene ends up in two places, the diagnostics and that scene's own list, from
// which the map draws it; warnings stay out of the scene's list. The diagnostic must be made
// first: it copies the message, and the scene's list then takes it by move.
void Checker::Report(const std::string& file, Place place, Severity severity, std::string message, long scene,
                     const std::string& engine_words)
{
    result_.diagnostics.push_back(Diagnostic{file, place.line, place.column, severity, message,
                                             engine_words.empty() ? std::string() : "the engine logs: " + engine_words,
                                             scene});
    if (scene >= 0 && severity == Severity::error) {
        result_.story.scenes[static_cast<std::size_t>(scene)].errors.push_back(std::move(message));
    }
}

// Loads a document as the engine does, and reports what is wrong with its text at its place;
// `failure` when the file could not be read at all.
bool Checker::Load(CMarkup& document, const wchar_t* name, const char* failure)
{
    const bool loaded = document.LoadFile(name, CMarkup::Detail::places);
    bool explained = false;
    for (const CMarkup::Problem& problem : document.Problems()) {
        Report(narrow(name), Place{problem.line, problem.column}, problem.fatal ? Severity::error : Severity::warning,
               problem.reason);
        // Only a fatal problem counts as the explanation. A load that failed with mere warnings
        // still gets the general `failure` error below, while one that failed with a fatal problem
        // is not reported twice.
        explained = explained || problem.fatal;
    }
    if (!loaded && !explained) {
        Report(narrow(name), {}, Severity::error, failure);
    }
    return loaded;
}

void Checker::CheckDocumentWords(const CMarkup& document, const std::string& file, StoryDocument kind)
{
    for (WordProblem& problem : CheckWords(document, kind)) {
        if (kind == StoryDocument::script && problem.error) {
            // The index is taken before the push below, so it is the one the new diagnostic is
            // about to get. Scenes are not indexed yet at this point in Run, hence the -1;
            // PlaceWordErrors fills it in through these indices.
            script_word_errors_.push_back(result_.diagnostics.size());
        }
        result_.diagnostics.push_back(Diagnostic{file, problem.line, problem.column,
                                                 problem.error ? Severity::error : Severity::warning,
                                                 std::move(problem.message), std::move(problem.note), -1});
    }
}

// The script's word errors belong to the scene they stand in, so that the map marks it as it
// marks the scene's other errors.
void Checker::PlaceWordErrors()
{
    for (const std::size_t at : script_word_errors_) {
        Diagnostic& error = result_.diagnostics[at];
        // Needs `starts_` in ascending order of line. It finds the first start after the error,
        // and the entry before that one holds the error. With scene 0 starting at 5 and scene 1 at
        // 20, an error at 12 falls to scene 0 and one at 20 to scene 1.
        auto after = std::upper_bound(starts_.begin(), starts_.end(), error.line,
                                      [](int line, const std::pair<int, long>& start) { return line < start.first; });
        if (after == starts_.begin() || std::prev(after)->second < 0) {
            continue; // before the first scene, or between chapters
        }
        error.scene = std::prev(after)->second;
        result_.story.scenes[static_cast<std::size_t>(error.scene)].errors.push_back(error.message);
    }
}

// Moves the result out, so a Checker serves for one run. A script that cannot be loaded leaves
// `readable` false; one without GAME is readable but ends the check before any scene is indexed.
CheckResult Checker::Run()
{
    CheckLinks();
    CMarkup script;
    if (!Load(script, L"script.xml", "Loading script.xml failed. File is probably missing.")) {
        return std::move(result_);
    }
    result_.readable = true;
    {
        CMarkup savegame;
        Load(savegame, L"savegame.xml", "Loading savegame.xml failed. File is probably missing.");
    }
    CheckDocumentWords(script, script_file, StoryDocument::script);
    for (const char* save : {newgame_file, "savegame.xml"}) {
        CMarkup document;
        if (document.LoadFile(to_wide(save), CMarkup::Detail::places)) {
            CheckDocumentWords(document, save, StoryDocument::save);
        }
    }
    ReadNewGame();
    if (!script.FindElem(L"GAME")) {
        Report(script_file, {}, Severity::error,
               "Application couldn't find GAME tag in script.xml, file is probably damaged");
        return std::move(result_);
    }
    script.EnterElem();
    IndexScript(script);
    StartProbes();
    Walk();
    CheckLoops();
    CheckSave();
    CheckStates();
    if (options_.follow_values) {
        // The analysis is kept whole beside the copied warnings, because StoryGraph later asks it
        // which scenes are reached. Without `follow_values` it stays null and the map goes by the
        // branches alone.
        auto reach = std::make_shared<ReachAnalysis>(AnalyseChoices(result_.story));
        result_.diagnostics.insert(result_.diagnostics.end(), reach->warnings.begin(), reach->warnings.end());
        result_.reach = std::move(reach);
    }
    CheckMedia();
    CheckMenu();
    PlaceWordErrors();
    return std::move(result_);
}

} // namespace authoring::checking

namespace authoring {

CheckResult CheckStory(const std::filesystem::path& folder, const CheckOptions& options)
{
    WorkingFolder working(folder);
    CheckResult result;
    if (!working.Entered()) {
        result.diagnostics.push_back(Diagnostic{"", 0, 0, Severity::error, "cannot enter the story folder", "", -1});
    } else {
        result = checking::Checker(options).Run();
    }
    std::stable_sort(result.diagnostics.begin(), result.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return std::tie(a.file, a.line, a.column) < std::tie(b.file, b.line, b.column);
    });
    for (const Diagnostic& diagnostic : result.diagnostics) {
        (diagnostic.severity == Severity::error ? result.errors : result.warnings) += 1;
    }
    return result;
}

} // namespace authoring
