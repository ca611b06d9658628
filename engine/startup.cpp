#include "diagnostics/log.h"
#include "engine/display_mode.h"
#include "engine/engine.h"
#include "engine/engine_context.h"
#include "menu/game_menu.h"
#include "platform/gfx/gdiplus.h"
#include "platform/media/audio_output.h"
#include "platform/media/media_start.h"
#include "platform/shell/window.h"
#include "platform/speech/voice.h"
#include "scenes/scene.h"

#include <new>

namespace {

EngineContext& engine = engine_context();
gfx::GdiplusToken gdiplus_token = 0;

template <typename T>
void release(T*& object)
{
    delete object;
    object = nullptr;
}

// The one teardown, after a start-up that failed part of the way as after a run: the objects
// that exist, newest first, then the media layer and the drawing library.
void release_engine()
{
    release(engine.game_control);
    release(engine.game_menu);
    release(engine.voice);
    media::SetDucked(false);
    release(engine.cached_bitmap);
    release(engine.BMP);
    release(engine.back_buffer);
    release(engine.SCR);
    media::CoUninitialize();
    gfx::GdiplusShutdown(gdiplus_token);
}

bool fail_start(const char* text)
{
    terminal_failure(text);
    release_engine();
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

    engine.SCR = new (std::nothrow) gfx::Graphics(engine.main_window);
    if (engine.SCR == nullptr) {
        return fail_start("Screen graphics allocation failed, probably out of memory");
    }
    engine.back_buffer = new (std::nothrow) gfx::Bitmap(engine.width, engine.height, gfx::PixelFormat32bppARGB);
    if (engine.back_buffer == nullptr) {
        return fail_start("Bitmap allocation failed, probably out of memory");
    }
    engine.BMP = new (std::nothrow) gfx::Graphics(engine.back_buffer);
    if (engine.BMP == nullptr) {
        return fail_start("Bitmap graphics allocation failed, probably out of memory");
    }
    engine.cached_bitmap = new (std::nothrow) gfx::CachedBitmap(engine.back_buffer, engine.SCR);
    if (engine.cached_bitmap == nullptr) {
        return fail_start("Cached bitmap allocation failed, probably out of memory");
    }
    {
        // Made whether self-voicing is on or not, since the settings panel may turn it on; it
        // connects only when it first has something to say, and nothing is said while it is off.
        shell::Window* window = engine.main_window;
        engine.voice = new (std::nothrow) speech::Voice([window] { shell::PostMessage(window, VOICE_CHANGED, 0, 0); },
                                                        log_event);
        if (engine.voice == nullptr) {
            return fail_start("Voice allocation failed, probably out of memory");
        }
    }
    engine.game_menu = new (std::nothrow) GAMEMENU(engine);
    if (engine.game_menu == nullptr) {
        return fail_start("Main menu allocation failed, probably out of memory");
    }
    engine.game_control = new (std::nothrow) GameControl(engine.ScreenForStory());
    if (engine.game_control == nullptr) {
        return fail_start("GameControl allocation failed, probably out of memory");
    }
    return true;
}

void ShutdownEngine()
{
    check_ok("Restoring the resolution in the end.", SetDisplayMode(engine.width, engine.height, false), false);
    check_ok("DestroyWindow", shell::DestroyWindow(engine.main_window), false);
    engine.main_window = nullptr;
    if (!engine.engine_started) {
        return;
    }
    engine.game_control->SetRunning(false);
    release_engine();
}
