// The engine's logged reports turned into check's findings: a plain sentence for each, placed at
// the element at fault, with the engine's own words as its note.
#include "authoring/check_engine_reports.h"

#include "authoring/checker.h"

#include "story/navigation.h"

#include <algorithm>

namespace authoring::checking {
namespace {

// An engine report in the author's words: a plain sentence, and the engine's own words for the
// note unless they are only the name of a call.
struct PlainWords {
    std::string message;
    std::string engine; // empty: no note
    bool at_cursor = false; // the reader's cursor stands on the element at fault
};

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

PlainWords plain_words(const Collector::Report& report)
{
    struct Known {
        const char* engine;
        const char* message;
        bool keep_words;
        bool at_cursor;
    };
    static const Known known[] = {
        {"script->FindElem(L\"TYPE\")", "the scene has no <TYPE>, so the engine cannot tell what kind of scene it is", true, false},
        {"CMarkup.FindElem(L\"SOURCE\")", "the scene has no <SOURCE> after its <TYPE>, so it has no film to play", false, false},
        {"script->FindElem(L\"NEXT\")",
         "the scene has no <NEXT> after its <TYPE>, so the story cannot go on when it ends (only a finish scene needs none)", true, false},
        {"SUBTITLES tag not found", "the video scene has no <SUBTITLES> after its <SOURCE> (write <SUBTITLES/> for none)", true, false},
        {"Options tag not found", "the dialogue scene has no <OPTIONS> after its <SOURCE>", true, false},
        {"No option to choose", "<OPTIONS> holds no <OPTION>, so the player has nothing to choose", true, true},
        {"OBJECTS tag not found", "the interactive scene has no <OBJECTS> after its <SOURCE>", true, false},
        {"No OBJECT tag found", "<OBJECTS> holds no <OBJECT>, so the scene has nothing to click", true, true},
        {navigation::chapter_not_found, "the branch has no <NEXTCHAPTER>, so the engine cannot tell where it leads", true, false},
        {navigation::scene_not_found, "the branch has no <NEXTSCENE> after its <NEXTCHAPTER>, so the engine cannot tell where it leads", true, false},
        {"Subtitle time is not a number", "a subtitle time is not a whole number", true, false},
        {"Unknown operator", "a test's op is not a comparison the engine knows", true, false},
        {"Verticle count", "an object's v_count is below 3", true, true},
        {"There is not responding count", "an object has fewer VERTEX elements than its v_count", true, true},
    };
    for (const Known& entry : known) {
        if (starts_with(report.text, entry.engine)) {
            const std::string words = report.note.empty() ? report.text : report.note;
            return PlainWords{entry.message, entry.keep_words ? words : std::string(), entry.at_cursor};
        }
    }
    return PlainWords{report.note.empty() ? report.text : report.text + ": " + report.note, {}, true};
}

} // namespace

// Reports what the engine's readers logged. Terminal failures are placed at `fallback`
// unless the reader's cursor stands on the element at fault; a failure already reported at
// its own element (with the engine's words as its note) is not repeated.
void Checker::ReportCollected(Collector& collector, Place fallback, long scene, Severity non_terminal)
{
    for (const auto& report : collector.Take()) {
        const PlainWords plain = plain_words(report);
        const std::string words = report.note.empty() ? report.text : report.note;
        const std::string claimed = "the engine logs: " + words;
        const auto same = std::find_if(result_.diagnostics.begin(), result_.diagnostics.end(),
                                       [&](const Diagnostic& d) { return d.note == claimed; });
        if (same != result_.diagnostics.end()) {
            if (scene >= 0 && same->severity == Severity::error) {
                result_.story.scenes[static_cast<std::size_t>(scene)].errors.push_back(same->message);
            }
            continue;
        }
        Place place = fallback;
        if ((!report.terminal || plain.at_cursor) && report.line > 0) {
            place = Place{report.line, report.column};
        }
        Report(script_file, place, report.terminal ? Severity::error : non_terminal, plain.message, scene, plain.engine);
    }
}

} // namespace authoring::checking
