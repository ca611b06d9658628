// Presenting a changed 1280 x 720 frame, the cost the message pump pays for every new picture.
#include "platform/shell/placement.h"
#include "platform/shell/screen.h"
#include "platform/shell/stretch.h"
#include "platform/shell/window.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

shell::LRESULT ignore(shell::Window* window, std::uint32_t message, shell::WPARAM wparam, shell::LPARAM lparam)
{
    return shell::DefWindowProc(window, message, wparam, lparam);
}

// A shown window with a client area of this size; null when there is no display.
shell::Window* open_window(int width, int height)
{
    static const bool registered = [] {
        shell::WindowClass window_class;
        window_class.name = "Moje trida";
        window_class.procedure = ignore;
        return shell::RegisterClassEx(window_class) != 0;
    }();
    if (!registered) {
        return nullptr;
    }
    shell::Window* window = shell::CreateWindowEx(0, "Moje trida", "Quillmarden engine v1.0", shell::WS_POPUP, 16, 16, width, height);
    if (window != nullptr) {
        shell::ShowWindow(window, shell::SW_SHOW);
        shell::UpdateWindow(window);
    }
    return window;
}

void present_changed_frame(benchmark::State& state)
{
    shell::Window* window = open_window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (window == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    shell::Screen& screen = shell::Screen::instance();
    std::uint32_t colour = 0xFF000000;
    for (auto _ : state) {
        {
            screen.pixels()[0] = ++colour;
            screen.mark_changed();
        }
        shell::PresentScreen();
    }
    shell::DestroyWindow(window);
}

// The window at the screen's own size, and a full-HD full-screen window that scales it.
BENCHMARK(present_changed_frame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The whole screen stretched onto a window of this size, as a present that changed everywhere.
void stretch_whole_screen(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    std::vector<std::uint32_t> screen(std::size_t{1280} * 720);
    std::uint32_t value = 1;
    for (std::uint32_t& pixel : screen) {
        value = value * 1664525u + 1013904223u;
        pixel = value;
    }
    std::vector<std::uint32_t> window(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const shell::ScreenPlacement place = shell::place_screen(width, height);
    for (auto _ : state) {
        shell::stretch_linear({screen.data(), 1280, 720, 1280}, place, {window.data(), width, 0, height},
                              {0, 0, width, height});
        benchmark::DoNotOptimize(window.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK(stretch_whole_screen)->Args({1920, 1080})->Args({3840, 2160})->Args({640, 360})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
