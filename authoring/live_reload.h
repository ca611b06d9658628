// `quillmarden --watch`: while the story plays, the current scene is rebuilt in place whenever
// script.xml, newgame.xml or one of the scene's films and sounds changes on disk, after the
// change has been checked. What the check finds goes to stderr and as one line over the picture.
#pragma once

#include "authoring/story_check.h"
#include "play/story_observer.h"

#include <string>
#include <vector>

namespace authoring {

// What a reload shows of a check and whether it may go on: the diagnostics of the changed files
// (named as the check names them) and of the scene to rebuild; any error among them, an
// unreadable story or a scene no longer in the script stops it.
struct ReloadVerdict {
    CheckResult shown;     // the shown diagnostics, counted; the model as checked
    bool go_ahead = false;
    std::string problem;   // the first error as one report line; empty with none
};
ReloadVerdict JudgeReload(const CheckResult& result, const std::vector<std::string>& changed_files,
                          const std::wstring& chapter, const std::wstring& scene);

// The line drawn over the picture: the report's UTF-8 words as the characters they spell.
std::wstring ProblemLineText(const std::string& prefix, const std::string& problem);

// The follower that watches the story from the start of the engine's run until its end, for
// the engine to be given; `report_prefix` names the story folder in the lines written to
// stderr. Stopped after the engine has ended.
StoryObserver* StartLiveReload(const std::string& report_prefix);
void StopLiveReload();

} // namespace authoring
