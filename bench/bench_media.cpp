// Film playback costs, on one 10 s 1280 x 720 25 fps film with sound (made here with the ffmpeg
// command unless QM_BENCH_FILM names one):
//   Playback          the engine's whole playback (decode, convert, draw into the screen with an
//                     overlay, mix the sound) in CPU seconds, beside `ffmpeg -benchmark -i FILM
//                     -f null -` decoding the same film; the ratio is the figure to watch.
//   RewindAtEnd       a looping film at its end: Stop, rewind, Run, until the first frame is
//                     on the screen again.
//   RenderFileToFirstFrame   a new graph: RenderFile, Run, until the first frame is on screen.
#include "platform/gfx/device_context.h"
#include "platform/media/capture_graph_builder.h"
#include "platform/media/filter_graph.h"
#include "platform/media/video_mixing_renderer.h"
#include "platform/shell/messages.h"
#include "platform/shell/screen.h"
#include "platform/shell/window.h"

#include "bench_film.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


shell::Window* window()
{
    static char identity;
    auto* w = reinterpret_cast<shell::Window*>(&identity);
    shell::set_window_procedure(w, [](shell::Window*, std::uint32_t, shell::WPARAM, shell::LPARAM) -> shell::LRESULT {
        return 0;
    });
    return w;
}

long page_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

long context_switches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of `ffmpeg -benchmark -i FILM -f null -`, from its own report.
double ffmpeg_decode_seconds()
{
    std::string command = "ffmpeg -nostdin -hide_banner -benchmark -i '" + bench_film().string() + "' -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char line[512];
    double utime = -1;
    double stime = -1;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::sscanf(line, "bench: utime=%lfs stime=%lfs", &utime, &stime) == 2) {
            break;
        }
    }
    pclose(pipe);
    return utime < 0 ? -1 : utime + stime;
}

// A film graph as a scene builds it, with a small overlay of "text".
struct Film {
    std::shared_ptr<media::FilterGraph> graph = media::CreateFilterGraph();
    std::shared_ptr<media::CaptureGraphBuilder> builder = media::CreateCaptureGraphBuilder();
    std::shared_ptr<media::VideoMixingRenderer> renderer = media::CreateVideoMixingRenderer();
    gfx::WindowsBitmap overlay;
    gfx::DeviceContext dc;

    bool build()
    {
        std::shared_ptr<media::BaseFilter> source;
        media::RECT whole{0, 0, 1280, 720};
        bool ok = builder->SetFiltergraph(graph) == S_OK && graph->AddFilter(renderer, L"Video Mixing Renderer 9") == S_OK &&
                  renderer->SetRenderingMode(media::VMR9Mode_Windowless) == S_OK &&
                  renderer->SetVideoClippingWindow(window()) == S_OK &&
                  graph->AddSourceFilter(bench_film().wstring(), L"Source1", &source) == S_OK &&
                  builder->RenderStream(nullptr, nullptr, source.get(), nullptr, renderer.get()) == S_OK &&
                  builder->RenderStream(nullptr, &media::MEDIATYPE_Audio, source.get(), nullptr, nullptr) == S_OK &&
                  renderer->SetVideoPosition(&whole, &whole) == S_OK;
        overlay.width = 1280;
        overlay.height = 720;
        overlay.pixels.assign(1280 * 720, 0);
        for (int y = 600; y < 640; ++y) {
            for (int x = 300; x < 980; x += 3) {
                overlay.pixels[static_cast<std::size_t>(y) * 1280 + x] = 0xFFFFFF;
            }
        }
        dc.memory = true;
        dc.selected = &overlay;
        media::VMR9AlphaBitmap params;
        params.dwFlags = media::VMR9AlphaBitmap_hDC | media::VMR9AlphaBitmap_SrcColorKey;
        params.hdc = &dc;
        params.rSrc = whole;
        params.rDest = media::NormalizedRect{0, 0, 1, 1};
        params.fAlpha = 1.0f;
        return ok && renderer->SetAlphaBitmap(&params) == S_OK && graph->put_Volume(-200) == S_OK;
    }

    void run_and_wait()
    {
        if (graph->Run() != S_OK) {
            media::FilterState state;
            graph->GetState(media::INFINITE, &state);
        }
    }

    // This thread stands for the window thread: it draws the due frames as its pump would.
    void wait_complete()
    {
        std::int32_t code = 0;
        std::intptr_t p1 = 0, p2 = 0;
        for (;;) {
            shell::PresentScreen();
            HRESULT hr = graph->GetEvent(&code, &p1, &p2, 2);
            if (hr == S_OK && code == media::EC_COMPLETE) {
                return;
            }
        }
    }

    void wait_frame_after(std::uint64_t frames)
    {
        while (renderer->frames_presented() <= frames) {
            shell::PresentScreen();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
};

void Playback(benchmark::State& state)
{
    // The machine's load drifts: ffmpeg decodes before and after, and the mean counts.
    double ffmpeg_before = ffmpeg_decode_seconds();
    double engine = 0;
    shell::Screen::instance().fill(0xFF000000u);  // in the engine the screen is in use already
    for (auto _ : state) {
        Film f;
        if (!f.build()) {
            state.SkipWithError("the film graph could not be built");
            return;
        }
        double before = cpu_seconds();
        long faults = page_faults();
        long switches = context_switches();
        f.run_and_wait();
        f.wait_complete();
        engine = cpu_seconds() - before;
        state.counters["page_faults"] = static_cast<double>(page_faults() - faults);
        state.counters["switches"] = static_cast<double>(context_switches() - switches);
    }
    double ffmpeg = (ffmpeg_before + ffmpeg_decode_seconds()) / 2;
    state.counters["engine_cpu_s"] = engine;
    state.counters["ffmpeg_cpu_s"] = ffmpeg;
    state.counters["ratio"] = ffmpeg > 0 ? engine / ffmpeg : 0;
}
BENCHMARK(Playback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void RewindAtEnd(benchmark::State& state)
{
    Film f;
    if (!f.build()) {
        state.SkipWithError("the film graph could not be built");
        return;
    }
    media::REFERENCE_TIME current = 0, stop = 0;
    f.graph->GetPositions(&current, &stop);
    double worst = 0;
    for (auto _ : state) {
        media::REFERENCE_TIME near_end = stop - 2'000'000;
        f.graph->SetPositions(&near_end, media::AM_SEEKING_AbsolutePositioning, nullptr, media::AM_SEEKING_NoPositioning);
        f.run_and_wait();
        f.wait_complete();
        auto frames = f.renderer->frames_presented();

        auto start = Clock::now();
        f.graph->Stop();
        media::REFERENCE_TIME zero = 0;
        f.graph->SetPositions(&zero, media::AM_SEEKING_AbsolutePositioning, nullptr, media::AM_SEEKING_NoPositioning);
        f.run_and_wait();
        f.wait_frame_after(frames);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        // The loop plays on, as a scene's does, before the next end is brought near.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        f.graph->Stop();
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(RewindAtEnd)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

void RenderFileToFirstFrame(benchmark::State& state)
{
    double worst = 0;
    double rendering = 0;  // of which RenderFile itself
    double cpu = 0;        // CPU seconds of all threads until the first frame
    for (auto _ : state) {
        auto graph = media::CreateFilterGraph();
        auto renderer = media::CreateVideoMixingRenderer();
        media::RECT whole{0, 0, 1280, 720};
        graph->AddFilter(renderer, L"Video Mixing Renderer 9");
        renderer->SetRenderingMode(media::VMR9Mode_Windowless);
        renderer->SetVideoClippingWindow(window());
        renderer->SetVideoPosition(nullptr, &whole);

        auto start = Clock::now();
        double cpu_start = cpu_seconds();
        if (graph->RenderFile(bench_film().wstring()) != S_OK) {
            state.SkipWithError("RenderFile failed");
            return;
        }
        rendering += std::chrono::duration<double>(Clock::now() - start).count();
        if (graph->Run() != S_OK) {
            media::FilterState s;
            graph->GetState(media::INFINITE, &s);
        }
        while (renderer->frames_presented() == 0) {
            shell::PresentScreen();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu += cpu_seconds() - cpu_start;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
    state.counters["render_file_ms"] = rendering * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(RenderFileToFirstFrame)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
