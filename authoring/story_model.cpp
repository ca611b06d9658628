// The story's model that check builds and the map draws: its look-ups.
#include "authoring/story_check.h"

#include "authoring/story_words.h"

namespace authoring {

std::string StateText(const StoryModel& story, const std::string& kept)
{
    const auto found = story.state_spellings.find(kept);
    return found != story.state_spellings.end() ? found->second : Latin1AsUtf8(kept);
}

const SceneInfo* StoryModel::Find(const std::wstring& chapter, const std::wstring& scene) const
{
    // Goes through the scenes in order, so the first of a repeated name wins. The pointer leads
    // into `scenes` and lasts only while that vector is unchanged.
    for (const SceneInfo& info : scenes) {
        if (info.chapter == chapter && info.name == scene) {
            return &info;
        }
    }
    return nullptr;
}

namespace {

std::wstring lookup_key(const std::wstring& chapter, const std::wstring& scene)
{
    std::wstring key = chapter;
    // The zero keeps the two names apart: without it, chapter "a" with scene "bc" and chapter "ab"
    // with scene "c" would share a key.
    key += L'\0';
    key += scene;
    return key;
}

} // namespace

// Keeps a reference and indices, so the model must outlive the look-up and its scenes must not be
// added to, removed or reordered.
SceneLookup::SceneLookup(const StoryModel& story) : story_(story)
{
    index_.reserve(story.scenes.size());
    for (std::size_t i = 0; i < story.scenes.size(); ++i) {
        // The first of a name wins, as in StoryModel::Find.
        index_.emplace(lookup_key(story.scenes[i].chapter, story.scenes[i].name), i);
    }
}

const SceneInfo* SceneLookup::Find(const std::wstring& chapter, const std::wstring& scene) const
{
    const auto found = index_.find(lookup_key(chapter, scene));
    return found == index_.end() ? nullptr : &story_.scenes[found->second];
}

} // namespace authoring
