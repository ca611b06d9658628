// The script's skeleton: finding the chapter and scene to play and the branches of NEXT.
#include "story/navigation.h"

#include "diagnostics/log.h"
#include "platform/xml/markup.h"

namespace {

// Moves the cursor, onward with wrap-around from where it stands, to the element `tag` whose
// attribute equals `wanted`. Fails with `failure` when the search comes back to where it began.
bool find_with_wrap(CMarkup& script, const wchar_t* tag, const wchar_t* attribute, const std::wstring& wanted,
                    const char* failure)
{
    // The attribute value, not the position, marks the start. From 3 among 1 to 4, looking for 2
    // visits 4, rewinds, then visits 1 and 2; looking for 5 goes on to 3 and fails there. The
    // values should therefore be unique within the level.
    const std::wstring mark = script.ElemAttrib(attribute);
    while (script.ElemAttrib(attribute) != wanted) {
        if (!script.FindElem(tag)) {
            script.RewindLevel();
        }
        if (script.ElemAttrib(attribute) == mark) {
            terminal_failure(failure);
            return false;
        }
    }
    return true;
}

} // namespace

namespace navigation {

SceneKind KindOfType(const std::wstring& type)
{
    if (type == L"video") return SceneKind::video;
    if (type == L"dialogue") return SceneKind::dialogue;
    if (type == L"interactive") return SceneKind::interactive;
    if (type == L"finish") return SceneKind::finish;
    return SceneKind::none;
}

// Inverse of KindOfType for the four real kinds; none gives "unknown", which KindOfType maps back
// to none.
const char* KindName(SceneKind kind)
{
    switch (kind) {
    case SceneKind::video: return "video";
    case SceneKind::dialogue: return "dialogue";
    case SceneKind::interactive: return "interactive";
    case SceneKind::finish: return "finish";
    case SceneKind::none: break;
    }
    return "unknown";
}

bool ReadSceneType(CMarkup& script, std::wstring& type)
{
    const bool found = script.FindElem(L"TYPE");
    check_ok_msg("script->FindElem(L\"TYPE\")", "Scene type couldn't be resolved, <TYPE> tag is missing.", found, true);
    type = script.ElemText();
    return found;
}

bool FindNext(CMarkup& script)
{
    const bool found = script.FindElem(L"NEXT");
    check_ok_msg("script->FindElem(L\"NEXT\")", "Script file is damaged", found, true);
    return found;
}

bool ReadBranch(CMarkup& script, std::wstring& chapter, std::wstring& scene)
{
    // Both elements are tried even when the first is missing, so one call can report both
    // failures. The search only moves onward, so NEXTCHAPTER has to come before NEXTSCENE.
    bool complete = true;
    if (!script.FindElem(L"NEXTCHAPTER")) {
        terminal_failure(chapter_not_found);
        complete = false;
    }
    chapter = script.ElemText();
    if (!script.FindElem(L"NEXTSCENE")) {
        terminal_failure(scene_not_found);
        complete = false;
    }
    scene = script.ElemText();
    return complete;
}

// The cursor must be at the level of the CHAPTER elements. Success leaves it two levels deeper,
// inside the SCENE; a scene that is not found leaves it inside the chapter.
bool EnterScene(CMarkup& script, const std::wstring& chapter, const std::wstring& scene)
{
    if (!find_with_wrap(script, L"CHAPTER", L"no", chapter, chapter_not_found)) {
        return false;
    }
    // Entering the chapter last played stands on the scene last played.
    script.EnterElem();
    if (!find_with_wrap(script, L"SCENE", L"name", scene, scene_not_found)) {
        return false;
    }
    script.EnterElem();
    return true;
}

NextEnd WalkNext(CMarkup& script, const NextVisitor& visitor)
{
    while (script.FindElem(L"CASE")) {
        if (visitor.at_case) {
            visitor.at_case(script);
        }
        script.EnterElem();
        const bool taken = visitor.in_case(script);
        // Left before the result is tested, so the cursor is back on the CASE whether or not the
        // branch is taken, and the next search continues among its siblings.
        script.LeaveElem();
        if (taken) {
            return NextEnd::case_taken;
        }
    }
    // The search goes on from the last CASE, so DEFAULT has to follow all of them. Its absence is
    // only returned, not logged, which leaves the reporting to the caller.
    if (!script.FindElem(L"DEFAULT")) {
        return NextEnd::no_default;
    }
    if (visitor.at_default) {
        visitor.at_default(script);
    }
    script.EnterElem();
    // Called without a check, as in_case is above, so a visitor must set both.
    visitor.in_default(script);
    script.LeaveElem();
    return NextEnd::default_taken;
}

} // namespace navigation

