/*
 * The process-wide window, menu, story and drawing pointers start null; the window counts as
 * active and full screen.
 */
#include "engine/globals.h"

shell::Window* main_window = nullptr;
bool window_active = true;
bool full_screen = true;
bool engine_started = false;

GAMEMENU* game_menu = nullptr;
GameControl* game_control = nullptr;

gfx::Graphics* SCR = nullptr;
gfx::Bitmap* back_buffer = nullptr;
gfx::Graphics* BMP = nullptr;
gfx::CachedBitmap* cached_bitmap = nullptr;
