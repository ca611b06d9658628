/*
 * Works out what runs of choices can do in a story: which scenes are reached, which branches,
 * answers and objects come into play, and the shortest way to each ending. AnalyseChoices turns
 * the model into a Story of indices, and Search visits pairs of scene and state values, fewest
 * choices first, until none are left or its limit stops it. If it was stopped, Approximation
 * follows the story again with a set or range of values per state. Both record SceneFacts, from
 * which the warnings are made, while the parent links of Search's nodes become the paths
 * FormatPaths prints.
 */
#include "authoring/choice_reach.h"

#include "diagnostics/shown_text.h"
#include "platform/files/paths.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>

namespace authoring {
namespace {

using Values = std::vector<std::int32_t>; // one per state, in newgame.xml's name order

std::string narrow(const std::wstring& text) { return files::to_utf8(text); }

constexpr const char* approximate_note = " (as far as the analysis can tell: values are approximated as ranges)";

std::string describe(const StoryModel& model, const std::vector<TEST_RECORD>& tests)
{
    std::string out;
    for (const TEST_RECORD& test : tests) {
        out += (out.empty() ? "" : " and ") + StateText(model, test.name) + " " + test.op + " " + std::to_string(test.value);
    }
    return out;
}

// The story as indices: states by position, branch targets by scene.
class Story {
public:
    // names, start_values and index_ are filled in one pass, so position i means the same state in
    // all of them and in every Values and Box made from them. The model is held by reference and
    // must outlive this object.
    explicit Story(const StoryModel& story_model) : model(story_model)
    {
        for (const auto& [name, value] : model.states) {
            index_.emplace(name, names.size());
            names.push_back(name);
            start_values.push_back(value);
        }
        targets.resize(model.scenes.size());
        const SceneLookup scenes(model);
        for (std::size_t s = 0; s < model.scenes.size(); ++s) {
            for (const Branch& branch : model.scenes[s].branches) {
                const SceneInfo* found = scenes.Find(branch.chapter, branch.scene);
                // A branch whose scene is not found still gets an entry, -1, so that targets[s][b]
                // stays in step with branches[b]. The index comes from the pointer's distance into
                // model.scenes, so the lookup must point into that vector.
                targets[s].push_back(found != nullptr ? static_cast<long>(found - model.scenes.data()) : -1);
            }
        }
        const SceneInfo* start_scene = model.Find(model.start_chapter, model.start_scene);
        start = start_scene != nullptr ? static_cast<long>(start_scene - model.scenes.data()) : -1;
    }

    std::optional<std::size_t> Index(const std::string& name) const
    {
        auto found = index_.find(name);
        return found == index_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }

    // As the engine decides a group: an unknown operator leaves the outcome as the tests
    // before it made it, a state the holder lacks fails.
    bool Holds(const std::vector<TEST_RECORD>& tests, const Values& values) const
    {
        // Starting from false makes an unknown operator in first place fail the group, while one
        // after a test that held changes nothing. A group without tests holds.
        bool held = false;
        for (const TEST_RECORD& test : tests) {
            const auto at = Index(test.name);
            held = FoldTestOutcome(held, DecideTest(test, at ? &values[*at] : nullptr));
            if (!held) {
                return false;
            }
        }
        return true;
    }

    // Takes its own copy of the values and returns it changed, so the caller's node stays as it
    // was. The work goes through a real STATE_HOLDER, which keeps the arithmetic the engine's own.
    Values Apply(const std::vector<STATE_CHANGE>& changes, Values values) const
    {
        STATE_HOLDER holder;
        for (std::size_t i = 0; i < names.size(); ++i) {
            holder.Insert(names[i], values[i]);
        }
        // Changes of states the holder lacks are skipped by the engine (with a log line).
        std::vector<STATE_CHANGE> known;
        std::copy_if(changes.begin(), changes.end(), std::back_inserter(known), [&](const STATE_CHANGE& c) { return Index(c.name).has_value(); });
        holder.ApplyChanges(known);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Every name was inserted above, so the lookup has something to find.
            values[i] = *holder.Find(names[i]);
        }
        return values;
    }

    const StoryModel& model;
    std::vector<std::string> names;
    Values start_values;
    std::vector<std::vector<long>> targets; // per scene, per branch: the scene, or -1
    long start = -1;

private:
    std::map<std::string, std::size_t> index_;
};

// What was seen of one scene.
struct SceneFacts {
    bool reached = false;
    bool ended = false; // its NEXT was read
    std::vector<bool> branch_holds; // per branch (a DEFAULT: taken)
    std::vector<bool> branch_taken;
    std::vector<bool> answer_shows;
    bool stuck = false; // reached with nothing that ends it
    // The values of the first stuck start, kept as the example for the warning. Approximation
    // leaves this empty.
    Values stuck_values;
    // Must run before a branch or answer is recorded, as the flags are set by index.
    void Size(const SceneInfo& scene)
    {
        branch_holds.assign(scene.branches.size(), false);
        branch_taken.assign(scene.branches.size(), false);
        answer_shows.assign(scene.answers.size(), false);
    }
};

// The choices that end the scene and can be clicked.
bool ends_scene(const SceneInfo& scene, const Choice& choice)
{
    // In a dialogue an answer may show without being clickable, and such an answer offers no way
    // out.
    return choice.ends_scene && (scene.kind != navigation::SceneKind::dialogue || choice.clickable);
}

// ---- Visiting every (scene, states) pair, fewest choices first.

class Search {
public:
    Search(const Story& story, std::size_t limit) : story_(story), limit_(limit)
    {
        facts.resize(story.model.scenes.size());
        for (std::size_t s = 0; s < facts.size(); ++s) {
            facts[s].Size(story.model.scenes[s]);
        }
        endings.assign(facts.size(), -1);
    }

    // A step that costs no choice goes to the front of the queue and a step that costs one goes to
    // the back. The queue thus stays ordered by distance, and a node is expanded first at its
    // smallest number of choices.
    void Run()
    {
        if (story_.start < 0) {
            return;
        }
        Visit(static_cast<std::size_t>(story_.start), false, 0, story_.start_values, -1, {}, 0, true);
        // When the limit is hit the rest of the queue is dropped. What was recorded until then did
        // happen on some run, so it still counts as possible.
        while (!queue_.empty() && !truncated) {
            const std::size_t id = queue_.front();
            queue_.pop_front();
            // A node may be queued again when a shorter way to it turns up; the copy left behind
            // is skipped here.
            if (nodes[id].done) {
                continue;
            }
            nodes[id].done = true;
            Expand(id);
        }
    }

    // One scene with one set of state values, plus how it was first reached most cheaply. parent
    // is an index into nodes, -1 for the start. Once done is set, the distance and the path are
    // final.
    struct Node {
        std::size_t scene = 0;
        bool inside = false;    // between clicks of an interactive scene
        // An index into present_sets_, not a number of objects.
        std::size_t present = 0; // the objects present, for `inside`
        Values values;
        long parent = -1;
        std::string chosen; // what led here from the parent
        int distance = 0;
        bool done = false;
    };
    std::vector<Node> nodes;
    std::vector<SceneFacts> facts;
    std::vector<long> endings; // per scene: the node where it was first reached, for endings
    bool truncated = false;

private:
    void Visit(std::size_t scene, bool inside, std::size_t present, const Values& values, long parent, std::string chosen,
               int distance, bool front)
    {
        // A scene of thousands of objects tries thousands of clicks from every pair: the
        // tries are bounded too, and past them the values are approximated as for too many pairs.
        if (++tries_ > limit_ * tries_per_pair) {
            truncated = true;
            return;
        }
        // The raw bytes of scene, flag, object set and values. Each part has a fixed length within
        // one story, so two different pairs cannot give the same key.
        std::string key(reinterpret_cast<const char*>(&scene), sizeof scene);
        key += inside ? '1' : '0';
        key.append(reinterpret_cast<const char*>(&present), sizeof present);
        key.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(std::int32_t));
        auto found = index_.find(key);
        std::size_t id = 0;
        if (found == index_.end()) {
            // The limit stops new pairs only; a pair already known can still be given a shorter
            // path.
            if (nodes.size() >= limit_) {
                truncated = true;
                return;
            }
            id = nodes.size();
            index_.emplace(std::move(key), id);
            nodes.push_back(Node{scene, inside, present, values, parent, std::move(chosen), distance, false});
        } else {
            id = found->second;
            Node& node = nodes[id];
            // On equal distance the earlier path stays, so the node is not queued a second time
            // for nothing.
            if (node.done || node.distance <= distance) {
                return;
            }
            node.parent = parent;
            node.chosen = std::move(chosen);
            node.distance = distance;
        }
        if (front) {
            queue_.push_front(id);
        } else {
            queue_.push_back(id);
        }
    }

    // The scene has ended with `values`: its NEXT picks the next scene.
    void Next(std::size_t scene, const Values& values, long parent, std::string chosen, int distance, bool front)
    {
        // The scene counts as ended even if no branch holds or the target is missing, as its NEXT
        // was read either way.
        const SceneInfo& info = story_.model.scenes[scene];
        SceneFacts& seen = facts[scene];
        seen.ended = true;
        long chosen_branch = -1;
        for (std::size_t b = 0; b < info.branches.size(); ++b) {
            // Tested for each CASE, also after one has been chosen. That is how a CASE that never
            // holds is told from one that holds but is hidden by a CASE above it.
            const bool holds = !info.branches[b].is_default && story_.Holds(info.branches[b].tests, values);
            seen.branch_holds[b] = seen.branch_holds[b] || holds;
            // The first CASE that holds wins, or a DEFAULT if it comes sooner, and later branches
            // cannot replace it.
            if (chosen_branch < 0 && (holds || info.branches[b].is_default)) {
                chosen_branch = static_cast<long>(b);
            }
        }
        if (chosen_branch < 0) {
            return;
        }
        const auto b = static_cast<std::size_t>(chosen_branch);
        seen.branch_taken[b] = true;
        // A DEFAULT has no outcome of its own above, so it counts as holding when it is taken.
        seen.branch_holds[b] = true;
        const long target = story_.targets[scene][b];
        if (target >= 0) {
            Visit(static_cast<std::size_t>(target), false, 0, values, parent, std::move(chosen), distance, front);
        }
    }

    void Expand(std::size_t id)
    {
        // A copy, because Visit may add to nodes, and a reference into the vector would dangle
        // once it grows.
        const Node node = nodes[id];
        const SceneInfo& info = story_.model.scenes[node.scene];
        SceneFacts& seen = facts[node.scene];
        const auto parent = static_cast<long>(id);
        const int one_more = node.distance + 1;
        switch (info.kind) {
        case navigation::SceneKind::finish:
            seen.reached = true;
            // Nodes come in order of distance, so the first one expanded for an ending has the
            // fewest choices.
            if (endings[node.scene] < 0) {
                endings[node.scene] = parent;
            }
            return;
        case navigation::SceneKind::video:
            seen.reached = true;
            // A film asks nothing of the player: the distance stays the same and the next scene
            // goes to the front of the queue.
            Next(node.scene, node.values, parent, {}, node.distance, true);
            return;
        case navigation::SceneKind::dialogue: {
            seen.reached = true;
            bool any = false;
            for (std::size_t a = 0; a < info.answers.size(); ++a) {
                const Choice& answer = info.answers[a];
                if (!story_.Holds(answer.tests, node.values)) {
                    continue;
                }
                // Showing and being clickable are kept apart: an answer that cannot be clicked
                // counts as shown, but leads nowhere and does not keep the dialogue from being
                // stuck.
                seen.answer_shows[a] = true;
                if (answer.clickable) {
                    any = true;
                    Next(node.scene, story_.Apply(answer.changes, node.values), parent, "answer \"" + answer.label + "\"", one_more,
                         false);
                }
            }
            NoteStuck(seen, any, node.values);
            return;
        }
        case navigation::SceneKind::interactive: {
            // First visit to the scene: the objects present are settled here from the values at
            // the start. The clicks are then played on a second node with inside set, which costs
            // no choice.
            if (!node.inside) {
                seen.reached = true;
                std::vector<bool> present(info.answers.size());
                bool any = false;
                for (std::size_t o = 0; o < info.answers.size(); ++o) {
                    present[o] = story_.Holds(info.answers[o].tests, node.values);
                    seen.answer_shows[o] = seen.answer_shows[o] || present[o];
                    any = any || (present[o] && info.answers[o].ends_scene);
                }
                NoteStuck(seen, any, node.values);
                // Equal sets share one number, so a node and its key carry an index instead of a
                // flag for each object. emplace adds nothing for a known set, and the number then
                // in "at" is the old one.
                auto [at, added] = present_ids_.emplace(present, present_ids_.size());
                if (added) {
                    present_sets_.push_back(present);
                }
                Visit(node.scene, true, at->second, node.values, parent, {}, node.distance, true);
                return;
            }
            // The set from the start is used, not the tests on the present values: a click that
            // changes a state neither adds nor removes an object until the scene starts anew.
            const std::vector<bool> present = present_sets_[node.present];
            for (std::size_t o = 0; o < info.answers.size(); ++o) {
                if (!present[o]) {
                    continue;
                }
                const Choice& object = info.answers[o];
                Values after = story_.Apply(object.changes, node.values);
                std::string chosen = "object [" + object.label + "]";
                if (object.ends_scene) {
                    Next(node.scene, after, parent, std::move(chosen), one_more, false);
                } else {
                    // The scene goes on with the same objects and new values. A click that changes
                    // no value leads back to this node, which is already done, and Visit drops it.
                    Visit(node.scene, true, node.present, after, parent, std::move(chosen), one_more, false);
                }
            }
            return;
        }
        case navigation::SceneKind::none:
            return;
        }
    }

    static void NoteStuck(SceneFacts& seen, bool way_out, const Values& values)
    {
        // A single example is enough for the warning, so later stuck starts do not replace the
        // first.
        if (!way_out && !seen.stuck) {
            seen.stuck = true;
            seen.stuck_values = values;
        }
    }

    // With a limit of 1000 pairs, the search gives up at its 20001st try.
    static constexpr std::size_t tries_per_pair = 20;
    const Story& story_;
    std::size_t limit_;
    std::size_t tries_ = 0;
    std::unordered_map<std::string, std::size_t> index_;
    std::deque<std::size_t> queue_;
    std::map<std::vector<bool>, std::size_t> present_ids_;
    std::vector<std::vector<bool>> present_sets_;
};

// ---- Each state's values as a small set, or as a range once the set grows too big.

constexpr std::size_t set_limit = 16;

// The possible values of one state, either listed in members or as all numbers from low to high,
// both included. The part not in use keeps its default, which the generated comparison relies on.
// The bounds have 64 bits so that sums and neighbours of 32-bit values fit.
struct Range {
    bool is_range = false;
    std::set<std::int32_t> members;
    std::int64_t low = 0;
    std::int64_t high = -1;

    static Range Of(std::int32_t value) { return Range{false, {value}, 0, -1}; }
    static Range Span(std::int64_t low, std::int64_t high) { return Range{true, {}, low, high}; }
    bool Empty() const { return is_range ? low > high : members.empty(); }
    // Low and High need a range that is not empty, as an empty set has no first or last member.
    std::int64_t Low() const { return is_range ? low : *members.begin(); }
    std::int64_t High() const { return is_range ? high : *members.rbegin(); }
    bool operator==(const Range& other) const = default;
};

using Box = std::vector<Range>; // one per state; empty when any state has no value

// One state without a value rules out the whole box, since every state must have some value at
// once.
bool empty(const Box& box) { return box.empty() || std::any_of(box.begin(), box.end(), [](const Range& r) { return r.Empty(); }); }

// The smallest result this form can hold that covers both sides. Up to 16 values are listed;
// joining 1 to 16 with 40 would make 17, so it becomes the range 1 to 40, gaps included.
Range join(const Range& a, const Range& b)
{
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    if (!a.is_range && !b.is_range) {
        Range out = a;
        out.members.insert(b.members.begin(), b.members.end());
        if (out.members.size() <= set_limit) {
            return out;
        }
    }
    return Range::Span(std::min(a.Low(), b.Low()), std::max(a.High(), b.High()));
}

// As join, but a range that grew jumps to the end of the 32-bit values, so that a state added
// to in a loop settles.
Range widen(const Range& old, const Range& grown)
{
    Range out = join(old, grown);
    // Joining 0..20 with 0..21 gives 0..INT32_MAX: the end that moved jumps, the other stays. Sets
    // are left alone, as they can grow to 16 members at most before they turn into a range.
    if (out.is_range && !old.Empty() && !(out == old)) {
        if (out.low < old.Low()) out.low = INT32_MIN;
        if (out.high > old.High()) out.high = INT32_MAX;
    }
    return out;
}

// An empty box stands for no way of getting there, so it adds nothing and the other box is
// returned unchanged.
Box join(const Box& a, const Box& b, bool widening)
{
    if (empty(a)) return b;
    if (empty(b)) return a;
    Box out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        out[i] = widening ? widen(a[i], b[i]) : join(a[i], b[i]);
    }
    return out;
}

// The values of `range` where `test` holds (`want`) or fails. The six comparisons are constant
// below, at and above the test's number, so one value of each part decides the part.
Range refine(const Range& range, const TEST_RECORD& test, bool want)
{
    // Callers pass tests with a known operator; an unknown one does not count as holding, and with
    // want false all values would be kept.
    auto keeps = [&](std::int32_t value) { return (DecideTest(test, &value) == TestOutcome::holds) == want; };
    if (!range.is_range) {
        Range out;
        for (std::int32_t value : range.members) {
            if (keeps(value)) out.members.insert(value);
        }
        return out;
    }
    // In 64 bits, so that c - 1 and c + 1 cannot overflow at the ends of the 32-bit values.
    const std::int64_t c = test.value;
    const std::int64_t parts[3][2] = {{range.low, std::min(range.high, c - 1)},
                                      {std::max(range.low, c), std::min(range.high, c)},
                                      {std::max(range.low, c + 1), range.high}};
    // Low above high is the empty range, the result when no part is kept.
    Range out = Range::Span(1, 0);
    for (const auto& part : parts) {
        // A part outside the range has its ends crossed and is skipped. For "> 4" on 0..9 the
        // parts are 0..3, 4..4 and 5..9; the values tried are 0, 4 and 5, and 5..9 is left.
        if (part[0] <= part[1] && keeps(static_cast<std::int32_t>(part[0]))) {
            // Kept parts are merged into one range. For "!= 4" on 0..9 the outer two are kept and
            // give 0..9 again, with the 4 still inside.
            out = out.Empty() ? Range::Span(part[0], part[1]) : Range::Span(std::min(out.low, part[0]), std::max(out.high, part[1]));
        }
    }
    return out;
}

// Follows the story with a Box per scene in place of single values. The states are tracked
// separately, so links between them are lost: starts with (0, 1) and with (1, 0) also allow (1,
// 1). What it finds possible may therefore not happen in play, which is why its findings are
// worded with care.
class Approximation {
public:
    explicit Approximation(const Story& story) : story_(story) {}

    // A group that never holds whatever the values: a first test with an unknown operator, or
    // a test of a state the holder lacks.
    bool Never(const std::vector<TEST_RECORD>& tests) const
    {
        // The value 0 is a dummy: the call is made to learn whether the operator is known.
        for (std::size_t i = 0; i < tests.size(); ++i) {
            const std::int32_t zero = 0;
            const TestOutcome outcome = DecideTest(tests[i], &zero);
            if (outcome == TestOutcome::unknown_operator) {
                // Only in first place does an unknown operator fail the group, as in Story::Holds;
                // further on it keeps the outcome before it.
                if (i == 0) return true;
            } else if (!story_.Index(tests[i].name)) {
                return true;
            }
        }
        return false;
    }
    bool Valid(const TEST_RECORD& test) const
    {
        const std::int32_t zero = 0;
        return DecideTest(test, &zero) != TestOutcome::unknown_operator;
    }

    // The box narrowed to where the group may hold; empty when it cannot.
    Box Where(const std::vector<TEST_RECORD>& tests, Box box) const
    {
        if (empty(box) || Never(tests)) return {};
        for (const TEST_RECORD& test : tests) {
            if (Valid(test)) {
                // The index is there: Never has already ruled out groups that test a missing state
                // with a known operator, and Valid skips the others.
                auto& range = box[*story_.Index(test.name)];
                range = refine(range, test, true);
            }
        }
        // A box with one empty range is returned as Box{}, so that callers see a single form of
        // nothing.
        return empty(box) ? Box{} : box;
    }
    // Whether the group holds for all values in the box: each test with a known operator must
    // leave no value at which it fails. A group without tests passes.
    bool Must(const std::vector<TEST_RECORD>& tests, const Box& box) const
    {
        if (empty(box) || Never(tests)) return false;
        return std::all_of(tests.begin(), tests.end(), [&](const TEST_RECORD& test) {
            return !Valid(test) || refine(box[*story_.Index(test.name)], test, false).Empty();
        });
    }
    // The box narrowed to where the group fails, as far as one range per state can say.
    Box WhereNot(const std::vector<TEST_RECORD>& tests, Box box) const
    {
        if (empty(box) || Must(tests, box)) return {};
        // Only a single test can be turned round. A group of two fails when either test does,
        // which one range per state cannot express, so the box then stays whole and allows too
        // much. For "gold > 2" alone, {1, 3} narrows to {1}.
        if (tests.size() == 1 && Valid(tests[0]) && story_.Index(tests[0].name)) {
            auto& range = box[*story_.Index(tests[0].name)];
            range = refine(range, tests[0], false);
        }
        return empty(box) ? Box{} : box;
    }

    // The changes are made in order, each on the result of those before it, and a state the story
    // lacks is skipped as in Story::Apply.
    Box Apply(const std::vector<STATE_CHANGE>& changes, Box box) const
    {
        if (empty(box)) return {};
        for (const STATE_CHANGE& change : changes) {
            const auto at = story_.Index(change.name);
            if (!at) continue;
            Range& range = box[*at];
            if (change.replace) {
                range = Range::Of(change.value);
            } else if (!range.is_range) {
                Range out;
                for (std::int32_t value : range.members) {
                    // Added as unsigned numbers, where overflow is defined: INT32_MAX plus 1
                    // becomes INT32_MIN.
                    out.members.insert(static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(change.value)));
                }
                range = out;
            } else {
                const std::int64_t low = range.low + change.value;
                const std::int64_t high = range.high + change.value;
                // A sum past either end wraps around: any value then.
                range = low < INT32_MIN || high > INT32_MAX ? Range::Span(INT32_MIN, INT32_MAX) : Range::Span(low, high);
            }
        }
        return box;
    }

    // Works in two passes. The first repeats Step on scenes whose entry box grew until nothing
    // changes; the second records the facts from the settled boxes. Recording never_out earlier
    // could call a scene a dead end from a box that had yet to grow.
    void Run()
    {
        const std::size_t count = story_.model.scenes.size();
        entry.assign(count, Box{});
        updates_.assign(count, 0);
        facts.resize(count);
        never_out.assign(count, false);
        if (story_.start < 0) return;
        Box start;
        for (std::int32_t value : story_.start_values) start.push_back(Range::Of(value));
        Reach(story_.start, start);
        // A set, so a scene that grows several times before its turn is worked on once, with all
        // of it.
        while (!work_.empty()) {
            const std::size_t scene = *work_.begin();
            work_.erase(work_.begin());
            Step(scene, nullptr);
        }
        for (std::size_t s = 0; s < count; ++s) {
            facts[s].Size(story_.model.scenes[s]);
            if (!empty(entry[s])) Step(s, &facts[s]);
        }
    }

    std::vector<Box> entry; // per scene: the states it may start with
    std::vector<SceneFacts> facts; // what may happen; `stuck` here: may be stuck
    std::vector<bool> never_out;   // per scene: nothing can ever end it

private:
    void Reach(long scene, const Box& box)
    {
        if (scene < 0 || empty(box)) return;
        const auto s = static_cast<std::size_t>(scene);
        // The first three growths are exact; after that ranges are widened, or a loop of scenes
        // adding 1 to a state would take billions of rounds to settle.
        const Box grown = join(entry[s], box, updates_[s] >= 3);
        // Only a box that really grew puts its scene back to work, and this is what lets Run come
        // to an end.
        if (grown != entry[s]) {
            entry[s] = grown;
            ++updates_[s];
            work_.insert(s);
        }
    }

    void Next(std::size_t scene, const Box& out, SceneFacts* seen)
    {
        const SceneInfo& info = story_.model.scenes[scene];
        // What is left of the values after the branches so far: a branch receives those that
        // passed all the ones above it.
        Box remaining = out;
        if (seen != nullptr && !empty(out)) seen->ended = true;
        for (std::size_t b = 0; b < info.branches.size() && !empty(remaining); ++b) {
            const Branch& branch = info.branches[b];
            const Box where = branch.is_default ? remaining : Where(branch.tests, remaining);
            if (seen != nullptr) {
                // Holding is judged on the whole box at the end of the scene, being taken on what
                // the branches above left over. The difference is a CASE hidden by earlier ones.
                seen->branch_holds[b] = seen->branch_holds[b] || branch.is_default || !empty(Where(branch.tests, out));
                seen->branch_taken[b] = seen->branch_taken[b] || !empty(where);
            }
            Reach(story_.targets[scene][b], where);
            // Nothing passes a DEFAULT, so the loop stops there and later branches are not taken.
            remaining = branch.is_default ? Box{} : WhereNot(branch.tests, remaining);
        }
    }

    // Is there a way out of `box` by one of `choices`? Sets `may_be_stuck` when the ranges
    // leave values at which none of them holds.
    void NoteWayOut(const SceneInfo& info, const Box& box, SceneFacts& seen, std::size_t scene)
    {
        Box remaining = box;
        bool any = false;
        for (const Choice& choice : info.answers) {
            // Objects that can be clicked but leave the scene running are no way out.
            if (!ends_scene(info, choice)) continue;
            any = any || !empty(Where(choice.tests, box));
            remaining = WhereNot(choice.tests, remaining);
        }
        // Values left over after all ways out may be stuck. For groups of several tests WhereNot
        // keeps more than needed, so this is a possibility, not a finding.
        seen.stuck = seen.stuck || !empty(remaining);
        // Stronger than stuck: no choice can hold anywhere in the box, even taken separately.
        never_out[scene] = !any;
    }

    void Step(std::size_t scene, SceneFacts* seen)
    {
        const SceneInfo& info = story_.model.scenes[scene];
        // A copy, since a scene that leads back to itself has its entry box replaced by Reach
        // while this step is still using it.
        const Box box = entry[scene];
        if (seen != nullptr) seen->reached = true;
        switch (info.kind) {
        case navigation::SceneKind::finish:
        case navigation::SceneKind::none:
            return;
        case navigation::SceneKind::video:
            Next(scene, box, seen);
            return;
        case navigation::SceneKind::dialogue:
            for (std::size_t a = 0; a < info.answers.size(); ++a) {
                const Box where = Where(info.answers[a].tests, box);
                if (seen != nullptr) seen->answer_shows[a] = seen->answer_shows[a] || !empty(where);
                // If the answer cannot show, the box is empty, and Apply and Next pass it on
                // without effect.
                if (info.answers[a].clickable) Next(scene, Apply(info.answers[a].changes, where), seen);
            }
            if (seen != nullptr) NoteWayOut(info, box, *seen, scene);
            return;
        case navigation::SceneKind::interactive: {
            // The objects present at the start stay; any of them may be clicked any number of
            // times before one that ends the scene.
            std::vector<bool> present(info.answers.size());
            for (std::size_t o = 0; o < info.answers.size(); ++o) {
                present[o] = !empty(Where(info.answers[o].tests, box));
                if (seen != nullptr) seen->answer_shows[o] = seen->answer_shows[o] || present[o];
            }
            // Grows to cover the values after any number of clicks that do not end the scene. With
            // one object adding 1 to a state that starts at 0, the set grows to 0..15, the next
            // click makes the range 0..INT32_MAX, and the one after wraps round, so any value is
            // allowed and the loop settles.
            Box clicked = box;
            for (int round = 0;; ++round) {
                Box grown = clicked;
                for (std::size_t o = 0; o < info.answers.size(); ++o) {
                    // All objects are applied to the box of the previous round, so their order in
                    // the scene does not matter.
                    if (present[o] && !info.answers[o].ends_scene) grown = join(grown, Apply(info.answers[o].changes, clicked), round >= 3);
                }
                if (grown == clicked) break;
                clicked = grown;
            }
            for (std::size_t o = 0; o < info.answers.size(); ++o) {
                if (present[o] && info.answers[o].ends_scene) Next(scene, Apply(info.answers[o].changes, clicked), seen);
            }
            // Uses the box at the start, not the clicked one, because presence is settled before
            // the first click.
            if (seen != nullptr) NoteWayOut(info, box, *seen, scene);
            return;
        }
        }
    }

    const Story& story_;
    std::vector<int> updates_;
    std::set<std::size_t> work_;
};

std::string describe_values(const Story& story, const Values& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (out.empty() ? "" : ", ") + story.names[i] + "=" + std::to_string(values[i]);
    }
    return out;
}

std::string scene_title(const SceneInfo& scene) { return narrow(scene.chapter) + ":" + narrow(scene.name); }

} // namespace

// Runs the exact search first and falls back on ranges only if it was cut short, then goes through
// the scenes in the model's order to collect endings and warnings. Search and Approximation hold
// references to the local story, so it has to be made before them.
ReachAnalysis AnalyseChoices(const StoryModel& model, std::size_t state_limit)
{
    ReachAnalysis analysis;
    const Story story(model);
    Search search(story, state_limit);
    search.Run();
    analysis.exact = !search.truncated;
    analysis.explored = search.nodes.size();

    std::optional<Approximation> approximation;
    if (!analysis.exact) {
        approximation.emplace(story);
        approximation->Run();
    }
    // Appended to every warning, so that a finding based on ranges is marked as such.
    const std::string note = analysis.exact ? "" : approximate_note;
    // Exact: what the search saw. Approximate: what the search saw, or what the ranges allow.
    auto may = [&](auto pick) { return pick(search.facts) || (approximation && pick(approximation->facts)); };
    auto warn = [&](int line, int column, std::string message) {
        analysis.warnings.push_back(Diagnostic{"script.xml", line, column, Severity::warning, std::move(message) + note, {}, -1});
    };

    analysis.scene_reached.assign(model.scenes.size(), false);
    for (std::size_t s = 0; s < model.scenes.size(); ++s) {
        const SceneInfo& scene = model.scenes[s];
        const bool reached = may([&](const auto& facts) { return facts[s].reached; });
        analysis.scene_reached[s] = reached;
        if (scene.kind == navigation::SceneKind::finish) {
            EndingPath ending;
            ending.scene = s;
            if (search.endings[s] >= 0) {
                ending.reach = EndingPath::Reach::reached;
                std::vector<std::size_t> chain;
                // Follows the parent links from the ending back to the start, whose parent is -1;
                // the chain is then turned round.
                for (long id = search.endings[s]; id >= 0; id = search.nodes[static_cast<std::size_t>(id)].parent) {
                    chain.push_back(static_cast<std::size_t>(id));
                }
                std::reverse(chain.begin(), chain.end());
                for (std::size_t id : chain) {
                    const auto& node = search.nodes[id];
                    // A choice belongs to the scene it was made in, the step before this node, so
                    // it is added before the node's own step. The start has no choice, so back()
                    // is not called on an empty list. Nodes between clicks add their choice but no
                    // step of their own.
                    if (!node.chosen.empty()) ending.steps.back().chosen.push_back(node.chosen);
                    if (!node.inside) ending.steps.push_back(PathStep{node.scene, {}});
                }
                const auto& last = search.nodes[chain.back()];
                ending.choices = last.distance;
                for (std::size_t i = 0; i < story.names.size(); ++i) ending.states[story.names[i]] = last.values[i];
            } else if (reached) {
                // The search was cut short before finding this ending, but the ranges leave it
                // open, so neither answer is given.
                ending.reach = EndingPath::Reach::unknown;
            }
            // An ending not marked reachable in the model gets no warning here.
            if (!reached && scene.reachable) {
                warn(scene.line, scene.column,
                     "the ending \"" + narrow(scene.name) + "\" of chapter \"" + narrow(scene.chapter) +
                         "\" can never be reached: no run of choices leads to it");
            }
            analysis.endings.push_back(std::move(ending));
            continue;
        }
        // For a scene that is not reached or has errors, the warnings below would be mere
        // consequences, so it is skipped.
        if (!reached || !scene.errors.empty()) {
            continue;
        }
        // A scene that never ends has its own warning below; its branches are not blamed.
        const bool ends = may([&](const auto& facts) { return facts[s].ended; });
        for (std::size_t b = 0; ends && b < scene.branches.size(); ++b) {
            const Branch& branch = scene.branches[b];
            const bool holds = may([&](const auto& facts) { return facts[s].branch_holds[b]; });
            const bool taken = may([&](const auto& facts) { return facts[s].branch_taken[b]; });
            if (branch.is_default && !taken) {
                warn(branch.line, branch.column, "this DEFAULT is never taken: whenever the scene ends, a CASE above holds");
            } else if (!branch.is_default && !holds) {
                warn(branch.line, branch.column,
                     "this CASE never holds: no run of choices ends the scene with " + branch.condition);
            } else if (!branch.is_default && !taken) {
                // With "gold > 1" above "gold > 5", the second holds at gold 6, but the first has
                // already taken the scene on.
                warn(branch.line, branch.column,
                     "this CASE is never taken: whenever " + branch.condition + " holds, a CASE above holds too");
            }
        }
        const bool dialogue = scene.kind == navigation::SceneKind::dialogue;
        for (std::size_t a = 0; a < scene.answers.size(); ++a) {
            const Choice& choice = scene.answers[a];
            if (!may([&](const auto& facts) { return facts[s].answer_shows[a]; })) {
                warn(choice.line, choice.column,
                     std::string(dialogue ? "the answer \"" : "the object \"") + choice.label +
                         (dialogue ? "\" never shows" : "\" is never present") + ": its tests (" + describe(model, choice.tests) +
                         ") never hold when the scene starts");
            }
        }
        if (scene.kind != navigation::SceneKind::dialogue && scene.kind != navigation::SceneKind::interactive) {
            continue;
        }
        const std::string stuck = dialogue ? "no answer of this dialogue shows, so it never ends"
                                           : "no object can finish this interactive scene, so the player cannot leave it";
        // From the strongest finding to the weakest: values actually met in the search, then a
        // scene with no way out for any value, then one the ranges merely cannot rule out. One
        // warning a scene is enough.
        if (search.facts[s].stuck) {
            warn(scene.line, scene.column, stuck + ", when it starts with " + describe_values(story, search.facts[s].stuck_values));
        } else if (approximation && approximation->never_out[s]) {
            warn(scene.line, scene.column, stuck + ", whenever it is reached");
        } else if (approximation && approximation->facts[s].stuck) {
            warn(scene.line, scene.column, stuck + " with some states it may start with");
        }
    }
    return analysis;
}

// Prints each ending with its scenes and choices, the final states, and a command line that jumps
// there with those states set.
std::string FormatPaths(const ReachAnalysis& analysis, const StoryModel& model, const std::string& folder)
{
    auto shown_title = [](const SceneInfo& scene) { return shown_utf8(scene_title(scene)); };
    // Makes one shell word of a text. Plain characters stay bare; an empty text is not plain and
    // comes out as ''.
    auto quote = [](const std::string& text) {
        const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::string("_-.:/=+,").find(c) != std::string::npos;
        });
        if (plain) return text;
        if (shown_utf8(text) != text) {
            // Control characters are written as escapes the shell reads back: $'...'.
            std::string out = "$'";
            for (std::size_t i = 0; i < text.size(); ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
                // Inside $'...' these two would end the string or begin an escape, so each gets a
                // backslash.
                if (c == '\'' || c == '\\') {
                    out += '\\';
                    out += text[i];
                } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
                    out += "\\u00" + shown_utf8(text.substr(i, 2)).substr(2); // U+0080..U+009F
                    // The two bytes are one character, so the second must not be handled again.
                    ++i;
                } else {
                    out += shown_utf8(text.substr(i, 1));
                }
            }
            return out + "'";
        }
        std::string out = "'";
        // Nothing can be escaped within single quotes, so a quote closes the string, stands
        // escaped outside it and opens a new one: it's becomes 'it'\''s'.
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string out = "Endings, and the fewest choices that reach each:\n";
    if (analysis.endings.empty()) {
        out += "  (the story has no finishing scene)\n";
    }
    for (const EndingPath& ending : analysis.endings) {
        const SceneInfo& scene = model.scenes[ending.scene];
        // Appended piece by piece: g++ 12 at -O3 warns falsely on "literal" + string here.
        out += '\n';
        out += shown_title(scene);
        out += ": ";
        if (ending.reach == EndingPath::Reach::unreachable) {
            out += "unreachable\n";
            continue;
        }
        if (ending.reach == EndingPath::Reach::unknown) {
            out += "not found among the " + std::to_string(analysis.explored) +
                   " scene and state combinations visited; it may be reachable" + approximate_note + "\n";
            continue;
        }
        out += std::to_string(ending.choices) + (ending.choices == 1 ? " choice\n" : " choices\n");
        for (const PathStep& step : ending.steps) {
            out += "  " + shown_title(model.scenes[step.scene]);
            for (std::size_t i = 0; i < step.chosen.size(); ++i) {
                out += (i == 0 ? ": " : ", ") + shown_utf8(step.chosen[i]);
            }
            out += "\n";
        }
        std::string states;
        std::string warp = "quillmarden --warp " + quote(scene_title(scene));
        for (const auto& [name, value] : ending.states) {
            states += states.empty() ? "" : ", ";
            states += shown_utf8(name);
            states += '=';
            states += std::to_string(value);
            warp += " --state ";
            // Name and value are quoted together, so a state name with a space remains a single
            // argument.
            warp += quote(name + "=" + std::to_string(value));
        }
        if (!folder.empty()) {
            warp += ' ';
            warp += quote(folder);
        }
        out += "  states: ";
        out += states;
        out += "\n  ";
        out += warp;
        out += '\n';
    }
    // Said once at the end, as the limit concerns the whole analysis and not a single ending.
    if (!analysis.exact) {
        out += "\nThe story has more than " + std::to_string(analysis.explored) +
               " scene and state combinations; beyond them values are approximated as ranges.\n";
    }
    return out;
}

} // namespace authoring
