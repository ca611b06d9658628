// The game states as the story uses them: each name checked against newgame.xml's as the engine
// keeps it, each use noted, and the states changed but never tested.
#include "authoring/checker.h"

#include <algorithm>
#include <cstdlib>

namespace authoring::checking {

// An empty group gives an empty string.
std::string describe_tests(const StoryModel& story, const std::vector<TEST_RECORD>& tests)
{
    std::string out;
    for (const TEST_RECORD& test : tests) {
        out += out.empty() ? "" : " and ";
        out += StateText(story, test.name) + " " + test.op + " " + std::to_string(test.value);
    }
    return out;
}

std::string describe_changes(const StoryModel& story, const std::vector<STATE_CHANGE>& changes)
{
    std::string out;
    for (const STATE_CHANGE& change : changes) {
        out += out.empty() ? "" : ", ";
        if (change.replace) {
            out += StateText(story, change.name) + " = " + std::to_string(change.value);
        } else {
            // The sign becomes the operator, so a change of -3 to gold reads "gold - 3".
            out += StateText(story, change.name) + (change.value < 0 ? " - " : " + ") + std::to_string(std::abs(static_cast<long>(change.value)));
        }
    }
    return out;
}

void Checker::NoteStateUse(const std::string& name, bool tested, Place place, std::size_t scene, const std::wstring& written)
{
    // Done before the state is looked up, so an undefined name has its spelling recorded as well.
    NoteSpelling(name, written, script_file, place);
    StateUse& use = state_uses_[name];
    if (tested) {
        use.tested = true;
    } else if (!use.changed) {
        // The place is set once, at the first change noted, and CheckStates points its warning
        // there.
        use.changed = true;
        use.first_change = place;
    }
    // The lookup uses the name as kept, while the message quotes it as written. When the model
    // holds no states at all nothing is reported, since every use would be an error.
    if (!result_.story.states.empty() && result_.story.states.count(name) == 0) {
        std::vector<std::string> names;
        for (const auto& state : result_.story.states) {
            names.push_back(Shown(state.first));
        }
        const std::string meant = NearestName(files::to_utf8(written), names);
        Report(script_file, place, Severity::error,
               std::string(tested ? "TEST" : "STATECHANGE") + " names the state \"" + files::to_utf8(written) +
                   "\", which newgame.xml does not define" + (meant.empty() ? "" : " (did you mean \"" + meant + "\"?)"),
               static_cast<long>(scene));
    }
}

// The engine keeps 8 bits of each letter of a state's name: a letter beyond U+00FF is changed,
// and two names written differently may become one state.
void Checker::NoteSpelling(const std::string& kept, const std::wstring& written, const std::string& file, Place place)
{
    auto& ways = spellings_[kept];
    // The first spelling noted stays; later ones do not replace it. StateText can then show a name
    // as an author wrote it.
    result_.story.state_spellings.try_emplace(kept, files::to_utf8(written));
    // A spelling already recorded has had its reports, so repeated uses of it add none.
    for (const Spelling& way : ways) {
        if (way.written == written) {
            return;
        }
    }
    // Tested on the written form, as the kept one has already lost the upper bits: U+0141 is kept
    // as 0x41, the letter A.
    const bool beyond = std::any_of(written.begin(), written.end(), [](wchar_t letter) { return static_cast<unsigned>(letter) > 0xFF; });
    if (beyond) {
        Report(file, place, Severity::warning,
               "the state name \"" + files::to_utf8(written) + "\" has letters beyond U+00FF; the engine keeps only the low 8 bits "
               "of each, as \"" + Latin1AsUtf8(kept) + "\"");
    }
    if (!ways.empty()) {
        // Each new spelling is compared with the first one, so three spellings of one state give
        // two errors, both naming the first.
        const Spelling& first = ways.front();
        Report(file, place, Severity::error,
               "the state names \"" + files::to_utf8(written) + "\" and \"" + files::to_utf8(first.written) + "\" (" + first.file +
                   ":" + std::to_string(first.place.line) + ") are written differently, but the engine keeps both as \"" +
                   Latin1AsUtf8(kept) + "\": they are one state");
    }
    // Added last: the check above must not find the new spelling itself, and growing the vector
    // may move the element that "first" refers to.
    ways.push_back(Spelling{written, file, place});
}

// Needs all uses noted beforehand, or a state tested later in the story would be warned about.
void Checker::CheckStates()
{
    for (const auto& [name, use] : state_uses_) {
        // A state newgame.xml lacks is left out here; NoteStateUse deals with those.
        if (use.changed && !use.tested && result_.story.states.count(name) != 0) {
            Report(script_file, use.first_change, Severity::warning, "the state \"" + Shown(name) + "\" is changed but never tested");
        }
    }
}

} // namespace authoring::checking
