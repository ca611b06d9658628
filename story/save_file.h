// The SAVE documents: newgame.xml, written by the story's author, and savegame.xml, written each
// time a scene starts. Their readers serve the engine and the author tools alike, so that both
// stop at the same element with the same words.
#pragma once

#include "platform/files/written_files.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CMarkup;

namespace saves {

// Where a reader stopped; each has the engine's log line (ProblemText).
enum class Problem { none, no_save, no_gamesaved, not_used, no_chapter, no_scene, no_name, no_value, no_states };
const char* ProblemText(Problem problem);

// The point a SAVE names. A reader overwrites only what it has read.
struct SavedPoint {
    std::wstring chapter;
    std::wstring scene;
};

// Told as the point is read, with the cursor on the element named; `state` once a STATE's VALUE
// is read. Only `state` is required.
struct PointListener {
    std::function<void(const CMarkup& at_chapter)> chapter;
    std::function<void(const CMarkup& at_scene)> scene;
    std::function<void(const CMarkup& at_name)> name;
    std::function<void(const std::string& name, std::int32_t value)> state;
};

// From the document's current level: finds SAVE and enters it.
Problem EnterSave(CMarkup& save);
// Inside SAVE: GAMESAVED must read "yes" (a finished game's save is not used).
Problem ReadGameSaved(CMarkup& save);
// Inside SAVE: CHAPTER, SCENE, then the STATE elements; no state at all is a problem too. A
// save the engine wrote has its names escaped as WriteSaveDocument escapes them. On success the
// cursor leaves SAVE; on a problem it stays where the reading stopped.
Problem ReadSavedPoint(CMarkup& save, bool written_by_engine, SavedPoint& point, const PointListener& listener);

// The document the engine saves: the point and every state, in the states' order.
std::string SaveDocument(bool finished, const SavedPoint& point, const std::map<std::string, std::int32_t>& states);
// Writes the document over `file_name` whole or leaves the old file as it was; never through a
// link. Says why it was not saved.
files::WriteOutcome WriteSaveFile(const std::string& file_name, const std::string& document);
// Removes the temporary saves a killed run may have left beside `file_name`.
void RemoveStaleSave(const std::string& file_name);

} // namespace saves
