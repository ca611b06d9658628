// The pieces of the script's skeleton that the story walk and the author tools read alike, so
// that both find the same scenes, branches and failures.
#pragma once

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

} // namespace navigation
