// Reading a big scene with the readers the engine and `quillmarden check` share: the document
// parsed from bytes, then its list read. Each scene is written on a single line, as programs
// that write scripts often do, so that nothing depends on short lines.
//   Subtitles100k/play     100,000 subtitles, loaded as the engine loads a script (no places)
//   Subtitles100k/check    the same, loaded as the checker loads it (places and text problems)
//   Objects10k/play        10,000 objects of 4 vertices and a state change each
//   Objects10k/check
#include "platform/xml/markup.h"
#include "scenes/scene_readers.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string subtitles_scene(int count)
{
    std::string out = "<SCENE name=\"s\"><TYPE>video</TYPE><SOURCE>films\\a.mp4</SOURCE><SUBTITLES>";
    for (int i = 0; i < count; ++i) {
        out += "<SUBTITLE start=\"" + std::to_string(i * 1000000LL) + "\" end=\"" + std::to_string(i * 1000000LL + 900000) +
               "\">Line " + std::to_string(i) + " of the story.</SUBTITLE>";
    }
    return out + "</SUBTITLES></SCENE>";
}

std::string objects_scene(int count)
{
    std::string out = "<SCENE name=\"s\"><TYPE>interactive</TYPE><SOURCE>films\\a.mp4</SOURCE><OBJECTS>";
    for (int i = 0; i < count; ++i) {
        out += "<OBJECT name=\"Object " + std::to_string(i) +
               "\" caption=\"c\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" v_count=\"4\" "
               "finish_scene=\"0\"><VERTEX x=\"1\" y=\"1\"/><VERTEX x=\"9\" y=\"1\"/><VERTEX x=\"9\" y=\"9\"/>"
               "<VERTEX x=\"1\" y=\"9\"/><STATECHANGE value=\"1\">gold</STATECHANGE></OBJECT>";
    }
    return out + "</OBJECTS></SCENE>";
}

// The cursor where a scene hands its document to its readers: after SOURCE.
CMarkup at_list(const std::string& bytes, CMarkup::Detail detail)
{
    CMarkup document;
    if (!document.SetDoc(bytes, detail)) {
        std::abort();
    }
    document.FindElem(L"SCENE");
    document.EnterElem();
    document.FindElem(L"SOURCE");
    return document;
}

void Subtitles100k(benchmark::State& state, CMarkup::Detail detail)
{
    const std::string bytes = subtitles_scene(100000);
    for (auto _ : state) {
        CMarkup document = at_list(bytes, detail);
        std::vector<SUBTITLE_RECORD> subtitles;
        ReadSubtitleList(document, subtitles);
        if (subtitles.size() != 100000) {
            state.SkipWithError("subtitles missing");
        }
        benchmark::DoNotOptimize(subtitles.data());
    }
}

void Objects10k(benchmark::State& state, CMarkup::Detail detail)
{
    const std::string bytes = objects_scene(10000);
    for (auto _ : state) {
        CMarkup document = at_list(bytes, detail);
        std::vector<OBJECT_RECORD> objects;
        ReadObjectList(document, [](CMarkup&) { return true; }, objects);
        if (objects.size() != 10000) {
            state.SkipWithError("objects missing");
        }
        benchmark::DoNotOptimize(objects.data());
    }
}

BENCHMARK_CAPTURE(Subtitles100k, play, CMarkup::Detail::tree)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Subtitles100k, check, CMarkup::Detail::places)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Objects10k, play, CMarkup::Detail::tree)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Objects10k, check, CMarkup::Detail::places)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
