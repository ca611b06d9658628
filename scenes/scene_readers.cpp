#include "scenes/scene_readers.h"

#include "diagnostics/log.h"
#include "platform/xml/markup.h"

#include <boost/lexical_cast.hpp>

namespace {

// More corners than any polygon of a script can mean: a larger v_count is not matched against
// the VERTEX elements one by one (which would log one line per missing corner) but rejected at
// once with a single line.
constexpr std::int32_t max_vertices = 100000;

const char* const missing_vertex = "There is not responding count of verticles in one object in script.";

void place_of(const CMarkup& script, int& line, int& column)
{
    if (!script.ElemPosition(line, column)) {
        line = 0;
        column = 0;
    }
}

// A subtitle time: the whole text must be a decimal integer.
bool read_time(const std::wstring& text, std::int64_t& time)
{
    try {
        time = boost::lexical_cast<std::int64_t>(to_narrow(text));
        return true;
    } catch (const boost::bad_lexical_cast&) {
        terminal_failure(("Subtitle time is not a number: " + to_narrow(text)).c_str());
        return false;
    }
}

int count_children(const CMarkup& script, const wchar_t* tag)
{
    CMarkup walker(script);
    int count = 0;
    while (walker.FindElem(tag)) {
        ++count;
    }
    return count;
}

std::vector<VERTEX_POINT> read_vertices(CMarkup& script, std::int32_t count, bool& rejected)
{
    std::vector<VERTEX_POINT> points;
    if (count > max_vertices) {
        log_event(missing_vertex);
        rejected = true;
        return points;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        // Once one is missing the others are too: the search stays where it failed.
        if (!script.FindElem(L"VERTEX")) {
            log_event(missing_vertex);
            rejected = true;
            continue;
        }
        points.push_back({number_from_text(script.ElemAttrib(L"x")), number_from_text(script.ElemAttrib(L"y"))});
    }
    return points;
}

} // namespace

bool ReadSceneSource(CMarkup& script, std::wstring& source)
{
    const bool found = script.FindElem(L"SOURCE");
    check_ok("CMarkup.FindElem(L\"SOURCE\")", found, true);
    if (found) {
        source = script.ElemText();
    }
    return found;
}

bool ReadSubtitleList(CMarkup& script, std::vector<SUBTITLE_RECORD>& subtitles)
{
    if (!script.FindElem(L"SUBTITLES")) {
        terminal_failure("SUBTITLES tag not found in the VIDEO scene, script.xml file is probably damaged.");
        return false;
    }
    script.EnterElem();
    while (script.FindElem(L"SUBTITLE")) {
        SUBTITLE_RECORD subtitle;
        subtitle.text = script.ElemText();
        place_of(script, subtitle.line, subtitle.column);
        if (!read_time(script.ElemAttrib(L"start"), subtitle.start) || !read_time(script.ElemAttrib(L"end"), subtitle.end)) {
            script.LeaveElem();
            return false;
        }
        subtitles.push_back(std::move(subtitle));
    }
    script.LeaveElem();
    return true;
}

bool ReadOptionList(CMarkup& script, const TestGroupDecider& tests, std::vector<OPTION_RECORD>& options)
{
    if (!script.FindElem(L"OPTIONS")) {
        terminal_failure("Options tag not found in the Dialogue scene, script.xml file is probably damaged.");
        return false;
    }
    script.EnterElem();
    if (!script.FindElem(L"OPTION")) {
        script.LeaveElem();
        terminal_failure("No option to choose found in the dialogue scene.");
        return false;
    }
    do {
        OPTION_RECORD option;
        option.text = script.ElemAttrib(L"text");
        place_of(script, option.line, option.column);
        script.EnterElem();
        if (!tests(script)) {
            // Not offered: it takes no place in the list.
            script.LeaveElem();
            continue;
        }
        // Searches run onward from the last TEST, so changes written before a test are not seen.
        while (script.FindElem(L"STATECHANGE")) {
            option.changes.push_back(ReadStateChange(script));
        }
        script.LeaveElem();
        options.push_back(std::move(option));
    } while (script.FindElem(L"OPTION"));
    script.LeaveElem();
    return true;
}

bool ReadObjectList(CMarkup& script, const TestGroupDecider& tests, std::vector<OBJECT_RECORD>& objects)
{
    if (!script.FindElem(L"OBJECTS")) {
        terminal_failure("OBJECTS tag not found in the script.xml, file is probably damaged.");
        return false;
    }
    script.EnterElem();
    if (!script.FindElem(L"OBJECT")) {
        script.LeaveElem();
        terminal_failure("No OBJECT tag found in the OBJECTS list in the script.xml, file is probably damaged.");
        return false;
    }
    do {
        OBJECT_RECORD object;
        object.name = script.ElemAttrib(L"name");
        object.caption = script.ElemAttrib(L"caption");
        object.sound_source = to_narrow(script.ElemAttrib(L"sound_source"));
        object.caption_sound = to_narrow(script.ElemAttrib(L"caption_sound"));
        object.v_count = number_from_text(script.ElemAttrib(L"v_count"));
        object.finish_scene = number_from_text(script.ElemAttrib(L"finish_scene")) != 0;
        place_of(script, object.line, object.column);

        // Each object is judged on its own: a rejected one does not keep later ones out.
        bool rejected = false;
        if (object.v_count < 3) {
            log_event("Verticle count in one of the objects is too low");
            rejected = true;
        }
        script.EnterElem();
        object.vertex_elements = count_children(script, L"VERTEX");
        if (!tests(script)) {
            script.LeaveElem();
            continue;
        }
        object.vertices = read_vertices(script, object.v_count, rejected);
        if (rejected) {
            script.LeaveElem();
            continue;
        }
        // Searches run onward from the last vertex: changes written before it are not seen.
        while (script.FindElem(L"STATECHANGE")) {
            object.changes.push_back(ReadStateChange(script));
        }
        script.LeaveElem();
        objects.push_back(std::move(object));
    } while (script.FindElem(L"OBJECT"));
    script.LeaveElem();
    return true;
}
