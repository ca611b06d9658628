// Where the story goes: every branch's target, the scenes reached from the start, the rings of
// video scenes that never end, and the chapter and scene a save continues at.
#include "authoring/checker.h"

#include "story/navigation.h"
#include "story/save_file.h"

#include <algorithm>
#include <deque>
#include <set>

namespace authoring::checking {

// Looks up the chapter and scene named by each branch, by the start and by the save, and reports
// names that lead nowhere, scenes never reached and loops of video scenes that cannot end. Walk
// resolves the branches, then spreads out from the start scene, leaving its marks in the shared
// story model. CheckLoops orders its search by the `start` mark, so it belongs after Walk. Walk
// and CheckSave both word their findings through TargetProblem, which leans on the two text
// helpers to point out stray white space in names.
std::wstring trimmed(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t\r\n");
    // Text of white space alone gives npos here, and substr would throw on that, so it becomes an
    // empty string instead.
    return first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// Makes the spaces at both ends of a name visible in a message, one mark for each; spaces inside
// the name stay as they are. Only the space character is marked, so a tab or line break that
// `trimmed` would strip passes through unchanged.
std::string with_spaces_shown(const std::wstring& name)
{
    std::string out = files::to_utf8(name);
    const std::string mark = "\xE2\x90\xA0"; // U+2420 SYMBOL FOR SPACE
    std::size_t lead = 0;
    while (lead < out.size() && out[lead] == ' ') {
        ++lead;
    }
    std::size_t tail = 0;
    // Bounded by what the first loop left over, so a name of three spaces counts as lead 3 and
    // tail 0 and gets three marks, not six.
    while (tail < out.size() - lead && out[out.size() - 1 - tail] == ' ') {
        ++tail;
    }
    std::string shown;
    for (std::size_t i = 0; i < lead; ++i) {
        shown += mark;
    }
    shown += out.substr(lead, out.size() - lead - tail);
    for (std::size_t i = 0; i < tail; ++i) {
        shown += mark;
    }
    return shown;
}

namespace {

// When `name` and one of `known` differ only in white space at their ends, why: which of the two
// has it, to be removed.
std::string space_problem(const std::wstring& name, const std::vector<std::pair<std::wstring, int>>& known, const char* what)
{
    // The first near match decides. The result starts with ": " because the caller appends it to
    // its own sentence, and an empty result means white space is not the cause.
    for (const auto& [other, line] : known) {
        // A name that is blank once trimmed is left out, or it would match any other blank name.
        if (other != name && !trimmed(name).empty() && trimmed(other) == trimmed(name)) {
            if (trimmed(name) != name && trimmed(other) == other) {
                return std::string(": the name written here has white space around it (\"") + with_spaces_shown(name) +
                       "\"), which " + what + " \"" + files::to_utf8(other) + "\" does not have; remove it";
            }
            // Also taken when both names carry white space but differ in it, so the known name is
            // then the one shown.
            return std::string(": ") + what + " at line " + std::to_string(line) + " is named \"" + with_spaces_shown(other) +
                   "\", with white space around it; remove it there";
        }
    }
    return {};
}

// The one scene each video scene leads to whichever of its branches holds (none: it leads to
// several, or nowhere), and the branch that names it.
struct ForcedSteps {
    // Indexed like story.scenes; the value story.scenes.size() stands for no forced step.
    std::vector<std::size_t> next;
    // Null exactly where `next` holds no forced step.
    std::vector<const Branch*> closing;
};

ForcedSteps forced_steps(const StoryModel& story, const SceneLookup& lookup)
{
    const std::size_t none = story.scenes.size();
    ForcedSteps forced{std::vector<std::size_t>(story.scenes.size(), none), std::vector<const Branch*>(story.scenes.size(), nullptr)};
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        const SceneInfo& scene = story.scenes[i];
        if (scene.kind != navigation::SceneKind::video || scene.branches.empty()) {
            continue;
        }
        std::size_t target = none;
        bool one = true;
        for (const Branch& branch : scene.branches) {
            const SceneInfo* next = lookup.Find(branch.chapter, branch.scene);
            // The subtraction gives an index only because the lookup returns a pointer into
            // story.scenes itself, not to a copy.
            const std::size_t at = next == nullptr ? none : static_cast<std::size_t>(next - story.scenes.data());
            // Once false, `one` stays false. Branches to scenes 4, 4 keep it true and force a step
            // to 4; branches to 4, 5 clear it at the second, and so does a branch that names no
            // scene.
            one = one && at != none && (target == none || target == at);
            target = at;
        }
        if (one) {
            forced.next[i] = target;
            // All the branches lead to the same scene here, so the first can speak for them.
            forced.closing[i] = &scene.branches.front();
        }
    }
    return forced;
}

// The scenes in the story's order of reaching (the start first, breadth first), then the rest
// in document order.
std::vector<std::size_t> reaching_order(const StoryModel& story, const SceneLookup& lookup)
{
    const std::size_t none = story.scenes.size();
    std::vector<std::size_t> order;
    std::vector<bool> listed(story.scenes.size(), false);
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        // Relies on the mark Walk sets. Without a marked scene nothing is queued, and the order is
        // plain document order.
        if (story.scenes[i].start) {
            std::deque<std::size_t> queue{i};
            listed[i] = true;
            while (!queue.empty()) {
                const std::size_t at = queue.front();
                queue.pop_front();
                order.push_back(at);
                for (const Branch& branch : story.scenes[at].branches) {
                    const SceneInfo* next = lookup.Find(branch.chapter, branch.scene);
                    const std::size_t to = next == nullptr ? none : static_cast<std::size_t>(next - story.scenes.data());
                    if (to != none && !listed[to]) {
                        // Marked when queued rather than when taken out, so a scene that several
                        // branches lead to is listed once.
                        listed[to] = true;
                        queue.push_back(to);
                    }
                }
            }
        }
    }
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        if (!listed[i]) {
            order.push_back(i);
        }
    }
    return order;
}

} // namespace

// Why a chapter and scene named by a branch or by newgame.xml lead nowhere, with the name the
// author probably meant.
std::string Checker::TargetProblem(const std::wstring& chapter, const std::wstring& scene, const char* chapter_tag,
                                   const char* scene_tag) const
{
    // Meant for a pair whose lookup has already failed. The causes are tried from the most certain
    // to the least: white space or a scene of another chapter first, the nearest spelling last.
    const StoryModel& story = result_.story;
    std::vector<std::string> chapters;
    for (const std::wstring& known : story.chapters) {
        chapters.push_back(narrow(known));
    }
    const bool chapter_known = std::find(story.chapters.begin(), story.chapters.end(), chapter) != story.chapters.end();
    if (!chapter_known) {
        std::vector<std::pair<std::wstring, int>> known_chapters;
        for (const SceneInfo& info : story.scenes) {
            // A chapter without a recorded line is placed at the line of its scene. A chapter
            // appears here once for each of its scenes, which does no harm since the first match
            // is used.
            known_chapters.emplace_back(info.chapter, chapter_lines_.count(info.chapter) != 0 ? chapter_lines_.at(info.chapter) : info.line);
        }
        const std::string spaces = space_problem(chapter, known_chapters, "the chapter");
        if (!spaces.empty()) {
            return std::string("<") + chapter_tag + ">" + with_spaces_shown(chapter) + "</" + chapter_tag + "> names no chapter of script.xml" +
                   spaces;
        }
        const std::string meant = NearestName(narrow(chapter), chapters);
        return std::string("<") + chapter_tag + ">" + narrow(chapter) + "</" + chapter_tag +
               "> names no chapter of script.xml" + (meant.empty() ? "" : " (did you mean \"" + meant + "\"?)");
    }
    std::string message = std::string("<") + scene_tag + ">" + narrow(scene) + "</" + scene_tag + "> names no scene of chapter \"" +
                          narrow(chapter) + "\"";
    // The chapter exists at this point and the pair was not found, so a scene of this name can
    // only belong to another chapter.
    for (const SceneInfo& info : story.scenes) {
        if (info.name == scene) {
            return message + "; that scene is in chapter \"" + narrow(info.chapter) + "\"";
        }
    }
    std::vector<std::string> names;
    std::vector<std::pair<std::wstring, int>> known_scenes;
    for (const SceneInfo& info : story.scenes) {
        if (info.chapter == chapter) {
            names.push_back(narrow(info.name));
            known_scenes.emplace_back(info.name, info.line);
        }
    }
    const std::string spaces = space_problem(scene, known_scenes, "the scene");
    if (!spaces.empty()) {
        return std::string("<") + scene_tag + ">" + with_spaces_shown(scene) + "</" + scene_tag + "> names no scene of chapter \"" +
               narrow(chapter) + "\"" + spaces;
    }
    const std::string meant = NearestName(narrow(scene), names);
    return message + (meant.empty() ? "" : " (did you mean \"" + meant + "\"?)");
}

void Checker::Walk()
{
    StoryModel& story = result_.story;
    // Scenes by chapter and name, the first of a name winning as in StoryModel::Find.
    std::map<std::pair<std::wstring, std::wstring>, long> scene_index;
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        scene_index.try_emplace({story.scenes[i].chapter, story.scenes[i].name}, static_cast<long>(i));
    }
    auto index_of = [&](const std::wstring& chapter, const std::wstring& scene) -> long {
        const auto found = scene_index.find({chapter, scene});
        return found != scene_index.end() ? found->second : -1;
    };
    // A set, since the chapter is looked up again for each branch.
    const std::set<std::wstring> chapters(story.chapters.begin(), story.chapters.end());
    // Branch targets.
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        for (Branch& branch : story.scenes[i].branches) {
            const bool chapter_known = chapters.count(branch.chapter) != 0;
            branch.leads_somewhere = index_of(branch.chapter, branch.scene) >= 0;
            if (branch.leads_somewhere) {
                continue;
            }
            const std::string problem = TargetProblem(branch.chapter, branch.scene, "NEXTCHAPTER", "NEXTSCENE");
            // Points at the element that is wrong: the scene's name when its chapter exists,
            // otherwise the chapter's.
            const Place place = chapter_known ? Place{branch.scene_line, branch.scene_column}
                                              : Place{branch.chapter_line, branch.chapter_column};
            Report(script_file, place.line > 0 ? place : Place{branch.line, branch.column}, Severity::error, problem,
                   static_cast<long>(i), chapter_known ? navigation::scene_not_found : navigation::chapter_not_found);
        }
    }
    // The start and everything every DEFAULT and CASE leads to.
    const long start = index_of(story.start_chapter, story.start_scene);
    if (start < 0) {
        const bool chapter_known =
            std::find(story.chapters.begin(), story.chapters.end(), story.start_chapter) != story.chapters.end();
        Report(newgame_file, chapter_known ? newgame_scene_ : newgame_chapter_, Severity::error,
               TargetProblem(story.start_chapter, story.start_scene, "CHAPTER", "SCENE"), -1,
               chapter_known ? navigation::scene_not_found : navigation::chapter_not_found);
        // Without a start nothing could be marked reachable, and the last loop would warn about
        // every scene.
        return;
    }
    story.scenes[static_cast<std::size_t>(start)].start = true;
    std::deque<std::size_t> queue{static_cast<std::size_t>(start)};
    story.scenes[static_cast<std::size_t>(start)].reachable = true;
    while (!queue.empty()) {
        // The reference stays good through the loop because only flags change; story.scenes is
        // never resized here.
        const SceneInfo& scene = story.scenes[queue.front()];
        queue.pop_front();
        for (const Branch& branch : scene.branches) {
            const long next = index_of(branch.chapter, branch.scene);
            // Marking on entry to the queue lets the walk finish when branches lead back to
            // earlier scenes.
            if (next >= 0 && !story.scenes[static_cast<std::size_t>(next)].reachable) {
                story.scenes[static_cast<std::size_t>(next)].reachable = true;
                queue.push_back(static_cast<std::size_t>(next));
            }
        }
    }
    for (const SceneInfo& scene : story.scenes) {
        if (!scene.reachable) {
            Report(script_file, Place{scene.line, scene.column}, Severity::warning,
                   "scene \"" + narrow(scene.name) + "\" of chapter \"" + narrow(scene.chapter) +
                       "\" is never reached from the start");
        }
    }
}

// Video scenes offer no choice, and no state changes while they play: where each leads to one
// scene only, a ring of them once entered plays forever.
void Checker::CheckLoops()
{
    const StoryModel& story = result_.story;
    const SceneLookup lookup(story);
    const std::size_t none = story.scenes.size();
    const ForcedSteps forced = forced_steps(story, lookup);
    // Each ring once, found from its scene that comes first in the story's order of reaching
    // (the start first), so that the branch named is the one that leads back into it.
    const std::vector<std::size_t> order = reaching_order(story, lookup);
    // Each scene has at most one forced step, so following them gives a single path, and three
    // states are enough to tell a new ring from scenes already dealt with.
    std::vector<int> state(story.scenes.size(), 0); // 0 not seen, 1 on the current path, 2 done
    for (const std::size_t first : order) {
        std::vector<std::size_t> path;
        std::size_t at = first;
        while (at != none && state[at] == 0) {
            state[at] = 1;
            path.push_back(at);
            at = forced.next[at];
        }
        // The path ran into itself. Reaching a scene in state 2 instead means an earlier path
        // already covered whatever follows.
        if (at != none && state[at] == 1) {
            // Drops the scenes that only lead into the ring. With A to B, B to C and C to B, the
            // path is A, B, C and `at` is B, so the ring reads B, C, B and the branch reported is
            // C's.
            const auto from = std::find(path.begin(), path.end(), at);
            std::string ring;
            for (auto it = from; it != path.end(); ++it) {
                ring += narrow(story.scenes[*it].chapter) + ":" + narrow(story.scenes[*it].name) + " \xE2\x86\x92 ";
            }
            ring += narrow(story.scenes[at].chapter) + ":" + narrow(story.scenes[at].name);
            // The last scene of the path has a forced step, the one that led to `at`, so its
            // closing branch is set.
            const Branch& back = *forced.closing[path.back()];
            Report(script_file, Place{back.line, back.column}, Severity::error,
                   "this branch closes a loop of video scenes with no choice in them (" + ring +
                       "): once there, the story plays them forever and never ends",
                   static_cast<long>(path.back()));
        }
        // Done only after the ring test, which needs state 1 to mean this path alone.
        for (const std::size_t done : path) {
            state[done] = 2;
        }
    }
}

// A save written before an edit may name a chapter or scene the script no longer has: Continue
// would stop the story there.
void Checker::CheckSave()
{
    CMarkup save;
    // The save is entered step by step in this order, and a failure at any step ends the check
    // without a finding. Places are requested at loading because the findings below need
    // positions.
    if (!save.LoadFile(L"savegame.xml", CMarkup::Detail::places) || saves::EnterSave(save) != saves::Problem::none ||
        saves::ReadGameSaved(save) != saves::Problem::none) {
        return;
    }
    Place chapter_at, scene_at;
    saves::PointListener listener;
    // Each callback notes where the reader's cursor stands when it reaches that element.
    listener.chapter = [&chapter_at](const CMarkup& at) { chapter_at = place_of(at); };
    listener.scene = [&scene_at](const CMarkup& at) { scene_at = place_of(at); };
    // The saved state values have no bearing on where the story continues.
    listener.state = [](const std::string&, std::int32_t) {};
    saves::SavedPoint point;
    saves::ReadSavedPoint(save, true, point, listener);
    // A line still at 0 means that element was never reported by the reader, so there is no
    // complete point to judge.
    if (chapter_at.line == 0 || scene_at.line == 0 || result_.story.Find(point.chapter, point.scene) != nullptr) {
        return;
    }
    const bool chapter_known =
        std::find(result_.story.chapters.begin(), result_.story.chapters.end(), point.chapter) != result_.story.chapters.end();
    // The -1 ties the finding to no scene, as for a bad start in Walk, since the fault lies in the
    // save rather than in the script.
    Report("savegame.xml", chapter_known ? scene_at : chapter_at, Severity::error,
           TargetProblem(point.chapter, point.scene, "CHAPTER", "SCENE") +
               ", so Continue stops the story (start a new game, or delete savegame.xml)",
           -1, chapter_known ? navigation::scene_not_found : navigation::chapter_not_found);
}

} // namespace authoring::checking
