// The menu's answer to a pointer move: recompose background and items on the back buffer, make
// a new cached bitmap, draw it on the screen, and (second case) present the screen in a shown
// window. The pointer alternates between two items, so every move changes the highlight.
#include "engine/engine.h"
#include "engine/engine_context.h"
#include "menu/bmp_file.h"
#include "menu/game_menu.h"
#include "platform/gfx/gdiplus.h"
#include "platform/shell/window.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A story folder with every menu picture: 300 x 60 buttons, a 200 x 40 bar with a 20 x 40 knob,
// and a 1280 x 720 background (a BMP under the JPEG's name: pictures are recognised by content).
fs::path make_menu_folder()
{
    char name[] = "/tmp/quillmarden-bench-menu-XXXXXX";
    fs::path folder = ::mkdtemp(name);
    const fs::path menu = folder / "pictures/menu";
    write(menu / "background.jpg", menu_test::solid_bmp(1280, 720, 30, 60, 120));
    int shade = 40;
    for (const char* item : {"new", "continue", "fullscreen", "exit"}) {
        for (const char* suffix : {"_b.bmp", "_h.bmp", "_a.bmp", "_s.bmp"}) {
            write(menu / (std::string(item) + suffix), menu_test::solid_bmp(300, 60, 200, static_cast<std::uint8_t>(shade), 40));
            shade += 10;
        }
    }
    write(menu / "volume_b.bmp", menu_test::solid_bmp(200, 40, 200, 200, 0));
    write(menu / "volume_h.bmp", menu_test::solid_bmp(200, 40, 255, 255, 120));
    write(menu / "volume_s.bmp", menu_test::solid_bmp(20, 40, 250, 250, 250));
    return folder;
}

// The engine's window and drawing surfaces as start-up makes them, and the menu in `folder`.
struct MenuBench {
    explicit MenuBench(const fs::path& folder)
    {
        fs::current_path(folder);
        gfx::GdiplusStartupInput input;
        gfx::GdiplusStartup(&token, &input, nullptr);
        engine_context().full_screen = false;
        CreateMainWindow();
        engine_context().SCR = new gfx::Graphics(engine_context().main_window);
        engine_context().back_buffer = new gfx::Bitmap(engine_context().width, engine_context().height, gfx::PixelFormat32bppARGB);
        engine_context().BMP = new gfx::Graphics(engine_context().back_buffer);
        engine_context().game_menu = new GAMEMENU(engine_context());
    }
    ~MenuBench()
    {
        delete engine_context().game_menu;
        engine_context().game_menu = nullptr;
        delete engine_context().cached_bitmap;
        engine_context().cached_bitmap = nullptr;
        delete engine_context().BMP;
        delete engine_context().back_buffer;
        delete engine_context().SCR;
        engine_context().BMP = nullptr;
        engine_context().back_buffer = nullptr;
        engine_context().SCR = nullptr;
        shell::DestroyWindow(engine_context().main_window);
        engine_context().main_window = nullptr;
        shell::UnregisterClass("Moje trida");  // the next case registers it again
        gfx::GdiplusShutdown(token);
    }
    gfx::GdiplusToken token = 0;
};

void pointer_move(benchmark::State& state)
{
    const bool present = state.range(0) != 0;
    const fs::path folder = make_menu_folder();
    {
        MenuBench bench(folder);
        if (engine_context().main_window == nullptr) {
            state.SkipWithError("no window");
        } else {
            if (present) {
                shell::ShowWindow(engine_context().main_window, shell::SW_SHOW);
                shell::UpdateWindow(engine_context().main_window);
            }
            bool over_new_game = false;
            for (auto _ : state) {
                over_new_game = !over_new_game;
                engine_context().game_menu->MouseMove(600, over_new_game ? 230 : 530);
                if (present) {
                    shell::PresentScreen();
                }
            }
        }
    }
    fs::current_path("/");
    fs::remove_all(folder);
}

// 0: composed and drawn on the screen buffer; 1: presented in the shown window as well.
BENCHMARK(pointer_move)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
