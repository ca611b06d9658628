// Pointer costs of the scenes that answer the pointer, headless, over a 1280 x 720 film (made
// here with the ffmpeg command unless QM_BENCH_FILM names one):
// Each iteration is one pointer move; the films are paused, so the figures are the window
// thread's own work.
//   DialogueMoveOverFilm       a pointer move over a dialogue of 8 options that changes nothing:
//                              8 hit tests on glyph outlines, no drawing
//   DialogueHighlightChange    a move onto an option or off it: hit tests, redraw of the 8
//                              options and the hand-over to the mixer
//   InteractiveMoveOverFilm    a pointer move over an interactive scene of 50 objects that
//                              changes nothing: 50 region tests
//   InteractiveLabelChange     a move onto an object or off it: hit tests, the label laid out,
//                              measured and drawn, and the hand-over
//   VideoSubtitleChange        a video scene's subtitle shown or taken away at its tick: the
//                              overlay redrawn and handed over to the mixer
//   VideoSubtitleChangeShown   the same, then the film's frame drawn again with the overlay
//                              placed over it, as the next frame on screen does
#include "engine/engine.h"
#include "engine/engine_context.h"
#include "platform/gfx/gdiplus.h"
#include "scenes/dialogue.h"
#include "scenes/interactive.h"
#include "scenes/video.h"
#include "story/state_holder.h"

#include "bench_film.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;


void ensure_window()
{
    static const bool made = [] {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        engine_context().full_screen = false;
        CreateMainWindow();
        engine_context().SCR = new gfx::Graphics(engine_context().main_window);
        return engine_context().main_window != nullptr;
    }();
    if (!made) {
        std::fprintf(stderr, "no window\n");
        std::exit(1);
    }
}

CMarkup scene_document(const std::string& type, const std::string& children)
{
    CMarkup document;
    document.SetDoc("<SCENE name=\"s\"><TYPE>" + type + "</TYPE><SOURCE>" + bench_film().string() + "</SOURCE>" + children + "</SCENE>");
    document.FindElem(L"SCENE");
    document.EnterElem();
    document.FindElem(L"TYPE");
    return document;
}

STATE_HOLDER& states()
{
    static STATE_HOLDER holder;
    return holder;
}

// The dialogue of 8 options; the first option's glyphs hold (x, y).
struct Dialogue : DIALOGUE {
    Dialogue()
        : DIALOGUE(scene_document("dialogue", "<OPTIONS>"
                                              "<OPTION text=\"I will tell you everything I know\"/><OPTION text=\"Not now\"/>"
                                              "<OPTION text=\"Who sent you here?\"/><OPTION text=\"Leave me alone\"/>"
                                              "<OPTION text=\"What is in the box?\"/><OPTION text=\"Perhaps tomorrow\"/>"
                                              "<OPTION text=\"I have never seen that man\"/><OPTION text=\"Goodbye\"/>"
                                              "</OPTIONS>"),
                   &states(), engine_context().ScreenForStory().window)
    {
        if (options.empty()) {
            return;
        }
        gfx::Rect bounds;
        options.front().path->GetBounds(&bounds);
        for (int py = bounds.Y; py < bounds.Y + bounds.Height && x < 0; ++py) {
            for (int px = bounds.X; px < bounds.X + bounds.Width; ++px) {
                if (OptionAt(OverlayPoint(px, py)) == 1) {
                    x = px;
                    y = py;
                    break;
                }
            }
        }
    }
    int x = -1;
    int y = -1;
};

// 50 objects: a grid of 10 x 5 pentagons over the film.
struct Interactive : INTERACTIVE {
    Interactive() : INTERACTIVE(scene_document("interactive", objects_xml()), &states(), engine_context().ScreenForStory().window) {}

    static std::string objects_xml()
    {
        std::string out = "<OBJECTS>";
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 10; ++column) {
                int left = 20 + column * 125;
                int top = 20 + row * 140;
                out += "<OBJECT name=\"Object " + std::to_string(row * 10 + column) +
                       "\" caption=\"c\" sound_source=\"!sound_path!\" caption_sound=\"!caption_sound_path!\" v_count=\"5\" finish_scene=\"0\">";
                const int xs[] = {left + 50, left + 100, left + 80, left + 20, left};
                const int ys[] = {top, top + 40, top + 100, top + 100, top + 40};
                for (int k = 0; k < 5; ++k) {
                    out += "<VERTEX x=\"" + std::to_string(xs[k]) + "\" y=\"" + std::to_string(ys[k]) + "\"/>";
                }
                out += "</OBJECT>";
            }
        }
        return out + "</OBJECTS>";
    }
};

void DialogueMoveOverFilm(benchmark::State& state)
{
    ensure_window();
    Dialogue scene;
    scene.Pause();
    bool up = false;
    for (auto _ : state) {
        up = !up;
        scene.MouseMove(1200, up ? 10 : 12);
    }
}
BENCHMARK(DialogueMoveOverFilm)->Unit(benchmark::kMicrosecond);

void DialogueHighlightChange(benchmark::State& state)
{
    ensure_window();
    Dialogue scene;
    scene.Pause();
    if (scene.x < 0) {
        state.SkipWithError("no glyph found");
        return;
    }
    bool on = false;
    for (auto _ : state) {
        on = !on;
        scene.MouseMove(on ? scene.x : 1200, on ? scene.y : 10);
    }

}
BENCHMARK(DialogueHighlightChange)->Unit(benchmark::kMicrosecond);

void InteractiveMoveOverFilm(benchmark::State& state)
{
    ensure_window();
    Interactive scene;
    scene.Pause();
    bool up = false;
    for (auto _ : state) {
        up = !up;
        scene.MouseMove(1275, up ? 715 : 714);
    }
}
BENCHMARK(InteractiveMoveOverFilm)->Unit(benchmark::kMicrosecond);

void InteractiveLabelChange(benchmark::State& state)
{
    ensure_window();
    Interactive scene;
    scene.Pause();
    // The last object of the grid, so that every move tests all 50 regions.
    bool on = false;
    for (auto _ : state) {
        on = !on;
        scene.MouseMove(on ? 20 + 9 * 125 + 50 : 1275, on ? 20 + 4 * 140 + 60 : 715);
    }
}
BENCHMARK(InteractiveLabelChange)->Unit(benchmark::kMicrosecond);

// A video scene whose tick reads the position set here.
struct Video : VIDEO {
    Video()
        : VIDEO(scene_document("video", "<SUBTITLES><SUBTITLE start=\"0\" end=\"10000000\">"
                                        "I have never seen that man before tonight</SUBTITLE></SUBTITLES>"),
                &states(), engine_context().ScreenForStory().window)
    {
    }
    void At(media::REFERENCE_TIME at) { position = at; }
};

void subtitle_changes(benchmark::State& state, bool shown)
{
    ensure_window();
    Video scene;
    scene.Pause();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        scene.At(on ? 5000000 : 20000000);
        scene.Poll();
        if (shown) {
            scene.Display();
        }
    }
}

void VideoSubtitleChange(benchmark::State& state) { subtitle_changes(state, false); }
BENCHMARK(VideoSubtitleChange)->Unit(benchmark::kMicrosecond);

void VideoSubtitleChangeShown(benchmark::State& state) { subtitle_changes(state, true); }
BENCHMARK(VideoSubtitleChangeShown)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
