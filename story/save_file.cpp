// The SAVE documents: newgame.xml, written by the story's author, and savegame.xml, written
// each time a scene starts.
#include "diagnostics/log.h"
#include "platform/files/paths.h"
#include "story/game_control.h"
#include "story/state_holder.h"

#include <cstdio>
#include <string>

namespace {

// Names are written so that they read back as they were: markup characters as entities and
// everything beyond ASCII as UTF-8, which is how the reader decodes a file starting with '<'.
std::string save_text(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += "&amp;"; break;
        case L'<': out += "&lt;"; break;
        case L'>': out += "&gt;"; break;
        default: out += files::to_utf8(std::wstring_view(&c, 1)); break;
        }
    }
    return out;
}

} // namespace

bool GameControl::ReadSavedPoint(CMarkup& save)
{
    if (!save.FindElem(L"CHAPTER")) {
        log_event("! <CHAPTER> tag missing.");
        return false;
    }
    chapter_name = save.ElemText();
    if (!save.FindElem(L"SCENE")) {
        log_event("! <SCENE> tag missing.");
        return false;
    }
    scene_name = save.ElemText();

    while (save.FindElem(L"STATE")) {
        save.EnterElem();
        if (!save.FindElem(L"NAME")) {
            log_event("! <NAME> tag missing.");
            return false;
        }
        std::wstring name = save.ElemText();
        if (!save.FindElem(L"VALUE")) {
            log_event("! <VALUE> tag missing.");
            return false;
        }
        std::int32_t value = number_from_text(save.ElemText());
        save.LeaveElem();
        game_states->Insert(to_narrow(name), value);
    }
    save.LeaveElem();

    if (game_states->IsEmpty()) {
        log_event("! No states loaded.");
        return false;
    }
    return true;
}

bool GameControl::LoadNewGameStates()
{
    game_states->Clear();
    newgame->RewindDocument();
    if (!newgame->FindElem(L"SAVE")) {
        log_event("! <SAVE> tag missing.");
        return false;
    }
    newgame->EnterElem();
    return ReadSavedPoint(*newgame);
}

bool GameControl::LoadSavedStates()
{
    savegame->RewindDocument();
    if (!savegame->FindElem(L"SAVE")) {
        log_event("! <SAVE> tag missing.");
        return false;
    }
    savegame->EnterElem();
    if (!savegame->FindElem(L"GAMESAVED")) {
        log_event("! <GAMESAVED> tag missing.");
        return false;
    }
    if (savegame->ElemText() != L"yes") {
        log_event("Savefile is not used.");
        return false;
    }
    game_states->Clear();
    return ReadSavedPoint(*savegame);
}

void GameControl::WriteSave()
{
    // Written beside the save and renamed over it only when complete, so a crash or a full
    // disk never leaves a torn save behind.
    const std::string save_file_name = SaveFile();
    const std::string save_temporary_name = save_file_name + ".tmp";
    save_stream.clear();
    save_stream.open(save_temporary_name, std::ios::out | std::ios::binary | std::ios::trunc);
    const char* end = "\r\n";
    save_stream << "<?xml version=\"1.0\"?>" << end << end;
    save_stream << "<SAVE>" << end;
    save_stream << (finished ? "<GAMESAVED>no</GAMESAVED>" : "<GAMESAVED>yes</GAMESAVED>") << end;
    save_stream << "<CHAPTER>" << save_text(chapter_name) << "</CHAPTER>" << end;
    save_stream << "<SCENE>" << save_text(scene_name) << "</SCENE>" << end;
    for (const auto& [name, value] : game_states->All()) {
        save_stream << "<STATE><NAME>" << save_text(to_wide(name)) << "</NAME><VALUE>" << value
                    << "</VALUE></STATE>" << end << std::flush;
    }
    save_stream << "</SAVE>" << end;
    save_stream.flush();
    bool complete = save_stream.good();
    save_stream.close();
    complete = complete && !save_stream.fail();

    if (!complete || std::rename(save_temporary_name.c_str(), save_file_name.c_str()) != 0) {
        std::remove(save_temporary_name.c_str());
    }
}
