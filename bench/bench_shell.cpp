// Presenting a changed 1280 x 720 frame, the cost the message pump pays for every new picture.
#include "platform/shell/screen.h"
#include "platform/shell/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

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

} // namespace

int main(int argc, char** argv)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
