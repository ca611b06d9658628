#include "diagnostics/log.h"
#include "engine/display_mode.h"
#include "engine/engine.h"
#include "engine/globals.h"
#include "menu/game_menu.h"
#include "platform/gfx/gdiplus.h"
#include "platform/media/audio_output.h"
#include "platform/media/media_start.h"
#include "platform/shell/window.h"
#include "story/game_control.h"

#include <new>

namespace {

gfx::GdiplusToken gdiplus_token = 0;

// Releases the drawing objects and the two top-level objects that exist, newest first.
void release_engine_objects()
{
    delete game_control;
    game_control = nullptr;
    delete game_menu;
    game_menu = nullptr;
    delete cached_bitmap;
    cached_bitmap = nullptr;
    delete BMP;
    BMP = nullptr;
    delete back_buffer;
    back_buffer = nullptr;
    delete SCR;
    SCR = nullptr;
}

bool fail_start(const char* text)
{
    terminal_failure(text);
    release_engine_objects();
    gfx::GdiplusShutdown(gdiplus_token);
    return false;
}

} // namespace

bool InitializeEngine()
{
    gfx::GdiplusStartupInput input;
    Status status = gfx::GdiplusStartup(&gdiplus_token, &input, nullptr);
    if (status != Ok) {
        check_status("GdiplusStartup", status, true);
        return false;
    }
    // The sound output's notices (its fallback to silence) go to the run log.
    media::set_notice_sink(log_event);
    // Begins opening FFmpeg beside the rest of the start, so the music does not wait for it.
    HRESULT media_started = media::CoInitialize(nullptr);
    if (media_started != S_OK) {
        check_hresult("CoInitialize", media_started, true);
        gfx::GdiplusShutdown(gdiplus_token);
        return false;
    }

    SCR = new (std::nothrow) gfx::Graphics(main_window);
    if (SCR == nullptr) {
        return fail_start("Screen graphics allocation failed, probably out of memory");
    }
    back_buffer = new (std::nothrow) gfx::Bitmap(window_width, window_height, gfx::PixelFormat32bppARGB);
    if (back_buffer == nullptr) {
        return fail_start("Bitmap allocation failed, probably out of memory");
    }
    BMP = new (std::nothrow) gfx::Graphics(back_buffer);
    if (BMP == nullptr) {
        return fail_start("Bitmap graphics allocation failed, probably out of memory");
    }
    cached_bitmap = new (std::nothrow) gfx::CachedBitmap(back_buffer, SCR);
    if (cached_bitmap == nullptr) {
        return fail_start("Cached bitmap allocation failed, probably out of memory");
    }
    game_menu = new (std::nothrow) GAMEMENU();
    if (game_menu == nullptr) {
        return fail_start("Main menu allocation failed, probably out of memory");
    }
    game_control = new (std::nothrow) GameControl();
    if (game_control == nullptr) {
        return fail_start("GameControl allocation failed, probably out of memory");
    }
    return true;
}

void ShutdownEngine()
{
    check_ok("Restoring the resolution in the end.", SetDisplayMode(window_width, window_height, false), false);
    check_ok("DestroyWindow", shell::DestroyWindow(main_window), false);
    main_window = nullptr;
    if (!engine_started) {
        return;
    }
    game_control->SetRunning(false);
    delete game_control;
    game_control = nullptr;
    delete game_menu;
    game_menu = nullptr;
    delete SCR;
    SCR = nullptr;
    delete back_buffer;
    back_buffer = nullptr;
    delete BMP;
    BMP = nullptr;
    delete cached_bitmap;
    cached_bitmap = nullptr;
    media::CoUninitialize();
    gfx::GdiplusShutdown(gdiplus_token);
}
