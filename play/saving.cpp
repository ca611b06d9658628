// The story's side of the SAVE documents: where New game starts, where Continue goes on, and
// the save written as each scene starts.
#include "diagnostics/log.h"
#include "play/game_control.h"
#include "platform/shell/trace.h"
#include "story/save_file.h"
#include "story/state_holder.h"

#include <cstdio>
#include <string>

namespace {

// Turns a reader's result into the bool its callers chain on: only Problem::none passes, and any
// other value leaves its text in the log.
bool logged(saves::Problem problem)
{
    if (problem == saves::Problem::none) {
        return true;
    }
    log_event(saves::ProblemText(problem));
    return false;
}

} // namespace

bool GameControl::ReadSavedPoint(CMarkup& save, bool written_by_engine)
{
    // The point starts with the current names, and both are copied back whatever the result, so a
    // name the reader leaves alone keeps its old value. States go into game_states as they are
    // reported, without waiting for the final result.
    saves::SavedPoint point{chapter_name, scene_name};
    saves::PointListener listener;
    listener.state = [this](const std::string& name, std::int32_t value) { game_states->Insert(name, value); };
    const saves::Problem problem = saves::ReadSavedPoint(save, written_by_engine, point, listener);
    chapter_name = point.chapter;
    scene_name = point.scene;
    return logged(problem);
}

bool GameControl::LoadNewGameStates()
{
    game_states->Clear();
    newgame->RewindDocument();
    return logged(saves::EnterSave(*newgame)) && ReadSavedPoint(*newgame, false);
}

bool GameControl::LoadSavedStates()
{
    // The old states are cleared only after both header checks pass, so a save rejected there
    // leaves the current states as they were. LoadNewGameStates clears first.
    savegame->RewindDocument();
    if (!logged(saves::EnterSave(*savegame)) || !logged(saves::ReadGameSaved(*savegame))) {
        return false;
    }
    game_states->Clear();
    return ReadSavedPoint(*savegame, true);
}

void GameControl::WriteSave()
{
    const std::string document = saves::SaveDocument(finished, saves::SavedPoint{chapter_name, scene_name}, game_states->All());
    const files::WriteOutcome outcome = saves::WriteSaveFile(SaveFile(), document);
    shell::trace().event("save");
    if (outcome.ok()) {
        return;
    }
    // A plain cannot_write goes straight to the log line below. Another refusal is also named on
    // stderr the first time; later ones skip this block but still reach that log line.
    if (outcome.refusal != files::WriteRefusal::cannot_write && !told_save_refused) {
        // Said once: a story folder's link must not make the program write elsewhere.
        told_save_refused = true;
        const std::string line = SaveFile() + " " + files::refusal_text(outcome) + "; it is not written";
        std::fprintf(stderr, "quillmarden: %s\n", line.c_str());
        std::fflush(stderr);
        log_event((line + ".").c_str());
    }
    log_event("Writing savegame.xml failed, the game was not saved.");
}

void GameControl::RemoveStaleSave() { saves::RemoveStaleSave(SaveFile()); }
