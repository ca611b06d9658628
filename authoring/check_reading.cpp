// The story's model read from its documents, as the engine's own readers read them: newgame.xml's
// start and states, script.xml's chapters and scenes, each scene's film, subtitles, answers,
// objects and branches, with the places they are written at.
#include "authoring/check_engine_reports.h"
#include "authoring/checker.h"

#include "scenes/interactive.h"
#include "story/navigation.h"
#include "story/save_file.h"

#include <set>

namespace authoring::checking {
namespace {

// What the author is told when newgame.xml stops the engine's reader.
const char* new_game_problem(saves::Problem problem)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // Problem left without words. The last three yield an empty text.
    switch (problem) {
    case saves::Problem::no_save: return "newgame.xml has no <SAVE> element, so a new game cannot start";
    case saves::Problem::no_chapter: return "<SAVE> has no <CHAPTER>, so a new game does not know where to start";
    case saves::Problem::no_scene:
        return "<SAVE> has no <SCENE> after its <CHAPTER>, so a new game does not know where to start";
    case saves::Problem::no_name: return "<STATE> has no <NAME>, so a new game cannot start";
    case saves::Problem::no_value: return "<STATE> has no <VALUE> after its <NAME>, so a new game cannot start";
    case saves::Problem::no_states: return "newgame.xml defines no <STATE>, so a new game cannot start";
    case saves::Problem::no_gamesaved:
    case saves::Problem::not_used:
    case saves::Problem::none: break;
    }
    return "";
}

// The STATECHANGE elements of each OPTION or OBJECT, by the element's line and column.
using ChangesByElement = std::map<std::pair<int, int>, WrittenChanges>;

// Where the STATECHANGE elements of each element of the list stand, read in document order,
// by the element's own place; one walk over the list.
ChangesByElement change_places(const CMarkup& list_walker, const wchar_t* tag)
{
    ChangesByElement places;
    CMarkup walker(list_walker);
    // The copy may stand anywhere in the list; rewinding makes the walk start at the level's first
    // element, and the caller's own position is untouched.
    walker.RewindLevel();
    while (walker.FindElem(tag)) {
        const Place at = place_of(walker);
        // An entry is made even for an element without changes, which then has an empty list.
        auto [entry, fresh] = places.try_emplace({at.line, at.column});
        if (!fresh) {
            continue;
        }
        walker.EnterElem();
        while (walker.FindElem(L"STATECHANGE")) {
            entry->second.push_back(WrittenChange{place_of(walker), walker.ElemText()});
        }
        // Steps back out to the element, so that the next FindElem goes on to its sibling.
        walker.LeaveElem();
    }
    return places;
}

// The changes' places of the element at `line`:`column`.
const WrittenChanges& places_at(const ChangesByElement& places, int line, int column)
{
    // Static because a reference to it is returned. A found list belongs to the map instead, so
    // the caller must keep the map alive while using it.
    static const WrittenChanges none;
    const auto found = places.find({line, column});
    return found != places.end() ? found->second : none;
}

// A dialogue's answer in the map's words: its text, its tests and its changes.
std::string answer_text(const StoryModel& story, const OPTION_RECORD& option, const std::string& condition)
{
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "…" + string&&.
    std::string what = "\"";
    what += narrow(option.text);
    what += "\"";
    what += condition.empty() ? "" : " if " + condition;
    what += option.changes.empty() ? "" : ": " + describe_changes(story, option.changes);
    return what;
}

// An object in the map's words: its name, its tests, its changes and whether it ends the scene.
std::string object_text(const StoryModel& story, const OBJECT_RECORD& object, const std::string& condition)
{
    std::string what = "(unnamed object)";
    if (!object.name.empty()) {
        what = "["; // piece by piece, as above
        what += narrow(object.name);
        what += "]";
    }
    what += condition.empty() ? "" : " if " + condition;
    if (!object.changes.empty()) {
        what += ": " + describe_changes(story, object.changes);
    }
    if (object.finish_scene) {
        // With no changes this gives "[door]: ends the scene"; after changes the colon is already
        // written, so a comma joins it on.
        what += object.changes.empty() ? ": ends the scene" : ", ends the scene";
    }
    return what;
}

} // namespace

// Fills the start and the states through the engine's reader, whose callbacks supply the places. A
// false return means the file did not load or the reader stopped with a problem, which is reported
// here.
bool Checker::ReadNewGame()
{
    CMarkup newgame;
    if (!Load(newgame, L"newgame.xml", "Loading newgame.xml failed. File is probably missing.")) {
        return false;
    }
    // New game's own reader, told where each piece stands.
    saves::SavedPoint start;
    Place name_place;
    std::wstring name_written;
    saves::PointListener listener;
    listener.chapter = [this](const CMarkup& at) { newgame_chapter_ = place_of(at); };
    listener.scene = [this](const CMarkup& at) { newgame_scene_ = place_of(at); };
    // Kept for the state callback, which gets only the name and value; it relies on the reader
    // announcing a name before its state.
    listener.name = [&name_place, &name_written](const CMarkup& at) {
        name_place = place_of(at);
        name_written = at.ElemText();
    };
    listener.state = [&](const std::string& name, std::int32_t value) {
        // Must be asked before NoteSpelling takes in this spelling, or a state met for the first
        // time would look like a repeated one.
        const bool spelt_before = spellings_.count(name) != 0;
        NoteSpelling(name, name_written, newgame_file, name_place);
        // emplace leaves an existing entry alone: a state given 1 and later 5 stays 1, and the
        // warning quotes that 1 from held.
        const auto [held, fresh] = result_.story.states.emplace(name, value);
        // Written otherwise, the two are reported as one state already.
        if (!fresh && spelt_before && spellings_[name].size() == 1) {
            Report(newgame_file, name_place, Severity::warning,
                   "the state \"" + Shown(held->first) + "\" is defined twice; the engine keeps the first value, " +
                       std::to_string(held->second));
        }
    };
    saves::Problem problem = saves::EnterSave(newgame);
    if (problem == saves::Problem::none) {
        problem = saves::ReadSavedPoint(newgame, false, start, listener);
    }
    // Stored before the problem is looked at, so whatever start was read is kept even when a later
    // part of the file fails.
    result_.story.start_chapter = start.chapter;
    result_.story.start_scene = start.scene;
    if (problem != saves::Problem::none) {
        // The place is where the document stands after the failed read; -1 ties the report to no
        // scene.
        Report(newgame_file, place_of(newgame), Severity::error, new_game_problem(problem), -1, saves::ProblemText(problem));
        return false;
    }
    return true;
}

// Walks the chapters and scenes in document order and reads each scene as soon as it is entered.
// The scene's index in story.scenes is also its index in subtitles_, objects_ and answers_, so the
// four must grow together.
void Checker::IndexScript(CMarkup& script)
{
    std::set<std::wstring> chapters_seen;
    while (script.FindElem(L"CHAPTER")) {
        const std::wstring chapter = script.ElemAttrib(L"no");
        const Place chapter_place = place_of(script);
        if (!chapters_seen.insert(chapter).second) {
            // At the first: the cause stands before what it leads to in either copy.
            Report(script_file, Place{chapter_lines_[chapter], chapter_columns_[chapter]}, Severity::warning,
                   "chapter \"" + narrow(chapter) + "\" is written twice (again at line " + std::to_string(chapter_place.line) +
                       "); the engine finds the first from the current chapter onward, so which one a branch reaches "
                       "depends on where the branch stands; give one another name");
        } else {
            result_.story.chapters.push_back(chapter);
            chapter_lines_[chapter] = chapter_place.line;
            chapter_columns_[chapter] = chapter_place.column;
            // A name of nothing but white space is left out of this warning.
            if (trimmed(chapter) != chapter && !trimmed(chapter).empty()) {
                Report(script_file, chapter_place, Severity::warning,
                       "the chapter's no=\"" + with_spaces_shown(chapter) +
                           "\" has white space around it, which the engine keeps: a branch must write it the same; remove it");
            }
        }
        starts_.emplace_back(place_of(script).line, -1);
        script.EnterElem();
        // Made anew for each CHAPTER element, so the same scene name in two chapters is no
        // repetition.
        std::set<std::wstring> names_seen;
        while (script.FindElem(L"SCENE")) {
            SceneInfo scene;
            scene.chapter = chapter;
            scene.name = script.ElemAttrib(L"name");
            const Place place = place_of(script);
            scene.line = place.line;
            scene.column = place.column;
            if (trimmed(scene.name) != scene.name && !trimmed(scene.name).empty()) {
                Report(script_file, place, Severity::warning,
                       "the scene's name \"" + with_spaces_shown(scene.name) +
                           "\" has white space around it, which the engine keeps: a branch must write it the same; remove it");
            }
            if (!names_seen.insert(scene.name).second) {
                Report(script_file, place, Severity::warning,
                       "scene \"" + narrow(scene.name) + "\" is written twice in chapter \"" + narrow(chapter) + "\"");
            }
            // The scene is moved from here; later steps reach it through index, and its place
            // through the local copy.
            result_.story.scenes.push_back(std::move(scene));
            const std::size_t index = result_.story.scenes.size() - 1;
            starts_.emplace_back(place.line, static_cast<long>(index));
            // These slots must exist before ReadScene, which fills them by index.
            subtitles_.emplace_back();
            objects_.emplace_back();
            answers_.emplace_back();
            // ReadScene works on a copy, so script still stands at this SCENE when the loop looks
            // for the next one.
            CMarkup at_scene(script);
            ReadScene(at_scene, index);
        }
        script.LeaveElem();
    }
}

// Gives the engine's list readers a decider that accepts every element and, on the way, stores its
// tests under the scene and the element's place, where AddChoice looks them up. The conditions
// vector is held by pointer, so it must outlive the decider; null means no words are wanted.
TestGroupDecider Checker::RecordTests(std::size_t scene, std::vector<std::string>* conditions)
{
    // Every option and object is read as if its tests held: the checker cannot know the
    // states a player brings, so it reads them all. `conditions` gets each group in words,
    // one per element asked about.
    return [this, scene, conditions](CMarkup& document) {
        // Copied before ReadTestGroup moves the document, so the TEST elements can be walked again
        // for their places.
        CMarkup walker(document);
        CMarkup element(document);
        // The document stands inside the option or object; stepping out on a copy gives the
        // element's own place, which is the key.
        element.LeaveElem();
        const Place at = place_of(element);
        auto& tests = choice_tests_[{scene, at.line, at.column}];
        tests = ReadTestGroup(document);
        for (const TEST_RECORD& test : tests) {
            // Steps along with the records, pairing the first TEST with the first record and so
            // on.
            walker.FindElem(L"TEST");
            NoteStateUse(test.name, true, place_of(walker), scene, walker.ElemText());
        }
        if (conditions != nullptr) {
            // An element without tests also adds an entry, which keeps the list in step with the
            // elements asked about.
            conditions->push_back(describe_tests(result_.story, tests));
        }
        return true;
    };
}

void Checker::AddChoice(std::size_t scene, Choice choice)
{
    // Finds what RecordTests stored, so the list reader must have run first and the choice must
    // carry the same line and column. A place never recorded gives an empty group.
    choice.tests = choice_tests_[{scene, choice.line, choice.column}];
    result_.story.scenes[scene].answers.push_back(std::move(choice));
}

// Each change noted as a use of its state, at its STATECHANGE as written when that is known.
void Checker::NoteChanges(const std::vector<STATE_CHANGE>& changes, const WrittenChanges& places, Place element, std::size_t scene)
{
    // Changes and places are paired by order. Should there be fewer places than changes, the rest
    // fall back on the element's place and the name as the reader gave it.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        NoteStateUse(changes[i].name, false, i < places.size() ? places[i].place : element, scene,
                     i < places.size() ? places[i].name : to_wide(changes[i].name));
    }
}

// Goes through a scene in the engine's order: its type, then its film and what is shown over it,
// then its branches. What the collector holds is reported after each stage, before the next, so
// the reports follow that order too.
void Checker::ReadScene(const CMarkup& at_scene, std::size_t index)
{
    // This reference stays good only because nothing called from here adds to story.scenes; a
    // push_back could move the scenes.
    SceneInfo& scene = result_.story.scenes[index];
    const Place scene_place{scene.line, scene.column};
    CMarkup script(at_scene);
    script.EnterElem();

    Collector collector;
    collector.Follow(&script);
    std::wstring type;
    const bool typed = navigation::ReadSceneType(script, type);
    scene.kind = navigation::KindOfType(type);
    ReportCollected(collector, scene_place, static_cast<long>(index));
    // Only a type that was read but not recognised gets this report; when none could be read, the
    // collector's reports just above have to speak for it.
    if (typed && scene.kind == navigation::SceneKind::none) {
        const std::string written = narrow(type);
        const std::string meant = NearestName(written, {"video", "dialogue", "interactive", "finish"});
        Report(script_file, place_of(script), Severity::error,
               "<TYPE>" + written + "</TYPE> is not a kind of scene the engine knows; the kinds are video, dialogue, "
                                    "interactive and finish" +
                   (meant.empty() ? std::string() : " (did you mean \"" + meant + "\"?)"),
               static_cast<long>(index), navigation::scene_not_created);
    }
    // Without a known kind there is nothing more to read, so such a scene has no film and no
    // branches in the model.
    if (!typed || scene.kind == navigation::SceneKind::none) {
        return;
    }

    // The scene reads its own copy, from TYPE on, as the engine hands it over.
    CMarkup own(script);
    collector.Follow(&own);
    ReadSceneBody(own, index);
    ReportCollected(collector, scene_place, static_cast<long>(index));

    // A finish scene has no next one, so its NEXT, if written, is not read and it gets no
    // branches.
    if (scene.kind != navigation::SceneKind::finish) {
        collector.Follow(&script);
        ReadNext(script, index, collector);
        ReportCollected(collector, scene_place, static_cast<long>(index));
    }
}

// The scene's film, then what its kind shows over it.
void Checker::ReadSceneBody(CMarkup& own, std::size_t index)
{
    SceneInfo& scene = result_.story.scenes[index];
    // Without a film, the subtitles, answers or objects are not read either; the caller still goes
    // on to the branches.
    if (!ReadSceneSource(own, scene.source)) {
        return;
    }
    // Taken while own still stands where the reader left it; the list readers below move it on.
    // Adding the film first puts it ahead of the object sounds, and media_ order is the order of
    // the later reports.
    media_.push_back(MediaUse{narrow(scene.source), true, script_file, place_of(own), index});
    scene.source_line = media_.back().place.line;
    scene.source_column = media_.back().place.column;
    switch (scene.kind) {
    case navigation::SceneKind::video:
    case navigation::SceneKind::finish: ReadSubtitles(own, index); break;
    case navigation::SceneKind::dialogue: ReadAnswers(own, index); break;
    case navigation::SceneKind::interactive: ReadObjects(own, index); break;
    case navigation::SceneKind::none: break;
    }
}

void Checker::ReadSubtitles(CMarkup& own, std::size_t index)
{
    // Fills the slot IndexScript made for this scene, so the records remain after the check of
    // each text.
    ReadSubtitleList(own, subtitles_[index]);
    for (const SUBTITLE_RECORD& subtitle : subtitles_[index]) {
        CheckShown(Place{subtitle.line, subtitle.column}, subtitle.text, gfx::FontStyleBold, index);
    }
}

void Checker::ReadAnswers(CMarkup& own, std::size_t index)
{
    std::vector<OPTION_RECORD> options;
    std::vector<std::string> conditions; // every option is read, so one per option
    // Kept from before ReadOptionList moves own, so the options can be walked a second time for
    // the places of their changes.
    CMarkup list(own);
    if (!ReadOptionList(own, RecordTests(index, &conditions), options)) {
        return;
    }
    list.FindElem(L"OPTIONS");
    list.EnterElem();
    const auto all_places = change_places(list, L"OPTION");
    for (std::size_t k = 0; k < options.size(); ++k) {
        const OPTION_RECORD& option = options[k];
        // Has to follow ReadOptionList, during which the decider stored the tests that AddChoice
        // picks up by line and column.
        AddChoice(index, Choice{narrow(option.text), {}, option.changes, true, !option.text.empty(), option.line, option.column});
        CheckShown(Place{option.line, option.column}, option.text, gfx::FontStyleBold, index);
        NoteChanges(option.changes, places_at(all_places, option.line, option.column), Place{option.line, option.column}, index);
        const std::string condition = k < conditions.size() ? conditions[k] : std::string();
        // An option with neither tests nor changes is still a choice of the scene, but gets no
        // line in words.
        if (!option.changes.empty() || !condition.empty()) {
            result_.story.scenes[index].choices.push_back(answer_text(result_.story, option, condition));
        }
    }
    answers_[index] = options;
}

void Checker::ReadObjects(CMarkup& own, std::size_t index)
{
    CMarkup list(own);
    // Cannot be matched to the objects by index: with three OBJECT elements and the second
    // rejected, there are three conditions but two objects, and the second object needs the third
    // condition. The map below matches them by place instead.
    std::vector<std::string> conditions; // one per OBJECT element, rejected ones too
    if (!ReadObjectList(own, RecordTests(index, &conditions), objects_[index])) {
        return;
    }
    list.FindElem(L"OBJECTS");
    list.EnterElem();
    std::map<std::pair<int, int>, std::string> condition_at; // of every OBJECT element
    std::size_t k = 0;
    // The walk meets the OBJECT elements in the order the decider was asked about them, so k names
    // the same element in both; the size check stops it if fewer were asked about.
    for (CMarkup walker(list); walker.FindElem(L"OBJECT") && k < conditions.size(); ++k) {
        const Place at = place_of(walker);
        condition_at[{at.line, at.column}] = conditions[k];
    }
    const auto all_places = change_places(list, L"OBJECT");
    for (const OBJECT_RECORD& object : objects_[index]) {
        const Place place{object.line, object.column};
        CheckOutline(object, index);
        AddChoice(index, Choice{narrow(object.name), {}, object.changes, object.finish_scene, true, object.line, object.column});
        CheckShown(place, object.name, gfx::FontStyleBold, index);
        CheckShown(place, object.caption, gfx::FontStyleBold, index);
        NoteChanges(object.changes, places_at(all_places, object.line, object.column), place, index);
        for (const std::string& sound : {object.sound_source, object.caption_sound}) {
            // An empty name and the two marker values mean that no sound is set, so none of them
            // becomes a file to look for.
            if (!sound.empty() && sound != INTERACTIVE::no_sound && sound != INTERACTIVE::no_caption_sound) {
                media_.push_back(MediaUse{sound, false, script_file, place, index});
            }
        }
        const auto found = condition_at.find({object.line, object.column});
        const std::string condition = found != condition_at.end() ? found->second : std::string();
        // Unlike a dialogue's option, an object that has only tests gets no line in words.
        if (!object.changes.empty() || object.finish_scene) {
            result_.story.scenes[index].choices.push_back(object_text(result_.story, object, condition));
        }
    }
}

void Checker::ReadNext(CMarkup& script, std::size_t index, Collector& collector)
{
    // From TYPE onward, as the engine reads NEXT when the scene has ended; every branch is
    // read, none taken.
    if (!navigation::FindNext(script)) {
        // Nothing is reported here when NEXT is not found; the caller reports whatever the
        // collector took in.
        return;
    }
    script.EnterElem();
    int cases = 0;
    bool always = false; // a CASE without tests always holds
    Branch branch;
    // Runs at the start of each CASE and DEFAULT. The fresh Branch keeps one case's condition,
    // tests or targets from leaking into the next.
    const auto start_branch = [&branch](const CMarkup& at) {
        branch = Branch{};
        const Place place = place_of(at);
        branch.line = place.line;
        branch.column = place.column;
    };
    navigation::NextVisitor every_branch;
    every_branch.at_case = start_branch;
    every_branch.in_case = [&](CMarkup& in_case) {
        ++cases;
        // Copied before the tests are read, so that it can find each TEST again for its place.
        CMarkup walker(in_case);
        const auto tests = ReadTestGroup(in_case);
        for (const TEST_RECORD& test : tests) {
            walker.FindElem(L"TEST");
            NoteStateUse(test.name, true, place_of(walker), index, walker.ElemText());
        }
        branch.condition = describe_tests(result_.story, tests);
        branch.tests = tests;
        // Once one CASE without tests is met this stays true, and a lacking DEFAULT is then no
        // cause for a warning.
        always = always || tests.empty();
        ReadBranch(in_case, branch, index, collector);
        // Tells the walk that the case does not hold, so it goes on through the remaining cases to
        // DEFAULT; returning true would end it at the first CASE.
        return false;
    };
    every_branch.at_default = start_branch;
    every_branch.in_default = [&](CMarkup& in_default) {
        branch.is_default = true;
        ReadBranch(in_default, branch, index, collector);
    };
    if (navigation::WalkNext(script, every_branch) == navigation::NextEnd::no_default) {
        // Steps out first, so that the reports below stand at NEXT itself and not inside it.
        script.LeaveElem();
        if (cases == 0) {
            Report(script_file, place_of(script), Severity::error,
                   "<NEXT> has neither <CASE> nor <DEFAULT>, so the story cannot go on when the scene ends",
                   static_cast<long>(index), navigation::default_not_found);
        } else if (!always) {
            // Whether the CASEs cover every reachable state is not guessed.
            Report(script_file, place_of(script), Severity::warning,
                   "<NEXT> has no <DEFAULT>: when no <CASE> holds, the engine stops the story", -1,
                   navigation::default_not_found);
        }
        return;
    }
    script.LeaveElem();
}

void Checker::ReadBranch(CMarkup& script, Branch& branch, std::size_t index, Collector& collector)
{
    // The copy looks ahead for the places of the targets; script must stay where it is for the
    // engine's own reader below.
    CMarkup walker(script);
    if (walker.FindElem(L"NEXTCHAPTER")) {
        const Place place = place_of(walker);
        branch.chapter_line = place.line;
        branch.chapter_column = place.column;
        // Sought from NEXTCHAPTER onward, so a NEXTSCENE written before it leaves the scene's
        // place unset.
        if (walker.FindElem(L"NEXTSCENE")) {
            const Place scene_place = place_of(walker);
            branch.scene_line = scene_place.line;
            branch.scene_column = scene_place.column;
        }
    }
    // Only a branch the engine's reader accepts enters the model, so an incomplete one leads
    // nowhere there.
    if (navigation::ReadBranch(script, branch.chapter, branch.scene)) {
        result_.story.scenes[index].branches.push_back(branch);
    }
    // Reported here rather than left to ReadScene, so that the trouble stands at this CASE or
    // DEFAULT and not at the whole scene.
    ReportCollected(collector, Place{branch.line, branch.column}, static_cast<long>(index));
}

} // namespace authoring::checking
