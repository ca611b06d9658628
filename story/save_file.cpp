#include "story/save_file.h"

#include "diagnostics/log.h"
#include "platform/files/paths.h"
#include "platform/files/written_files.h"
#include "platform/xml/markup.h"
#include "story/state_holder.h"

#include <string>
#include <string_view>

namespace saves {
namespace {

// How texts are stored in the save, so that any XML 1.0 parser accepts the file and the
// engine's reader gets the same text back:
//   - printable ASCII as it is, only & < > written as entities;
//   - tab, line feed, carriage return, DEL and U+0080..U+009F as character references (a
//     parser folds a raw carriage return into a line feed);
//   - the characters XML 1.0 cannot hold even as references (the other controls below U+0020,
//     NUL included, and U+FFFE, U+FFFF) as the private-use character U+F700 plus their low
//     byte, written as a reference; the reader turns these back. A state name is narrowed to
//     its low bytes when read, so for state names the escape needs no decoding at all, and
//     saves written before it read exactly as they did;
//   - everything else as UTF-8, which is how the reader takes a file that starts with '<'.
constexpr wchar_t escape_base = 0xF700;

bool is_unstorable(wchar_t c)
{
    return (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') || c == 0xFFFE || c == 0xFFFF;
}

void append_reference(std::string& out, unsigned code)
{
    out += "&#x";
    char digits[8];
    int length = 0;
    do {
        digits[length++] = "0123456789ABCDEF"[code % 16];
        code /= 16;
    } while (code != 0);
    while (length > 0) {
        out += digits[--length];
    }
    out += ';';
}

void append_save_text(std::string& out, const std::wstring& text)
{
    for (wchar_t c : text) {
        if (c == L'&') {
            out += "&amp;";
        } else if (c == L'<') {
            out += "&lt;";
        } else if (c == L'>') {
            out += "&gt;";
        } else if (is_unstorable(c)) {
            append_reference(out, static_cast<unsigned>(escape_base + (c & 0xFF)));
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            append_reference(out, static_cast<unsigned>(c));
        } else if (c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += files::to_utf8(std::wstring_view(&c, 1));
        }
    }
}

// The chapter and scene names as they were before append_save_text escaped them.
std::wstring saved_text(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= escape_base && c <= escape_base + 0xFF) {
            wchar_t original = c & 0xFF;
            if (original >= 0xFE) {
                original |= 0xFF00;
            }
            if (is_unstorable(original)) {
                c = original;
            }
        }
    }
    return text;
}

} // namespace

const char* ProblemText(Problem problem)
{
    switch (problem) {
    case Problem::no_save: return "! <SAVE> tag missing.";
    case Problem::no_gamesaved: return "! <GAMESAVED> tag missing.";
    case Problem::not_used: return "Savefile is not used.";
    case Problem::no_chapter: return "! <CHAPTER> tag missing.";
    case Problem::no_scene: return "! <SCENE> tag missing.";
    case Problem::no_name: return "! <NAME> tag missing.";
    case Problem::no_value: return "! <VALUE> tag missing.";
    case Problem::no_states: return "! No states loaded.";
    case Problem::none: break;
    }
    return "";
}

Problem EnterSave(CMarkup& save)
{
    if (!save.FindElem(L"SAVE")) {
        return Problem::no_save;
    }
    save.EnterElem();
    return Problem::none;
}

Problem ReadGameSaved(CMarkup& save)
{
    if (!save.FindElem(L"GAMESAVED")) {
        return Problem::no_gamesaved;
    }
    return save.ElemText() == L"yes" ? Problem::none : Problem::not_used;
}

Problem ReadSavedPoint(CMarkup& save, bool written_by_engine, SavedPoint& point, const PointListener& listener)
{
    if (!save.FindElem(L"CHAPTER")) {
        return Problem::no_chapter;
    }
    point.chapter = written_by_engine ? saved_text(save.ElemText()) : save.ElemText();
    if (listener.chapter) {
        listener.chapter(save);
    }
    if (!save.FindElem(L"SCENE")) {
        return Problem::no_scene;
    }
    point.scene = written_by_engine ? saved_text(save.ElemText()) : save.ElemText();
    if (listener.scene) {
        listener.scene(save);
    }

    bool any_state = false;
    while (save.FindElem(L"STATE")) {
        save.EnterElem();
        if (!save.FindElem(L"NAME")) {
            return Problem::no_name;
        }
        std::wstring name = save.ElemText();
        if (listener.name) {
            listener.name(save);
        }
        if (!save.FindElem(L"VALUE")) {
            return Problem::no_value;
        }
        std::int32_t value = number_from_text(save.ElemText());
        save.LeaveElem();
        listener.state(to_narrow(name), value);
        any_state = true;
    }
    if (!any_state) {
        return Problem::no_states;
    }
    save.LeaveElem();
    return Problem::none;
}

std::string SaveDocument(bool finished, const SavedPoint& point, const std::map<std::string, std::int32_t>& states)
{
    const char* end = "\r\n";
    std::string document;
    document.reserve(256 + states.size() * 48);
    document += "<?xml version=\"1.0\"?>";
    document += end;
    document += end;
    document += "<SAVE>";
    document += end;
    document += finished ? "<GAMESAVED>no</GAMESAVED>" : "<GAMESAVED>yes</GAMESAVED>";
    document += end;
    document += "<CHAPTER>";
    append_save_text(document, point.chapter);
    document += "</CHAPTER>";
    document += end;
    document += "<SCENE>";
    append_save_text(document, point.scene);
    document += "</SCENE>";
    document += end;
    for (const auto& [name, value] : states) {
        document += "<STATE><NAME>";
        append_save_text(document, to_wide(name));
        document += "</NAME><VALUE>";
        document += std::to_string(value);
        document += "</VALUE></STATE>";
        document += end;
    }
    document += "</SAVE>";
    document += end;
    return document;
}

files::WriteOutcome WriteSaveFile(const std::string& file_name, const std::string& document)
{
    // Never rewritten in place: a full disk would leave a torn save that the next start
    // cannot load.
    return files::replace_file(file_name, document);
}

void RemoveStaleSave(const std::string& file_name)
{
    // Left behind by a run that was killed while saving.
    files::remove_stale_temporaries(file_name);
}

} // namespace saves
