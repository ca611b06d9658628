// The pieces of the script's skeleton that the story walk and the author tools read alike, so
// that both find the same scenes, branches and failures.
#pragma once

#include <functional>
#include <string>

class CMarkup;

namespace navigation {

inline constexpr const char* chapter_not_found = "Application couldn't find next chapter in script.xml, file is probably damaged";
inline constexpr const char* scene_not_found = "Application couldn't find next scene in script.xml, file is probably damaged";
inline constexpr const char* default_not_found =
    "Application couldn't find default continuing scene in script.xml, file is probably damaged";
inline constexpr const char* scene_not_created = "Application couldn't create next scene, file script.xml is probably damaged";

// The kinds of scene by the text of TYPE, compared exactly.
enum class SceneKind { none, video, dialogue, interactive, finish };
SceneKind KindOfType(const std::wstring& type);
const char* KindName(SceneKind kind);

// Finds TYPE among the children of the entered SCENE and reads it; a missing TYPE is a
// terminal failure. The cursor stays on TYPE.
bool ReadSceneType(CMarkup& script, std::wstring& type);
// Finds NEXT onward from the cursor; a missing NEXT is a terminal failure.
bool FindNext(CMarkup& script);
// Reads NEXTCHAPTER and NEXTSCENE of the CASE or DEFAULT the cursor has entered; a missing one
// is a terminal failure and leaves its name empty.
bool ReadBranch(CMarkup& script, std::wstring& chapter, std::wstring& scene);

// Finds the chapter and then the scene by name, onward from where the cursor stands and
// wrapping around, and enters the SCENE; a name not found is a terminal failure.
bool EnterScene(CMarkup& script, const std::wstring& chapter, const std::wstring& scene);

// The branches of the NEXT the cursor has entered, in document order. Each CASE is shown to
// `at_case` (the cursor on it), then entered for `in_case`, which says whether the branch is
// taken; when none is, DEFAULT likewise. The optional ones may be empty.
struct NextVisitor {
    std::function<void(const CMarkup& at_case)> at_case;
    std::function<bool(CMarkup& in_case)> in_case;
    std::function<void(const CMarkup& at_default)> at_default;
    std::function<void(CMarkup& in_default)> in_default;
};
enum class NextEnd { case_taken, default_taken, no_default };
NextEnd WalkNext(CMarkup& script, const NextVisitor& visitor);

} // namespace navigation
