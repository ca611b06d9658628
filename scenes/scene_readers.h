// What the scenes read from their SCENE element, as plain records. The scenes build their
// pictures and regions from these records, and the author tools read a story through the very
// same functions, so both see the same elements and report the same failures.
#pragma once

#include "story/state_holder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMarkup;

// Decides the TEST group of the element just entered: the scenes evaluate it against the game
// states; an element whose group fails is left out.
using TestGroupDecider = std::function<bool(CMarkup&)>;

// Finds SOURCE onward from TYPE and reads the film's path; a missing SOURCE is a terminal failure.
bool ReadSceneSource(CMarkup& script, std::wstring& source);

struct SUBTITLE_RECORD {
    std::wstring text;
    std::int64_t start = 0; // media time, 100 ns units
    std::int64_t end = 0;
    int line = 0; // where the SUBTITLE starts in the document
    int column = 0;
};
// Reads SUBTITLES; a missing list or a time that is not a decimal integer is a terminal failure.
bool ReadSubtitleList(CMarkup& script, std::vector<SUBTITLE_RECORD>& subtitles);

struct OPTION_RECORD {
    std::wstring text;
    std::vector<STATE_CHANGE> changes;
    int line = 0;
    int column = 0;
};
// Reads OPTIONS: the options whose tests hold, in document order. A missing list or an empty
// one is a terminal failure.
bool ReadOptionList(CMarkup& script, const TestGroupDecider& tests, std::vector<OPTION_RECORD>& options);

struct VERTEX_POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct OBJECT_RECORD {
    std::wstring name;
    std::wstring caption;
    std::string sound_source;
    std::string caption_sound;
    std::int32_t v_count = 0;
    bool finish_scene = false;
    std::vector<VERTEX_POINT> vertices;
    std::vector<STATE_CHANGE> changes;
    int vertex_elements = 0; // VERTEX children written, read or not
    int line = 0;
    int column = 0;
};
// Reads OBJECTS: the objects whose tests hold and whose vertices are complete, in document
// order. A missing list or an empty one is a terminal failure; a rejected object is logged.
bool ReadObjectList(CMarkup& script, const TestGroupDecider& tests, std::vector<OBJECT_RECORD>& objects);
